#include "engine/frame_decision.h"

namespace {

constexpr VARIANT_BOOL kTrue = VARIANT_TRUE;  // flags here count as true only when exactly -1

// a + b, held at the 64-bit range instead of overflowing: a start saturated from a huge time plus
// a preamble count still compares the right way with any frame number.
LONGLONG SaturatingAdd(LONGLONG a, LONGLONG b) {
  LONGLONG sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b < 0 ? INT64_MIN : INT64_MAX;
}

// Where `offset` (the frame's distance past the preamble, already reduced to signed 32 bits)
// falls in a cycle of `passed` frames passed through followed by `deinterlaced` frames
// deinterlaced. The cycle length is formed in 64 bits so no pair of stored counts overflows; a
// cycle that is not positive (only possible with negative counts) deinterlaces, as a zero
// pass-through count does.
bool InCycle(LONG offset, LONG passed, LONG deinterlaced) {
  const LONGLONG cycle = static_cast<LONGLONG>(passed) + deinterlaced;
  if (cycle <= 0) return true;
  const LONGLONG p = offset % cycle;  // truncating: negative offsets give negative positions
  return p >= passed;
}

}  // namespace

void FramePosition::OnStop() {
  PositionSet = 0;
  CurrentFrame = 0;
  SeekBaseFrame = 0;
}

void FramePosition::OnRun() {
  if (CurrentFrame <= 1) PositionSet = 0;
}

void FramePosition::OnSetPositions(LONGLONG frame) {
  CurrentFrame = static_cast<ULONG>(frame);
  SeekBaseFrame = static_cast<ULONG>(frame);
  PositionSet = 1;
}

void FramePosition::OnDuration(LONGLONG frames) {
  const ULONG limit = static_cast<ULONG>(frames);
  FrameLimit = limit;
  if (limit != 0) DurationKnown = 1;
}

void FramePosition::OnOutputBuffer() { FrameLimit.fetch_add(1); }

ULONG UpdateFrameNumber(FramePosition& position, REFERENCE_TIME start, bool stopped) {
  // Truncating division, then the low 32 bits: the frame number wraps like an unsigned counter.
  const ULONG n = static_cast<ULONG>(start / kNominalFrameDuration);
  ULONG frame = n + 1;
  if (position.PositionSet == 1) frame = position.SeekBaseFrame + n + 1;
  if (stopped) frame = 1;
  if (position.DurationKnown == 1) {
    const ULONG limit = position.FrameLimit;
    if (frame > limit) frame = limit;
  }
  position.CurrentFrame = frame;
  return frame;
}

LONGLONG SegmentFirstFrame(const SegmentData& segment, int32_t timeFormat, double inputRate) {
  if (timeFormat != SEGMENT_TIME_FORMAT_TIME) return segment.StartFrame;
  const double perMs = inputRate * 0.001;
  return SaturatingTruncate(static_cast<double>(segment.StartTimeMs) * perMs);
}

SegmentWalk WalkSegments(const DeinterlaceSettings& settings, const SegmentList& segments,
                         ULONG frame, double inputRate) {
  const LONGLONG f = frame;
  const int32_t timeFormat = settings.SegmentsTimeFormat;
  return segments.Read([&](const std::vector<SegmentData>& list) {
    SegmentWalk walk;
    if (list.empty()) return walk;
    LONGLONG start = SegmentFirstFrame(list[0], timeFormat, inputRate);
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      const LONGLONG end = SegmentFirstFrame(list[i + 1], timeFormat, inputRate);
      if (start <= f && f < end) {
        walk.kind = SegmentWalk::Applies;
        walk.segment = list[i];
        walk.start = start;
        return walk;
      }
      start = end;
    }
    walk.kind = SegmentWalk::Last;
    walk.segment = list.back();
    walk.start = start;
    return walk;
  });
}

bool DecideInSegment(const SegmentData& segment, LONGLONG start, ULONG frame) {
  if (segment.OperationMode == MODE_NO_DEINTERLACE) return false;
  if (segment.OperationMode == MODE_DEINTERLACE_ALL) return true;
  const LONGLONG f = frame;
  if (f <= SaturatingAdd(start, segment.PreambleFrames)) return segment.DeintPreamble == kTrue;
  if (segment.IgnoreFrames == 0) return true;
  // The offset past the preamble in signed 32-bit arithmetic (wrapping, as a 32-bit counter).
  const uint32_t offset = static_cast<uint32_t>(f) - static_cast<uint32_t>(start) -
                          static_cast<uint32_t>(segment.PreambleFrames) - 1u;
  return InCycle(static_cast<LONG>(offset), segment.IgnoreFrames, segment.DeinterlaceFrames);
}

bool DecideGlobal(const DeinterlaceSettings& settings, ULONG frame) {
  if (settings.EnableGlobalPattern != kTrue) return true;
  // Unsigned comparison: a negative preamble count covers every frame.
  if (frame <= static_cast<ULONG>(settings.PreambleFrames)) {
    return settings.DeintPreamble == kTrue;
  }
  if (settings.NoDeinterlaceFrames == 0) return true;
  const uint32_t offset = frame - static_cast<uint32_t>(settings.PreambleFrames) - 1u;
  return InCycle(static_cast<LONG>(offset), settings.NoDeinterlaceFrames,
                 settings.DeinterlaceFrames);
}
