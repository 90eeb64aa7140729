// Frame numbering from sample times and seeking, and the per-frame decision from the segment list
// and the global pattern.
#include "engine/frame_decision.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// VARIANT_TRUE is -1, not 1. Several cases below pass a literal 1 as a flag to pin down that it
// counts as off, so these constants must not be swapped for a plain 1.
constexpr VARIANT_BOOL kTrue = VARIANT_TRUE;
constexpr VARIANT_BOOL kFalse = VARIANT_FALSE;

// The three counts are in frames: the preamble, then the passed part and the deinterlaced part of
// a cycle that repeats after it. Fields not set here keep the defaults of DeinterlaceSettings,
// SegmentsTimeFormat among them.
DeinterlaceSettings Global(VARIANT_BOOL enable, LONG preamble, LONG passed, LONG deinterlaced,
                           VARIANT_BOOL deintPreamble) {
  DeinterlaceSettings s;
  s.EnableGlobalPattern = enable;
  s.PreambleFrames = preamble;
  s.NoDeinterlaceFrames = passed;
  s.DeinterlaceFrames = deinterlaced;
  s.DeintPreamble = deintPreamble;
  return s;
}

// The counts matter to pattern segments; the other modes can leave them at 0. StartTimeMs keeps
// its default, so tests that place a segment by time have to set it afterwards.
SegmentData Segment(LONGLONG startFrame, int32_t mode, LONG preamble = 0, LONG ignore = 0,
                    LONG deinterlaced = 0, VARIANT_BOOL deintPreamble = kFalse) {
  SegmentData s;
  s.StartFrame = startFrame;
  s.OperationMode = mode;
  s.PreambleFrames = preamble;
  s.IgnoreFrames = ignore;
  s.DeinterlaceFrames = deinterlaced;
  s.DeintPreamble = deintPreamble;
  return s;
}

// 'D' for each frame of [first, last] that is deinterlaced, '-' for each passed through.
std::string Schedule(const DeinterlaceSettings& settings, const SegmentList& segments, ULONG first,
                     ULONG last, double rate = 30.0, LONGLONG length = 1000000) {
  std::string out;
  // The bound is inclusive, so `last` must stay below the largest ULONG: at that value the counter
  // would wrap to 0 and the loop would not end.
  for (ULONG f = first; f <= last; ++f) {
    // DecideFrame takes the stream length as a callable rather than a number, because it asks for
    // the length just when the walk over the segments needs it.
    out += DecideFrame(settings, segments, f, rate, [length] { return length; }) ? 'D' : '-';
  }
  return out;
}

// Frames are numbered from 1. Past the preamble, the position in the cycle is (frame - preamble -
// 1) modulo (passed + deinterlaced), and positions below the passed count go through untouched.
// With 2/1/4, frame 3 is position 0 and passes, frames 4 to 7 are positions 1 to 4 and are
// deinterlaced, and frame 8 is position 0 again.
TEST(FrameDecisionTest, GlobalPattern) {
  struct Case {
    const char* name;
    DeinterlaceSettings settings;
    const char* frames1to12;
  };
  const Case cases[] = {
      {"pattern off", Global(kFalse, 2, 1, 4, kFalse), "DDDDDDDDDDDD"},
      {"pattern on only when -1", Global(1, 2, 1, 4, kFalse), "DDDDDDDDDDDD"},
      {"2/1/4, preamble passed", Global(kTrue, 2, 1, 4, kFalse), "---DDDD-DDDD"},
      {"2/1/4, preamble deinterlaced", Global(kTrue, 2, 1, 4, kTrue), "DD-DDDD-DDDD"},
      {"preamble deinterlaced only when -1", Global(kTrue, 2, 1, 4, 1), "---DDDD-DDDD"},
      {"nothing passed per cycle", Global(kTrue, 2, 0, 4, kFalse), "--DDDDDDDDDD"},
      {"nothing deinterlaced per cycle", Global(kTrue, 2, 3, 0, kFalse), "------------"},
      {"no preamble, 1/1", Global(kTrue, 0, 1, 1, kTrue), "-D-D-D-D-D-D"},
      {"negative preamble covers all (unsigned)", Global(kTrue, -1, 1, 1, kFalse), "------------"},
  };
  // With no segments, the global settings alone decide, and the stream length plays no part.
  SegmentList none;
  for (const Case& c : cases) {
    EXPECT_EQ(Schedule(c.settings, none, 1, 12), c.frames1to12) << c.name;
  }
}

