// The input type check, the grey palette test and what the negotiation derives from a type.
#include "filter/media_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dshow/dshow_codes.h"

namespace {

// A VIDEOINFOHEADER type with `entries` palette entries after the header, in a block it owns.
struct VideoType {
  // The block is 88 bytes of header plus 4 per entry, 1112 for a full palette. It starts zeroed,
  // so fields not set here, such as biClrUsed, are 0.
  VideoType(GUID subtype, LONG width, LONG height, WORD bits, int entries = 0, bool grey = true)
      : block(sizeof(VIDEOINFOHEADER) + 4 * entries) {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block.data());
    vih->AvgTimePerFrame = 400000;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = bits;
    vih->bmiHeader.biCompression = BI_RGB;
    for (int i = 0; i < entries; ++i) {
      BYTE* e = block.data() + sizeof(VIDEOINFOHEADER) + 4 * i;
      e[0] = e[1] = e[2] = static_cast<BYTE>(i);
      e[3] = 0x55;  // the reserved byte is not part of the colour
      // Changes only the green of the last entry, 255 to 254 in a full palette, so a test sees it
      // only if the check reaches that far.
      if (!grey && i == entries - 1) e[1] ^= 1;
    }
    std::memset(&mt, 0, sizeof(mt));
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    mt.formattype = FORMAT_VideoInfo;
    Sync();
  }
  // mt only borrows the block. Call this again after resizing the block or copying the struct, or
  // pbFormat keeps pointing at the old storage.
  void Sync() {
    mt.cbFormat = static_cast<ULONG>(block.size());
    mt.pbFormat = block.data();
  }
  // Edits go straight into the block that mt points to, so no Sync is needed afterwards.
  BITMAPINFOHEADER& bmi() { return reinterpret_cast<VIDEOINFOHEADER*>(block.data())->bmiHeader; }
  std::vector<BYTE> block;
  AM_MEDIA_TYPE mt;
};

TEST(MediaTypes, AcceptsRgb24AndGreyRgb8) {
  VideoType rgb24(MEDIASUBTYPE_RGB24, 640, 480, 24);
  EXPECT_EQ(CheckVideoInputType(&rgb24.mt), S_OK);
  VideoType grey8(MEDIASUBTYPE_RGB8, 64, 48, 8, 256);
  EXPECT_EQ(CheckVideoInputType(&grey8.mt), S_OK);
}

