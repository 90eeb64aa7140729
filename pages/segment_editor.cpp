#include "pages/segment_editor.h"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/user/user.h"  // wsprintfA

namespace {

// Toward zero, kept inside the 64-bit range (a frame rate near the double's limits, or a rate
// that makes the quotient undefined, must not make the conversion undefined).
LONGLONG Truncate(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kTop = 9223372036854775807.0;  // 2^63, the first value out of range
  if (v >= kTop) return std::numeric_limits<LONGLONG>::max();
  if (v <= -kTop) return std::numeric_limits<LONGLONG>::min();
  return static_cast<LONGLONG>(v);
}

char ModeLetter(SEGMENT_OPERATION_MODE mode) {
  if (mode == MODE_DEINTERLACE_PATTERN) return 'P';
  if (mode == MODE_NO_DEINTERLACE) return 'N';
  return 'D';
}

}  // namespace

LONGLONG SegmentTimeToFrame(LONG hours, LONG minutes, LONG seconds, LONG milliSeconds, double frameRate) {
  const LONGLONG ms = ((static_cast<LONGLONG>(hours) * 60 + minutes) * 60 + seconds) * 1000 + milliSeconds;
  return Truncate(frameRate * 0.001 * static_cast<double>(ms));
}

SegmentStartTime SegmentFrameToTime(LONGLONG frame, double frameRate) {
  double rate = frameRate * 0.001;
  if (rate == 0) rate = 0.03;
  LONGLONG ms = Truncate(static_cast<double>(frame) / rate);
  SegmentStartTime t;
  if (ms == 0) return t;
  t.Hours = static_cast<LONG>(ms / 3600000);
  ms -= static_cast<LONGLONG>(t.Hours) * 3600000;
  t.Minutes = static_cast<LONG>(ms / 60000);
  ms -= static_cast<LONGLONG>(t.Minutes) * 60000;
  t.Seconds = static_cast<LONG>(ms / 1000);
  ms -= static_cast<LONGLONG>(t.Seconds) * 1000;
  t.MilliSeconds = static_cast<LONG>(ms);
  return t;
}

std::string SegmentLineText(const PageSegment& s, SEGMENT_TIME_FORMAT format) {
  char line[256];
  const char mode = ModeLetter(s.OperationMode);
  const bool pattern = s.OperationMode == MODE_DEINTERLACE_PATTERN;
  if (format == SEGMENT_TIME_FORMAT_TIME) {
    if (pattern) {
      wsprintfA(line, " %d : %d : %d . %d ( %c<%d:%d:%d>)", s.Hours, s.Minutes, s.Seconds, s.MilliSeconds, mode,
                s.PreambleFrames, s.IgnoreFrames, s.DeinterlaceFrames);
    } else {
      wsprintfA(line, " %d : %d : %d . %d ( %c )", s.Hours, s.Minutes, s.Seconds, s.MilliSeconds, mode);
    }
  } else {
    const auto frame = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(s.StartFrame)));
    if (pattern) {
      wsprintfA(line, " %d ( %c<%d:%d:%d>)", frame, mode, s.PreambleFrames, s.IgnoreFrames, s.DeinterlaceFrames);
    } else {
      wsprintfA(line, " %d  ( %c )", frame, mode);
    }
  }
  return line;
}

uint64_t ReadPlainNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == text.size() || text[i] < '0' || text[i] > '9') return 0;
  uint64_t v = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<uint64_t>(text[i] - '0');
    v = v > (kMax - digit) / 10 ? kMax : v * 10 + digit;
  }
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i == text.size() ? v : 0;
}

LONG LimitStart(uint64_t value, LONG limit) {
  return value > static_cast<uint64_t>(limit) ? limit : static_cast<LONG>(value);
}

const PageSegment* CSegmentCopy::At(LONG position) const {
  return Has(position) ? &m_entries[static_cast<size_t>(position)] : nullptr;
}

void CSegmentCopy::Derive(PageSegment& e, SEGMENT_TIME_FORMAT format, double frameRate) {
  if (format == SEGMENT_TIME_FORMAT_TIME) {
    e.StartFrame = SegmentTimeToFrame(e.Hours, e.Minutes, e.Seconds, e.MilliSeconds, frameRate);
  } else {
    const SegmentStartTime t = SegmentFrameToTime(e.StartFrame, frameRate);
    e.Hours = t.Hours;
    e.Minutes = t.Minutes;
    e.Seconds = t.Seconds;
    e.MilliSeconds = t.MilliSeconds;
  }
}

void CSegmentCopy::Renumber() {
  for (size_t i = 0; i < m_entries.size(); ++i) m_entries[i].Index = static_cast<LONG>(i);
}

void CSegmentCopy::Insert(LONG position, const PageSegment& values, SEGMENT_TIME_FORMAT format,
                          double frameRate) {
  PageSegment e = values;
  Derive(e, format, frameRate);
  const auto at = Has(position) ? m_entries.begin() + position : m_entries.end();
  m_entries.insert(at, e);
  Renumber();
}

void CSegmentCopy::SetTime(LONG position, const SegmentStartTime& t, double frameRate) {
  if (!Has(position)) return;
  PageSegment& e = m_entries[static_cast<size_t>(position)];
  e.Hours = t.Hours;
  e.Minutes = t.Minutes;
  e.Seconds = t.Seconds;
  e.MilliSeconds = t.MilliSeconds;
  e.StartFrame = SegmentTimeToFrame(t.Hours, t.Minutes, t.Seconds, t.MilliSeconds, frameRate);
}

void CSegmentCopy::SetFrame(LONG position, LONGLONG frame, double frameRate) {
  if (!Has(position)) return;
  PageSegment& e = m_entries[static_cast<size_t>(position)];
  e.StartFrame = frame;
  const SegmentStartTime t = SegmentFrameToTime(frame, frameRate);
  e.Hours = t.Hours;
  e.Minutes = t.Minutes;
  e.Seconds = t.Seconds;
  e.MilliSeconds = t.MilliSeconds;
}

void CSegmentCopy::SetPattern(LONG position, VARIANT_BOOL deintPreamble, LONG preamble, LONG ignore,
                              LONG deinterlace) {
  if (!Has(position)) return;
  PageSegment& e = m_entries[static_cast<size_t>(position)];
  e.DeintPreamble = deintPreamble;
  e.PreambleFrames = preamble;
  e.IgnoreFrames = ignore;
  e.DeinterlaceFrames = deinterlace;
}

void CSegmentCopy::SetMode(LONG position, SEGMENT_OPERATION_MODE mode) {
  if (Has(position)) m_entries[static_cast<size_t>(position)].OperationMode = mode;
}

void CSegmentCopy::Swap(LONG a, LONG b, SEGMENT_TIME_FORMAT format, double frameRate) {
  if (!Has(a) || !Has(b)) return;
  PageSegment& ea = m_entries[static_cast<size_t>(a)];
  PageSegment& eb = m_entries[static_cast<size_t>(b)];
  std::swap(ea, eb);
  Derive(ea, format, frameRate);
  Derive(eb, format, frameRate);
  Renumber();
}

void CSegmentCopy::Remove(LONG position) {
  if (!Has(position)) return;
  m_entries.erase(m_entries.begin() + position);
  Renumber();
}