// A segment runs from its own start up to, but not including, the start of the next one; the last
// one runs to the stream length. Frames outside the segments fall back to the global pattern, so
// the cases choose globals that give the opposite answer where a boundary has to show.
TEST(FrameDecisionTest, Segments) {
  struct Probe {
    ULONG frame;
    bool deinterlace;
  };
  struct Case {
    const char* name;
    int32_t timeFormat;
    std::vector<SegmentData> segments;
    DeinterlaceSettings globals;
    double rate;
    std::vector<Probe> probes;
  };
  // StartFrame stays 0 while the start time is 10 s, so the two time formats place this segment
  // differently: at frame 250 by time at 25 frames per second, at frame 0 by frame number.
  SegmentData byTime = Segment(0, MODE_NO_DEINTERLACE);
  byTime.StartTimeMs = SegmentStartTimeToMs(0, 0, 10, 0);
  SegmentData byTimeEnd = Segment(0, MODE_DEINTERLACE_ALL);
  byTimeEnd.StartTimeMs = SegmentStartTimeToMs(0, 0, 20, 0);
  // Two constant backgrounds: with the pattern off each frame is deinterlaced, and a cycle of one
  // passed and no deinterlaced frame passes each one. A segment's effect then stands out against
  // its surroundings.
  const DeinterlaceSettings allGlobal = Global(kFalse, 1, 1, 1, kTrue);
  const DeinterlaceSettings noneGlobal = Global(kTrue, 0, 1, 0, kFalse);
  // In the first case frame 97 is at global position (97 - 2 - 1) % 5 = 4 and is deinterlaced,
  // while 98 is at position 0 and passes. In a segment the preamble also takes in the start frame
  // itself: from 1000 with a preamble of 10, frames 1000 to 1010 belong to it, 1011 is position 0,
  // 1013 is position 2 and the first one deinterlaced, and 1016 starts the next cycle.
  const Case cases[] = {
      {"frames 100 to 199 pass through, the rest follows the global pattern",
       SEGMENT_TIME_FORMAT_FRAME,
       {Segment(100, MODE_NO_DEINTERLACE), Segment(200, MODE_DEINTERLACE_ALL)},
       Global(kTrue, 2, 1, 4, kFalse),
       30.0,
       {{97, true}, {98, false}, {99, true}, {100, false}, {199, false}, {200, true}, {201, true}}},
      {"frame 200 follows the next segment",
       SEGMENT_TIME_FORMAT_FRAME,
       {Segment(100, MODE_DEINTERLACE_ALL), Segment(200, MODE_NO_DEINTERLACE)},
       noneGlobal,
       30.0,
       {{99, false}, {100, true}, {199, true}, {200, false}, {999999, false}, {1000000, false}}},
      {"00:00:10.000 at 25 frames per second starts at frame 250",
       SEGMENT_TIME_FORMAT_TIME,
       {byTime, byTimeEnd},
       allGlobal,
       25.0,
       {{249, true}, {250, false}, {499, false}, {500, true}}},
      {"the same by time at 30 frames per second starts at frame 300",
       SEGMENT_TIME_FORMAT_TIME,
       {byTime, byTimeEnd},
       allGlobal,
       30.0,
       {{299, true}, {300, false}, {599, false}, {600, true}}},
      {"by frame the start time is ignored",
       SEGMENT_TIME_FORMAT_FRAME,
       {byTime},
       allGlobal,
       25.0,
       {{0, false}, {250, false}}},
      {"pattern from 1000: preamble 10, 2 passed, 3 deinterlaced",
       SEGMENT_TIME_FORMAT_FRAME,
       {Segment(1000, MODE_DEINTERLACE_PATTERN, 10, 2, 3, kFalse)},
       allGlobal,
       30.0,
       {{999, true},
        {1000, false},
        {1010, false},
        {1011, false},
        {1012, false},
        {1013, true},
        {1015, true},
        {1016, false},
        {1017, false},
        {1018, true}}},
      {"pattern with its preamble deinterlaced",
       SEGMENT_TIME_FORMAT_FRAME,
       {Segment(1000, MODE_DEINTERLACE_PATTERN, 10, 2, 3, kTrue)},
       noneGlobal,
       30.0,
       {{999, false}, {1000, true}, {1010, true}, {1011, false}, {1013, true}}},
      {"pattern preamble deinterlaced only when -1",
       SEGMENT_TIME_FORMAT_FRAME,
       {Segment(1000, MODE_DEINTERLACE_PATTERN, 10, 2, 3, 1)},
       noneGlobal,
       30.0,
       {{1000, false}, {1010, false}}},
      {"pattern with nothing passed",
       SEGMENT_TIME_FORMAT_FRAME,
       {Segment(10, MODE_DEINTERLACE_PATTERN, 2, 0, 0, kFalse)},
       noneGlobal,
       30.0,
       {{12, false}, {13, true}, {500, true}}},
      {"unknown modes follow the pattern",
       SEGMENT_TIME_FORMAT_FRAME,
       {Segment(0, 7, 0, 1, 1, kFalse)},
       allGlobal,
       30.0,
       {{1, false}, {2, true}, {3, false}}},
  };
  for (const Case& c : cases) {
    // A new list per case keeps the segments of one case from shaping the answers of the next.
    SegmentList list;
    for (const SegmentData& s : c.segments) ASSERT_TRUE(list.AppendSegment(s));
    DeinterlaceSettings settings = c.globals;
    // The format is set on a copy, since the same globals serve cases by time and by frame.
    settings.SegmentsTimeFormat = c.timeFormat;
    for (const Probe& p : c.probes) {
      EXPECT_EQ(DecideFrame(settings, list, p.frame, c.rate, [] { return LONGLONG{1000000}; }),
                p.deinterlace)
          << c.name << ", frame " << p.frame;
    }
  }
}

