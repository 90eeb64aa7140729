// The integer form of the odd-height resize blend (ResizeRowBlend), checked on every row of every
// odd height up to 2161: for each row it claims, every pair of bytes (g, h) is covered, by the
// exact floors of m t for every m = |h - g| and the distance of m t from the integers that the
// rounding bound needs, and for m = 0 by blending every g with itself; on a sample of rows, every
// pair in double against the integer form. Then the kernels on all
// 65536 byte pairs in every row of a 1081-row frame against the reference.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "engine/field_interpolation_levels.h"

namespace {

// Under the sanitizers, which slow these loops down many times, every 7th odd height and every 8th
// pair of bytes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HVP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HVP_SANITIZED 1
#endif
#endif
#ifdef HVP_SANITIZED
constexpr LONG kHeightStep = 14;
constexpr size_t kPairStep = 8;
#else
constexpr LONG kHeightStep = 2;
constexpr size_t kPairStep = 1;
#endif

constexpr uint64_t kOne54 = uint64_t{1} << 54;

TEST(ResizeRowBlendTest, EveryRowOfEveryOddHeightUpTo2161) {
  size_t rows = 0, integerRows = 0, flatChecked = 0, sampled = 0;
  for (LONG height = 3; height <= 2161; height += kHeightStep) {
    const double q = static_cast<double>(height / 2) / height;
    ResizeRowPlanner planner(height);
    for (LONG y = 1; y < height; ++y) {
      // The row's weight exactly as the kernels compute it.
      const double pos = y * q;
      const LONG i = static_cast<LONG>(pos);
      const double t = pos - i;
      if (t == 0) continue;
      ++rows;
      const ResizeRowBlend plan =
          PlanResizeRowBlend(t, height, y, std::gcd(static_cast<uint32_t>(y), uint32_t(height)));
      const ResizeRowBlend inOrder = planner.Plan(y, t);
      ASSERT_EQ(inOrder.integer, plan.integer) << height << " " << y;
      if (!plan.integer) continue;
      ASSERT_EQ(inOrder.high, plan.high);
      ASSERT_EQ(inOrder.low, plan.low);
      ASSERT_EQ(inOrder.checkFlat, plan.checkFlat);
      ++integerRows;
      const double a = 1 - t;
      const uint64_t T = static_cast<uint64_t>(t * 18014398509481984.0);
      ASSERT_EQ(static_cast<double>(T) / 18014398509481984.0, t);
      ASSERT_EQ(a, static_cast<double>(kOne54 - T) / 18014398509481984.0);
      // Both products exact: t and 1 - t have at most 45 significant bits.
      const auto bits = [](uint64_t v) { return 64 - __builtin_clzll(v) - __builtin_ctzll(v); };
      const bool exactProducts = bits(T) <= 45 && bits(kOne54 - T) <= 45;
      ASSERT_EQ(plan.checkFlat, !exactProducts);
      const uint64_t margin = uint64_t{1} << (exactProducts ? 8 : 10);
      bool multiplier0 = true, multiplier1 = true, floors = true, margins = true;
      for (uint32_t m = 0; m < 256; ++m) {
        const uint64_t exact = static_cast<uint64_t>((static_cast<unsigned __int128>(m) * T) >> 54);
        const uint32_t k = (m * plan.high + ((m * plan.low) >> 16)) >> 8;
        floors = floors && k == exact;
        multiplier0 = multiplier0 && (m * plan.floor16) >> 16 == k;
        multiplier1 = multiplier1 && (m * (plan.floor16 + 1)) >> 16 == k;
        // m t at least 2^-46 (exact products) or 2^-44 from every integer: its fraction, in
        // units of 2^-54.
        const uint64_t fraction = (m * T) & (kOne54 - 1);
        margins = margins && (m == 0 || (fraction >= margin && fraction <= kOne54 - margin));
      }
      ASSERT_TRUE(floors) << "height " << height << " row " << y;
      ASSERT_TRUE(margins) << "height " << height << " row " << y;
      // Some 16-bit multiplier gives the same floors (the fast variants look for it).
      ASSERT_TRUE(multiplier0 || multiplier1) << "height " << height << " row " << y;
      // A sample of rows: every pair of bytes in double against the integer form.
      if (y % 997 == 0) {
        bool pairs = true;
        for (int g = 0; g < 256; ++g) {
          for (int h = 0; h < 256; ++h) {
            const uint32_t m = static_cast<uint32_t>(g <= h ? h - g : g - h);
            const uint32_t k = (m * plan.high + ((m * plan.low) >> 16)) >> 8;
            const int integer = g <= h ? g + static_cast<int>(k) : g - static_cast<int>(k) - 1;
            pairs = pairs && (m == 0 || static_cast<int>(g * a + h * t) == integer);
          }
        }
        ASSERT_TRUE(pairs) << "height " << height << " row " << y;
        ++sampled;
      }
      // m = 0: where the plan does not ask for the check, blending g with itself gives g.
      if (!plan.checkFlat) {
        bool flat = true;
        for (int g = 0; g < 256; ++g) flat = flat && static_cast<int>(g * a + g * t) == g;
        ASSERT_TRUE(flat) << "height " << height << " row " << y;
      } else {
        ++flatChecked;
      }
    }
  }
  // The integers take almost every row; the rest are blended in double.
  EXPECT_GT(integerRows, rows * 97 / 100);
  EXPECT_GT(flatChecked, 0u);
  EXPECT_GT(sampled, 0u);
}

// The kernels on a frame where each row blends all 65536 pairs (kept rows alternate between the
// low and the high bytes of 0 ... 65535), at the height the odd benchmark uses.
TEST(ResizeRowBlendTest, KernelsBlendEveryPairOfBytesInEveryRow) {
  const LONG height = 1081;
  const size_t stride = 65536 / kPairStep;
  const KernelFormat format{8, static_cast<DWORD>(stride)};
  const WorkRect rect{0, 0, static_cast<LONG>(stride), height};
  std::vector<BYTE> src(stride * height), scratch(src.size());
  std::mt19937 rng(5);
  for (auto& b : src) b = static_cast<BYTE>(rng());
  for (LONG r = 0; r < height; r += 2) {
    for (size_t c = 0; c < stride; ++c) {
      const size_t pair = c * kPairStep;
      src[r * stride + c] = static_cast<BYTE>(r % 4 == 0 ? pair & 0xFF : pair >> 8);
    }
  }
  std::vector<BYTE> expected(src.size(), 0);
  InterpolateFieldResizeAt(CpuLevel::Scalar, format, rect, src.data(), expected.data(), 0, 1,
                           scratch);
  for (const CpuLevel level : SupportedCpuLevels()) {
    if (level == CpuLevel::Scalar) continue;
    std::vector<BYTE> got(src.size(), 0);
    InterpolateFieldResizeAt(level, format, rect, src.data(), got.data(), 0, 1, scratch);
    for (LONG y = 0; y < height; ++y) {
      ASSERT_EQ(0, std::memcmp(got.data() + y * stride, expected.data() + y * stride, stride))
          << CpuLevelName(level) << " row " << y;
    }
  }
}

}  // namespace
