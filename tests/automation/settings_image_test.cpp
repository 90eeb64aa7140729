/*
 * Pins the two binary forms of the settings, the memory image and the stream block, down to
 * offsets, sizes and error codes. Image and Block turn a filter into bytes, which the tests
 * inspect, patch, cut or extend before loading them into another filter. The memory image is
 * applied through the filter's interface, so edges are clamped and a refused value stops the load,
 * while the stream block stores its scalars unchecked. Truncated data and impossible segment
 * counts must leave the target filter as it was in both forms.
 */
#include "settings/settings_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/automation/store_test_support.h"

namespace {

// Copies the bytes because many fields lie at offsets that are not multiples of four, such as 26
// or 58, where reading through a cast pointer would be misaligned.
int32_t At32(const std::vector<char>& b, size_t off) {
  int32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
int16_t At16(const std::vector<char>& b, size_t off) {
  int16_t v;
  std::memcpy(&v, b.data() + off, 2);
  return v;
}

// Two calls: a null buffer asks for the size, then the buffer is filled. The 0xCC prefill makes
// bytes the writer leaves alone visible to the layout test.
std::vector<char> Image(CTestFilter& f) {
  LONG size = 0;
  EXPECT_EQ(WriteSettingsToMemory(f.settings, nullptr, &size), S_OK);
  std::vector<char> buf(static_cast<size_t>(size), '\xCC');
  EXPECT_EQ(WriteSettingsToMemory(f.settings, buf.data(), nullptr), S_OK);
  return buf;
}

TEST(MemoryImage, LayoutAtFixedOffsets) {
  CTestFilter f;
  FillEverySetting(f);
  const std::vector<char> b = Image(f);
  // 62 bytes before the segments, 3 * 64 for the records and 28 after them.
  ASSERT_EQ(b.size(), 282u);
  EXPECT_EQ(At32(b, 0), 3);
  EXPECT_EQ(At32(b, 4), 0);   // Enabled
  EXPECT_EQ(At32(b, 8), 1);   // Even
  EXPECT_EQ(At32(b, 16), 1);  // DoubleFrameRate
  // This flag takes two bytes, which is why the edges after it start at 26 and not at 28.
  EXPECT_EQ(At16(b, 24), -1);
  // The region's edges are stored top, bottom, left, right, whereas the protected area in the tail
  // goes left, right, top, bottom. Mixing up the two orders would swap axes.
  EXPECT_EQ(At32(b, 26), 20);   // top
  EXPECT_EQ(At32(b, 30), 400);  // bottom
  EXPECT_EQ(At32(b, 34), 10);   // left
  EXPECT_EQ(At32(b, 38), 600);  // right
  EXPECT_EQ(At16(b, 42), -1);
  EXPECT_EQ(At32(b, 44), 3);
  EXPECT_EQ(At32(b, 48), 4);
  EXPECT_EQ(At32(b, 52), 5);
  EXPECT_EQ(At16(b, 56), 0);
  EXPECT_EQ(At32(b, 58), SEGMENT_TIME_FORMAT_TIME);
  // Record i starts at 62 + 64 * i, so segment 1 starts at 126, with its index at 142 and its data
  // at 158.
  EXPECT_EQ(At32(b, 62 + 64 + 0), 1);      // segment 1 hours
  EXPECT_EQ(At32(b, 62 + 64 + 16), 1);     // its index
  EXPECT_EQ(At32(b, 62 + 64 + 32), 1001);  // its data
  EXPECT_EQ(At32(b, 62 + 128 + 56), 2);    // segment 2 mode
  const size_t tail = 62 + 64 * 3;
  EXPECT_EQ(At16(b, tail), -1);
  EXPECT_EQ(At32(b, tail + 2), 30);
  EXPECT_EQ(At32(b, tail + 6), 300);
  EXPECT_EQ(At32(b, tail + 10), 40);
  EXPECT_EQ(At32(b, tail + 14), 240);
  EXPECT_EQ(At16(b, tail + 18), -1);  // AutoDeinterlace
  // The tail starts at 254 and 20 of its 28 bytes are written; the last 8 count towards the size
  // but keep whatever the caller's buffer held.
  for (size_t i = tail + 20; i < b.size(); ++i) EXPECT_EQ(b[i], '\xCC') << "byte " << i << " written";

  CTestFilter empty;
  empty.face()->put_AutoDeinterlace(-1);
  const std::vector<char> e = Image(empty);
  ASSERT_EQ(e.size(), 90u);
  // Without segments the tail starts at 62, which puts AutoDeinterlace at 62 + 18 = 80.
  EXPECT_EQ(At16(e, 80), -1);
}

TEST(MemoryImage, RoundTripAndTheOrderOfEdges) {
  CTestFilter a;
  FillEverySetting(a);
  const std::vector<char> b = Image(a);
  CTestFilter c;
  c.host.width = 640;
  c.host.height = 480;
  // Wide edges first, so the left and top edges are not clamped by a right edge of 1.
  c.face()->put_ROIBottom(480);
  c.face()->put_ROIRight(640);
  c.face()->SetProtectedAreaParams(-1, 640, -1, 480);
  ASSERT_EQ(LoadSettingsFromMemorySized(c.face(), b.data(), b.size()), S_OK);
  ExpectSameStoredSettings(a, c);

  // Left 500, right 600 over a right edge of 100: left is set first and ends at 99.
  CTestFilter d;
  d.host.width = 640;
  d.face()->put_ROIRight(100);
  std::vector<char> e = Image(d);
  const int32_t left = 500, right = 600;
  std::memcpy(e.data() + 34, &left, 4);
  std::memcpy(e.data() + 38, &right, 4);
  ASSERT_EQ(LoadSettingsFromMemory(d.face(), e.data()), S_OK);
  // The outcome depends on the edges the filter held before the load as well as on the image: 500
  // is cut to 100 - 1, and raising the right edge afterwards does not bring it back.
  EXPECT_EQ(d.settings.Get().ROILeft, 99);
  EXPECT_EQ(d.settings.Get().ROIRight, 600);
}

TEST(MemoryImage, ARefusedTimeFormatStopsBeforeTheSegments) {
  CTestFilter a;
  FillEverySetting(a);
  std::vector<char> b = Image(a);
  const int32_t two = 2;
  std::memcpy(b.data() + 58, &two, 4);
  CTestFilter c;
  c.host.width = 640;
  c.host.height = 480;
  c.face()->AddSegment(-1);
  // Unlike a bad size or count, a bad value is met only while the image is being applied, so the
  // steps before it remain in force.
  EXPECT_EQ(LoadSettingsFromMemory(c.face(), b.data()), E_INVALIDARG);
  EXPECT_EQ(c.settings.Get().Enabled, 0);      // switches applied
  EXPECT_EQ(c.settings.Get().ROIBottom, 400);  // the ROI too
  EXPECT_EQ(c.settings.Segments().Count(), 1); // no segment touched
  EXPECT_EQ(c.settings.Get().EnableProtectedArea, VARIANT_FALSE);
}

TEST(MemoryImage, TruncatedHostileAndOversizedImagesAreRefusedWithNothingApplied) {
  CTestFilter a;
  FillEverySetting(a);
  const std::vector<char> full = Image(a);
  for (size_t size = 0; size < full.size(); ++size) {
    // A copy of exactly that many bytes, so any read beyond it is caught by the sanitizer.
    std::vector<char> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    CTestFilter c;
    EXPECT_EQ(LoadSettingsFromMemorySized(c.face(), size ? cut.data() : nullptr, size), E_POINTER) << size;
    // The image holds Enabled = 0 right after the count, so a value still at 1 shows that the size
    // check came before the first setter.
    EXPECT_EQ(c.settings.Get().Enabled, 1) << size;
  }
  // 4 is a plausible count, but it needs 90 + 4 * 64 = 346 bytes and the image has 282.
  for (int32_t n : {-1, INT32_MIN, 1000001, INT32_MAX, 4}) {
    std::vector<char> b = full;
    std::memcpy(b.data(), &n, 4);
    CTestFilter c;
    EXPECT_EQ(LoadSettingsFromMemorySized(c.face(), b.data(), b.size()), E_POINTER) << n;
    // The unsized loader has no length to compare with; given a count of 4 it would read past the
    // end of this buffer.
    if (n != 4) {
      EXPECT_EQ(LoadSettingsFromMemory(c.face(), b.data()), E_POINTER) << n;
    }
    EXPECT_EQ(c.settings.Get().Enabled, 1);
  }
  // A larger buffer than needed is fine; a smaller count reads only its part.
  std::vector<char> big = full;
  big.resize(full.size() + 1000, '\x55');
  CTestFilter c;
  EXPECT_EQ(LoadSettingsFromMemorySized(c.face(), big.data(), big.size()), S_OK);
  EXPECT_EQ(c.settings.Segments().Count(), 3);
  // One byte short is refused even though the last 8 bytes would not be written: the check uses
  // the full size.
  EXPECT_EQ(WriteSettingsToMemorySized(a.settings, big.data(), 281), E_POINTER);
  EXPECT_EQ(WriteSettingsToMemorySized(a.settings, big.data(), 282), S_OK);
  EXPECT_EQ(WriteSettingsToMemory(a.settings, nullptr, nullptr), E_POINTER);
}

// A stream that will not tell its size, so the reader cannot check a count up front.
class CSizelessStream : public IStream {
 public:
  explicit CSizelessStream(IStream* inner) : m_inner(inner) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // No reference counting: the wrapper lives on the test's stack and does not own the inner
  // stream, which the test has to release after the last use of the wrapper.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(void* pv, ULONG cb, ULONG* got) override {
    // Counts the bytes asked for, not those delivered, so an oversized read shows up even when the
    // inner stream returns little.
    m_requested += cb;
    return m_inner->Read(pv, cb, got);
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* put) override { return m_inner->Write(pv, cb, put); }
  // Seeking fails as well, so a reader cannot find the length by going to the end.
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }
  size_t m_requested = 0;