// The length is costly or awkward to ask for while streaming, so the test counts the calls as well
// as checking the answer.
TEST(FrameDecisionTest, LastSegmentEndsAtTheStreamLengthReadOnlyWhenReached) {
  SegmentList list;
  ASSERT_TRUE(list.AppendSegment(Segment(100, MODE_NO_DEINTERLACE)));
  ASSERT_TRUE(list.AppendSegment(Segment(200, MODE_NO_DEINTERLACE)));
  // Both segments pass frames through and the globals deinterlace, so a true result means that the
  // frame lies outside the segments.
  const DeinterlaceSettings settings = [] {
    DeinterlaceSettings s = Global(kFalse, 1, 1, 1, kTrue);
    s.SegmentsTimeFormat = SEGMENT_TIME_FORMAT_FRAME;
    return s;
  }();
  struct Case {
    ULONG frame;
    LONGLONG length;
    bool deinterlace;
    int lengthReads;
  };
  // The end is exclusive: with length 300, frame 299 is still inside the last segment and frame
  // 300 is outside. A length of 250, equal to the frame, or of -1, below the segment's start,
  // leaves frame 250 outside too.
  const Case cases[] = {
      {150, 300, false, 0},  // the first segment applies: the walk stops before the last
      {50, 300, true, 1},    // before every segment: the walk still reaches the last
      {250, 300, false, 1}, {299, 300, false, 1}, {300, 300, true, 1},
      {250, 250, true, 1},  {250, -1, true, 1},
  };
  for (const Case& c : cases) {
    int reads = 0;
    const bool result = DecideFrame(settings, list, c.frame, 30.0, [&] {
      ++reads;
      // Reading the stream length goes through seeking and may come back to the list: it must
      // not run under the list's lock (this would block if it did).
      EXPECT_EQ(list.Count(), 2);
      return c.length;
    });
    EXPECT_EQ(result, c.deinterlace) << "frame " << c.frame << " length " << c.length;
    EXPECT_EQ(reads, c.lengthReads) << "frame " << c.frame;
  }
  // An empty list has no last segment to close, so the callable must not run at all.
  SegmentList empty;
  int reads = 0;
  EXPECT_TRUE(DecideFrame(settings, empty, 5, 30.0, [&] { return LONGLONG{++reads}; }));
  EXPECT_EQ(reads, 0);
}

