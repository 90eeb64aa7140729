// The settings record that decides what happens to each frame, its segment list, and the
// guarded holder through which the streaming thread and application threads share it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "interfaces/segment_modes.h"
#include "platform/core/hresult.h"
#include "platform/core/win_types.h"

// Graph run states as the filter reports them (State_Stopped, State_Paused, State_Running).
inline constexpr LONG kGraphStopped = 0;
inline constexpr LONG kGraphPaused = 1;
inline constexpr LONG kGraphRunning = 2;

// Highest start frame a segment may have (999:59:59.999 at 30 frames per second).
inline constexpr LONGLONG kMaxSegmentStartFrame = 107999999;

// The scalar settings, in their documented order. The five switches hold 0 or 1; the flags hold
// VARIANT_BOOL values (only -1 counts as true where the engine tests them).
struct DeinterlaceSettings {
  int32_t Enabled = 1;
  int32_t Even = 0;
  int32_t Resize = 0;
  int32_t DoubleFrameRate = 0;
  int32_t StartWithEvenFrame = 0;
  VARIANT_BOOL EnableROI = VARIANT_FALSE;
  LONG ROILeft = 0;
  LONG ROIRight = 1;
  LONG ROITop = 0;
  LONG ROIBottom = 1;
  double FrameRate = 30.0;
  VARIANT_BOOL DeintPreamble = VARIANT_TRUE;
  LONG PreambleFrames = 1;
  LONG NoDeinterlaceFrames = 1;
  LONG DeinterlaceFrames = 1;
  VARIANT_BOOL EnableGlobalPattern = VARIANT_FALSE;
  // (the segment list lives beside the scalars: see SharedSettings)
  int32_t SegmentsTimeFormat = SEGMENT_TIME_FORMAT_TIME;
  VARIANT_BOOL DeinterlaceSettingsImportState = VARIANT_FALSE;
  VARIANT_BOOL ROISettingsImportState = VARIANT_FALSE;
  VARIANT_BOOL EnableProtectedArea = VARIANT_FALSE;
  LONG ProtectedAreaLeft = 0;
  LONG ProtectedAreaRight = 1;
  LONG ProtectedAreaTop = 0;
  LONG ProtectedAreaBottom = 1;
  VARIANT_BOOL AutoDeinterlace = VARIANT_FALSE;
};

// One segment. The first 64 bytes are the persisted record, stored byte for byte by the stores.
struct SegmentData {
  LONG Hours = 0;
  LONG Minutes = 0;
  LONG Seconds = 0;
  LONG MilliSeconds = 0;
  LONG Index = 0;
  uint32_t Reserved0 = 0;
  LONGLONG StartFrame = 0;
  LONG Data = 0;
  VARIANT_BOOL DeintPreamble = VARIANT_TRUE;
  uint16_t Reserved1 = 0;
  LONG PreambleFrames = 0;
  LONG IgnoreFrames = 0;
  LONG DeinterlaceFrames = 0;
  uint32_t Reserved2 = 0;
  int32_t OperationMode = MODE_NO_DEINTERLACE;
  uint32_t Reserved3 = 0;
  // Not persisted: the start time in milliseconds.
  LONGLONG StartTimeMs = 0;
};

inline constexpr size_t kSegmentRecordSize = 64;
static_assert(offsetof(SegmentData, Hours) == 0);
static_assert(offsetof(SegmentData, Minutes) == 4);
static_assert(offsetof(SegmentData, Seconds) == 8);
static_assert(offsetof(SegmentData, MilliSeconds) == 12);
static_assert(offsetof(SegmentData, Index) == 16);
static_assert(offsetof(SegmentData, StartFrame) == 24);
static_assert(offsetof(SegmentData, Data) == 32);
static_assert(offsetof(SegmentData, DeintPreamble) == 36);
static_assert(offsetof(SegmentData, PreambleFrames) == 40);
static_assert(offsetof(SegmentData, IgnoreFrames) == 44);
static_assert(offsetof(SegmentData, DeinterlaceFrames) == 48);
static_assert(offsetof(SegmentData, OperationMode) == 56);
static_assert(offsetof(SegmentData, StartTimeMs) == kSegmentRecordSize);

