// The segment editor's model: start conversions at the page's frame rate, line texts, how the
// start edits' texts read, and the page's copy of the segment list.
#include "pages/segment_editor.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// One row holds a start split into its fields, a frame rate, and the frame SegmentTimeToFrame must
// return for them.
struct TimeToFrameCase {
  LONG h, m, s, ms;
  double rate;
  LONGLONG frame;
};

// Each finite row expects the time in seconds times the rate with the fraction dropped: 1.5 s at
// 30 gives 45, 0.033 s gives 0.99 and so 0, and 1 s at 29.97 gives 29. The longest start,
// 999:59:59.999, is 3,599,999,999 ms, more than a signed 32-bit integer holds.
TEST(SegmentStart, TimeToFrameTruncates) {
  const TimeToFrameCase cases[] = {
      {0, 0, 1, 500, 30.0, 45},    {0, 0, 0, 33, 30.0, 0},         {0, 0, 1, 0, 29.97, 29},
      {0, 1, 0, 0, 30.0, 1800},    {999, 59, 59, 999, 30.0, 107999999}, {0, 0, 0, 0, 30.0, 0},
      {1, 0, 0, 0, 25.0, 90000},   // the hours reach 64 bits before the milliseconds are added
      {999, 0, 0, 0, 1e300, std::numeric_limits<LONGLONG>::max()},  // saturates, never undefined
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SegmentTimeToFrame(c.h, c.m, c.s, c.ms, c.rate), c.frame)
        << c.h << ":" << c.m << ":" << c.s << "." << c.ms << " at " << c.rate;
  }
}

struct FrameToTimeCase {
  LONGLONG frame;
  double rate;
  LONG h, m, s, ms;
};

