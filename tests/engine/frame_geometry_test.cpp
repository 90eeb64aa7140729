/*
 * Checks how bitmap dimensions and user rectangles become byte positions in a frame, and that the
 * copies built on them touch the right bytes and no others. MakeFrameFormat supplies the stride,
 * size and orientation that the rectangle and offset calculations rest on. Settings give
 * rectangles from the top of the picture, while results count rows from the start of the buffer,
 * so bottom-up frames need a flip. The protected area tests save from the input into a buffer and
 * then restore from it into the output, with the same settings and format for both steps.
 */
#include "engine/frame_geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// A fixed seed gives the same bytes on each run, so a failure can be repeated; different seeds
// keep source and destination distinguishable.
std::vector<BYTE> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<BYTE> v(n);
  for (auto& b : v) b = static_cast<BYTE>(rng());
  return v;
}

// Right and bottom are exclusive: left 10 and right 50 make a width of 40.
DeinterlaceSettings RoiSettings(VARIANT_BOOL enable, LONG left, LONG top, LONG right, LONG bottom) {
  DeinterlaceSettings s;
  s.EnableROI = enable;
  s.ROILeft = left;
  s.ROITop = top;
  s.ROIRight = right;
  s.ROIBottom = bottom;
  return s;
}

DeinterlaceSettings ProtectedSettings(VARIANT_BOOL enable, LONG left, LONG top, LONG right,
                                      LONG bottom) {
  DeinterlaceSettings s;
  s.EnableProtectedArea = enable;
  s.ProtectedAreaLeft = left;
  s.ProtectedAreaTop = top;
  s.ProtectedAreaRight = right;
  s.ProtectedAreaBottom = bottom;
  return s;
}

TEST(FrameFormatTest, FilledFromBitmapFields) {
  // 1920 pixels of 3 bytes are 5760, already a multiple of four, so the row needs no padding. A
  // positive height means bottom-up.
  const FrameFormat f = MakeFrameFormat(1920, 1080, 24);
  EXPECT_EQ(f.Stride, 5760u);
  EXPECT_EQ(f.ImageSize, 5760u * 1080);
  EXPECT_EQ(f.BottomUp, VARIANT_TRUE);
  // A negative height marks a top-down frame; sizes and row counts use its magnitude, 7.
  const FrameFormat odd = MakeFrameFormat(5, -7, 24);
  EXPECT_EQ(odd.Stride, 16u);  // 15 bytes rounded up to whole words
  EXPECT_EQ(odd.ImageSize, 16u * 7);
  EXPECT_EQ(odd.BottomUp, VARIANT_FALSE);
  EXPECT_EQ(FrameRows(odd), 7);
  EXPECT_EQ(MakeFrameFormat(3, 2, 8).Stride, 4u);
}

struct WorkRectCase {
  const char* name;
  LONG frameHeight;
  DeinterlaceSettings settings;
  WorkRect expected;
};

TEST(ComputeWorkRectTest, FromRoiSettings) {
  // On a bottom-up frame of 480 rows, an area from 100 to 200 starts at buffer row 480 - 200 =
  // 280. Clipping has to come before this flip: a bottom of 600 is first cut to 480 and gives row
  // 0, where flipping first would give -120. An inverted area collapses onto its left and top
  // edges, hence row 480 - 200 with no width or height.
  const WorkRectCase cases[] = {
      {"roi off is the whole frame", 480, RoiSettings(VARIANT_FALSE, 10, 100, 50, 200),
       {0, 0, 640, 480}},
      {"roi only when VARIANT_TRUE", 480, RoiSettings(1, 10, 100, 50, 200), {0, 0, 640, 480}},
      {"bottom-up roi counts from the buffer's start", 480,
       RoiSettings(VARIANT_TRUE, 10, 100, 50, 200), {10, 280, 40, 100}},
      {"top-down roi is not flipped", -480, RoiSettings(VARIANT_TRUE, 10, 100, 50, 200),
       {10, 100, 40, 100}},
      {"top-down whole frame", -480, RoiSettings(VARIANT_FALSE, 0, 0, 1, 1), {0, 0, 640, 480}},
      {"roi past the frame is clipped", 480, RoiSettings(VARIANT_TRUE, -5, -20, 700, 900),
       {0, 0, 640, 480}},
      {"roi past the bottom, bottom-up", 480, RoiSettings(VARIANT_TRUE, 600, 400, 800, 600),
       {600, 0, 40, 80}},
      {"inverted roi is empty", 480, RoiSettings(VARIANT_TRUE, 50, 200, 10, 100),
       {50, 280, 0, 0}},
  };
  for (const auto& c : cases) {
    const FrameFormat f = MakeFrameFormat(640, c.frameHeight, 24);
    const WorkRect r = ComputeWorkRect(c.settings, f);
    EXPECT_EQ(r.Left, c.expected.Left) << c.name;
    EXPECT_EQ(r.FirstRow, c.expected.FirstRow) << c.name;
    EXPECT_EQ(r.Width, c.expected.Width) << c.name;
    EXPECT_EQ(r.Height, c.expected.Height) << c.name;
    // Whatever the settings, the rectangle lies inside the frame.
    EXPECT_LE(RectOffset(f, r.Left, r.FirstRow) + int64_t{r.Height} * f.Stride, f.ImageSize)
        << c.name;
  }
}

