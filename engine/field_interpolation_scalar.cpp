// The scalar reference kernels, written as plainly as the algorithm reads; the fast variants are
// checked byte for byte against these.
#include <cstring>

#include "engine/field_interpolation_levels.h"

namespace field_kernels_scalar {

void AverageLine(BYTE* dst, const BYTE* above, const BYTE* below, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = static_cast<BYTE>((static_cast<unsigned>(above[i]) + below[i]) >> 1);
  }
}

void InterpolateField(const KernelFormat& format, const WorkRect& rect, const BYTE* src, BYTE* dst,
                      int parity, int interpolate) {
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
      // A rebuilt row is never the first or the last, so both neighbours exist; they are kept
      // rows, which an in-place run never writes.
      AverageLine(out, src + (r - 1) * stride, src + (r + 1) * stride, n);
    }
  }
}

void InterpolateFieldResize(const KernelFormat& format, const WorkRect& rect, const BYTE* src,
                            BYTE* dst, int parity, int pixelSize, std::span<BYTE> scratch) {
  const ResizePlan plan = PlanResize(format, rect, pixelSize, parity, scratch.size());
  if (!plan.run) return;
  const LONG height = rect.Height;
  const size_t stride = format.Stride;
  const size_t n = static_cast<size_t>(plan.rowBytes);
  BYTE* gathered = scratch.data() + plan.scratchOffset;

  LONG count = 0;
  for (LONG r = 0; r < height; ++r) {
    if (IsKeptRow(r, height, parity)) {
      std::memcpy(gathered + count * stride, src + r * stride, n);
      ++count;
    }
  }

  const double q = static_cast<double>(height / 2) / height;
  for (LONG y = 0; y < height; ++y) {
    const double pos = y * q;
    const LONG i = static_cast<LONG>(pos);
    const double t = pos - i;
    const BYTE* g0 = gathered + i * stride;
    // G(i + 1) exists for every row but the only row of a one-row rectangle, where q = 0 and so
    // t = 0: its weight is zero and G(i) stands in for it, so nothing past the gathered rows is read.
    const BYTE* g1 = i + 1 < count ? g0 + stride : g0;
    BYTE* out = dst + y * stride;
    for (size_t c = 0; c < n; ++c) {
      out[c] = static_cast<BYTE>(static_cast<int>(g0[c] * (1 - t) + g1[c] * t));
    }
  }
}

void Init(FieldKernelTable& table) {
  table.averageLine = AverageLine;
  table.interpolateField = InterpolateField;
  table.interpolateFieldResize = InterpolateFieldResize;
}

}  // namespace field_kernels_scalar

void InterpolateFromNeighbours(const KernelFormat& format, const WorkRect& rect, const BYTE* src,
                               BYTE* dst) {
  const LONG height = rect.Height;
  const int64_t rowBytes = static_cast<int64_t>(format.BitCount) * rect.Width / 8;
  if (height < 1 || rect.Width < 1 || rowBytes <= 0) return;
  const size_t stride = format.Stride;
  const size_t n = static_cast<size_t>(rowBytes);
  if (src != dst) {
    std::memcpy(dst, src, n);
    for (LONG r = 1; r < height - 1; ++r) {
      field_kernels_scalar::AverageLine(dst + r * stride, src + (r - 1) * stride,
                                        src + (r + 1) * stride, n);
    }
    if (height > 1) std::memcpy(dst + (height - 1) * stride, src + (height - 1) * stride, n);
    return;
  }
  // In place every inner row is overwritten before its lower neighbour reads it: walk the rows in
  // column strips, keeping the original of the row above in a small buffer.
  constexpr size_t kStrip = 256;
  BYTE above[kStrip];
  BYTE current[kStrip];
  for (size_t x = 0; x < n; x += kStrip) {
    const size_t w = n - x < kStrip ? n - x : kStrip;
    std::memcpy(above, dst + x, w);
    for (LONG r = 1; r < height - 1; ++r) {
      BYTE* row = dst + r * stride + x;
      std::memcpy(current, row, w);
      field_kernels_scalar::AverageLine(row, above, row + stride, w);
      std::memcpy(above, current, w);
    }
  }
}
