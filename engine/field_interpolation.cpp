// The row layout the kernels share, and the tables that pick one level for the process.
#include "engine/field_interpolation.h"

#include <cstdint>
#include <utility>

#include "engine/field_interpolation_levels.h"
#include "engine/field_kernel_table.h"
#include "engine/kernel_table.h"

bool IsKeptRow(LONG r, LONG height, int parity) {
  return r % 2 == parity || r == 0 || r == height - 1;
}

LONG GatheredRowCount(LONG height, int parity) {
  if (height < 1) return 0;
  if (parity == 0) return (height + 1) / 2 + (height % 2 == 0 ? 1 : 0);  // + last row when odd
  return height / 2 + 1 + (height % 2 == 1 && height >= 3 ? 1 : 0);     // + first, + last if even
}

LONG GatheredSourceRow(LONG k, LONG height, int parity) {
  const LONG r = parity == 0 ? 2 * k : (k == 0 ? 0 : 2 * k - 1);
  return r < height - 1 ? r : height - 1;
}

ResizePlan PlanResize(const KernelFormat& format, const WorkRect& rect, int pixelSize, int parity,
                      size_t scratchSize) {
  ResizePlan plan;
  if (rect.Height < 1 || rect.Width < 1) return plan;
  if (pixelSize != 1 && pixelSize != 3 && pixelSize != 4) return plan;
  plan.rowBytes = static_cast<int64_t>(format.BitCount) * rect.Width / 8;
  if (plan.rowBytes <= 0) return plan;
  plan.gathered = GatheredRowCount(rect.Height, parity);
  const uint64_t need =
      static_cast<uint64_t>(plan.gathered - 1) * format.Stride + static_cast<uint64_t>(plan.rowBytes);
  if (need > scratchSize) return plan;
  // The gathered rows normally start a quarter of the rectangle's rows into the buffer; when a
  // rectangle near the frame's size would then run past the end they start at the beginning.
  // Where they lie has no effect on the result.
  const uint64_t preferred = static_cast<uint64_t>(rect.Height / 4) * plan.rowBytes;
  plan.scratchOffset = preferred + need <= scratchSize ? static_cast<size_t>(preferred) : 0;
  plan.scratchBytes = static_cast<size_t>(need);
  plan.run = true;
  return plan;
}

// Why the integers give the reference's bytes, for the rows where `integer` is set. Write
// t = T / 2^54 and a = 1 - t = A / 2^54 (both exact: checked), m = |h - g| and w = g + (h - g) t,
// the exact blend; since a + t = 1 exactly (checked), g a + h t = w.
// 1. The reference computes v = fl(fl(g a) + fl(h t)). When t and a have at most 45 significant
//    bits, g a and h t need at most 53 and are exact, so v = fl(w), within 2^-46 of w (half an ulp
//    below 256); otherwise each of the three roundings errs by at most 2^-46 and |v - w| < 2^-44.
//    So trunc(v) = floor(w) (v >= 0) wherever w lies at least 2^-46, or 2^-44, from every integer.
//    That distance is the distance of m t, which the weights below keep for every m in 1 ... 255.
//    For m = 0, w = g: with exact products v = fl(g) = g; otherwise `checkFlat` asks the caller to
//    verify it.
// 2. floor(w) is g + floor(m t) where h >= g, and g - floor(m t) - 1 where h < g (m t is never an
//    integer for m >= 1: see 3).
// 3. floor(m t) = floor(m T24 / 2^24) for one 24-bit T24. t lies within 2^-14 / H of r / H for an
//    integer r (checked: |D| < 2^40 with D = T H - r 2^54, so t - r/H = D / (H 2^54)). Let
//    d = H / gcd(r, H). For m not a multiple of d, m r / H is at least 1/H from every integer and
//    m t at least 1/H - 255 x 2^-14 / H > 2^-16 (H < 32768). For m a multiple of d, m r / H is an
//    integer j and m t = j + m D / (H 2^54), on the side of j that D's sign says, at least 2^-46
//    from it (else the row is not `integer`). T24 = ceil(t 2^24) when D > 0 and floor(t 2^24) when
//    D < 0 moves m t by less than 255 x 2^-24 < 2^-16 towards that side only, so no floor changes.
//    Then m T24 / 2^24 = (m x high x 2^16 + m x low) / 2^24 with high = T24 >> 16 and
//    low = T24 & 0xFFFF, whose floor is that of (m x high + floor(m x low / 2^16)) / 2^8.
namespace {

uint32_t BinaryGcd(uint32_t x, uint32_t y) {
  if (x == 0) return y;
  if (y == 0) return x;
  const int shift = __builtin_ctz(x | y);
  x >>= __builtin_ctz(x);
  do {
    y >>= __builtin_ctz(y);
    if (x > y) std::swap(x, y);
    y -= x;
  } while (y != 0);
  return x << shift;
}

}  // namespace

