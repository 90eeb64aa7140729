// The row layout the kernels share, and the dispatcher that picks one level for the process.
#include "engine/field_interpolation.h"

#include <cstdint>

#include "engine/field_interpolation_levels.h"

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

size_t ResizeScratchBytes(const KernelFormat& format, const WorkRect& rect, int parity) {
  const ResizePlan plan = PlanResize(format, rect, 1, parity != 0, SIZE_MAX);
  return plan.run ? plan.scratchBytes : 0;
}

namespace {

using AverageFn = void (*)(BYTE*, const BYTE*, const BYTE*, size_t);
using FieldFn = void (*)(const KernelFormat&, const WorkRect&, const BYTE*, BYTE*, int, int);
using ResizeFn = void (*)(const KernelFormat&, const WorkRect&, const BYTE*, BYTE*, int, int,
                          std::span<BYTE>);

struct KernelSet {
  AverageFn average;
  FieldFn field;
  ResizeFn resize;
};

const KernelSet& KernelsAt(CpuLevel level) {
  static const KernelSet scalar{field_kernels_scalar::AverageLine,
                                field_kernels_scalar::InterpolateField,
                                field_kernels_scalar::InterpolateFieldResize};
  static const KernelSet sse2{field_kernels_sse2::AverageLine, field_kernels_sse2::InterpolateField,
                              field_kernels_sse2::InterpolateFieldResize};
  static const KernelSet avx2{field_kernels_avx2::AverageLine, field_kernels_avx2::InterpolateField,
                              field_kernels_avx2::InterpolateFieldResize};
  switch (level) {
    case CpuLevel::Avx2: return avx2;
    case CpuLevel::Sse2: return sse2;
    case CpuLevel::Scalar: break;
  }
  return scalar;
}

const KernelSet& Active() {
  static const KernelSet& set = KernelsAt(ActiveCpuLevel());
  return set;
}

}  // namespace

void AverageLine(BYTE* dst, const BYTE* above, const BYTE* below, size_t n) {
  Active().average(dst, above, below, n);
}

void InterpolateField(const KernelFormat& format, const WorkRect& rect, const BYTE* src, BYTE* dst,
                      int parity, int interpolate) {
  Active().field(format, rect, src, dst, parity != 0, interpolate);
}

void InterpolateFieldResize(const KernelFormat& format, const WorkRect& rect, const BYTE* src,
                            BYTE* dst, int parity, int pixelSize, std::span<BYTE> scratch) {
  Active().resize(format, rect, src, dst, parity != 0, pixelSize, scratch);
}

void AverageLineAt(CpuLevel level, BYTE* dst, const BYTE* above, const BYTE* below, size_t n) {
  KernelsAt(level).average(dst, above, below, n);
}

void InterpolateFieldAt(CpuLevel level, const KernelFormat& format, const WorkRect& rect,
                        const BYTE* src, BYTE* dst, int parity, int interpolate) {
  KernelsAt(level).field(format, rect, src, dst, parity != 0, interpolate);
}

void InterpolateFieldResizeAt(CpuLevel level, const KernelFormat& format, const WorkRect& rect,
                              const BYTE* src, BYTE* dst, int parity, int pixelSize,
                              std::span<BYTE> scratch) {
  KernelsAt(level).resize(format, rect, src, dst, parity != 0, pixelSize, scratch);
}