// Writes the 64-byte persisted record of a segment (reserved bytes zero).
void SegmentToRecord(const SegmentData& segment, BYTE out[kSegmentRecordSize]);
// Reads a persisted record; reserved bytes are ignored, StartTimeMs is left as it is.
void SegmentFromRecord(const BYTE in[kSegmentRecordSize], SegmentData& segment);

// ((h × 60 + m) × 60 + s) in 32-bit arithmetic (wrapping, never undefined), then × 1000 + ms in 64.
LONGLONG SegmentStartTimeToMs(LONG hours, LONG minutes, LONG seconds, LONG milliseconds);
// Rewrites the segment's hours, minutes, seconds and milliseconds from StartFrame and the rate.
void SegmentStartFrameToTime(SegmentData& segment, double frameRate);

// Double to 64-bit integer, truncating toward zero and saturating at the ends (NaN gives 0).
LONGLONG SaturatingTruncate(double value);

// The ordered segment list. Every operation takes the list's own lock, so the streaming thread can
// walk it while another thread inserts or removes; the Index of each segment equals its position.
class SegmentList {
 public:
  SegmentList() = default;
  SegmentList(const SegmentList&) = delete;
  SegmentList& operator=(const SegmentList&) = delete;

  // Inserts a new segment whose pattern counts copy the given global ones. Returns false (list
  // unchanged) when memory runs out. A position < 0 or >= count appends.
  bool InsertSegment(LONG position, const DeinterlaceSettings& globals);
  // Removes the segment with that index; returns the new count (unchanged when none has it).
  LONG RemoveSegmentAt(LONG position);
  // A copy of the segment with that index, or none.
  std::optional<SegmentData> FindSegment(LONG position) const;
  // Applies f(SegmentData&) to the segment with that index under the lock; false when none.
  // f must not change Index.
  template <class F>
  bool ModifySegment(LONG position, F&& f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    SegmentData* s = Find(position);
    if (!s) return false;
    f(*s);
    s->Index = position;
    return true;
  }
  // Calls f(const std::vector<SegmentData>&) under the lock and returns its result. f must not
  // call back into the list.
  template <class F>
  auto Read(F&& f) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return f(Settled());
  }
  std::vector<SegmentData> Snapshot() const;
  // Appends a segment as given (used by loaders); its Index is set to its position. False on OOM.
  bool AppendSegment(const SegmentData& segment);
  LONG Count() const;
  void ClearSegments();

 private:
  // The segment at that position (its Index made right), or null.
  SegmentData* Find(LONG position);
  size_t Size() const { return m_segments.size() - m_gap; }
  // The list as one vector, every Index right: the gap closed.
  const std::vector<SegmentData>& Settled() const;

  mutable std::mutex m_mutex;
  // The segments, with m_gap unused slots at m_gapAt where the last insertion was made: a run of
  // insertions at consecutive positions in front of other segments (a load in front of the
  // segments present) moves those others once per run, not once per insertion. Index values from
  // m_stale on are renumbered when the list is next read whole.
  mutable std::vector<SegmentData> m_segments;
  mutable size_t m_gapAt = 0;
  mutable size_t m_gap = 0;
  mutable size_t m_stale = SIZE_MAX;
};

// The filter's settings: the scalar record behind a small lock, and the segment list. Readers take
// a consistent copy of the scalars (a few dozen bytes, no allocation); writers change them in place.
class SharedSettings {
 public:
  using GraphStateFn = std::function<LONG()>;

  SharedSettings() = default;
  SharedSettings(const SharedSettings&) = delete;
  SharedSettings& operator=(const SharedSettings&) = delete;

  DeinterlaceSettings Get() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
  }
  void Set(const DeinterlaceSettings& values) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values = values;
  }
  // Calls f(DeinterlaceSettings&) under the lock and returns its result: one atomic change.
  template <class F>
  auto Modify(F&& f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return f(m_values);
  }

  SegmentList& Segments() { return m_segments; }
  const SegmentList& Segments() const { return m_segments; }

  // Where the graph's run state comes from; without one the graph counts as stopped.
  void SetGraphStateCallback(GraphStateFn fn);
  // Restores the defaults of every scalar but FrameRate and the import flags; segments stay.
  // Refused with VFW_E_WRONG_STATE while the graph runs.
  HRESULT ResetToDefaults();

 private:
  mutable std::mutex m_mutex;
  DeinterlaceSettings m_values;
  SegmentList m_segments;
  GraphStateFn m_graphState;
};
