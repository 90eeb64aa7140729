#include "engine/interlace_detector.h"

#include <cstdint>

// The fast variants (interlace_detector_sse2.cpp, interlace_detector_avx2.cpp).
bool IsInterlacedSse2(const FrameFormat& format, const BYTE* frame,
                      const DetectionColourTable* table);
bool IsInterlacedAvx2(const FrameFormat& format, const BYTE* frame,
                      const DetectionColourTable* table);

namespace {

struct Colour {
  int Blue, Green, Red;
};

Colour ColourAt(const FrameFormat& format, const BYTE* frame, const DetectionColourTable* table,
                int64_t row, int64_t x) {
  const BYTE* line = frame + static_cast<size_t>(row) * format.Stride;
  if (format.BitCount == 24) return {line[3 * x], line[3 * x + 1], line[3 * x + 2]};
  const BYTE index = line[x];
  // No table captured yet: read the index as its grey level.
  if (!table) return {index, index, index};
  const BYTE* e = table->Entries[index];
  return {e[0], e[1], e[2]};
}

int Distance(const Colour& a, const Colour& b) {
  const int db = a.Blue - b.Blue, dg = a.Green - b.Green, dr = a.Red - b.Red;
  return db * db + dg * dg + dr * dr;
}

// The reference: every position examined, its three tests made in order.
bool IsInterlacedScalar(const FrameFormat& format, const BYTE* frame,
                        const DetectionColourTable* table) {
  const int64_t h = format.Height < 0 ? -static_cast<int64_t>(format.Height) : format.Height;
  if (h < 4) return false;
  const int64_t w = format.Width;
  const int64_t limit = ((h - 3) * w) / 16;
  int64_t count = 0;
  for (int64_t r = 0; r <= h - 4; ++r) {
    for (int64_t x = 0; x < w; ++x) {
      const Colour p0 = ColourAt(format, frame, table, r, x);
      const Colour p1 = ColourAt(format, frame, table, r + 1, x);
      if (Distance(p0, p1) <= kCombDistanceThreshold) continue;
      const Colour p2 = ColourAt(format, frame, table, r + 2, x);
      if (Distance(p1, p2) <= kCombDistanceThreshold) continue;
      const Colour p3 = ColourAt(format, frame, table, r + 3, x);
      if (Distance(p2, p3) <= kCombDistanceThreshold) continue;
      ++count;
    }
  }
  return count > limit;
}

using DetectFn = bool (*)(const FrameFormat&, const BYTE*, const DetectionColourTable*);

DetectFn ForLevel(CpuLevel level) {
  switch (level) {
    case CpuLevel::Avx2:
      return IsInterlacedAvx2;
    case CpuLevel::Sse2:
      return IsInterlacedSse2;
    case CpuLevel::Scalar:
      break;
  }
  return IsInterlacedScalar;
}

}  // namespace

bool IsInterlaced(const FrameFormat& format, const BYTE* frame, const DetectionColourTable* table) {
  static const DetectFn detect = ForLevel(ActiveCpuLevel());
  return detect(format, frame, table);
}

bool IsInterlacedAt(CpuLevel level, const FrameFormat& format, const BYTE* frame,
                    const DetectionColourTable* table) {
  return ForLevel(level)(format, frame, table);
}
