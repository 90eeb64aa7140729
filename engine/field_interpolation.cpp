// The row layout the kernels share, and the tables that pick one level for the process.
#include "engine/field_interpolation.h"

#include <cstdint>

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
