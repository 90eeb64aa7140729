// Field interpolation kernels: rebuild the rows of one field of an interlaced frame from the rows of
// the other, by averaging neighbours (InterpolateField) or by stretching the kept rows back to full
// height (InterpolateFieldResize). Pure functions over explicit geometry; each has a plain scalar
// reference and SSE2 / AVX2 variants that write exactly the same bytes, picked once by CPU level.
//
// Rows are memory rows of the work rectangle: row r lies r x Stride bytes after `src` / `dst`, which
// point at the rectangle's first pixel. Row r is kept when r % 2 == parity, or when it is the first
// or the last row. `src` and `dst` are the same buffer (in place) or do not overlap.
#pragma once
#include <cstddef>
#include <span>

#include "engine/cpu_features.h"
#include "engine/frame_format.h"

// The two frame fields the kernels read.
struct KernelFormat {
  DWORD BitCount = 0;
  DWORD Stride = 0;
};
inline KernelFormat KernelFormatOf(const FrameFormat& f) { return {f.BitCount, f.Stride}; }

// dst[i] = (above[i] + below[i]) >> 1 for i < n: rounds down, no carry between bytes.
void AverageLine(BYTE* dst, const BYTE* above, const BYTE* below, size_t n);

// Line interpolation. With `interpolate` non-zero, kept rows are copied and every other row is the
// mean of its two neighbours. With `interpolate` 0 every row is rebuilt from its neighbours except
// the first and last, which have only one and are copied (nothing outside the rectangle is read).
// Parity is 0 or 1. A rectangle with Width or Height < 1 writes nothing.
void InterpolateField(const KernelFormat& format, const WorkRect& rect, const BYTE* src, BYTE* dst,
                      int parity, int interpolate);

// Resizing interpolation: the kept rows are gathered in `scratch` and stretched back to Height rows
// by linear interpolation in double precision. pixelSize is 1, 3 or 4 (32-bit frames are expanded
// like the others); any other value writes nothing. The gathered rows lie at a spacing of Stride
// from (Height / 4) x row bytes into the scratch, or from its start when that would not fit; when
// the scratch cannot hold them at all (see ResizeScratchBytes) nothing is written. What the scratch
// holds afterwards is unspecified: the fast variants read the kept rows in place where they can.
void InterpolateFieldResize(const KernelFormat& format, const WorkRect& rect, const BYTE* src,
                            BYTE* dst, int parity, int pixelSize, std::span<BYTE> scratch);

// Least scratch size with which InterpolateFieldResize runs over this rectangle (0 when it writes
// nothing anyway). A frame's ImageSize is always enough for a rectangle inside the frame.
size_t ResizeScratchBytes(const KernelFormat& format, const WorkRect& rect, int parity);

// The same kernels at a given level, for tests and benchmarks. The level must be one that
// SupportedCpuLevels() lists.
void AverageLineAt(CpuLevel level, BYTE* dst, const BYTE* above, const BYTE* below, size_t n);
void InterpolateFieldAt(CpuLevel level, const KernelFormat& format, const WorkRect& rect,
                        const BYTE* src, BYTE* dst, int parity, int interpolate);
void InterpolateFieldResizeAt(CpuLevel level, const KernelFormat& format, const WorkRect& rect,
                              const BYTE* src, BYTE* dst, int parity, int pixelSize,
                              std::span<BYTE> scratch);
