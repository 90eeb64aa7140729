/*
 * Turns one input frame into one output frame. The single-rate and double-rate entry points differ
 * in how they size the frame, pick the parity and set the pixel size, then meet in ProcessOrCopy,
 * which either copies the frame or hands the work rectangle to a kernel. The protected area is
 * saved from the input before that step and put back into the output after it, so that order must
 * stay. No state is kept between calls; results travel through the buffers, the returned length
 * and workRect.
 */
#include "engine/frame_pipeline.h"

#include <cstring>

#include "engine/field_interpolation.h"
#include "engine/frame_geometry.h"

namespace {

// The one kernel call both paths share; pointers already at the work rectangle.
void RunKernel(const DeinterlaceSettings& settings, const FrameFormat& format, const BYTE* src,
               BYTE* dst, std::span<BYTE> scratch, const WorkRect& rect, int parity, int pixelSize,
               bool resizeNeedsGrey) {
  // Becomes 0 just for 8-bit frames whose GreyPalette is not 1: their bytes are palette indices,
  // and averaging two indices gives an unrelated colour.
  const int interpolate = (format.BitCount != 8 || format.GreyPalette == 1) ? 1 : 0;
  const KernelFormat kf = KernelFormatOf(format);
  // With resizeNeedsGrey set, a colour-palette frame falls back to InterpolateField even when
  // Resize is on.
  if (settings.Resize != 0 && (interpolate || !resizeNeedsGrey)) {
    InterpolateFieldResize(kf, rect, src, dst, parity, pixelSize, scratch);
  } else {
    InterpolateField(kf, rect, src, dst, parity, interpolate);
  }
}

// Copy, or deinterlace keeping rows of `parity`, over `size` bytes of frame.
void ProcessOrCopy(const DeinterlaceSettings& settings, const FrameFormat& format,
                   const FrameBuffers& buffers, size_t size, int parity, int pixelSize,
                   bool resizeNeedsGrey, WorkRect& workRect) {
  // Enabled is tested first, so a disabled filter never pays for the detector. On this copy path
  // workRect keeps whatever value the caller passed in.
  if (settings.Enabled == 0 ||
      (settings.AutoDeinterlace == VARIANT_TRUE && !FrameLooksInterlaced(format, buffers))) {
    std::memcpy(buffers.output, buffers.input, size);
    return;
  }
  // Must precede the kernel: it supplies the pixels outside the work rectangle, and copying later
  // would overwrite the kernel's result.
  if (settings.EnableROI == VARIANT_TRUE) std::memcpy(buffers.output, buffers.input, size);
  workRect = ComputeWorkRect(settings, format);
  // One offset serves both pointers because input and output share the same layout.
  const ptrdiff_t offset = RectOffset(format, workRect.Left, workRect.FirstRow);
  RunKernel(settings, format, buffers.input + offset, buffers.output + offset, buffers.scratch,
            workRect, parity, pixelSize, resizeNeedsGrey);
}

}  // namespace

// The stride comes from `bits`, not from format.Stride. For width 5 at 24 bits, (120 + 31) >> 3 is
// 18, and clearing the low two bits gives 16 bytes per row.
size_t PathFrameBytes(const FrameFormat& format, DWORD bits) {
  return static_cast<size_t>(DibStride(format.Width, bits)) * static_cast<size_t>(FrameRows(format));
}

size_t DoubleRateFrameBytes(const FrameFormat& format) {
  return static_cast<size_t>(format.Stride) * static_cast<size_t>(FrameRows(format));
}

bool FrameLooksInterlaced(const FrameFormat& format, const FrameBuffers& buffers) {
  return IsInterlaced(format, buffers.input, buffers.detectionColors);
}

size_t ProcessFrameData(const DeinterlaceSettings& settings, const FrameFormat& format,
                        const FrameBuffers& buffers, DWORD pathBits, WorkRect& workRect) {
  const size_t size = PathFrameBytes(format, pathBits);
  const int parity = settings.Even != 0 ? 0 : 1;
  // Only the 8-bit path refuses to stretch indices of a colour palette.
  ProcessOrCopy(settings, format, buffers, size, parity, pathBits == 8 ? 1 : 3, pathBits == 8,
                workRect);
  return size;
}

size_t PassThroughFrameData(const FrameFormat& format, const FrameBuffers& buffers, DWORD bits) {
  const size_t size = PathFrameBytes(format, bits);
  std::memcpy(buffers.output, buffers.input, size);
  return size;
}

size_t TransformFrameData(const DeinterlaceSettings& settings, const FrameFormat& format,
                          const FrameBuffers& buffers, bool deinterlace, DWORD bitCount,
                          WorkRect& workRect) {
  SaveProtectedArea(settings, format, buffers.input, buffers.protectedArea);
  // When deinterlacing, a bitCount other than 8 takes the 24-bit path; the pass-through sizes its
  // copy by bitCount itself.
  const size_t size =
      deinterlace ? ProcessFrameData(settings, format, buffers, bitCount == 8 ? 8 : 24, workRect)
                  : PassThroughFrameData(format, buffers, bitCount);
  RestoreProtectedArea(settings, format, buffers.protectedArea, buffers.output);
  return size;
}

size_t DoubleRateFrameData(const DeinterlaceSettings& settings, const FrameFormat& format,
                           const FrameBuffers& buffers, int firstField, WorkRect& workRect) {
  const size_t size = DoubleRateFrameBytes(format);
  SaveProtectedArea(settings, format, buffers.input, buffers.protectedArea);
  // Passing false for resizeNeedsGrey lets Resize select the resizing kernel here even for
  // colour-palette frames.
  ProcessOrCopy(settings, format, buffers, size, firstField != 0 ? 0 : 1,
                static_cast<int>(format.BitCount / 8), false, workRect);
  RestoreProtectedArea(settings, format, buffers.protectedArea, buffers.output);
  return size;
}