// Counts that the settings can hold but no schedule means: nothing crashes or overflows, a cycle
// that is not positive deinterlaces, and a cycle longer than 32 bits is taken at its length.
TEST(FrameDecisionTest, StoredCountsOfAnySignAreSafe) {
  struct Case {
    const char* name;
    LONG preamble, passed, deinterlaced;
    ULONG frame;
    bool deinterlace;
  };
  // The cycle length has to be summed in more than 32 bits. With 1 passed and INT_MAX deinterlaced
  // it is 2^31; wrapped to a signed 32-bit value it would be negative, and frame 1 would be
  // deinterlaced instead of passed. A global preamble of INT_MIN reads as 2147483648, so frame
  // 2147483648 is its last frame and the cycle starts one later.
  const Case cases[] = {
      {"zero cycle", 0, 3, -3, 5, true},
      {"negative cycle", 0, 5, -7, 5, true},
      {"both INT_MIN", 0, INT_MIN, INT_MIN, 5, true},
      {"INT_MIN and INT_MAX", 0, INT_MIN, INT_MAX, 5, true},
      {"negative passed, positive cycle", 0, -1, 3, 5, true},
      {"cycle of 2^31: first frame passed", 0, 1, INT_MAX, 1, false},
      {"cycle of 2^31: then deinterlaced", 0, 1, INT_MAX, 2, true},
      {"both INT_MAX: inside the passed part", 0, INT_MAX, INT_MAX, 1000, false},
      {"preamble INT_MAX", INT_MAX, 1, 1, 4000000000u, false},
      {"preamble INT_MIN is unsigned 2^31", INT_MIN, 1, 1, 2147483648u, false},
      {"past a preamble of INT_MIN the offset is 0", INT_MIN, 1, 1, 2147483649u, false},
      {"and then 1", INT_MIN, 1, 1, 2147483650u, true},
  };
  SegmentList none;
  for (const Case& c : cases) {
    const DeinterlaceSettings global = Global(kTrue, c.preamble, c.passed, c.deinterlaced, kFalse);
    EXPECT_EQ(DecideGlobal(global, c.frame), c.deinterlace) << "global: " << c.name;
    // The same counts as a segment's pattern from frame 0 give the same answers, except that
    // its preamble comparison is signed.
    if (c.preamble >= 0) {
      // The segment starts at frame 0, which makes its offset, frame - 0 - preamble - 1, the same
      // as the global one.
      const SegmentData s =
          Segment(0, MODE_DEINTERLACE_PATTERN, c.preamble, c.passed, c.deinterlaced, kFalse);
      EXPECT_EQ(DecideInSegment(s, 0, c.frame), c.deinterlace) << "segment: " << c.name;
    }
  }
  // A segment preamble of INT_MIN ends long before frame 1; the offset wraps in 32 bits
  // (1 + 2^31 - 1 = 2^31 is INT_MIN) and its remainder, -3 of a cycle of 5, is not >= 2.
  EXPECT_FALSE(DecideInSegment(Segment(0, MODE_DEINTERLACE_PATTERN, INT_MIN, 2, 3), 0, 1));
  // The wrapped offset INT_MIN leaves remainder -2 in a cycle of 3, which is below 0, so comparing
  // it with the passed count would pass the frame. A passed count of 0 has to decide on its own.
  EXPECT_TRUE(DecideInSegment(Segment(0, MODE_DEINTERLACE_PATTERN, INT_MIN, 0, 3), 0, 1));
}

