/*
 * Checks the media type structures against fixed sizes and offsets, then the ownership rules of
 * CMediaType and of the free functions that work on a plain AM_MEDIA_TYPE. Most cases start from
 * MakeVideo, which builds a complete video type with its own format block, and then copy, change
 * or compare it. A format block belongs to one type, so the copies are tested for equal bytes at
 * different addresses. The reference held through pUnk is followed by a counter that the test
 * reads after each call.
 */
#include "platform/dshow/media_type.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/task_mem.h"
#include "platform/dshow/interfaces.h"

namespace {

// Counts references so a test can see that types hold and drop pUnk.
struct CountedUnknown : IUnknown {
  // Starts at 1 for the test's own reference. Release never deletes, so the object can live on the
  // stack and refs reads as one plus the number of types holding it.
  LONG refs = 1;
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
};

// Builds a complete type with a zeroed VIDEOINFOHEADER as its format block. A depth of 8 selects
// RGB8 and any other depth is labelled RGB24, so pass 8 or 24 to keep subtype and header in
// agreement.
CMediaType MakeVideo(LONG width, LONG height, WORD bits) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(bits == 8 ? &MEDIASUBTYPE_RGB8 : &MEDIASUBTYPE_RGB24);
  mt.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  std::memset(vih, 0, sizeof(*vih));
  vih->AvgTimePerFrame = 333333;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biBitCount = bits;
  // DIBSIZE reads width, height and bit count, so they must be set first. For 640x480 at 24 bits
  // it gives 1920 * 480 = 921600 bytes, which also becomes the sample size.
  vih->bmiHeader.biSizeImage = DIBSIZE(vih->bmiHeader);
  mt.SetSampleSize(vih->bmiHeader.biSizeImage);
  return mt;
}

// The numbers assume 8-byte pointers: pbFormat at 80 plus 8 gives the 88 bytes of AM_MEDIA_TYPE.
// The headers add up the same way, 48 + 40 = 88 and 72 + 40 = 112, because the bitmap header comes
// last in both.
TEST(MediaTypeLayout, StructuresSitAtTheirFixedOffsets) {
  EXPECT_EQ(sizeof(VIDEOINFOHEADER), 88u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 40u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER, bmiHeader), 48u);
  EXPECT_EQ(sizeof(BITMAPINFOHEADER), 40u);
  EXPECT_EQ(offsetof(BITMAPINFOHEADER, biSizeImage), 20u);
  EXPECT_EQ(sizeof(VIDEOINFOHEADER2), 112u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER2, bmiHeader), 72u);
  EXPECT_EQ(sizeof(AM_MEDIA_TYPE), 88u);
  EXPECT_EQ(offsetof(AM_MEDIA_TYPE, formattype), 44u);
  EXPECT_EQ(offsetof(AM_MEDIA_TYPE, pbFormat), 80u);
  EXPECT_EQ(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), 32u);
  EXPECT_EQ(sizeof(AM_SAMPLE2_PROPERTIES), 64u);
  // An 8-byte filter pointer and a 4-byte direction come before the name, with no padding between
  // them.
  EXPECT_EQ(offsetof(PIN_INFO, achName), 12u);
  EXPECT_EQ(sizeof(ALLOCATOR_PROPERTIES), 16u);
}

TEST(MediaTypeLayout, StandardGuidsHaveTheirWindowsValues) {
  EXPECT_EQ(MEDIATYPE_Video.Data1, 0x73646976u);
  EXPECT_EQ(MEDIASUBTYPE_RGB24.Data1, 0xE436EB7Du);
  EXPECT_EQ(MEDIASUBTYPE_RGB8.Data1, 0xE436EB7Au);
  EXPECT_EQ(FORMAT_VideoInfo.Data1, 0x05589F80u);
  EXPECT_EQ(TIME_FORMAT_MEDIA_TIME.Data1, 0x7B785574u);
  EXPECT_EQ(IID_IPin.Data1, 0x56A86891u);
  EXPECT_EQ(IID_IMediaSample2.Data1, 0x36B73884u);
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, static_cast<HRESULT>(0x80040203u));
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, 0x00040103);
  EXPECT_EQ(EC_QUALITY_CHANGE, 0x0B);
  EXPECT_EQ(MERIT_DO_NOT_USE, 0x200000u);
}

// COLORS finds the palette right behind the header: bmiHeader begins at 48 and is 40 bytes long,
// hence byte 88 of the structure.
TEST(MediaTypeLayout, PaletteFollowsTheHeaderAtItsSize) {
  VIDEOINFO vi{};
  vi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vi.bmiColors[3].rgbGreen = 77;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(&vi);
  EXPECT_EQ(reinterpret_cast<BYTE*>(COLORS(vih)), reinterpret_cast<BYTE*>(&vi) + 88);
  EXPECT_EQ(COLORS(vih)[3].rgbGreen, 77);
  BITMAPINFOHEADER bi{};
  bi.biWidth = 641;
  bi.biHeight = -3;
  bi.biBitCount = 24;
  // 641 pixels of 24 bits take 1923 bytes, rounded up to a multiple of four, 1924. The height of
  // -3 marks a top-down image and counts as three rows.
  EXPECT_EQ(DIBWIDTHBYTES(bi), 1924u);
  EXPECT_EQ(DIBSIZE(bi), 1924u * 3);
}

