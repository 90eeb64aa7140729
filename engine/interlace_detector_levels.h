// Internal to the detector: its table (see kernel_table.h) and each level's implementation,
// declared once here.
#pragma once
#include "engine/interlace_detector.h"

struct InterlaceDetectorTable {
  bool (*isInterlaced)(const FrameFormat& format, const BYTE* frame,
                       const DetectionColourTable* table) = nullptr;
};

#define HVP_DECLARE_DETECTOR_KERNELS                                                      \
  bool IsInterlaced(const FrameFormat& format, const BYTE* frame,                         \
                    const DetectionColourTable* table);                                   \
  void Init(InterlaceDetectorTable& table);

namespace detector_kernels_scalar { HVP_DECLARE_DETECTOR_KERNELS }
namespace detector_kernels_sse2 { HVP_DECLARE_DETECTOR_KERNELS }
namespace detector_kernels_avx2 { HVP_DECLARE_DETECTOR_KERNELS }

#undef HVP_DECLARE_DETECTOR_KERNELS

// The table filled up to `level`, which must be one of SupportedCpuLevels().
const InterlaceDetectorTable& InterlaceDetectorAt(CpuLevel level);