// Start frames come from milliseconds x rate / 1000, for example 10000 x 25 / 1000 = 250.
// Converting a double that is out of range or NaN to an integer is undefined in C++, so the
// expected values are clamped to the LONGLONG limits, with NaN giving 0.
TEST(FrameDecisionTest, ExtremeStartTimesSaturate) {
  struct Case {
    const char* name;
    LONGLONG startTimeMs;
    double rate;
    LONGLONG expectedStart;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"10 s at 25", 10000, 25.0, 250},
      {"huge time, huge rate", LLONG_MAX, 1e300, LLONG_MAX},
      {"most negative time, huge rate", LLONG_MIN, 1e300, LLONG_MIN},
      {"infinite rate", 1, inf, LLONG_MAX},
      {"zero time, infinite rate", 0, inf, 0},  // 0 x inf is NaN
      {"NaN rate", 1000, std::nan(""), 0},
      {"negative rate", 1000, -30.0, -30},
  };
  for (const Case& c : cases) {
    // The negative preamble adds to the offset instead of delaying the cycle, which puts the
    // arithmetic under strain together with the extreme starts.
    SegmentData s = Segment(0, MODE_DEINTERLACE_PATTERN, -5, 2, 3, kTrue);
    s.StartTimeMs = c.startTimeMs;
    const LONGLONG start = SegmentFirstFrame(s, SEGMENT_TIME_FORMAT_TIME, c.rate);
    EXPECT_EQ(start, c.expectedStart) << c.name;
    // Deciding frames in and around such a segment stays defined.
    SegmentList list;
    ASSERT_TRUE(list.AppendSegment(s));
    // SegmentsTimeFormat keeps its default here, and the checks below need that default to be by
    // time, because StartFrame is 0 in these segments. The pattern is off, so frames outside the
    // segment are deinterlaced.
    DeinterlaceSettings settings = Global(kFalse, 1, 1, 1, kTrue);
    for (ULONG f : {0u, 1u, 500u, 4294967295u}) {
      // The frame is widened to LONGLONG before comparing, so a negative start such as -30 stays
      // below frame 0. The upper bound 1000 matches the stream length given to DecideFrame.
      const bool in = start <= LONGLONG{f} && LONGLONG{f} < 1000;
      const bool d = DecideFrame(settings, list, f, c.rate, [] { return LONGLONG{1000}; });
      // Inside the segment the expected answer comes from DecideInSegment with the start computed
      // above, which checks that DecideFrame derives the same start on its own.
      if (in) {
        EXPECT_EQ(d, DecideInSegment(s, start, f)) << c.name << ", frame " << f;
      } else {
        EXPECT_TRUE(d) << c.name << ", frame " << f;
      }
    }
  }
  // A start saturated at the bottom plus a negative preamble: frame 500 is past the preamble;
  // its offset wraps in 32 bits to 500 - 0 + 5 - 1 = 504, position 4 of a cycle of 5.
  EXPECT_TRUE(DecideInSegment(Segment(0, MODE_DEINTERLACE_PATTERN, -5, 2, 3), LLONG_MIN, 500));
  // With the most negative preamble too, the sum saturates and frame 0 lies past it either way.
  EXPECT_EQ(DecideInSegment(Segment(0, MODE_DEINTERLACE_PATTERN, INT_MIN, 2, 3), LLONG_MIN, 0),
            DecideInSegment(Segment(0, MODE_DEINTERLACE_PATTERN, INT_MIN, 2, 3), 0, 0));
}

// The frame number is the seek base plus start / kNominalFrameDuration plus 1, kept to 32 bits and
// then held to the recorded limit. A start of 3333330 gives 10 + 1 = 11, or 511 after a seek to
// 500. When stopped, the result is 1 whatever the seek and the time.
TEST(FramePositionTest, FrameNumbersFromSampleTimes) {
  struct Case {
    const char* name;
    LONGLONG seekTo;    // < 0: no seek
    LONGLONG duration;  // 0: none recorded
    int outputBuffers;
    REFERENCE_TIME start;
    bool stopped;
    ULONG expected;
  };
  const REFERENCE_TIME d = kNominalFrameDuration;
  // Division truncates toward zero, so -(d - 1) still gives frame 1 where rounding down would give
  // 0. Wrapping comes before the limit: 4294967290 + 20 + 1 becomes 15, and a number wrapped to 0
  // stays 0 under a limit of 300.
  const Case cases[] = {
      {"time 0", -1, 0, 0, 0, false, 1},
      {"just before the second frame", -1, 0, 0, d - 1, false, 1},
      {"second frame", -1, 0, 0, d, false, 2},
      {"3,333,330", -1, 0, 0, 3333330, false, 11},
      {"negative times truncate toward zero", -1, 0, 0, -(d - 1), false, 1},
      {"one frame before zero wraps to 0", -1, 0, 0, -d, false, 0},
      {"after a seek to 500", 500, 0, 0, 0, false, 501},
      {"after a seek, frame 11 of the new run", 500, 0, 0, 3333330, false, 511},
      {"stopped", 500, 0, 0, 3333330, true, 1},
      {"limit 300", -1, 300, 0, 1000000LL * d, false, 300},
      {"limit raised by output buffers", -1, 300, 2, 1000000LL * d, false, 302},
      {"below the limit", -1, 300, 0, 10 * d, false, 11},
      {"stopped with a limit of 0 recorded", -1, 0, 0, 0, true, 1},
      {"2^32 frames wrap to frame 1", -1, 0, 0, (1LL << 32) * d, false, 1},
      {"2^32 - 1 frames wrap to 0", -1, 0, 0, ((1LL << 32) - 1) * d, false, 0},
      {"the seek base wraps", 4294967290LL, 0, 0, 20 * d, false, 15},
      {"a wrapped frame is below any limit", -1, 300, 0, ((1LL << 32) - 1) * d, false, 0},
      {"largest time", -1, 0, 0, LLONG_MAX, false, static_cast<ULONG>(LLONG_MAX / 333333) + 1u},
  };
  for (const Case& c : cases) {
    FramePosition p;
    if (c.seekTo >= 0) p.OnSetPositions(c.seekTo);
    if (c.duration) p.OnDuration(c.duration);
    // Output buffers are reported after the duration, because OnDuration overwrites FrameLimit and
    // would drop the frames already added.
    for (int i = 0; i < c.outputBuffers; ++i) p.OnOutputBuffer();
    EXPECT_EQ(UpdateFrameNumber(p, c.start, c.stopped), c.expected) << c.name;
    // The number is also stored in the position, where other code can read it, so both must agree.
    EXPECT_EQ(p.CurrentFrame.load(), c.expected) << c.name;
  }
}

