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