TEST(SegmentStart, FrameToTimeTruncatesAndSplits) {
  const FrameToTimeCase cases[] = {
      {45, 30.0, 0, 0, 1, 500},          {1, 30.0, 0, 0, 0, 33},       {0, 30.0, 0, 0, 0, 0},
      {1800, 30.0, 0, 1, 0, 0},          {107999999, 30.0, 999, 59, 59, 966},
      {45, 0.0, 0, 0, 1, 500},           // a rate of 0 counts as 30 frames per second
      {29, 29.97, 0, 0, 0, 967},         {108000, 30.0, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const SegmentStartTime t = SegmentFrameToTime(c.frame, c.rate);
    EXPECT_EQ(t.Hours, c.h) << c.frame << " at " << c.rate;
    EXPECT_EQ(t.Minutes, c.m) << c.frame << " at " << c.rate;
    EXPECT_EQ(t.Seconds, c.s) << c.frame << " at " << c.rate;
    EXPECT_EQ(t.MilliSeconds, c.ms) << c.frame << " at " << c.rate;
  }
}

// Fills the time and the start frame independently and converts nothing, so a test can pass a pair
// that disagrees and see which one the code under test keeps. Index, Data and DeintPreamble stay
// at PageSegment's defaults.
PageSegment Segment(LONG h, LONG m, LONG s, LONG ms, LONGLONG frame, SEGMENT_OPERATION_MODE mode, LONG pre = 1,
                    LONG ign = 2, LONG deint = 3) {
  PageSegment seg;
  seg.Hours = h;
  seg.Minutes = m;
  seg.Seconds = s;
  seg.MilliSeconds = ms;
  seg.StartFrame = frame;
  seg.OperationMode = mode;
  seg.PreambleFrames = pre;
  seg.IgnoreFrames = ign;
  seg.DeinterlaceFrames = deint;
  return seg;
}

// The texts are compared exactly, spaces included. Time fields get no zero padding, so 7 ms reads
// "7". In frame format the N and D lines have two spaces before the bracket, while the pattern
// line has one.
TEST(SegmentLine, TextByFormatAndMode) {
  const struct {
    PageSegment seg;
    SEGMENT_TIME_FORMAT format;
    const char* text;
  } cases[] = {
      {Segment(0, 1, 2, 500, 1875, MODE_DEINTERLACE_PATTERN, 4, 5, 6), SEGMENT_TIME_FORMAT_TIME,
       " 0 : 1 : 2 . 500 ( P<4:5:6>)"},
      {Segment(12, 0, 59, 7, 0, MODE_NO_DEINTERLACE), SEGMENT_TIME_FORMAT_TIME, " 12 : 0 : 59 . 7 ( N )"},
      {Segment(0, 0, 0, 0, 0, MODE_DEINTERLACE_ALL), SEGMENT_TIME_FORMAT_TIME, " 0 : 0 : 0 . 0 ( D )"},
      {Segment(0, 1, 2, 500, 1875, MODE_DEINTERLACE_PATTERN, 4, 5, 6), SEGMENT_TIME_FORMAT_FRAME,
       " 1875 ( P<4:5:6>)"},
      {Segment(0, 0, 0, 0, 90, MODE_NO_DEINTERLACE), SEGMENT_TIME_FORMAT_FRAME, " 90  ( N )"},
      {Segment(0, 0, 0, 0, 90, MODE_DEINTERLACE_ALL), SEGMENT_TIME_FORMAT_FRAME, " 90  ( D )"},
      // The frame shown is the start frame's low 32 bits, signed.
      {Segment(0, 0, 0, 0, 0x100000005LL, MODE_DEINTERLACE_ALL), SEGMENT_TIME_FORMAT_FRAME, " 5  ( D )"},
      {Segment(0, 0, 0, 0, 0xFFFFFFFFLL, MODE_DEINTERLACE_ALL), SEGMENT_TIME_FORMAT_FRAME, " -1  ( D )"},
  };
  for (const auto& c : cases) EXPECT_EQ(SegmentLineText(c.seg, c.format), c.text);
  // A mode outside the three reads as 'D'.
  PageSegment odd = Segment(0, 0, 0, 0, 3, static_cast<SEGMENT_OPERATION_MODE>(7));
  EXPECT_EQ(SegmentLineText(odd, SEGMENT_TIME_FORMAT_FRAME), " 3  ( D )");
}

// A typed start takes two steps: ReadPlainNumber turns the text into a 64-bit number, then
// LimitStart cuts it to the field's maximum. Outer spaces and leading zeros are accepted; a sign,
// a letter or an inner space makes the whole text 0, so a bad entry can't be told from a typed 0.
// Too many digits saturate instead of wrapping.
TEST(SegmentStartText, PlainNumbersOnlyAndLimits) {
  const std::pair<const char*, uint64_t> reads[] = {
      {"", 0},       {"12", 12},   {" 7 ", 7},    {"1000", 1000}, {"12ab", 0}, {"-5", 0},
      {"+5", 0},     {"1 2", 0},   {"abc", 0},    {"007", 7},
      {"99999999999999999999999", std::numeric_limits<uint64_t>::max()},
  };
  for (auto& [text, value] : reads) EXPECT_EQ(ReadPlainNumber(text), value) << '"' << text << '"';
  EXPECT_EQ(LimitStart(1000, kMaxStartHours), 999);
  EXPECT_EQ(LimitStart(999, kMaxStartHours), 999);
  EXPECT_EQ(LimitStart(60, kMaxStartMinutes), 59);
  // 4294967296 is 2 to the power 32, so its low 32 bits are 0. Narrowing before the comparison
  // would give 0 here instead of 59.
  EXPECT_EQ(LimitStart(4294967296ull, kMaxStartSeconds), 59);  // however large
  EXPECT_EQ(LimitStart(std::numeric_limits<uint64_t>::max(), kMaxStartMilliSeconds), 999);
  EXPECT_EQ(LimitStart(0, kMaxStartMilliSeconds), 0);
}

// Lists the Index fields in stored order; after any edit they should run 0, 1, 2 and so on.
std::vector<LONG> Indexes(const CSegmentCopy& copy) {
  std::vector<LONG> out;
  for (const PageSegment& e : copy.Entries()) out.push_back(e.Index);
  return out;
}
// Lists the Data fields in stored order. Data travels with its segment while Index is renumbered,
// so this shows which segment ended up where.
std::vector<LONG> Datas(const CSegmentCopy& copy) {
  std::vector<LONG> out;
  for (const PageSegment& e : copy.Entries()) out.push_back(e.Data);
  return out;
}

// Builds the common starting list with Data 10, 11 and 12. Each insert position equals the current
// count, so every insert appends.
CSegmentCopy Three() {
  CSegmentCopy copy;
  for (LONG i = 0; i < 3; ++i) {
    PageSegment s;
    s.Data = 10 + i;
    copy.Insert(i, s, SEGMENT_TIME_FORMAT_TIME, 30.0);
  }
  return copy;
}

// Positions 0 to 2 insert before the entry there, and 3, the count, appends. Positions outside the
// list, here 7 and -1, append as well instead of being refused.
TEST(SegmentCopy, InsertAtEachPositionRenumbers) {
  const struct {
    LONG position;
    std::vector<LONG> data;
  } cases[] = {
      {0, {99, 10, 11, 12}}, {1, {10, 99, 11, 12}}, {2, {10, 11, 99, 12}},
      {3, {10, 11, 12, 99}}, {7, {10, 11, 12, 99}}, {-1, {10, 11, 12, 99}},
  };
  for (const auto& c : cases) {
    CSegmentCopy copy = Three();
    PageSegment s;
    s.Data = 99;
    copy.Insert(c.position, s, SEGMENT_TIME_FORMAT_TIME, 30.0);
    EXPECT_EQ(Datas(copy), c.data) << c.position;
    EXPECT_EQ(Indexes(copy), (std::vector<LONG>{0, 1, 2, 3})) << c.position;
  }
}

TEST(SegmentCopy, InsertDerivesTheOtherStartByFormat) {
  CSegmentCopy copy;
  // The format says which start is the source. Here the time wins, and the given frame 777 is
  // replaced by 1.5 s times 30, which is 45.
  copy.Insert(0, Segment(0, 0, 1, 500, 777, MODE_DEINTERLACE_ALL), SEGMENT_TIME_FORMAT_TIME, 30.0);
  // Here the frame wins, and 5:05:05.005 is replaced by the time of frame 45.
  copy.Insert(1, Segment(5, 5, 5, 5, 45, MODE_DEINTERLACE_ALL), SEGMENT_TIME_FORMAT_FRAME, 30.0);
  EXPECT_EQ(copy.At(0)->StartFrame, 45);  // from the time
  const PageSegment* b = copy.At(1);      // the time from the frame
  EXPECT_EQ(b->StartFrame, 45);
  EXPECT_EQ(b->Hours, 0);
  EXPECT_EQ(b->Minutes, 0);
  EXPECT_EQ(b->Seconds, 1);
  EXPECT_EQ(b->MilliSeconds, 500);
}

// The steps build on one another: the swap relies on the starts set just before it, and the no-op
// checks run on the two entries left after the removal.
TEST(SegmentCopy, SetTimeFrameSwapRemove) {
  CSegmentCopy copy = Three();
  copy.SetTime(1, {0, 0, 1, 500}, 30.0);
  EXPECT_EQ(copy.At(1)->StartFrame, 45);
  copy.SetFrame(2, 1, 30.0);
  EXPECT_EQ(copy.At(2)->MilliSeconds, 33);
  // The pattern is set before the mode, and both are checked afterwards, so changing the mode must
  // leave the pattern values alone.
  copy.SetPattern(0, VARIANT_FALSE, 7, 8, 9);
  copy.SetMode(0, MODE_NO_DEINTERLACE);
  EXPECT_EQ(copy.At(0)->DeintPreamble, VARIANT_FALSE);
  EXPECT_EQ(copy.At(0)->PreambleFrames, 7);
  EXPECT_EQ(copy.At(0)->IgnoreFrames, 8);
  EXPECT_EQ(copy.At(0)->DeinterlaceFrames, 9);
  EXPECT_EQ(copy.At(0)->OperationMode, MODE_NO_DEINTERLACE);

  // Swapping in time format derives each frame from its time again: entry 2's frame 1 had the
  // time 0.033, which gives frame 0.
  copy.Swap(1, 2, SEGMENT_TIME_FORMAT_TIME, 30.0);
  EXPECT_EQ(Datas(copy), (std::vector<LONG>{10, 12, 11}));
  EXPECT_EQ(Indexes(copy), (std::vector<LONG>{0, 1, 2}));
  EXPECT_EQ(copy.At(1)->StartFrame, 0);
  // The segment with Data 11 keeps frame 45 after moving, because its time of 1.5 s converts back
  // exactly.
  EXPECT_EQ(copy.At(2)->StartFrame, 45);

  copy.Remove(0);
  EXPECT_EQ(Datas(copy), (std::vector<LONG>{12, 11}));
  EXPECT_EQ(Indexes(copy), (std::vector<LONG>{0, 1}));

  // Positions that name no entry change nothing.
  const std::vector<PageSegment> before = copy.Entries();
  // With two entries left, these are a position below the list, the first one past its end, and
  // one far beyond. Swap gets a valid second position, so one bad position must be enough to stop
  // it.
  for (LONG p : {-1, 2, 50}) {
    copy.SetTime(p, {1, 1, 1, 1}, 30.0);
    copy.SetFrame(p, 9, 30.0);
    copy.SetPattern(p, VARIANT_FALSE, 1, 1, 1);
    copy.SetMode(p, MODE_DEINTERLACE_ALL);
    copy.Swap(p, 0, SEGMENT_TIME_FORMAT_TIME, 30.0);
    copy.Remove(p);
    EXPECT_EQ(copy.At(p), nullptr);
  }
  // This stops the test on a wrong count, because the loop below dereferences At(i) and would
  // otherwise reach a null pointer.
  ASSERT_EQ(copy.Count(), 2);
  for (LONG i = 0; i < 2; ++i) {
    EXPECT_EQ(copy.At(i)->Data, before[static_cast<size_t>(i)].Data);
    EXPECT_EQ(copy.At(i)->StartFrame, before[static_cast<size_t>(i)].StartFrame);
    EXPECT_EQ(copy.At(i)->OperationMode, before[static_cast<size_t>(i)].OperationMode);
  }
}

}  // namespace