// One object goes through the whole sequence, so each step starts from the state the previous one
// left and the order of the calls matters.
TEST(FramePositionTest, Events) {
  FramePosition p;
  p.OnSetPositions(500);
  EXPECT_EQ(p.CurrentFrame, 500u);
  EXPECT_EQ(p.SeekBaseFrame, 500u);
  EXPECT_EQ(p.PositionSet, 1);
  p.OnRun();  // past the first frame: the seek holds
  EXPECT_EQ(p.PositionSet, 1);
  p.OnStop();
  EXPECT_EQ(p.CurrentFrame, 0u);
  EXPECT_EQ(p.SeekBaseFrame, 0u);
  EXPECT_EQ(p.PositionSet, 0);

  p.OnSetPositions(1);
  p.OnRun();  // at frame 1: numbering follows the sample times again
  EXPECT_EQ(p.PositionSet, 0);
  p.OnSetPositions((1LL << 32) + 7);  // positions keep their low 32 bits
  EXPECT_EQ(p.SeekBaseFrame, 7u);

  // A zero length on a fresh position does not mark the duration as known, so no limit of 0 comes
  // into force.
  p.OnDuration(0);
  EXPECT_EQ(p.DurationKnown, 0);
  p.OnDuration(300);
  EXPECT_EQ(p.FrameLimit, 300u);
  EXPECT_EQ(p.DurationKnown, 1);
  p.OnOutputBuffer();
  EXPECT_EQ(p.FrameLimit, 301u);
  p.OnDuration(0);  // a zero length leaves the duration known
  EXPECT_EQ(p.FrameLimit, 0u);
  EXPECT_EQ(p.DurationKnown, 1);
  p.OnStop();
  EXPECT_EQ(p.DurationKnown, 1);
  EXPECT_EQ(p.FrameLimit, 0u);
}

// The streaming thread decides frames while another thread edits the segment list and seeks.
TEST(FrameDecisionTest, DecidesWhileTheListAndPositionChange) {
  SegmentList list;
  FramePosition position;
  DeinterlaceSettings settings = Global(kFalse, 1, 1, 1, kTrue);
  settings.SegmentsTimeFormat = SEGMENT_TIME_FORMAT_FRAME;
  // This thread alone changes the list, while both threads write to the position. The frame
  // numbers seen by the main loop depend on timing and are not checked.
  std::thread editor([&] {
    for (int i = 0; i < 2000; ++i) {
      list.AppendSegment(Segment(i % 50, MODE_DEINTERLACE_ALL));
      // Dropping the oldest entry keeps the list to at most nine segments, so walks stay short
      // while entries keep appearing and vanishing.
      if (list.Count() > 8) list.RemoveSegmentAt(0);
      position.OnSetPositions(i);
    }
  });
  int deinterlaced = 0;
  for (int i = 0; i < 2000; ++i) {
    const ULONG f = UpdateFrameNumber(position, i * kNominalFrameDuration, false);
    // The bool adds 1 for a deinterlaced frame, so the total can be compared with the number of
    // rounds.
    deinterlaced += DecideFrame(settings, list, f, 30.0, [] { return LONGLONG{100}; });
  }
  // A std::thread destroyed while still joinable ends the process, so nothing before this join may
  // return early; that rules out ASSERT macros in the loop above.
  editor.join();
  // Every segment deinterlaces, and so does every frame outside them.
  EXPECT_EQ(deinterlaced, 2000);
}

}  // namespace
