/*
 * Decides whether a frame is combed by counting positions where four successive rows differ pair
 * by pair, and holds the plain per-pixel version that defines the expected answer. Callers reach
 * an implementation through a table of function pointers per CPU level, built on first use.
 */
#include "engine/interlace_detector.h"

#include <cstdint>

#include "engine/interlace_detector_levels.h"
#include "engine/kernel_table.h"

namespace {

// Signed ints, so channel differences can go negative before they are squared.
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

// Squared distance, at most 3 x 255 x 255 = 195075, which fits an int and needs no square root.
int Distance(const Colour& a, const Colour& b) {
  const int db = a.Blue - b.Blue, dg = a.Green - b.Green, dr = a.Red - b.Red;
  return db * db + dg * dg + dr * dr;
}

}  // namespace

namespace detector_kernels_scalar {

// The reference: every position examined, its three tests made in order.
bool IsInterlaced(const FrameFormat& format, const BYTE* frame, const DetectionColourTable* table) {
  // Widened before negation, since the most negative LONG has no positive counterpart in its own
  // type.
  const int64_t h = format.Height < 0 ? -static_cast<int64_t>(format.Height) : format.Height;
  if (h < 4) return false;
  const int64_t w = format.Width;
  // For 720 x 480 this is 477 x 720 / 16 = 21465, so 21466 positions are needed. Small frames can
  // round down to 0, where a single position is enough.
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

void Init(InterlaceDetectorTable& table) { table.isInterlaced = IsInterlaced; }

}  // namespace detector_kernels_scalar

const InterlaceDetectorTable& InterlaceDetectorAt(CpuLevel level) {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const KernelTablesByLevel<InterlaceDetectorTable> tables(
      detector_kernels_scalar::Init, detector_kernels_sse2::Init, detector_kernels_avx2::Init);
  return tables[level];
}

bool IsInterlaced(const FrameFormat& format, const BYTE* frame, const DetectionColourTable* table) {
  // The level is looked up on the first call only; later calls go straight through the cached
  // reference.
  static const InterlaceDetectorTable& active = InterlaceDetectorAt(ActiveCpuLevel());
  return active.isInterlaced(format, frame, table);
}

bool IsInterlacedAt(CpuLevel level, const FrameFormat& format, const BYTE* frame,
                    const DetectionColourTable* table) {
  return InterlaceDetectorAt(level).isInterlaced(format, frame, table);
}
