// Which frames are deinterlaced: the frame number of each sample (from its time and the seeking
// state) and the decision from the segment list and the global pattern.
#pragma once
#include <atomic>

#include "platform/core/win_types.h"
#include "settings/deinterlace_settings.h"

// Frame numbers count in this fixed nominal duration (100-ns units, 30 frames per second),
// whatever the stream's real rate.
inline constexpr REFERENCE_TIME kNominalFrameDuration = 333333;

// The frame-numbering state of the output pin. Seeking calls write it from an application
// thread while the streaming thread reads it, so every field is atomic; a seek writes the base
// before raising PositionSet, so a reader that sees the flag also sees the base.
struct FramePosition {
  std::atomic<ULONG> CurrentFrame{0};
  std::atomic<ULONG> SeekBaseFrame{0};
  std::atomic<LONG> PositionSet{0};
  std::atomic<ULONG> FrameLimit{0};
  std::atomic<LONG> DurationKnown{0};

  // Stop: numbering starts again from the beginning.
  void OnStop();
  // Run: a stream that has not gone past its first frame counts from its own times again.
  void OnRun();
  // A position set through seeking, in frames (kept to the low 32 bits).
  void OnSetPositions(LONGLONG frame);
  // A stream length read through seeking, in frames (kept to the low 32 bits); a non-zero limit
  // makes it known.
  void OnDuration(LONGLONG frames);
  // One output buffer obtained for a media sample.
  void OnOutputBuffer();
};

// Sets and returns CurrentFrame for a sample starting at `start`: (start / nominal duration) in
// its low 32 bits plus 1, counted from SeekBaseFrame after a seek; 1 while stopped; never above
// FrameLimit once the duration is known (unsigned comparison).
ULONG UpdateFrameNumber(FramePosition& position, REFERENCE_TIME start, bool stopped);

// What the segment walk found for a frame. The last segment's end needs the stream length, which
// is read outside the list's lock, so the walk hands that segment back undecided.
struct SegmentWalk {
  enum Kind { None, Applies, Last } kind = None;
  SegmentData segment;
  LONGLONG start = 0;
};

// The first frame of a segment: its StartFrame, or its start time at `inputRate` frames per second
// when segments are given by time (saturating at the 64-bit range).
LONGLONG SegmentFirstFrame(const SegmentData& segment, int32_t timeFormat, double inputRate);
// Walks the segments in order under the list's lock; allocates nothing.
SegmentWalk WalkSegments(const DeinterlaceSettings& settings, const SegmentList& segments,
                         ULONG frame, double inputRate);
// The decision inside a segment that applies to `frame` and starts at `start`.
bool DecideInSegment(const SegmentData& segment, LONGLONG start, ULONG frame);
// The decision from the global pattern, for a frame outside every segment.
bool DecideGlobal(const DeinterlaceSettings& settings, ULONG frame);

// True to deinterlace `frame`, false to pass it through. `streamLength()` returns the stream's
// length in frames (LONGLONG); it is called, with no lock of the list held, exactly when the walk
// reaches the last segment.
template <class StreamLength>
bool DecideFrame(const DeinterlaceSettings& settings, const SegmentList& segments, ULONG frame,
                 double inputRate, StreamLength&& streamLength) {
  const SegmentWalk walk = WalkSegments(settings, segments, frame, inputRate);
  if (walk.kind == SegmentWalk::Applies) return DecideInSegment(walk.segment, walk.start, frame);
  if (walk.kind == SegmentWalk::Last) {
    const LONGLONG end = streamLength();
    const LONGLONG f = frame;
    if (walk.start <= f && f < end) return DecideInSegment(walk.segment, walk.start, frame);
  }
  return DecideGlobal(settings, frame);
}