TEST(CMediaType, CopyAndAssignmentAreDeep) {
  CMediaType a = MakeVideo(640, 480, 24);
  CMediaType b(a);
  ASSERT_NE(b.pbFormat, a.pbFormat);
  EXPECT_TRUE(a == b);
  // Writes through b's block alone. If the two types shared one block, a would change too and
  // still compare equal.
  reinterpret_cast<VIDEOINFOHEADER*>(b.pbFormat)->AvgTimePerFrame = 1;
  EXPECT_FALSE(a == b);
  EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(a.pbFormat)->AvgTimePerFrame, 333333);

  CMediaType c;
  c = a;
  EXPECT_TRUE(c == a);
  EXPECT_NE(c.pbFormat, a.pbFormat);
  c = c;  // self-assignment keeps the block
  EXPECT_TRUE(c == a);
  EXPECT_EQ(c.GetSampleSize(), 640u * 480 * 3);
}

TEST(CMediaType, ComparisonLooksAtGuidsAndFormatBytes) {
  CMediaType a = MakeVideo(16, 16, 24);
  CMediaType other = MakeVideo(16, 16, 8);
  EXPECT_TRUE(a != other);
  CMediaType shorter(a);
  // Cuts the 88-byte block to 80. The bytes that remain are the same as in a, so the length has to
  // decide the comparison.
  shorter.ReallocFormatBuffer(80);
  EXPECT_TRUE(a != shorter);
  // Sample size is not part of the identity of a type.
  CMediaType sized(a);
  sized.SetSampleSize(5);
  EXPECT_TRUE(a == sized);
}

TEST(CMediaType, SampleSizeZeroMeansVariable) {
  CMediaType mt(&MEDIATYPE_Video);
  // A new type counts as fixed size before any size has been set; it takes an explicit zero to
  // make it variable.
  EXPECT_TRUE(mt.IsFixedSize());
  mt.SetSampleSize(1000);
  EXPECT_TRUE(mt.IsFixedSize());
  EXPECT_EQ(mt.GetSampleSize(), 1000u);
  mt.SetSampleSize(0);
  EXPECT_FALSE(mt.IsFixedSize());
  EXPECT_EQ(mt.GetSampleSize(), 0u);
}

TEST(CMediaType, SetFormatCopiesAndReallocKeepsLeadingBytes) {
  CMediaType mt;
  BYTE bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(mt.SetFormat(bytes, sizeof(bytes)));
  bytes[0] = 9;
  EXPECT_EQ(mt.Format()[0], 1);
  EXPECT_EQ(mt.FormatLength(), 8u);
  ASSERT_NE(mt.ReallocFormatBuffer(12), nullptr);
  EXPECT_EQ(mt.FormatLength(), 12u);
  // The last escape is octal, so \10 is the byte 8. Just the first eight of the twelve bytes are
  // compared, since the contents of the added four are not part of what is tested.
  EXPECT_EQ(std::memcmp(mt.Format(), "\1\2\3\4\5\6\7\10", 8), 0);
  mt.ResetFormatBuffer();
  EXPECT_EQ(mt.Format(), nullptr);
  EXPECT_EQ(mt.FormatLength(), 0u);
}

// Follows the count through each owner: 1 for the test, 2 with mt, 3 with created, 4 with copy,
// then back down as each is freed. unk is declared before mt and so outlives it.
TEST(MediaTypeFunctions, CreateCopyFreeAndDeleteOwnTheBlockAndTheUnknown) {
  CountedUnknown unk;
  CMediaType mt = MakeVideo(8, 8, 24);
  mt.pUnk = &unk;
  unk.AddRef();  // the reference mt now owns
  AM_MEDIA_TYPE* created = CreateMediaType(&mt);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(unk.refs, 3);
  EXPECT_NE(created->pbFormat, mt.pbFormat);
  EXPECT_EQ(std::memcmp(created->pbFormat, mt.pbFormat, mt.cbFormat), 0);

  AM_MEDIA_TYPE copy{};
  ASSERT_EQ(CopyMediaType(&copy, created), S_OK);
  EXPECT_EQ(unk.refs, 4);
  FreeMediaType(copy);
  EXPECT_EQ(copy.pbFormat, nullptr);
  EXPECT_EQ(copy.cbFormat, 0u);
  EXPECT_EQ(copy.pUnk, nullptr);
  EXPECT_EQ(unk.refs, 3);

  DeleteMediaType(created);
  EXPECT_EQ(unk.refs, 2);
  DeleteMediaType(nullptr);
  // Resetting the type gives up the reference mt has held since the AddRef above, which brings the
  // count back to the test's own.
  mt.InitMediaType();
  EXPECT_EQ(unk.refs, 1);
  EXPECT_FALSE(mt.IsValid());
}

TEST(CMediaType, MatchesPartialIgnoresUnsetFields) {
  CMediaType full = MakeVideo(4, 4, 24);
  // Only the major type is set here, so subtype and format act as wildcards. Once a subtype is set
  // it has to match, and RGB8 against the RGB24 of full fails.
  CMediaType partial(&MEDIATYPE_Video);
  EXPECT_TRUE(partial.IsPartiallySpecified());
  EXPECT_TRUE(full.MatchesPartial(&partial));
  partial.SetSubtype(&MEDIASUBTYPE_RGB8);
  EXPECT_FALSE(full.MatchesPartial(&partial));
  EXPECT_FALSE(full.IsPartiallySpecified());
}

}  // namespace
