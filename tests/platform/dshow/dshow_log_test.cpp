/*
 * Checks the short log texts for names and media types, including null, overlong and non-ASCII
 * input.
 */
#include "platform/dshow/dshow_log.h"

#include <gtest/gtest.h>

#include <string>

TEST(DShowLogText, NamesAndMediaTypesInShort) {
  EXPECT_STREQ(HvpLogName(u"XForm In").s, "XForm In");
  EXPECT_STREQ(HvpLogName(u"caf\u00e9").s, "caf?");
  EXPECT_STREQ(HvpLogName(nullptr).s, "(unnamed)");
  // A long name is cut, not refused: 100 characters in, 63 out.
  EXPECT_EQ(std::string(HvpLogName(std::u16string(100, u'n').c_str()).s), std::string(63, 'n'));

  VIDEOINFOHEADER vih{};
  vih.bmiHeader.biWidth = 720;
  vih.bmiHeader.biHeight = -480;
  vih.bmiHeader.biBitCount = 24;
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB24);
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  EXPECT_STREQ(HvpLogMediaType(&mt).s, "Video/RGB24 720x-480x24");
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), 20);  // too short to hold the bitmap header
  EXPECT_STREQ(HvpLogMediaType(&mt).s, "Video/RGB24 (format 20 bytes)");
  // A major type used as subtype has no subtype name, so the text falls back to the GUID's first
  // field in hex.
  mt.SetSubtype(&MEDIATYPE_Audio);
  EXPECT_STREQ(HvpLogMediaType(&mt).s, "Video/{73647561} (format 20 bytes)");
  EXPECT_STREQ(HvpLogMediaType(nullptr).s, "(no type)");
}
