// The per-frame pipeline: the pixel work of one frame, free of samples and pins (protected area,
// the choice between a copy and a kernel, the detector) over explicit buffers, format and one
// settings snapshot. The sample paths of the filter wrap these; tests drive them directly.
#pragma once
#include <cstddef>
#include <span>

#include "engine/frame_format.h"
#include "engine/interlace_detector.h"
#include "settings/deinterlace_settings.h"

// Everything one frame touches. Both frame buffers must hold the frame size of the path (see
// PathFrameBytes / DoubleRateFrameBytes); the callers check that against the samples.
struct FrameBuffers {
  const BYTE* input = nullptr;
  BYTE* output = nullptr;
  std::span<BYTE> protectedArea;      // laid out like a frame; shorter leaves it untouched
  std::span<BYTE> scratch;            // for the resizing kernel; too short writes nothing
  const DetectionColourTable* detectionColors = nullptr;  // for 8-bit detection
};

// ((Width × bits + 31) >> 3, low two bits cleared) × rows: the data length of the single-rate path.
size_t PathFrameBytes(const FrameFormat& format, DWORD bits);
// Stride × rows: the data length of the double-rate path.
size_t DoubleRateFrameBytes(const FrameFormat& format);

// The detector's verdict on the input frame (8-bit frames through the colour table).
bool FrameLooksInterlaced(const FrameFormat& format, const FrameBuffers& buffers);

// ProcessFrame at path bits 8 or 24: a copy when disabled or judged progressive, else the kernel
// over the work rectangle (the whole frame copied first when the ROI is on). Returns the length.
size_t ProcessFrameData(const DeinterlaceSettings& settings, const FrameFormat& format,
                        const FrameBuffers& buffers, DWORD pathBits, WorkRect& workRect);

// PassThroughFrame: a copy of the frame at that bit count. Returns the length.
size_t PassThroughFrameData(const FrameFormat& format, const FrameBuffers& buffers, DWORD bits);

// Transform: save the protected area, process (when `deinterlace`) or pass through, restore.
// bitCount is the input type's biBitCount. Returns the length.
size_t TransformFrameData(const DeinterlaceSettings& settings, const FrameFormat& format,
                          const FrameBuffers& buffers, bool deinterlace, DWORD bitCount,
                          WorkRect& workRect);

// DoubleRateTransform: every frame is processed (subject to Enabled and AutoDeinterlace), keeping
// the even rows when `firstField` is non-zero; protected area saved and restored around it.
size_t DoubleRateFrameData(const DeinterlaceSettings& settings, const FrameFormat& format,
                           const FrameBuffers& buffers, int firstField, WorkRect& workRect);
