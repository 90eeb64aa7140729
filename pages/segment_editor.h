// The segment editor's model, without windows: the settings page's own copy of the segment list,
// the conversions between a segment's start time and start frame at the page's frame rate, the
// text of a segment's line in the list box, and how the start edits' texts are read and limited.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/segment_modes.h"
#include "platform/core/win_types.h"

// One segment as the page keeps it: the fields the page shows, edits and writes back.
struct PageSegment {
  LONG Hours = 0;
  LONG Minutes = 0;
  LONG Seconds = 0;
  LONG MilliSeconds = 0;
  LONG Index = 0;  // position in the page's list, from 0
  LONGLONG StartFrame = 0;
  LONG Data = 0;
  VARIANT_BOOL DeintPreamble = VARIANT_TRUE;
  LONG PreambleFrames = 1;
  LONG IgnoreFrames = 1;
  LONG DeinterlaceFrames = 1;
  SEGMENT_OPERATION_MODE OperationMode = MODE_DEINTERLACE_PATTERN;
};

struct SegmentStartTime {
  LONG Hours = 0;
  LONG Minutes = 0;
  LONG Seconds = 0;
  LONG MilliSeconds = 0;
};

// Highest values the start edits take; larger ones are replaced by these.
inline constexpr LONG kMaxStartHours = 999;
inline constexpr LONG kMaxStartMinutes = 59;
inline constexpr LONG kMaxStartSeconds = 59;
inline constexpr LONG kMaxStartMilliSeconds = 999;
inline constexpr LONGLONG kMaxStartFrame = 107999999;
// The frame edit is read from at most this many characters.
inline constexpr int kStartFrameTextChars = 99;

// Frame of a start time: the time in milliseconds (64-bit) times frameRate / 1000, truncated.
LONGLONG SegmentTimeToFrame(LONG hours, LONG minutes, LONG seconds, LONG milliSeconds, double frameRate);
// Start time of a frame: frame / (frameRate / 1000) milliseconds, truncated (a rate of 0 counts
// as 30 frames per second), split into hours, minutes, seconds and milliseconds.
SegmentStartTime SegmentFrameToTime(LONGLONG frame, double frameRate);

// The segment's line in the list box, in the given time format.
std::string SegmentLineText(const PageSegment& segment, SEGMENT_TIME_FORMAT format);

// An edit's text as a plain non-negative decimal number (spaces around it allowed), saturating at
// the largest 64-bit value; any other text reads 0. ES_NUMBER keeps typing to digits; text that
// arrives otherwise must not become a negative start.
uint64_t ReadPlainNumber(const std::string& text);
// value, or limit when value is above it.
LONG LimitStart(uint64_t value, LONG limit);

// The page's copy of the segment list: entries in the user's order, each knowing its position.
class CSegmentCopy {
 public:
  LONG Count() const { return static_cast<LONG>(m_entries.size()); }
  bool Has(LONG position) const { return position >= 0 && position < Count(); }
  // The entry at the position, or null.
  const PageSegment* At(LONG position) const;
  const std::vector<PageSegment>& Entries() const { return m_entries; }

  // Inserts values at the position (the entries from there on move up by one; a position below 0
  // or not below the count appends) and derives the other start representation: the frame from
  // the time in time format, the time from the frame in frame format.
  void Insert(LONG position, const PageSegment& values, SEGMENT_TIME_FORMAT format, double frameRate);
  // The four time parts, and the frame derived from them.
  void SetTime(LONG position, const SegmentStartTime& time, double frameRate);
  // The frame, and the time parts derived from it.
  void SetFrame(LONG position, LONGLONG frame, double frameRate);
  void SetPattern(LONG position, VARIANT_BOOL deintPreamble, LONG preamble, LONG ignore, LONG deinterlace);
  void SetMode(LONG position, SEGMENT_OPERATION_MODE mode);
  // Exchanges the values of two entries, each deriving its start again at its new position.
  void Swap(LONG a, LONG b, SEGMENT_TIME_FORMAT format, double frameRate);
  void Remove(LONG position);
  void Clear() { m_entries.clear(); }

 private:
  static void Derive(PageSegment& entry, SEGMENT_TIME_FORMAT format, double frameRate);
  void Renumber();

  std::vector<PageSegment> m_entries;
};