TEST(RectOffsetTest, BytesOfLeftPlusWholeRows) {
  const FrameFormat f24 = MakeFrameFormat(640, 480, 24);
  EXPECT_EQ(RectOffset(f24, 0, 0), 0);
  EXPECT_EQ(RectOffset(f24, 10, 280), 30 + 280 * 1920);
  // 641 bytes are padded to a stride of 644, so an offset computed from the width instead of the
  // stride would be off by 3 bytes per row.
  const FrameFormat f8 = MakeFrameFormat(641, 480, 8);
  EXPECT_EQ(RectOffset(f8, 7, 2), 7 + 2 * 644);
}

TEST(CopyRectTest, ResultCodesAndBytes) {
  const std::vector<BYTE> src = RandomBytes(64, 1);
  // `copies` is kept apart from `hr` because S_OK is also the answer for an empty or inverted
  // rectangle, where nothing is written.
  struct Case {
    const char* name;
    bool nullSrc, nullDst;
    LONG srcStride, dstStride, width, rows;
    HRESULT hr;
    bool copies;
  } cases[] = {
      {"null source", true, false, 16, 16, 4, 2, E_POINTER, false},
      {"null destination", false, true, 16, 16, 4, 2, E_POINTER, false},
      {"source stride larger", false, false, 20, 16, 4, 2, E_INVALIDARG, false},
      {"no rows", false, false, 16, 16, 4, 0, S_OK, false},
      {"negative rows", false, false, 16, 16, 4, -3, S_OK, false},
      {"inverted width", false, false, 16, 16, -4, 2, S_OK, false},
      {"copies", false, false, 12, 16, 3, 3, S_OK, true},
  };
  for (const auto& c : cases) {
    // The filler 0xEE shows a write beyond the copied pixels, including one into the gap between
    // rows.
    std::vector<BYTE> dst(64, 0xEE);
    const HRESULT hr = CopyRect(c.nullSrc ? nullptr : src.data(), c.srcStride,
                                c.nullDst ? nullptr : dst.data(), c.dstStride, c.width, c.rows, 24);
    EXPECT_EQ(hr, c.hr) << c.name;
    // The expected buffer is built row by row with separate strides: in the copying case 9 bytes
    // go from source offsets 0, 12 and 24 to 0, 16 and 32.
    std::vector<BYTE> expected(64, 0xEE);
    if (c.copies) {
      for (LONG r = 0; r < c.rows; ++r) {
        std::memcpy(&expected[r * c.dstStride], &src[r * c.srcStride], c.width * 3);
      }
    }
    EXPECT_EQ(dst, expected) << c.name;
  }
}

TEST(CopyRectTest, EightBitRowsTruncateToWholeBytes) {
  const std::vector<BYTE> src = RandomBytes(32, 2);
  std::vector<BYTE> dst(32, 0);
  // Five pixels of 8 bits are 5 bytes, so bytes 5 to 7 of each row must stay 0.
  ASSERT_EQ(CopyRect(src.data(), 8, dst.data(), 8, 5, 2, 8), S_OK);
  for (int r = 0; r < 2; ++r) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst[r * 8 + x], x < 5 ? src[r * 8 + x] : 0);
  }
}

TEST(CFrameBufferTest, AllocatesZeroedOrNot) {
  CFrameBuffer b;
  ASSERT_TRUE(b.Allocate(100, true));
  EXPECT_EQ(b.Size(), 100u);
  for (size_t i = 0; i < b.Size(); ++i) EXPECT_EQ(b.Data()[i], 0);
  // Allocating again replaces the first block, and the contents are not checked because they were
  // not asked to be zeroed.
  ASSERT_TRUE(b.Allocate(10, false));
  EXPECT_EQ(b.Span().size(), 10u);
  b.Free();
  EXPECT_EQ(b.Data(), nullptr);
  EXPECT_EQ(b.Size(), 0u);
}

struct ProtectedFixture {
  // Members are initialised in the order of declaration, and the buffers filled in the constructor
  // take their size from `format`.
  FrameFormat format;
  std::vector<BYTE> input, output;
  CFrameBuffer buffer;
  explicit ProtectedFixture(LONG width, LONG height, DWORD bits)
      : format(MakeFrameFormat(width, height, bits)) {
    input = RandomBytes(format.ImageSize, 3);
    output = RandomBytes(format.ImageSize, 4);
    // EXPECT is used because the fatal ASSERT macros return from the function, which a constructor
    // does not allow.
    EXPECT_TRUE(buffer.Allocate(format.ImageSize, true));
  }
};

