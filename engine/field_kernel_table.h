// The field interpolation kernels' table: what InterpolateField, InterpolateFieldResize and
// AverageLine call, one table per CPU level (see kernel_table.h).
#pragma once
#include <span>

#include "engine/field_interpolation.h"

struct FieldKernelTable {
  void (*averageLine)(BYTE* dst, const BYTE* above, const BYTE* below, size_t n) = nullptr;
  void (*interpolateField)(const KernelFormat& format, const WorkRect& rect, const BYTE* src,
                           BYTE* dst, int parity, int interpolate) = nullptr;
  void (*interpolateFieldResize)(const KernelFormat& format, const WorkRect& rect,
                                 const BYTE* src, BYTE* dst, int parity, int pixelSize,
                                 std::span<BYTE> scratch) = nullptr;
};

// The table filled up to `level`, which must be one of SupportedCpuLevels().
const FieldKernelTable& FieldKernelsAt(CpuLevel level);
// The table of the level in force (ActiveCpuLevel()).
const FieldKernelTable& FieldKernels();