TEST(MediaTypes, RefusesEverythingElse) {
  VideoType rgb32(MEDIASUBTYPE_RGB32, 64, 48, 32);
  VideoType rgb16(MEDIASUBTYPE_RGB565, 64, 48, 16);
  VideoType colour8(MEDIASUBTYPE_RGB8, 64, 48, 8, 256, false);
  VideoType info2(MEDIASUBTYPE_RGB24, 64, 48, 24);
  info2.mt.formattype = FORMAT_VideoInfo2;
  VideoType audio(MEDIASUBTYPE_RGB24, 64, 48, 24);
  audio.mt.majortype = MEDIATYPE_Audio;
  VideoType shortBlock(MEDIASUBTYPE_RGB24, 64, 48, 24);
  // One byte short of the 88-byte header; the declared size must cause the refusal, since the
  // block itself is still complete.
  shortBlock.mt.cbFormat = 87;
  VideoType bitfields(MEDIASUBTYPE_RGB24, 64, 48, 24);
  bitfields.bmi().biCompression = BI_BITFIELDS;
  // The subtype says 24 bits and the header 8; the full grey palette leaves that disagreement as
  // the reason to refuse.
  VideoType mismatch(MEDIASUBTYPE_RGB24, 64, 48, 8, 256);
  VideoType noBlock(MEDIASUBTYPE_RGB24, 64, 48, 24);
  // cbFormat still says 88, so the size alone would not give the null pointer away.
  noBlock.mt.pbFormat = nullptr;
  for (VideoType* t : {&rgb32, &rgb16, &colour8, &info2, &audio, &shortBlock, &bitfields,
                       &mismatch, &noBlock}) {
    EXPECT_EQ(CheckVideoInputType(&t->mt), VFW_E_TYPE_NOT_ACCEPTED);
  }
  EXPECT_EQ(CheckVideoInputType(nullptr), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(MediaTypes, GreyPaletteCountsEntriesFromTheHeader) {
  // biClrUsed 0 on 8 bits: all 256 entries are judged, so 255 present is not enough.
  VideoType short8(MEDIASUBTYPE_RGB8, 64, 48, 8, 255);
  EXPECT_FALSE(IsGreyPalette(short8.mt));
  // biClrUsed 16: only the first 16 entries are judged.
  VideoType used16(MEDIASUBTYPE_RGB8, 64, 48, 8, 256, false);
  // The one coloured entry is number 255, outside the first 16 but inside the 256 counted below.
  used16.bmi().biClrUsed = 16;
  EXPECT_TRUE(IsGreyPalette(used16.mt));
  used16.bmi().biClrUsed = 256;
  EXPECT_FALSE(IsGreyPalette(used16.mt));
  // Nine bits and more have no palette, so none is grey.
  VideoType rgb24(MEDIASUBTYPE_RGB24, 64, 48, 24, 256);
  EXPECT_FALSE(IsGreyPalette(rgb24.mt));
  // A header claiming to be longer pushes the entries out of the block.
  VideoType longHeader(MEDIASUBTYPE_RGB8, 64, 48, 8, 256);
  // The header starts at byte 48, and 48 + 0xFFFFFFF0 wraps to 32 in 32-bit arithmetic, which
  // would seem to lie inside the block.
  longHeader.bmi().biSize = 0xFFFFFFF0u;
  EXPECT_FALSE(IsGreyPalette(longHeader.mt));
  // Four bytes per entry make 0x40000000 entries exactly 2^32 bytes, 0 after a 32-bit wrap. biSize
  // returns to 40 so that the count alone is out of range.
  longHeader.bmi().biClrUsed = 0x40000000u;
  longHeader.bmi().biSize = 40;
  EXPECT_FALSE(IsGreyPalette(longHeader.mt));
}

TEST(MediaTypes, FrameFormatOfTopDown24) {
  VideoType t(MEDIASUBTYPE_RGB24, 640, -480, 24);
  const FrameFormat f = FrameFormatFromType(t.mt);
  EXPECT_EQ(f.Width, 640);
  // The height keeps its sign, while the image size uses its magnitude: 1920 * 480 = 921600.
  EXPECT_EQ(f.Height, -480);
  EXPECT_EQ(f.BitCount, 24u);
  EXPECT_EQ(f.Stride, 1920u);
  EXPECT_EQ(f.ImageSize, 921600u);
  EXPECT_EQ(f.GreyPalette, 0u);
  EXPECT_EQ(f.BottomUp, VARIANT_FALSE);
  VideoType g(MEDIASUBTYPE_RGB8, 33, 10, 8, 256);
  const FrameFormat fg = FrameFormatFromType(g.mt);
  // Rows are padded to a multiple of 4 bytes: 33 becomes 36, and 10 rows make 360.
  EXPECT_EQ(fg.Stride, 36u);
  EXPECT_EQ(fg.ImageSize, 360u);
  EXPECT_EQ(fg.GreyPalette, 1u);
  EXPECT_EQ(fg.BottomUp, VARIANT_TRUE);
}

TEST(MediaTypes, PaletteCaptureZeroesMissingEntries) {
  VideoType t(MEDIASUBTYPE_RGB8, 64, 48, 8, 10);
  DetectionColourTable table;
  // A non-zero fill, so entries that CapturePalette failed to clear would show up.
  std::memset(&table, 0xAB, sizeof(table));
  CapturePalette(t.mt, table);
  EXPECT_EQ(table.Entries[9][0], 9);
  EXPECT_EQ(table.Entries[9][3], 0x55);
  for (int i = 10; i < 256; ++i) EXPECT_EQ(table.Entries[i][0] | table.Entries[i][3], 0) << i;
}

TEST(MediaTypes, FrameRateAndRoiFitting) {
  VideoType t(MEDIASUBTYPE_RGB24, 640, -480, 24);
  EXPECT_EQ(AvgTimePerFrameOf(t.mt), 400000);
  // The unit is 100 ns: 400000 is 40 ms, hence 25 frames a second. A frame time of 0 gives rate 0
  // instead of a division by zero.
  EXPECT_DOUBLE_EQ(FrameRateFromAvgTime(400000), 25.0);
  EXPECT_EQ(FrameRateFromAvgTime(0), 0.0);
  // AvgTimePerFrame occupies bytes 40 to 47, so a 47-byte block cuts off its last byte and the
  // time reads as 0.
  t.mt.cbFormat = 47;
  EXPECT_EQ(AvgTimePerFrameOf(t.mt), 0);

  DeinterlaceSettings s;
  s.ROILeft = 10;
  s.ROIRight = 700;
  s.ROITop = 20;
  s.ROIBottom = 1000;
  // Right 700 and bottom 1000 exceed 640 x 480. The rectangle becomes the whole frame rather than
  // being clipped: left goes from 10 to 0 as well. The negative height counts as 480.
  FitRoiToFrame(s, 640, -480);
  EXPECT_EQ(s.ROILeft, 0);
  EXPECT_EQ(s.ROIRight, 640);
  EXPECT_EQ(s.ROITop, 0);
  EXPECT_EQ(s.ROIBottom, 480);
  s.ROILeft = 5;
  s.ROIRight = 600;
  // 5 to 600 fits within 640, so both edges stay as they are.
  FitRoiToFrame(s, 640, 480);
  EXPECT_EQ(s.ROILeft, 5);
  EXPECT_EQ(s.ROIRight, 600);
}

}  // namespace
