// Internal to the SIMD kernel files: the row walk shared by the fast variants, instantiated by each
// with its own row primitives. Everything here has internal linkage, so the copies built for
// different instruction sets never mix at link time.
//
// Rows must provide
//   Average(dst, a, b, n): dst[c] = (a[c] + b[c]) >> 1 (dst may be a or b itself);
//   CopyAverage(dstA, dstMean, a, b, n): dstA[c] = a[c] and dstMean[c] = (a[c] + b[c]) >> 1 in one
//     pass (a kept row and the rebuilt row below it, each source byte read once; dstMean may be b,
//     dstA is neither a nor b);
//   Blend(dst, g, h, n, wg, wh): dst[c] = trunc(g[c] * wg + h[c] * wh), in double, in that order;
//   IntegerBlend(dst, g, h, n, plan): the same bytes from a row plan that has `integer` set (see
//     ResizeRowBlend), in integers; IntegerBlendPair(dst0, dst1, g, h, n, plan0, plan1) two rows
//     of the same g and h at once.
#pragma once
#include <cstring>

#include "engine/field_interpolation_levels.h"

namespace {

template <class Rows>
void FastInterpolateField(const KernelFormat& format, const WorkRect& rect, const BYTE* src,
                          BYTE* dst, int parity, int interpolate) {
  const LONG height = rect.Height;
  const int64_t rowBytes = static_cast<int64_t>(format.BitCount) * rect.Width / 8;
  if (height < 1 || rect.Width < 1 || rowBytes <= 0) return;
  if (interpolate == 0) {
    InterpolateFromNeighbours(format, rect, src, dst);
    return;
  }
  const size_t stride = format.Stride;
  const size_t n = static_cast<size_t>(rowBytes);
  // A rebuilt row always lies between two kept rows: each kept row is written together with the
  // rebuilt row after it, in one pass over the source rows. In place the kept row is already there.
  LONG r = 0;
  while (r < height) {
    const BYTE* kept = src + r * stride;
    BYTE* out = dst + r * stride;
    if (r + 1 < height && !IsKeptRow(r + 1, height, parity)) {
      const BYTE* next = src + (r + 2) * stride;
      if (out == kept) {
        Rows::Average(out + stride, kept, next, n);
      } else {
        Rows::CopyAverage(out, out + stride, kept, next, n);
      }
      r += 2;
    } else {
      if (out != kept) std::memcpy(out, kept, n);
      r += 1;
    }
  }
}

// Whether the double blend of every byte with itself gives the byte back at these weights.
template <class Rows>
bool FlatBlendIsExact(double wg, double wh) {
  alignas(32) BYTE ramp[256];
  alignas(32) BYTE flat[256];
  for (int v = 0; v < 256; ++v) ramp[v] = static_cast<BYTE>(v);
  Rows::Blend(flat, ramp, ramp, 256, wg, wh);
  return std::memcmp(flat, ramp, 256) == 0;
}

template <class Rows>
void FastInterpolateFieldResize(const KernelFormat& format, const WorkRect& rect, const BYTE* src,
                                BYTE* dst, int parity, int pixelSize, std::span<BYTE> scratch) {
  const ResizePlan plan = PlanResize(format, rect, pixelSize, parity, scratch.size());
  if (!plan.run) return;
  const LONG height = rect.Height;
  const size_t stride = format.Stride;
  const size_t n = static_cast<size_t>(plan.rowBytes);

  if (height % 2 == 0) {
    // Even height: q = (H / 2) / H is exactly 0.5 (both are exact doubles, the quotient a power of
    // two), so pos = y / 2 exactly and t is 0 for even y and 0.5 for odd y.
    // t = 0: g * (1 - 0) + h * 0 = g + (+0) = g exactly (h * 0 is +0 for a finite h >= 0), and
    //   trunc(g) = g: output row y is G(y / 2) byte for byte.
    // t = 0.5: g * 0.5 and h * 0.5 are exact (halves of integers below 256), and so is their sum
    //   (g + h) / 2 (a multiple of 0.5 below 256); truncating it gives (g + h) >> 1: the byte
    //   average of G(i) and G(i + 1).
    // The gathered rows are source rows, so they are read in place in the source, and the scratch
    // is not needed: out of place nothing writes the source; in place with parity 0 the rows copied
    // are the ones already there (even rows, never written) and the last row reads only itself;
    // with parity 1, walking from the last row up, output row y reads only source rows <= y, and
    // only row y itself has been or is being written, byte by byte after it is read.
    // Output rows 2k and 2k + 1 are G(k) and the mean of G(k) and G(k + 1); G(k + 1) exists for
    // every k < H / 2, since H / 2 + 1 rows are gathered.
    const LONG pairs = height / 2;
    for (LONG step = 0; step < pairs; ++step) {
      const LONG k = parity == 0 ? step : pairs - 1 - step;
      const BYTE* g0 = src + GatheredSourceRow(k, height, parity) * stride;
      const BYTE* g1 = src + GatheredSourceRow(k + 1, height, parity) * stride;
      BYTE* out = dst + 2 * k * stride;
      if (out == g0) {
        Rows::Average(out + stride, g0, g1, n);
      } else {
        Rows::CopyAverage(out, out + stride, g0, g1, n);
      }
    }
    return;
  }

  // Odd height: t varies per row, and each row is blended with its own weights (Rows::Blend gives
  // the double result byte for byte, however it computes it). Out of place
  // the gathered rows are read from the source where they are; in place they are gathered first,
  // since the output rows overwrite source rows that later output rows still need.
  const bool inPlace = src == dst;
  BYTE* gathered = scratch.data() + plan.scratchOffset;
  if (inPlace) {
    LONG k = 0;
    for (LONG r = 0; r < height; ++r) {
      if (IsKeptRow(r, height, parity)) std::memcpy(gathered + (k++) * stride, src + r * stride, n);
    }
  }
  const auto row = [&](LONG k) -> const BYTE* {
    return inPlace ? gathered + k * stride : src + GatheredSourceRow(k, height, parity) * stride;
  };
  const double q = static_cast<double>(height / 2) / height;
  ResizeRowPlanner planner(height);
  for (LONG y = 0; y < height; ++y) {
    const double pos = y * q;
    const LONG i = static_cast<LONG>(pos);
    const double t = pos - i;
    BYTE* out = dst + y * stride;
    // t = 0 makes the row G(i) exactly (see above); that also covers the one row of a one-row
    // rectangle, which has no G(i + 1).
    if (t == 0 || i + 1 >= plan.gathered) {
      std::memcpy(out, row(i), n);
      continue;
    }
    // Rows shorter than the flat check are not worth planning.
    ResizeRowBlend blend;
    if (n >= 64) blend = planner.Plan(y, t);
    if (blend.integer && blend.checkFlat) blend.integer = FlatBlendIsExact<Rows>(1 - t, t);
    if (blend.integer && y + 1 < height) {
      // The next output row usually blends the same two gathered rows: both in one pass.
      const double nextPos = (y + 1) * q;
      const LONG nextI = static_cast<LONG>(nextPos);
      const double nextT = nextPos - nextI;
      if (nextI == i && nextT != 0) {
        ResizeRowBlend next = planner.Plan(y + 1, nextT);
        if (next.integer && next.checkFlat) next.integer = FlatBlendIsExact<Rows>(1 - nextT, nextT);
        if (next.integer) {
          Rows::IntegerBlendPair(out, out + stride, row(i), row(i + 1), n, blend, next);
          ++y;
          continue;
        }
      }
    }
    if (blend.integer) {
      Rows::IntegerBlend(out, row(i), row(i + 1), n, blend);
    } else {
      Rows::Blend(out, row(i), row(i + 1), n, 1 - t, t);
    }
  }
}


// Scalar tails of the row primitives, the same operations as the reference.
inline void CopyAverageTail(BYTE* dstA, BYTE* dstMean, const BYTE* a, const BYTE* b, size_t from,
                            size_t n) {
  for (size_t c = from; c < n; ++c) {
    const BYTE va = a[c];
    const BYTE vb = b[c];
    dstA[c] = va;
    dstMean[c] = static_cast<BYTE>((static_cast<unsigned>(va) + vb) >> 1);
  }
}

inline void AverageTail(BYTE* dst, const BYTE* a, const BYTE* b, size_t from, size_t n) {
  for (size_t c = from; c < n; ++c) {
    dst[c] = static_cast<BYTE>((static_cast<unsigned>(a[c]) + b[c]) >> 1);
  }
}

// The integer blend of ResizeRowBlend, one byte.
inline BYTE IntegerBlendByte(BYTE g, BYTE h, const ResizeRowBlend& plan) {
  const unsigned m = g <= h ? h - g : g - h;
  const unsigned k = (m * plan.high + ((m * plan.low) >> 16)) >> 8;
  return static_cast<BYTE>(g <= h ? g + k : g - k - 1);
}

inline void IntegerBlendTail(BYTE* dst, const BYTE* g, const BYTE* h, size_t from, size_t n,
                             const ResizeRowBlend& plan) {
  for (size_t c = from; c < n; ++c) dst[c] = IntegerBlendByte(g[c], h[c], plan);
}

inline void BlendTail(BYTE* dst, const BYTE* g, const BYTE* h, size_t from, size_t n, double wg,
                      double wh) {
  for (size_t c = from; c < n; ++c) {
    dst[c] = static_cast<BYTE>(static_cast<int>(g[c] * wg + h[c] * wh));
  }
}

}  // namespace
