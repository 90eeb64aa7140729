// Internal to the kernels: the per-level implementations behind the tables and the row layout
// that all of them share. Parity arguments here are already 0 or 1.
#pragma once
#include <cstdint>

#include "engine/field_interpolation.h"
#include "engine/field_kernel_table.h"

// Whether resizing runs, and where the gathered rows lie in the scratch buffer.
struct ResizePlan {
  bool run = false;          // false: the kernel writes nothing
  int64_t rowBytes = 0;      // (BitCount x Width) / 8
  LONG gathered = 0;         // number of kept rows
  size_t scratchOffset = 0;  // byte offset of gathered row 0
  size_t scratchBytes = 0;   // least scratch that holds the gathered rows
};

bool IsKeptRow(LONG r, LONG height, int parity);
LONG GatheredRowCount(LONG height, int parity);
// Rectangle row that gathered row k (0 <= k < GatheredRowCount) was taken from.
LONG GatheredSourceRow(LONG k, LONG height, int parity);
ResizePlan PlanResize(const KernelFormat& format, const WorkRect& rect, int pixelSize,
                      int parity, size_t scratchSize);

// How the fast variants blend one output row of an odd-height resize, whose reference is
// trunc(g x (1 - t) + h x t) in double for each byte pair (g, h) of the two gathered rows.
// With `integer` set the same bytes come from integers alone: with m = |h - g| and
// K = (m x high + ((m x low) >> 16)) >> 8, the byte is g + K where h >= g and g - K - 1 where h < g
// (field_interpolation.cpp says why). `checkFlat`: that holds for m = 0 (out = g) only if blending
// every g with itself in double gives g, which the caller must check before using the integers.
// Without `integer` only the double operations themselves give the reference's bytes.
// One multiply instead of two: for floor(t x 2^16) or the next integer as M, (m x M) >> 16 is K for
// every m as well (some 16-bit M always is: the two fractions with denominators up to 255 next to
// t are at least 1 / (255 x 254) > 2^-16 apart, and every M / 2^16 between them gives the same
// floors as t). The fast variants compare both with K over all m, once per row, and take the one
// that matches.
struct ResizeRowBlend {
  bool integer = false;
  bool checkFlat = false;
  uint16_t high = 0, low = 0;
  uint32_t floor16 = 0;  // floor(t x 2^16)
};
// For row y of an odd `height`, whose 0 < t < 1 the kernels compute as pos - floor(pos) with
// pos = y x ((height / 2) / height); `common` is gcd(y, height).
ResizeRowBlend PlanResizeRowBlend(double t, LONG height, LONG y, uint32_t common);

// Plans the rows of one frame; cheapest when asked for y = 1, 2, 3, ... in order (it follows y
// modulo the primes of the height instead of taking a gcd per row). Holds no pointer, allocates
// nothing.
class ResizeRowPlanner {
 public:
  explicit ResizeRowPlanner(LONG height);
  ResizeRowBlend Plan(LONG y, double t);

 private:
  LONG height_ = 0;
  int count_ = 0;           // distinct primes of the height (at most 6 below 32768)
  uint32_t primes_[6] = {};
  uint32_t residues_[6] = {};
  LONG y_ = -2;             // the row last planned
};

// Every level handles interpolate == 0 with this one routine: callers never pass it on the
// accepted formats, so it need not be fast.
void InterpolateFromNeighbours(const KernelFormat& format, const WorkRect& rect, const BYTE* src,
                               BYTE* dst);

#define HVP_DECLARE_FIELD_KERNELS                                                                \
  void AverageLine(BYTE* dst, const BYTE* above, const BYTE* below, size_t n);                   \
  void InterpolateField(const KernelFormat& format, const WorkRect& rect, const BYTE* src,       \
                        BYTE* dst, int parity, int interpolate);                                 \
  void InterpolateFieldResize(const KernelFormat& format, const WorkRect& rect, const BYTE* src, \
                              BYTE* dst, int parity, int pixelSize, std::span<BYTE> scratch); \
  /* Sets this level's entries of the table. */                                                 \
  void Init(FieldKernelTable& table);

namespace field_kernels_scalar { HVP_DECLARE_FIELD_KERNELS }
namespace field_kernels_sse2 { HVP_DECLARE_FIELD_KERNELS }
namespace field_kernels_avx2 { HVP_DECLARE_FIELD_KERNELS }

#undef HVP_DECLARE_FIELD_KERNELS