ResizeRowBlend PlanResizeRowBlend(double t, LONG height, LONG y, uint32_t common) {
  ResizeRowBlend plan;
  if (!(t > 0 && t < 1) || height < 3 || height >= 32768 || height % 2 == 0 || y < 1 ||
      y >= height) {
    return plan;
  }
  const double a = 1 - t;
  const double ts = t * 18014398509481984.0;  // 2^54: exact scaling
  const double as = a * 18014398509481984.0;
  const uint64_t T = static_cast<uint64_t>(ts);
  const uint64_t A = static_cast<uint64_t>(as);
  if (static_cast<double>(T) != ts || static_cast<double>(A) != as || A + T != (uint64_t{1} << 54)) {
    return plan;
  }
  const uint64_t H = static_cast<uint64_t>(height);
  const unsigned __int128 th = static_cast<unsigned __int128>(T) * H;
  const uint64_t r = static_cast<uint64_t>((th + (uint64_t{1} << 53)) >> 54);
  const __int128 D = static_cast<__int128>(th) - (static_cast<__int128>(r) << 54);
  const uint64_t absD = static_cast<uint64_t>(D < 0 ? -D : D);
  if (D == 0 || absD >= (uint64_t{1} << 40)) return plan;
  // r = y k mod H with k = (H - 1) / 2, prime to H (2k = H - 1): so gcd(r, H) = gcd(y, H), which
  // the caller knows as `common`.
  const uint32_t k = static_cast<uint32_t>(height / 2);
  if (static_cast<uint32_t>(y) * k % static_cast<uint32_t>(height) != r || common == 0 ||
      H % common != 0) {
    return plan;
  }
  const uint64_t d = H / common;
  const auto significantBits = [](uint64_t v) {
    return 64 - __builtin_clzll(v) - __builtin_ctzll(v);
  };
  const bool exactProducts = significantBits(T) <= 45 && significantBits(A) <= 45;
  // The multiples of d up to 255 must keep m t far enough from j, m |D| / (H 2^54) >= 2^-46 or
  // 2^-44 (see 1).
  if (d <= 255 && d * absD < H << (exactProducts ? 8 : 10)) return plan;
  const uint64_t t24 = D > 0 ? (T + (uint64_t{1} << 30) - 1) >> 30 : T >> 30;
  if (t24 >> 16 > 255) return plan;
  plan.integer = true;
  plan.high = static_cast<uint16_t>(t24 >> 16);
  plan.low = static_cast<uint16_t>(t24 & 0xFFFF);
  plan.floor16 = static_cast<uint32_t>(T >> 38);
  plan.checkFlat = !exactProducts;
  return plan;
}

ResizeRowPlanner::ResizeRowPlanner(LONG height) : height_(height) {
  if (height < 3 || height >= 32768) return;
  uint32_t rest = static_cast<uint32_t>(height);
  for (uint32_t p = 2; p * p <= rest; ++p) {
    if (rest % p != 0) continue;
    primes_[count_++] = p;
    while (rest % p == 0) rest /= p;
  }
  if (rest > 1) primes_[count_++] = rest;
}

ResizeRowBlend ResizeRowPlanner::Plan(LONG y, double t) {
  if (height_ < 3 || height_ >= 32768 || y < 1) return {};
  // y mod p for each prime p of H, stepped along as the rows come in order.
  bool shares = false;
  for (int i = 0; i < count_; ++i) {
    residues_[i] = y == y_ + 1 ? (residues_[i] + 1 == primes_[i] ? 0 : residues_[i] + 1)
                               : static_cast<uint32_t>(y) % primes_[i];
    shares = shares || residues_[i] == 0;
  }
  y_ = y;
  const uint32_t common =
      shares ? BinaryGcd(static_cast<uint32_t>(y), static_cast<uint32_t>(height_)) : 1;
  return PlanResizeRowBlend(t, height_, y, common);
}

size_t ResizeScratchBytes(const KernelFormat& format, const WorkRect& rect, int parity) {
  const ResizePlan plan = PlanResize(format, rect, 1, parity != 0, SIZE_MAX);
  return plan.run ? plan.scratchBytes : 0;
}

const FieldKernelTable& FieldKernelsAt(CpuLevel level) {
  static const KernelTablesByLevel<FieldKernelTable> tables(
      field_kernels_scalar::Init, field_kernels_sse2::Init, field_kernels_avx2::Init);
  return tables[level];
}

const FieldKernelTable& FieldKernels() {
  static const FieldKernelTable& table = FieldKernelsAt(ActiveCpuLevel());
  return table;
}

void AverageLine(BYTE* dst, const BYTE* above, const BYTE* below, size_t n) {
  FieldKernels().averageLine(dst, above, below, n);
}

void InterpolateField(const KernelFormat& format, const WorkRect& rect, const BYTE* src, BYTE* dst,
                      int parity, int interpolate) {
  FieldKernels().interpolateField(format, rect, src, dst, parity != 0, interpolate);
}

void InterpolateFieldResize(const KernelFormat& format, const WorkRect& rect, const BYTE* src,
                            BYTE* dst, int parity, int pixelSize, std::span<BYTE> scratch) {
  FieldKernels().interpolateFieldResize(format, rect, src, dst, parity != 0, pixelSize, scratch);
}

void AverageLineAt(CpuLevel level, BYTE* dst, const BYTE* above, const BYTE* below, size_t n) {
  FieldKernelsAt(level).averageLine(dst, above, below, n);
}

void InterpolateFieldAt(CpuLevel level, const KernelFormat& format, const WorkRect& rect,
                        const BYTE* src, BYTE* dst, int parity, int interpolate) {
  FieldKernelsAt(level).interpolateField(format, rect, src, dst, parity != 0, interpolate);
}

void InterpolateFieldResizeAt(CpuLevel level, const KernelFormat& format, const WorkRect& rect,
                              const BYTE* src, BYTE* dst, int parity, int pixelSize,
                              std::span<BYTE> scratch) {
  FieldKernelsAt(level).interpolateFieldResize(format, rect, src, dst, parity != 0, pixelSize,
                                               scratch);
}
