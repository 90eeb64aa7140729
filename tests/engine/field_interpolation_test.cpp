// The kernels' behaviour through the dispatched entry points (whatever level this CPU runs).
#include "engine/field_interpolation.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The fixed seed makes a failing case repeat with the same bytes on each run. Tests that prefill
// an output this way use another seed than the source, so a row the kernel skipped does not match
// by luck.
std::vector<BYTE> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<BYTE> v(n);
  for (auto& b : v) b = static_cast<BYTE>(rng());
  return v;
}

// A rectangle of `rows` rows filling a buffer of exactly rows x stride bytes.
struct Plane {
  KernelFormat format;
  WorkRect rect;
  // Pixel bytes of one row, without the padding counted in format.Stride. The division leaves no
  // remainder for the 8, 24 and 32 bit formats used here.
  size_t rowBytes;
  Plane(LONG width, LONG rows, DWORD bits, DWORD pad = 0)
      : format{bits, DibStride(width, bits) + pad}, rect{0, 0, width, rows},
        rowBytes(static_cast<size_t>(width) * bits / 8) {}
  size_t Size() const { return static_cast<size_t>(rect.Height) * format.Stride; }
  // No range check: r must lie in 0 to rect.Height - 1, and v must hold at least Size() bytes.
  const BYTE* Row(const std::vector<BYTE>& v, LONG r) const { return v.data() + r * format.Stride; }
};

// Copies rowBytes bytes, not the whole stride, so comparisons built on it ignore whatever the
// padding holds.
std::vector<BYTE> RowBytes(const Plane& p, const std::vector<BYTE>& v, LONG r) {
  return {p.Row(v, r), p.Row(v, r) + p.rowBytes};
}

// Reference for a rebuilt row. The two bytes are added as int, so 255 + 254 gives 509 without
// wrapping, and the division drops the half, giving 254.
std::vector<BYTE> MeanRow(const Plane& p, const std::vector<BYTE>& v, LONG a, LONG b) {
  std::vector<BYTE> out(p.rowBytes);
  for (size_t c = 0; c < p.rowBytes; ++c) out[c] = (p.Row(v, a)[c] + p.Row(v, b)[c]) / 2;
  return out;
}

// A sum kept in eight bits would wrap on the first pair (509 becomes 253), and an average that
// rounds up would give 255, 1, 1, 255, 8. The 0 and 1 pair appears both ways round, so the result
// must not depend on which row is above.
TEST(AverageLineTest, RoundsDownWithoutOverflow) {
  const BYTE above[] = {255, 0, 1, 255, 7};
  const BYTE below[] = {254, 1, 0, 255, 8};
  BYTE out[5] = {};
  AverageLine(out, above, below, 5);
  EXPECT_EQ(out[0], 254);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(out[4], 7);
}

TEST(InterpolateFieldTest, FourRowsByParity) {
  const Plane p(5, 4, 24);
  const std::vector<BYTE> src = RandomBytes(p.Size(), 1);
  // Which source rows make each output row: a single row is copied, a pair is averaged.
  struct Case {
    int parity;
    // Indexed by output row. Rows of the kept parity are copied; the others average their two
    // neighbours. At the edge a neighbour is missing, so row 3 under parity 0 and row 0 under
    // parity 1 keep their own source bytes.
    std::vector<std::vector<LONG>> rows;
  } cases[] = {
      {0, {{0}, {0, 2}, {2}, {3}}},
      {1, {{0}, {1}, {1, 3}, {3}}},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> dst(p.Size(), 0xAB);
    InterpolateField(p.format, p.rect, src.data(), dst.data(), c.parity, 1);
    for (LONG r = 0; r < 4; ++r) {
      const auto& from = c.rows[r];
      const auto expected =
          from.size() == 1 ? RowBytes(p, src, from[0]) : MeanRow(p, src, from[0], from[1]);
      EXPECT_EQ(RowBytes(p, dst, r), expected) << "parity " << c.parity << " row " << r;
    }
  }
}

// Each byte has to be averaged without a carry into the next one: 255 + 1 gives 128, 0 + 255 gives
// 127, and 254 + 255 gives 254. Row 1 of the source stays zero because parity 0 rebuilds it from
// rows 0 and 2 alone.
TEST(InterpolateFieldTest, ColourBytesAveragedOnTheirOwn) {
  const Plane p(2, 3, 24);
  std::vector<BYTE> src(p.Size(), 0);
  const BYTE top[] = {255, 1, 0, 0, 255, 254};
  const BYTE bottom[] = {1, 255, 1, 255, 0, 255};
  std::copy(top, top + 6, src.begin());
  std::copy(bottom, bottom + 6, src.begin() + 2 * p.format.Stride);
  std::vector<BYTE> dst(p.Size(), 0);
  InterpolateField(p.format, p.rect, src.data(), dst.data(), 0, 1);
  const std::vector<BYTE> expected = {128, 128, 0, 127, 127, 254};
  EXPECT_EQ(RowBytes(p, dst, 1), expected);
}

