/*
 * Converts segments to and from their 64-byte stored record, converts start positions to times,
 * and implements the locked segment list and the reset of the scalar settings. The list keeps a
 * gap of unused slots where the last insertion was made, and puts off renumbering; Settled closes
 * the gap and repairs Index before the list is read whole. Find and Settled expect the list's lock
 * to be held already, and the public methods take it.
 */
#include "settings/deinterlace_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

void SegmentToRecord(const SegmentData& segment, BYTE out[kSegmentRecordSize]) {
  SegmentData copy = segment;
  // Cleared in a copy, so the caller's segment stays as it is and leftover reserved values never
  // reach the stored bytes.
  copy.Reserved0 = copy.Reserved1 = copy.Reserved2 = copy.Reserved3 = 0;
  std::memcpy(out, &copy, kSegmentRecordSize);
}

void SegmentFromRecord(const BYTE in[kSegmentRecordSize], SegmentData& segment) {
  const LONGLONG startTimeMs = segment.StartTimeMs;
  std::memcpy(static_cast<void*>(&segment), in, kSegmentRecordSize);
  segment.Reserved0 = segment.Reserved1 = segment.Reserved2 = segment.Reserved3 = 0;
  segment.StartTimeMs = startTimeMs;
}

LONGLONG SegmentStartTimeToMs(LONG hours, LONG minutes, LONG seconds, LONG milliseconds) {
  // 32-bit signed arithmetic up to the seconds; done unsigned so that out-of-range stored values
  // wrap as the 32-bit machine would instead of being undefined.
  uint32_t s = static_cast<uint32_t>(hours) * 60u + static_cast<uint32_t>(minutes);
  s = s * 60u + static_cast<uint32_t>(seconds);
  // Taken back to signed before widening, so a negative sum keeps its sign, and the product with
  // 1000 has 64 bits to fit in. 1:02:03 gives 3723 s, then 3723000 ms.
  const int64_t wide = static_cast<int32_t>(s);
  return wide * 1000 + milliseconds;
}

LONGLONG SaturatingTruncate(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or above it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<LONGLONG>::max();
  // -2^63 itself fits, hence the strict comparison.
  if (value < -kLimit) return std::numeric_limits<LONGLONG>::min();
  return static_cast<LONGLONG>(value);
}

void SegmentStartFrameToTime(SegmentData& segment, double frameRate) {
  // Frames per millisecond; a zero rate falls back to 0.03, which is 30 frames per second. At that
  // rate frame 110000 gives 3666666 ms, split below into 1 h, 1 min, 6 s and 666 ms. StartTimeMs
  // is not touched.
  double r = frameRate * 0.001;
  if (r == 0.0) r = 0.03;
  LONGLONG t = SaturatingTruncate(static_cast<double>(segment.StartFrame) / r);
  if (t == 0) {
    segment.Hours = segment.Minutes = segment.Seconds = segment.MilliSeconds = 0;
    return;
  }
  // Fields are 32-bit; a huge time (tiny or negative rate) keeps its low bits rather than trapping.
  const LONGLONG hours = t / 3600000;
  t -= hours * 3600000;
  const LONGLONG minutes = t / 60000;
  t -= minutes * 60000;
  const LONGLONG seconds = t / 1000;
  t -= seconds * 1000;
  segment.Hours = static_cast<LONG>(hours);
  segment.Minutes = static_cast<LONG>(minutes);
  segment.Seconds = static_cast<LONG>(seconds);
  segment.MilliSeconds = static_cast<LONG>(t);
}

SegmentData* SegmentList::Find(LONG position) {
  if (position < 0 || static_cast<size_t>(position) >= Size()) return nullptr;
  const size_t i = static_cast<size_t>(position);
  // Positions from m_gapAt on lie m_gap slots further back: with m_gapAt 2 and m_gap 5, position 1
  // is slot 1 and position 2 is slot 7.
  SegmentData* s = &m_segments[i < m_gapAt ? i : i + m_gap];
  s->Index = position;
  return s;
}

