#include "settings/deinterlace_settings.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

void SegmentToRecord(const SegmentData& segment, BYTE out[kSegmentRecordSize]) {
  SegmentData copy = segment;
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
  const int64_t wide = static_cast<int32_t>(s);
  return wide * 1000 + milliseconds;
}

LONGLONG SaturatingTruncate(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; anything at or above it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<LONGLONG>::max();
  if (value < -kLimit) return std::numeric_limits<LONGLONG>::min();
  return static_cast<LONGLONG>(value);
}

void SegmentStartFrameToTime(SegmentData& segment, double frameRate) {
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
  if (position < 0 || static_cast<size_t>(position) >= m_segments.size()) return nullptr;
  return &m_segments[static_cast<size_t>(position)];
}

void SegmentList::Renumber(size_t from) {
  for (size_t i = from; i < m_segments.size(); ++i) m_segments[i].Index = static_cast<LONG>(i);
}

bool SegmentList::InsertSegment(LONG position, const DeinterlaceSettings& globals) {
  SegmentData segment;
  segment.OperationMode = MODE_NO_DEINTERLACE;
  segment.DeintPreamble = VARIANT_TRUE;
  segment.PreambleFrames = globals.PreambleFrames;
  segment.IgnoreFrames = globals.NoDeinterlaceFrames;
  segment.DeinterlaceFrames = globals.DeinterlaceFrames;
  std::lock_guard<std::mutex> lock(m_mutex);
  try {
    const size_t count = m_segments.size();
    size_t at = count;
    if (position >= 0 && static_cast<size_t>(position) < count) at = static_cast<size_t>(position);
    m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(at), segment);
    Renumber(at);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool SegmentList::AppendSegment(const SegmentData& segment) {
  std::lock_guard<std::mutex> lock(m_mutex);
  try {
    m_segments.push_back(segment);
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_segments.back().Index = static_cast<LONG>(m_segments.size() - 1);
  return true;
}

LONG SegmentList::RemoveSegmentAt(LONG position) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (Find(position)) {
    m_segments.erase(m_segments.begin() + position);
    Renumber(static_cast<size_t>(position));
  }
  return static_cast<LONG>(m_segments.size());
}

std::optional<SegmentData> SegmentList::FindSegment(LONG position) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (position < 0 || static_cast<size_t>(position) >= m_segments.size()) return std::nullopt;
  return m_segments[static_cast<size_t>(position)];
}

std::vector<SegmentData> SegmentList::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_segments;
}

LONG SegmentList::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<LONG>(m_segments.size());
}

void SegmentList::ClearSegments() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_segments.clear();
}

void SharedSettings::SetGraphStateCallback(GraphStateFn fn) { m_graphState = std::move(fn); }

HRESULT SharedSettings::ResetToDefaults() {
  // Asked without holding the record's lock: the callback may take the filter's locks.
  const LONG state = m_graphState ? m_graphState() : kGraphStopped;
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
