// Text for debug-log lines of the DirectShow layer, built on the stack: a pin or filter name, a
// media type in short. Only log calls that are on construct them (they are HVP_LOG arguments).
#pragma once
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/dshow/media_type.h"
#include "platform/kernel/debug_log.h"

// A UTF-16 name as ASCII ('?' for anything else), cut at 63 characters.
struct HvpLogName {
  char s[64];
  explicit HvpLogName(const char16_t* name) {
    size_t n = 0;
    for (; name && name[n] && n + 1 < sizeof s; ++n) s[n] = name[n] < 0x80 ? static_cast<char>(name[n]) : '?';
    s[n] = 0;
    if (!name) std::snprintf(s, sizeof s, "(unnamed)");
  }
};

// "Filter/Pin" (the graph's name for the filter, or "?" outside a graph).
struct HvpLogPin {
  char s[136];
  HvpLogPin(const char16_t* filter, const char16_t* pin) {
    std::snprintf(s, sizeof s, "%s/%s", filter && *filter ? HvpLogName(filter).s : "?", HvpLogName(pin).s);
  }
};

// "Video/RGB24 720x-480x24" (major/sub, then width, signed height and bits of a video format); the
// first field of a GUID this layer does not name.
struct HvpLogMediaType {
  char s[128];
  explicit HvpLogMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) {
      std::snprintf(s, sizeof s, "(no type)");
      return;
    }
    char major[16], sub[16];
    Name(mt->majortype, major, true);
    Name(mt->subtype, sub, false);
    const BITMAPINFOHEADER* bmi = nullptr;
    if ((mt->formattype == FORMAT_VideoInfo || mt->formattype == FORMAT_VideoInfo2) && mt->pbFormat) {
      const size_t at = mt->formattype == FORMAT_VideoInfo ? offsetof(VIDEOINFOHEADER, bmiHeader) : offsetof(VIDEOINFOHEADER2, bmiHeader);
      if (mt->cbFormat >= at + sizeof(BITMAPINFOHEADER))
        bmi = reinterpret_cast<const BITMAPINFOHEADER*>(mt->pbFormat + at);
    }
    if (bmi)
      std::snprintf(s, sizeof s, "%s/%s %dx%dx%u", major, sub, static_cast<int>(bmi->biWidth),
                    static_cast<int>(bmi->biHeight), static_cast<unsigned>(bmi->biBitCount));
    else
      std::snprintf(s, sizeof s, "%s/%s (format %u bytes)", major, sub, static_cast<unsigned>(mt->cbFormat));
  }

 private:
  static void Name(const GUID& g, char (&out)[16], bool major) {
    struct Known {
      const GUID* guid;
      const char* name;
    };
    static const Known kMajor[] = {{&MEDIATYPE_Video, "Video"}, {&MEDIATYPE_Audio, "Audio"},
                                   {&MEDIATYPE_Stream, "Stream"}, {&MEDIATYPE_NULL, "any"}};
    static const Known kSub[] = {{&MEDIASUBTYPE_RGB8, "RGB8"},     {&MEDIASUBTYPE_RGB24, "RGB24"},
                                 {&MEDIASUBTYPE_RGB32, "RGB32"},   {&MEDIASUBTYPE_ARGB32, "ARGB32"},
                                 {&MEDIASUBTYPE_RGB565, "RGB565"}, {&MEDIASUBTYPE_RGB555, "RGB555"},
                                 {&MEDIASUBTYPE_YUY2, "YUY2"},     {&MEDIASUBTYPE_UYVY, "UYVY"},
                                 {&MEDIASUBTYPE_YV12, "YV12"},     {&MEDIASUBTYPE_NULL, "any"}};
    for (const Known& k : major ? std::span<const Known>(kMajor) : std::span<const Known>(kSub))
      if (*k.guid == g) {
        std::snprintf(out, sizeof out, "%s", k.name);
        return;
      }
    std::snprintf(out, sizeof out, "{%08X}", static_cast<unsigned>(g.Data1));
  }
};