const std::vector<SegmentData>& SegmentList::Settled() const {
  if (m_gap) {
    const auto gap = m_segments.begin() + static_cast<std::ptrdiff_t>(m_gapAt);
    m_segments.erase(gap, gap + static_cast<std::ptrdiff_t>(m_gap));
    m_gap = 0;
  }
  // m_stale counts positions without the gap, so the gap has to be closed before this loop.
  for (size_t i = m_stale; i < m_segments.size(); ++i) m_segments[i].Index = static_cast<LONG>(i);
  m_stale = SIZE_MAX;
  return m_segments;
}

bool SegmentList::InsertSegment(LONG position, const DeinterlaceSettings& globals) {
  SegmentData segment;
  segment.OperationMode = MODE_NO_DEINTERLACE;
  segment.DeintPreamble = VARIANT_TRUE;
  segment.PreambleFrames = globals.PreambleFrames;
  segment.IgnoreFrames = globals.NoDeinterlaceFrames;
  segment.DeinterlaceFrames = globals.DeinterlaceFrames;
  std::lock_guard<std::mutex> lock(m_mutex);
  const size_t count = Size();
  size_t at = count;
  if (position >= 0 && static_cast<size_t>(position) < count) at = static_cast<size_t>(position);
  try {
    if (m_gap == 0 || at != m_gapAt) {
      // A new run: the gap moves here, sized to the list so that moving the segments behind it
      // is paid once per so many insertions.
      Settled();
      // With 16 segments the gap is 10 slots, so insertions at 3, 4, 5 and so on fill it without
      // moving the segments behind.
      const size_t gap = count / 8 + 8;
      m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(at), gap, SegmentData{});
      // Recorded only once the slots exist: if the allocation fails, m_gap is still 0 and the list
      // reads as before.
      m_gapAt = at;
      m_gap = gap;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  segment.Index = static_cast<LONG>(at);
  m_segments[m_gapAt++] = segment;
  --m_gap;
  // Segments behind the new one have moved up by one; an append has none behind it.
  if (at < count) m_stale = std::min(m_stale, at);
  return true;
}

bool SegmentList::AppendSegment(const SegmentData& segment) {
  std::lock_guard<std::mutex> lock(m_mutex);
  try {
    Settled();
    m_segments.push_back(segment);
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_segments.back().Index = static_cast<LONG>(m_segments.size() - 1);
  return true;
}

LONG SegmentList::RemoveSegmentAt(LONG position) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (position >= 0 && static_cast<size_t>(position) < Size()) {
    // With the gap closed, the position is a plain offset into the vector.
    Settled();
    m_segments.erase(m_segments.begin() + position);
    m_stale = std::min(m_stale, static_cast<size_t>(position));
  }
  return static_cast<LONG>(Size());
}

std::optional<SegmentData> SegmentList::FindSegment(LONG position) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (position < 0 || static_cast<size_t>(position) >= Size()) return std::nullopt;
  const size_t i = static_cast<size_t>(position);
  // Index is corrected in the copy only and the gap stays open, so a lookup between insertions
  // does not end their run.
  SegmentData s = m_segments[i < m_gapAt ? i : i + m_gap];
  s.Index = position;
  return s;
}

std::vector<SegmentData> SegmentList::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return Settled();
}

LONG SegmentList::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<LONG>(Size());
}

void SegmentList::ClearSegments() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_segments.clear();
  m_gap = 0;
  m_gapAt = 0;
  m_stale = SIZE_MAX;
}

// Takes no lock, and ResetToDefaults calls the function without one, so install it before other
// threads can ask for a reset.
void SharedSettings::SetGraphStateCallback(GraphStateFn fn) { m_graphState = std::move(fn); }

HRESULT SharedSettings::ResetToDefaults() {
  // Asked without holding the record's lock: the callback may take the filter's locks.
  const LONG state = m_graphState ? m_graphState() : kGraphStopped;
  // Only a running graph refuses; a paused one is reset.
  if (state == kGraphRunning) return VFW_E_WRONG_STATE;
  std::lock_guard<std::mutex> lock(m_mutex);
  const DeinterlaceSettings defaults;
  const double frameRate = m_values.FrameRate;
  const VARIANT_BOOL importDeint = m_values.DeinterlaceSettingsImportState;
  const VARIANT_BOOL importRoi = m_values.ROISettingsImportState;
  m_values = defaults;
  m_values.FrameRate = frameRate;
  m_values.DeinterlaceSettingsImportState = importDeint;
  m_values.ROISettingsImportState = importRoi;
  return S_OK;
}
