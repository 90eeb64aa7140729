// Every fast variant this CPU can run against the scalar reference, byte for byte over the whole
// destination buffer (bytes outside the rectangle included), on random frames.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/field_interpolation.h"

namespace {

std::vector<CpuLevel> FastLevels() {
  std::vector<CpuLevel> levels;
  for (CpuLevel l : SupportedCpuLevels()) {
    if (l != CpuLevel::Scalar) levels.push_back(l);
  }
  return levels;
}

void Fill(std::vector<BYTE>& v, std::mt19937& rng) {
  for (auto& b : v) b = static_cast<BYTE>(rng());
}

TEST(FieldKernelVariantsTest, AverageLineEveryPairOfBytes) {
  std::vector<BYTE> a(65536 + 37), b(65536 + 37);
  for (size_t i = 0; i < 65536; ++i) {
    a[i] = static_cast<BYTE>(i & 0xFF);
    b[i] = static_cast<BYTE>(i >> 8);
  }
  for (CpuLevel level : SupportedCpuLevels()) {
    for (size_t n : {size_t{65536 + 37}, size_t{0}, size_t{1}, size_t{15}, size_t{31}, size_t{47}}) {
      std::vector<BYTE> out(a.size(), 0x33);
      AverageLineAt(level, out.data(), a.data(), b.data(), n);
      for (size_t i = 0; i < a.size(); ++i) {
        const BYTE expected = i < n ? static_cast<BYTE>((a[i] + b[i]) >> 1) : 0x33;
        ASSERT_EQ(out[i], expected) << CpuLevelName(level) << " n " << n << " i " << i;
      }
    }
  }
}

enum class Kernel { Lines, LinesFlagZero, Resize };

struct Frame {
  KernelFormat format;
  WorkRect rect;
  size_t size;
};

// A frame of bitCount bits with the rectangle `width` x `height` at (left, firstRow), a margin of
// rows and columns around it, and `pad` extra bytes per row.
Frame MakeFrame(DWORD bits, LONG width, LONG height, LONG left, LONG firstRow, DWORD pad) {
  const LONG frameWidth = left + width + (left ? 3 : 0);
  const LONG frameRows = firstRow + height + (firstRow ? 2 : 0);
  Frame f;
  f.format = {bits, DibStride(frameWidth, bits) + pad};
  f.rect = {left, firstRow, width, height};
  f.size = static_cast<size_t>(frameRows) * f.format.Stride;
  return f;
}

void RunKernel(CpuLevel level, Kernel kernel, const Frame& f, BYTE* frameSrc, BYTE* frameDst, int parity,
         std::vector<BYTE>& scratch) {
  const size_t offset = static_cast<size_t>(f.rect.Left) * f.format.BitCount / 8 +
                        static_cast<size_t>(f.rect.FirstRow) * f.format.Stride;
  const BYTE* src = frameSrc + offset;
  BYTE* dst = frameDst + offset;
  switch (kernel) {
    case Kernel::Lines:
      InterpolateFieldAt(level, f.format, f.rect, src, dst, parity, 1);
      break;
    case Kernel::LinesFlagZero:
      InterpolateFieldAt(level, f.format, f.rect, src, dst, parity, 0);
      break;
    case Kernel::Resize:
      InterpolateFieldResizeAt(level, f.format, f.rect, src, dst, parity,
                               static_cast<int>(f.format.BitCount / 8), scratch);
      break;
  }
}

TEST(FieldKernelVariantsTest, MatchTheReferenceOnRandomFrames) {
  const std::vector<CpuLevel> levels = FastLevels();
  if (levels.empty()) GTEST_SKIP() << "no fast level on this CPU";
  std::mt19937 rng(20240611);
  const LONG widths[] = {1, 2, 3, 5, 11, 16, 33, 67, 131};
  const LONG heights[] = {1, 2, 3, 4, 5, 6, 7, 9, 16, 31, 34, 101};
  size_t runs = 0;
  for (const DWORD bits : {8u, 24u, 32u}) {
    for (const LONG width : widths) {
      for (const LONG height : heights) {
        for (const bool offsetRect : {false, true}) {
          for (const DWORD pad : {0u, 12u}) {
            const Frame f = MakeFrame(bits, width, height, offsetRect ? 7 : 0,
                                      offsetRect ? 3 : 0, pad);
            std::vector<BYTE> src(f.size), before(f.size);
            Fill(src, rng);
            Fill(before, rng);
            for (const Kernel kernel : {Kernel::Lines, Kernel::LinesFlagZero, Kernel::Resize}) {
              for (const int parity : {0, 1}) {
                for (const bool inPlace : {false, true}) {
                  const std::string what =
                      "bits " + std::to_string(bits) + " " + std::to_string(width) + "x" +
                      std::to_string(height) + (offsetRect ? " offset" : "") + " pad " +
                      std::to_string(pad) + " kernel " + std::to_string(static_cast<int>(kernel)) +
                      " parity " + std::to_string(parity) + (inPlace ? " in place" : "");
                  std::vector<BYTE> scratch(f.size);
                  Fill(scratch, rng);
                  std::vector<BYTE> expected = inPlace ? src : before;
                  RunKernel(CpuLevel::Scalar, kernel, f, inPlace ? expected.data() : src.data(),
                      expected.data(), parity, scratch);
                  for (const CpuLevel level : levels) {
                    std::vector<BYTE> got = inPlace ? src : before;
                    Fill(scratch, rng);
                    RunKernel(level, kernel, f, inPlace ? got.data() : src.data(), got.data(), parity,
                        scratch);
                    ASSERT_EQ(got, expected) << CpuLevelName(level) << " " << what;
                    ++runs;
                  }
                }
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(runs, 1000u);
}

// Long rows at 1080p-like sizes, where the vector loops do almost all the work.
TEST(FieldKernelVariantsTest, MatchTheReferenceOnFullRows) {
  const std::vector<CpuLevel> levels = FastLevels();
  if (levels.empty()) GTEST_SKIP() << "no fast level on this CPU";
  std::mt19937 rng(7);
  for (const LONG height : {40, 41}) {
    const Frame f = MakeFrame(24, 1921, height, 0, 0, 0);
    std::vector<BYTE> src(f.size), scratch(f.size);
    Fill(src, rng);
    for (const Kernel kernel : {Kernel::Lines, Kernel::Resize}) {
      for (const int parity : {0, 1}) {
        std::vector<BYTE> expected(f.size, 0);
        RunKernel(CpuLevel::Scalar, kernel, f, src.data(), expected.data(), parity, scratch);
        for (const CpuLevel level : levels) {
          std::vector<BYTE> got(f.size, 0);
          RunKernel(level, kernel, f, src.data(), got.data(), parity, scratch);
          ASSERT_EQ(got, expected) << CpuLevelName(level) << " height " << height;
        }
      }
    }
  }
}

// Every pair of bytes (g, h) in every row of odd heights (t varies per row; 345 = 3 x 5 x 23 has
// rows where some |h - g| x t is an integer): the kept rows alternate between a row of all low bytes
// and a row of all high bytes of 0 ... 65535, so each output row blends all 65536 pairs.
TEST(FieldKernelVariantsTest, ResizeBlendsEveryPairOfBytesExactly) {
  const std::vector<CpuLevel> levels = FastLevels();
  if (levels.empty()) GTEST_SKIP() << "no fast level on this CPU";
  std::mt19937 rng(11);
  for (const LONG height : {7, 211, 345}) {
    const Frame f = MakeFrame(8, 65536, height, 0, 0, 0);
    std::vector<BYTE> src(f.size), scratch(f.size);
    Fill(src, rng);
    for (LONG r = 0; r < height; r += 2) {
      BYTE* row = src.data() + r * f.format.Stride;
      for (size_t i = 0; i < 65536; ++i) {
        row[i] = static_cast<BYTE>(r % 4 == 0 ? i & 0xFF : i >> 8);
      }
    }
    std::vector<BYTE> expected(f.size, 0);
    RunKernel(CpuLevel::Scalar, Kernel::Resize, f, src.data(), expected.data(), 0, scratch);
    for (const CpuLevel level : levels) {
      std::vector<BYTE> got(f.size, 0);
      RunKernel(level, Kernel::Resize, f, src.data(), got.data(), 0, scratch);
      for (LONG y = 0; y < height; ++y) {
        const size_t at = y * f.format.Stride;
        ASSERT_EQ(0, std::memcmp(got.data() + at, expected.data() + at, f.format.Stride))
            << CpuLevelName(level) << " height " << height << " row " << y;
      }
    }
  }
}

// Flat columns (g == h in every byte): for some heights and rows the double blend of g with itself
// falls just short of g and truncates to g - 1; the fast paths must reproduce exactly those bytes.
TEST(FieldKernelVariantsTest, ResizeOfFlatColumnsKeepsTheDoubleShortfall) {
  const std::vector<CpuLevel> levels = FastLevels();
  if (levels.empty()) GTEST_SKIP() << "no fast level on this CPU";
  for (const LONG height : {7, 11, 29, 137}) {
    const Frame f = MakeFrame(8, 1024, height, 0, 0, 0);
    std::vector<BYTE> src(f.size), scratch(f.size);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<BYTE>(i);
    std::vector<BYTE> expected(f.size, 0);
    RunKernel(CpuLevel::Scalar, Kernel::Resize, f, src.data(), expected.data(), 0, scratch);
    size_t shortfalls = 0;
    for (size_t i = 0; i < expected.size(); ++i) shortfalls += expected[i] != static_cast<BYTE>(i);
    EXPECT_GT(shortfalls, 0u) << "height " << height;
    for (const CpuLevel level : levels) {
      std::vector<BYTE> got(f.size, 0);
      RunKernel(level, Kernel::Resize, f, src.data(), got.data(), 0, scratch);
      ASSERT_EQ(got, expected) << CpuLevelName(level) << " height " << height;
    }
  }
}

}  // namespace
