// Shared pieces of the ROI and import/export page tests: fresh filters, the filter's settings
// through its own interfaces, a real graph that connects the filter's input at a given size, and
// what a person does to an edit (select it whole, clear it, paste into it).
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "interfaces/hmx_common.h"
#include "interfaces/hvp_deinterlace.h"
#include "interfaces/module_guids.h"
#include "interfaces/settings_key.h"
#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/media_type.h"
#include "platform/dshow/push_source.h"
#include "platform/registry/registry.h"
#include "platform/user/controls.h"
#include "platform/user/display.h"
#include "tests/pages/page_host.h"

namespace roiio {

// Filters store their settings when destroyed and load them when made: each test starts from
// the defaults.
inline void ForgetStoredSettings() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey); }

inline ComPtr<IHVPDeinterlace> Deint(IUnknown* filter) {
  ComPtr<IHVPDeinterlace> d;
  EXPECT_EQ(S_OK, filter->QueryInterface(IID_IHVPDeinterlace, d.PutVoid()));
  return d;
}

struct Rect {
  LONG left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

// The region as the filter holds it; set with the far edges first, so the setters' clamps let
// any rectangle inside the frame through from the defaults.
inline Rect Roi(IHVPDeinterlace* d) {
  Rect r{};
  d->get_ROILeft(&r.left);
  d->get_ROITop(&r.top);
  d->get_ROIRight(&r.right);
  d->get_ROIBottom(&r.bottom);
  return r;
}
inline void SetRoi(IHVPDeinterlace* d, Rect r) {
  d->put_ROIRight(r.right);
  d->put_ROILeft(r.left);
  d->put_ROIRight(r.right);
  d->put_ROIBottom(r.bottom);
  d->put_ROITop(r.top);
  d->put_ROIBottom(r.bottom);
}
inline Rect Protected(IHVPDeinterlace* d) {
  Rect r{};
  d->GetProtectedAreaParams(&r.left, &r.right, &r.top, &r.bottom);
  return r;
}
inline void SetProtected(IHVPDeinterlace* d, Rect r) {
  d->SetProtectedAreaParams(-1, r.right, -1, r.bottom);
  d->SetProtectedAreaParams(r.left, -1, r.top, -1);
}

// A graph holding the filter with its input connected to a source of 24-bit frames of the given
// size (a negative height: top-down rows). The output stays unconnected.
class InputGraph {
 public:
  InputGraph(IUnknown* filter, LONG width, LONG height) {
    EXPECT_EQ(S_OK, filter->QueryInterface(IID_IBaseFilter, filter_.PutVoid()));
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     graph_.PutVoid()));
    if (!graph_ || !filter_) return;
    CMediaType type = VideoType(width, height);
    PushSourceConfig config;
    config.types = {type};
    config.frameCount = 1;
    config.provider = [](LONGLONG, PushFrame&) { return false; };
    EXPECT_EQ(S_OK, CPushSource::Create(std::move(config), &source_));
    EXPECT_EQ(S_OK, graph_->AddFilter(source_.get(), u"Source"));
    EXPECT_EQ(S_OK, graph_->AddFilter(filter_.get(), u"Deinterlace"));
    ComPtr<IPin> out, in;
    EXPECT_EQ(S_OK, source_->FindPin(u"Out", &out));
    EXPECT_EQ(S_OK, filter_->FindPin(u"In", &in));
    EXPECT_EQ(S_OK, graph_->ConnectDirect(out.get(), in.get(), &type));
  }
  ~InputGraph() {
    if (!graph_) return;
    if (source_) graph_->RemoveFilter(source_.get());
    if (filter_) graph_->RemoveFilter(filter_.get());
  }

  static CMediaType VideoType(LONG width, LONG height) {
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = 333333;
    BITMAPINFOHEADER& bi = vih.bmiHeader;
    bi.biSize = sizeof(BITMAPINFOHEADER);
    bi.biWidth = width;
    bi.biHeight = height;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    bi.biCompression = BI_RGB;
    bi.biSizeImage = DIBSIZE(bi);
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB24);
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);
    mt.SetSampleSize(bi.biSizeImage);
    return mt;
  }

 private:
  ComPtr<IBaseFilter> filter_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IBaseFilter> source_;
};

// A person selects an edit's whole text: a click into it, End, then Shift+Home.
inline void SelectAll(pagehost::PageHost& host, int id) {
  host.click(id);
  host.key(VK_END);
  HvpInjectKey(VK_SHIFT, true);
  host.key(VK_HOME);
  HvpInjectKey(VK_SHIFT, false);
  host.pump();
}
// Selects the whole text and deletes it.
inline void Clear(pagehost::PageHost& host, int id) {
  SelectAll(host, id);
  host.key(VK_DELETE);
}
// Selects the whole text and pastes `text` over it (Shift+Insert): one change of the edit.
inline void PasteOver(pagehost::PageHost& host, int id, const char* text) {
  HvpSetClipboardText(text);
  SelectAll(host, id);
  HvpInjectKey(VK_SHIFT, true);
  host.key(VK_INSERT);
  HvpInjectKey(VK_SHIFT, false);
  host.pump();
}

// The edit's selection (start, end); the caret is at the end.
inline std::pair<DWORD, DWORD> Selection(pagehost::PageHost& host, int id) {
  DWORD a = 0, b = 0;
  SendMessageA(host.control(id), EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  return {a, b};
}

}  // namespace roiio
