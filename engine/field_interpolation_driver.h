// Internal to the SIMD kernel files: the row walk shared by the fast variants, instantiated by each
// with its own row primitives. Everything here has internal linkage, so the copies built for
// different instruction sets never mix at link time.
//
// Rows must provide
//   Average(dst, a, b, n): dst[c] = (a[c] + b[c]) >> 1 (dst may be a or b itself);
//   Blend(dst, g, h, n, wg, wh): dst[c] = trunc(g[c] * wg + h[c] * wh), in double, in that order.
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
  for (LONG r = 0; r < height; ++r) {
    BYTE* out = dst + r * stride;
    if (IsKeptRow(r, height, parity)) {
      if (out != src + r * stride) std::memcpy(out, src + r * stride, n);
    } else {
      Rows::Average(out, src + (r - 1) * stride, src + (r + 1) * stride, n);
    }
  }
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
    for (LONG step = 0; step < height; ++step) {
      const LONG y = parity == 0 ? step : height - 1 - step;
      const LONG i = y / 2;
      const BYTE* g0 = src + GatheredSourceRow(i, height, parity) * stride;
      BYTE* out = dst + y * stride;
      if (y % 2 == 0) {
        if (out != g0) std::memcpy(out, g0, n);
      } else {
        Rows::Average(out, g0, src + GatheredSourceRow(i + 1, height, parity) * stride, n);
      }
    }
    return;
  }

  // Odd height: t varies per row and only the per-byte double computation is exact. Out of place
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
  for (LONG y = 0; y < height; ++y) {
    const double pos = y * q;
    const LONG i = static_cast<LONG>(pos);
    const double t = pos - i;
    BYTE* out = dst + y * stride;
    // t = 0 makes the row G(i) exactly (see above); that also covers the one row of a one-row
    // rectangle, which has no G(i + 1).
    if (t == 0 || i + 1 >= plan.gathered) {
      std::memcpy(out, row(i), n);
    } else {
      Rows::Blend(out, row(i), row(i + 1), n, 1 - t, t);
    }
  }
}

// Scalar tails of the row primitives, the same operations as the reference.
inline void AverageTail(BYTE* dst, const BYTE* a, const BYTE* b, size_t from, size_t n) {
  for (size_t c = from; c < n; ++c) {
    dst[c] = static_cast<BYTE>((static_cast<unsigned>(a[c]) + b[c]) >> 1);
  }
}

inline void BlendTail(BYTE* dst, const BYTE* g, const BYTE* h, size_t from, size_t n, double wg,
                      double wh) {
  for (size_t c = from; c < n; ++c) {
    dst[c] = static_cast<BYTE>(static_cast<int>(g[c] * wg + h[c] * wh));
  }
}

}  // namespace