// A single row has no neighbour above or below, so under either parity both kernels can only copy
// it.
TEST(InterpolateFieldTest, OneRowIsCopiedByBothKernels) {
  for (const DWORD bits : {8u, 24u, 32u}) {
    const Plane p(7, 1, bits);
    const std::vector<BYTE> src = RandomBytes(p.Size(), 2);
    std::vector<BYTE> scratch(p.Size());
    for (int parity : {0, 1}) {
      std::vector<BYTE> a(p.Size(), 0), b(p.Size(), 0);
      InterpolateField(p.format, p.rect, src.data(), a.data(), parity, 1);
      InterpolateFieldResize(p.format, p.rect, src.data(), b.data(), parity, bits / 8, scratch);
      EXPECT_EQ(RowBytes(p, a, 0), RowBytes(p, src, 0));
      EXPECT_EQ(RowBytes(p, b, 0), RowBytes(p, src, 0));
    }
  }
}

// With flag 0, output row r needs source rows r - 1 and r + 1. Working downwards in one buffer,
// row r - 1 has already been replaced by then, so its original bytes must be kept somewhere. Two
// rows cover the case with no inner row at all.
TEST(InterpolateFieldTest, InPlaceEqualsOutOfPlace) {
  for (const LONG rows : {2, 5, 8}) {
    for (const int flag : {1, 0}) {
      for (const int parity : {0, 1}) {
        const Plane p(300, rows, 24, 4);
        const std::vector<BYTE> src = RandomBytes(p.Size(), 3);
        std::vector<BYTE> out = RandomBytes(p.Size(), 4);
        std::vector<BYTE> in = src;
        InterpolateField(p.format, p.rect, src.data(), out.data(), parity, flag);
        InterpolateField(p.format, p.rect, in.data(), in.data(), parity, flag);
        // Compared row by row because the padding of the two buffers starts from different random
        // bytes.
        for (LONG r = 0; r < rows; ++r) {
          EXPECT_EQ(RowBytes(p, in, r), RowBytes(p, out, r))
              << "rows " << rows << " flag " << flag << " parity " << parity << " row " << r;
        }
      }
    }
  }
}

// Flag 0 rebuilds every inner row, kept or not, and copies the first and last; the buffer holds
// exactly the rectangle's rows, so a sanitizer build sees any read beyond them.
TEST(InterpolateFieldTest, FlagZeroRebuildsInnerRowsOnly) {
  const Plane p(9, 5, 8);
  const std::vector<BYTE> src = RandomBytes(p.Size(), 5);
  std::vector<BYTE> dst(p.Size(), 0);
  InterpolateField(p.format, p.rect, src.data(), dst.data(), 0, 0);
  EXPECT_EQ(RowBytes(p, dst, 0), RowBytes(p, src, 0));
  // Row 2 separates this from flag 1: parity 0 would keep it there, while here it becomes the mean
  // of rows 1 and 3.
  for (LONG r = 1; r < 4; ++r) EXPECT_EQ(RowBytes(p, dst, r), MeanRow(p, src, r - 1, r + 1));
  EXPECT_EQ(RowBytes(p, dst, 4), RowBytes(p, src, 4));
}

// Covers zero and negative width and height, with buffers that are large enough for a real
// rectangle. Both kernels run on the same dst, and the whole buffer is compared, padding included.
TEST(InterpolateFieldTest, EmptyRectangleWritesNothing) {
  const Plane p(8, 4, 24);
  const std::vector<BYTE> src = RandomBytes(p.Size(), 6);
  std::vector<BYTE> scratch(p.Size());
  for (const WorkRect rect : {WorkRect{0, 0, 0, 4}, WorkRect{0, 0, 8, 0}, WorkRect{0, 0, -3, 4},
                              WorkRect{0, 0, 8, -2}}) {
    std::vector<BYTE> dst(p.Size(), 0x5A);
    InterpolateField(p.format, rect, src.data(), dst.data(), 0, 1);
    InterpolateFieldResize(p.format, rect, src.data(), dst.data(), 1, 3, scratch);
    EXPECT_EQ(dst, std::vector<BYTE>(p.Size(), 0x5A));
  }
}