TEST(ProtectedAreaTest, OutputGetsInputsAreaByteForByte) {
  for (const LONG height : {100, -100}) {
    for (const DWORD bits : {8u, 24u}) {
      ProtectedFixture fx(37, height, bits);
      // Columns 3 to 19 and rows 10 to 24 of the picture, since the far edges are exclusive.
      const DeinterlaceSettings s = ProtectedSettings(VARIANT_TRUE, 3, 10, 20, 25);
      const std::vector<BYTE> before = fx.output;
      SaveProtectedArea(s, fx.format, fx.input.data(), fx.buffer.Span());
      RestoreProtectedArea(s, fx.format, fx.buffer.Span(), fx.output.data());
      // The 15 protected rows start at buffer row 75 in the bottom-up frame and at row 10 in the
      // top-down one.
      const LONG firstRow = height > 0 ? 100 - 25 : 10;
      const size_t bpp = bits / 8;
      for (LONG row = 0; row < 100; ++row) {
        // The scan runs over the stride, so the padding at the end of each row is checked too. At
        // 24 bits the protected bytes of a row are 9 to 59.
        for (size_t x = 0; x < fx.format.Stride; ++x) {
          const size_t i = row * fx.format.Stride + x;
          const bool inside =
              row >= firstRow && row < firstRow + 15 && x >= 3 * bpp && x < 20 * bpp;
          ASSERT_EQ(fx.output[i], inside ? fx.input[i] : before[i])
              << "height " << height << " bits " << bits << " row " << row << " x " << x;
        }
      }
    }
  }
}

TEST(ProtectedAreaTest, NothingCopiedWhenOffEmptyOrBufferShort) {
  struct Case {
    const char* name;
    DeinterlaceSettings settings;
    // Number of bytes cut from a buffer of full frame size; 0 leaves it whole.
    size_t bufferSize;
  } cases[] = {
      {"disabled", ProtectedSettings(VARIANT_FALSE, 0, 0, 37, 100), 0},
      {"enabled only when VARIANT_TRUE", ProtectedSettings(1, 0, 0, 37, 100), 0},
      {"right equals left", ProtectedSettings(VARIANT_TRUE, 5, 0, 5, 100), 0},
      {"bottom equals top", ProtectedSettings(VARIANT_TRUE, 0, 7, 37, 7), 0},
      {"inverted", ProtectedSettings(VARIANT_TRUE, 30, 50, 5, 10), 0},
      {"buffer shorter than the frame", ProtectedSettings(VARIANT_TRUE, 0, 0, 37, 100), 1},
  };
  for (const auto& c : cases) {
    ProtectedFixture fx(37, 100, 24);
    const size_t size = c.bufferSize ? fx.format.ImageSize - c.bufferSize : fx.format.ImageSize;
    std::span<BYTE> buffer = fx.buffer.Span().first(size);
    const std::vector<BYTE> before = fx.output;
    SaveProtectedArea(c.settings, fx.format, fx.input.data(), buffer);
    // The buffer began zeroed and the input is random, so zeros here show that the save was
    // skipped.
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(buffer[i], 0) << c.name;
    // The restore has to refuse by itself as well; otherwise it would write the buffer's zeros
    // over the output.
    RestoreProtectedArea(c.settings, fx.format, buffer, fx.output.data());
    EXPECT_EQ(fx.output, before) << c.name;
  }
}

// After a format change the stored rectangle can reach past the frame: the copies stay inside the
// frame buffers (heap blocks of exactly ImageSize bytes, so a sanitizer build catches any stray).
TEST(ProtectedAreaTest, RectangleOutsideTheFrameIsClipped) {
  for (const LONG height : {60, -60}) {
    ProtectedFixture fx(21, height, 24);
    // Clipped to the frame, this rectangle covers all 21 columns and 60 rows, so the whole picture
    // should come from the input.
    const DeinterlaceSettings s = ProtectedSettings(VARIANT_TRUE, -8, -30, 1000, 5000);
    SaveProtectedArea(s, fx.format, fx.input.data(), fx.buffer.Span());
    RestoreProtectedArea(s, fx.format, fx.buffer.Span(), fx.output.data());
    for (LONG row = 0; row < 60; ++row) {
      // 21 pixels are 63 bytes of a 64-byte stride; the padding byte lies outside the rectangle
      // and is left out of the comparison.
      EXPECT_EQ(0, std::memcmp(&fx.output[row * fx.format.Stride], &fx.input[row * fx.format.Stride],
                               21 * 3))
          << "row " << row;
    }
  }
}

}  // namespace