 private:
  IStream* m_inner;
};

// The caller releases the stream.
IStream* StreamOf(const std::vector<BYTE>& bytes) {
  IStream* s = nullptr;
  EXPECT_EQ(CreateMemoryStreamOnBytes(bytes.data(), static_cast<ULONG>(bytes.size()), &s), S_OK);
  return s;
}

std::vector<BYTE> Block(CTestFilter& f) {
  IStream* s = nullptr;
  EXPECT_EQ(CreateMemoryStream(&s), S_OK);
  EXPECT_EQ(WriteSettingsToStream(f.settings, s), S_OK);
  STATSTG st{};
  s->Stat(&st, STATFLAG_NONAME);
  std::vector<BYTE> out(static_cast<size_t>(st.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  // Writing left the position at the end; without going back, the read would return nothing.
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  s->Read(out.data(), static_cast<ULONG>(out.size()), &got);
  s->Release();
  return out;
}

TEST(StreamBlock, TwoSegmentsRoundTripAndLeaveAutoAlone) {
  CTestFilter a;
  FillEverySetting(a);
  // The later segments move down, so index 0 now holds the one with Data 1001.
  a.face()->RemoveSegment(0);
  EXPECT_EQ(SettingsStreamSizeMax(a.settings), 78 + 128);
  std::vector<BYTE> block = Block(a);
  ASSERT_EQ(block.size(), 214u);
  for (size_t i = 208; i < 214; ++i) EXPECT_EQ(block[i], 0) << i;  // filler
  // Another filter's data follows in the graph stream; it stays where its reader expects it.
  block.push_back(0xEE);
  IStream* s = StreamOf(block);
  CTestFilter b;
  // This segment has to disappear: the comparison below demands exactly the two from the block. A
  // stream load replaces the list, where a registry load puts the stored segments in front of it.
  b.face()->AddSegment(-1);
  ASSERT_EQ(ReadSettingsFromStream(b.settings, b.face(), s), S_OK);
  BYTE next = 0;
  ULONG got = 0;
  // The next byte is the marker only if the reader consumed the whole block, the zero filler
  // included.
  EXPECT_EQ(s->Read(&next, 1, &got), S_OK);
  EXPECT_EQ(next, 0xEE);
  s->Release();
  // The writing filter had AutoDeinterlace on. The block does not carry it, so the reading filter
  // keeps its own value and the comparison leaves it out.
  EXPECT_EQ(b.settings.Get().AutoDeinterlace, VARIANT_FALSE);
  ExpectSameStoredSettings(a, b, /*withAuto=*/false);
  EXPECT_EQ(b.settings.Segments().FindSegment(0)->Data, 1001);
}

TEST(StreamBlock, ScalarsAreStoredWithoutTheSetterChecks) {
  CTestFilter a;
  a.settings.Modify([](DeinterlaceSettings& s) {
    s.Enabled = 7;
    s.SegmentsTimeFormat = 5;
    s.ROIRight = 99999;
    s.ProtectedAreaLeft = -20;
  });
  CTestFilter b;
  IStream* s = StreamOf(Block(a));
  // Succeeds with a time format of 5, although the memory image refuses 2 for the same setting.
  ASSERT_EQ(ReadSettingsFromStream(b.settings, b.face(), s), S_OK);
  s->Release();
  EXPECT_EQ(b.settings.Get().Enabled, 7);
  EXPECT_EQ(b.settings.Get().SegmentsTimeFormat, 5);
  EXPECT_EQ(b.settings.Get().ROIRight, 99999);
  EXPECT_EQ(b.settings.Get().ProtectedAreaLeft, -20);
}

TEST(StreamBlock, TruncatedAndHostileStreamsChangeNothing) {
  CTestFilter a;
  FillEverySetting(a);
  const std::vector<BYTE> full = Block(a);
  // The lengths include cuts inside the trailing filler: a block that lacks only padding is
  // refused too.
  for (size_t size = 0; size < full.size(); ++size) {
    std::vector<BYTE> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
    // Covers both ways of noticing the cut: from the stream's reported size, or from a read that
    // comes up short.
    for (bool sizeless : {false, true}) {
      IStream* s = StreamOf(cut);
      CSizelessStream wrapped(s);
      CTestFilter b;
      b.face()->AddSegment(-1);
      const HRESULT hr = ReadSettingsFromStream(b.settings, b.face(), sizeless ? &wrapped : s);
      EXPECT_TRUE(FAILED(hr)) << size;
      EXPECT_EQ(b.settings.Get().Enabled, 1) << size;
      EXPECT_EQ(b.settings.Segments().Count(), 1) << size;
      s->Release();
    }
  }
  for (int32_t n : {-1, INT32_MIN, 1000001, INT32_MAX}) {
    std::vector<BYTE> b = full;
    std::memcpy(b.data(), &n, 4);
    CTestFilter c;
    IStream* s = StreamOf(b);
    EXPECT_EQ(ReadSettingsFromStream(c.settings, c.face(), s), E_INVALIDARG) << n;
    s->Release();
    EXPECT_EQ(c.settings.Get().Enabled, 1);
  }
  // A count that the stream cannot hold: refused from its size, or, without one, after reading
  // what there is, never allocating for the count.
  std::vector<BYTE> b = full;
  // The largest count that passes the range check: 1000001 above gives E_INVALIDARG, while this
  // one gets further and fails for lack of data, with another code. Its records alone would take
  // 64,000,000 bytes.
  const int32_t many = 1000000;
  std::memcpy(b.data(), &many, 4);
  CTestFilter c;
  IStream* s = StreamOf(b);
  EXPECT_EQ(ReadSettingsFromStream(c.settings, c.face(), s), HVP_HR(0x80040243));
  s->Release();
  // A new stream, since the failed load may have moved the position of the first.
  s = StreamOf(b);
  CSizelessStream wrapped(s);
  EXPECT_EQ(ReadSettingsFromStream(c.settings, c.face(), &wrapped), HVP_HR(0x80040243));
  // Requests may exceed the bytes present by at most 64 KiB, so the reader has to work in bounded
  // pieces and not ask for the claimed 64 million bytes at once.
  EXPECT_LE(wrapped.m_requested, b.size() + (1u << 16));
  s->Release();
  EXPECT_EQ(c.settings.Get().Enabled, 1);
}

}  // namespace