// The expected rows follow from the source row list 0, 2, 4, 6, 8, 9: output row 2k is entry k,
// and row 2k + 1 is the mean of entries k and k + 1. Row 9 is therefore the mean of 8 and 9, where
// InterpolateField copies row 9.
TEST(InterpolateFieldResizeTest, EvenHeightParityZeroIsLineInterpolationButTheLastRow) {
  for (const DWORD bits : {8u, 24u, 32u}) {
    const Plane p(13, 10, bits);
    const std::vector<BYTE> src = RandomBytes(p.Size(), 7);
    std::vector<BYTE> lines(p.Size(), 0), resized(p.Size(), 0), scratch(p.Size());
    InterpolateField(p.format, p.rect, src.data(), lines.data(), 0, 1);
    InterpolateFieldResize(p.format, p.rect, src.data(), resized.data(), 0, bits / 8, scratch);
    for (LONG r = 0; r < 9; ++r) EXPECT_EQ(RowBytes(p, resized, r), RowBytes(p, lines, r)) << r;
    EXPECT_EQ(RowBytes(p, resized, 9), MeanRow(p, src, 8, 9));
  }
}

// Here the list is 0, 1, 3, 5, 7. Row 0 stays in front, which pushes each odd source row one line
// down: source row 3 lands in row 4, and row 5 is the mean of 3 and 5.
TEST(InterpolateFieldResizeTest, EvenHeightParityOneMovesTheOddFieldDown) {
  const Plane p(6, 8, 24);
  const std::vector<BYTE> src = RandomBytes(p.Size(), 8);
  std::vector<BYTE> dst(p.Size(), 0), scratch(p.Size());
  InterpolateFieldResize(p.format, p.rect, src.data(), dst.data(), 1, 3, scratch);
  EXPECT_EQ(RowBytes(p, dst, 0), RowBytes(p, src, 0));
  EXPECT_EQ(RowBytes(p, dst, 1), MeanRow(p, src, 0, 1));
  for (LONG k = 1; k < 4; ++k) {
    EXPECT_EQ(RowBytes(p, dst, 2 * k), RowBytes(p, src, 2 * k - 1));
    EXPECT_EQ(RowBytes(p, dst, 2 * k + 1), MeanRow(p, src, 2 * k - 1, 2 * k + 1));
  }
}

// Three rows, parity 0: gathered rows are 0 and 2, q = 1/3; row 1 weighs them 2:1, row 2 1:2.
TEST(InterpolateFieldResizeTest, OddHeightBlendsByRowPosition) {
  const Plane p(1, 3, 8);
  std::vector<BYTE> src(p.Size(), 0);
  // Row 1 gives (2 x 30 + 90) / 3 = 50 and row 2 gives (30 + 2 x 90) / 3 = 70. Source row 1 stays
  // zero, so any share of it would darken the results.
  src[0] = 30;
  src[2 * p.format.Stride] = 90;
  std::vector<BYTE> dst(p.Size(), 0), scratch(p.Size());
  InterpolateFieldResize(p.format, p.rect, src.data(), dst.data(), 0, 1, scratch);
  EXPECT_EQ(dst[0], 30);
  EXPECT_EQ(dst[p.format.Stride], 50);
  EXPECT_EQ(dst[2 * p.format.Stride], 70);
}

// The blend is truncated double arithmetic, not an integer mean: on seven rows of a flat 29,
// 29 x (1 - t) + 29 x t falls just short of 29 in row 1 and truncates to 28.
TEST(InterpolateFieldResizeTest, OddHeightKeepsTheDoubleRounding) {
  const Plane p(3, 7, 8);
  const std::vector<BYTE> src(p.Size(), 29);
  std::vector<BYTE> dst(p.Size(), 0), scratch(p.Size());
  InterpolateFieldResize(p.format, p.rect, src.data(), dst.data(), 0, 1, scratch);
  EXPECT_EQ(RowBytes(p, dst, 0), std::vector<BYTE>(3, 29));
  // All source bytes are equal, so the drop to 28 comes from rounding alone. Reordering the
  // arithmetic, or changing its precision, can turn this row back into 29.
  EXPECT_EQ(RowBytes(p, dst, 1), std::vector<BYTE>(3, 28));
}

TEST(InterpolateFieldResizeTest, ThirtyTwoBitFramesAreExpandedLikeBytes) {
  for (const LONG rows : {6, 7}) {
    // Five 32 bit pixels and twenty 8 bit pixels are both 20 bytes a row, so one source buffer
    // serves both formats. Six and seven rows take in even and odd heights.
    const Plane p32(5, rows, 32), p8(20, rows, 8);
    ASSERT_EQ(p32.format.Stride, p8.format.Stride);
    const std::vector<BYTE> src = RandomBytes(p32.Size(), 9);
    std::vector<BYTE> a(p32.Size(), 0), b(p32.Size(), 0), scratch(p32.Size());
    InterpolateFieldResize(p32.format, p32.rect, src.data(), a.data(), 0, 4, scratch);
    InterpolateFieldResize(p8.format, p8.rect, src.data(), b.data(), 0, 1, scratch);
    EXPECT_EQ(a, b);
    // Two kernels that wrote nothing would also compare equal, so the output must differ from its
    // zero fill.
    EXPECT_NE(a, std::vector<BYTE>(p32.Size(), 0));
  }
}

// Under parity 1 on an even height, output row 2 is source row 1, which output row 1 has already
// overwritten in a shared buffer. The gathered rows must be saved before they are replaced.
TEST(InterpolateFieldResizeTest, InPlaceEqualsOutOfPlace) {
  for (const LONG rows : {2, 3, 6, 9}) {
    for (const int parity : {0, 1}) {
      const Plane p(41, rows, 24, 8);
      const std::vector<BYTE> src = RandomBytes(p.Size(), 10);
      std::vector<BYTE> out = RandomBytes(p.Size(), 11), in = src, scratch(p.Size());
      InterpolateFieldResize(p.format, p.rect, src.data(), out.data(), parity, 3, scratch);
      InterpolateFieldResize(p.format, p.rect, in.data(), in.data(), parity, 3, scratch);
      for (LONG r = 0; r < rows; ++r) EXPECT_EQ(RowBytes(p, in, r), RowBytes(p, out, r));
    }
  }
}

// The scratch is a heap block of exactly the reported size: the gathered rows fit (a sanitizer
// build would catch a stray write); one byte less and the kernel writes nothing.
TEST(InterpolateFieldResizeTest, ScratchTooSmallWritesNothing) {
  for (const LONG rows : {4, 7, 12}) {
    const Plane p(11, rows, 24);
    const std::vector<BYTE> src = RandomBytes(p.Size(), 12);
    const size_t need = ResizeScratchBytes(p.format, p.rect, 1);
    // Must stop the test on failure: with need at zero, need - 1 below would wrap to a huge size.
    ASSERT_GT(need, 0u);
    // Guarantees that big is large enough, so expected is a real result to compare against.
    ASSERT_LE(need, p.Size());
    std::vector<BYTE> big(p.Size()), exact(need), expected(p.Size(), 0), dst(p.Size(), 0);
    InterpolateFieldResize(p.format, p.rect, src.data(), expected.data(), 1, 3, big);
    InterpolateFieldResize(p.format, p.rect, src.data(), dst.data(), 1, 3, exact);
    EXPECT_EQ(dst, expected);
    // The size is checked before the first write, even when source and destination are separate
    // buffers: row 0, a plain copy, must stay untouched too.
    std::vector<BYTE> shortScratch(need - 1), untouched(p.Size(), 0x77);
    InterpolateFieldResize(p.format, p.rect, src.data(), untouched.data(), 1, 3, shortScratch);
    EXPECT_EQ(untouched, std::vector<BYTE>(p.Size(), 0x77));
    // In place the gathered rows really go through the scratch.
    std::vector<BYTE> in = src;
    InterpolateFieldResize(p.format, p.rect, in.data(), in.data(), 1, 3, exact);
    for (LONG r = 0; r < rows; ++r) EXPECT_EQ(RowBytes(p, in, r), RowBytes(p, expected, r));
  }
}

// The format is a valid 24 bit one and the scratch is ample, so pixelSize alone causes the
// refusal. dst is not refilled between rounds, since no round may change it.
TEST(InterpolateFieldResizeTest, UnknownPixelSizeWritesNothing) {
  const Plane p(4, 5, 24);
  const std::vector<BYTE> src = RandomBytes(p.Size(), 13);
  std::vector<BYTE> dst(p.Size(), 0x11), scratch(p.Size());
  for (int pixelSize : {0, 2, 5}) {
    InterpolateFieldResize(p.format, p.rect, src.data(), dst.data(), 0, pixelSize, scratch);
    EXPECT_EQ(dst, std::vector<BYTE>(p.Size(), 0x11));
  }
}

}  // namespace
