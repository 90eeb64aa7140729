/*
 * Checks the settings record, the segment list, the 64-byte segment record, the time conversions
 * and the shared holder of record and list, against values written out by hand or a plain vector.
 * Fill puts segments into a list and tags them through Data; Indexes and Tags then read a snapshot
 * back, so numbering and order are compared apart. The tag is needed because the list rewrites
 * Index whenever segments move, and Data is what still tells one segment from another. Each test
 * builds its own objects, so the tests can run in any order. The last test is the one with a
 * second thread.
 */
#include "settings/deinterlace_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

namespace {

std::vector<LONG> Indexes(const SegmentList& list) {
  std::vector<LONG> out;
  for (const SegmentData& s : list.Snapshot()) out.push_back(s.Index);
  return out;
}

// Tags each segment through Data so that order can be checked after renumbering.
void Fill(SegmentList& list, int n) {
  DeinterlaceSettings g;
  for (int i = 0; i < n; ++i) {
    // Position -1 appends, so segment i lands at position i and the ModifySegment call below tags
    // the one just made: Fill(list, 3) gives tags 100, 101, 102. ASSERT_TRUE can only stand in a
    // function returning void, and it leaves Fill, not the calling test.
    ASSERT_TRUE(list.InsertSegment(-1, g));
    list.ModifySegment(i, [&](SegmentData& s) { s.Data = 100 + i; });
  }
}

std::vector<LONG> Tags(const SegmentList& list) {
  std::vector<LONG> out;
  for (const SegmentData& s : list.Snapshot()) out.push_back(s.Data);
  return out;
}

}  // namespace

TEST(DeinterlaceSettings, InitialValues) {
  DeinterlaceSettings s;
  EXPECT_EQ(s.Enabled, 1);
  EXPECT_EQ(s.Even, 0);
  EXPECT_EQ(s.Resize, 0);
  EXPECT_EQ(s.DoubleFrameRate, 0);
  EXPECT_EQ(s.StartWithEvenFrame, 0);
  EXPECT_EQ(s.EnableROI, VARIANT_FALSE);
  EXPECT_EQ(s.ROILeft, 0);
  EXPECT_EQ(s.ROIRight, 1);
  EXPECT_EQ(s.ROITop, 0);
  EXPECT_EQ(s.ROIBottom, 1);
  EXPECT_EQ(s.FrameRate, 30.0);
  // VARIANT_TRUE is -1, not 1, so these flags cannot be compared with the plain 1 that Enabled
  // holds.
  EXPECT_EQ(s.DeintPreamble, VARIANT_TRUE);
  EXPECT_EQ(s.PreambleFrames, 1);
  EXPECT_EQ(s.NoDeinterlaceFrames, 1);
  EXPECT_EQ(s.DeinterlaceFrames, 1);
  EXPECT_EQ(s.EnableGlobalPattern, VARIANT_FALSE);
  EXPECT_EQ(s.SegmentsTimeFormat, SEGMENT_TIME_FORMAT_TIME);
  EXPECT_EQ(s.DeinterlaceSettingsImportState, VARIANT_FALSE);
  EXPECT_EQ(s.ROISettingsImportState, VARIANT_FALSE);
  EXPECT_EQ(s.EnableProtectedArea, VARIANT_FALSE);
  EXPECT_EQ(s.ProtectedAreaLeft, 0);
  EXPECT_EQ(s.ProtectedAreaRight, 1);
  EXPECT_EQ(s.ProtectedAreaTop, 0);
  EXPECT_EQ(s.ProtectedAreaBottom, 1);
  EXPECT_EQ(s.AutoDeinterlace, VARIANT_FALSE);
  SharedSettings shared;
  // The list lives beside the record in SharedSettings, not inside it, hence the separate check.
  EXPECT_EQ(shared.Segments().Count(), 0);
}

TEST(SegmentRecord, ExactBytesAtFixedOffsets) {
  SegmentData s;
  s.Hours = 1;
  s.Minutes = 2;
  s.Seconds = 3;
  s.MilliSeconds = 4;
  s.Index = 5;
  s.StartFrame = 0x0102030405060708LL;
  s.Data = -2;
  s.DeintPreamble = VARIANT_TRUE;
  s.PreambleFrames = 6;
  s.IgnoreFrames = 7;
  s.DeinterlaceFrames = 8;
  s.OperationMode = MODE_DEINTERLACE_PATTERN;
  // Nonzero on purpose: the writer has to put zeros into the four gaps whatever these members
  // hold.
  s.Reserved0 = s.Reserved1 = s.Reserved2 = s.Reserved3 = 0xABCD;
  s.StartTimeMs = 99;
  BYTE rec[kSegmentRecordSize];
  // A byte that the writer skips stays 0xEE and fails the comparison; with a zeroed buffer a
  // skipped gap would go unnoticed.
  std::memset(rec, 0xEE, sizeof rec);
  SegmentToRecord(s, rec);
  // Little-endian layout: five 4-byte values from offset 0, a gap at 20, StartFrame at 24, Data at
  // 32, the 2-byte DeintPreamble at 36 with a gap at 38, the three counts at 40, 44 and 48, a gap
  // at 52, OperationMode at 56 and a gap at 60. StartTimeMs (99) has no place in it.
  const BYTE expected[64] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0,  //
                             5, 0, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1,  //
                             0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0,
                             8, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(rec, expected, 64));

  // Reading ignores the reserved bytes and keeps the in-memory start time.
  BYTE dirty[64];
  std::memcpy(dirty, expected, 64);
  // The first byte of each of the four gaps.
  dirty[20] = dirty[38] = dirty[52] = dirty[60] = 0x55;
  SegmentData back;
  back.StartTimeMs = 1234;
  SegmentFromRecord(dirty, back);
  EXPECT_EQ(back.StartFrame, s.StartFrame);
  EXPECT_EQ(back.Data, -2);
  EXPECT_EQ(back.DeintPreamble, VARIANT_TRUE);
  EXPECT_EQ(back.OperationMode, MODE_DEINTERLACE_PATTERN);
  EXPECT_EQ(back.Reserved0 | back.Reserved1 | back.Reserved2 | back.Reserved3, 0u);
  EXPECT_EQ(back.StartTimeMs, 1234);
}

TEST(SegmentList, InsertPositionsKeepIndexInvariant) {
  // Positions 0 to 2 insert before the segment there, 3 is the end itself, and both 7 and -1 fall
  // back to appending.
  struct Case {
    LONG position;
    std::vector<LONG> tags;  // order after inserting tag 0 into [100, 101, 102]
  } cases[] = {
      {0, {0, 100, 101, 102}}, {1, {100, 0, 101, 102}}, {2, {100, 101, 0, 102}},
      {3, {100, 101, 102, 0}}, {7, {100, 101, 102, 0}}, {-1, {100, 101, 102, 0}},
  };
  for (const Case& c : cases) {
    SegmentList list;
    Fill(list, 3);
    // A new segment has Data 0, which is the tag 0 in the expected orders.
    ASSERT_TRUE(list.InsertSegment(c.position, DeinterlaceSettings{}));
    EXPECT_EQ(Tags(list), c.tags) << "position " << c.position;
    EXPECT_EQ(Indexes(list), (std::vector<LONG>{0, 1, 2, 3}));
    EXPECT_EQ(list.Count(), 4);
  }
}

// Runs of insertions at consecutive positions (a load in front of the segments present) mixed
// with every other call, against a plain vector as the reference: same order, same Index values,
// whatever a call sees in between.
TEST(SegmentList, InsertionRunsMatchAPlainList) {
  SegmentList list;
  std::vector<LONG> model;  // Data tags in order
  // The fixed seed gives the same steps on every run, so a step number printed by a failure can be
  // reached again.
  std::mt19937 random(5);
  LONG tag = 0;
  auto check = [&](int step) {
    ASSERT_EQ(list.Count(), static_cast<LONG>(model.size())) << step;
    ASSERT_EQ(Tags(list), model) << step;
    std::vector<LONG> indexes(model.size());
    for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = static_cast<LONG>(i);
    ASSERT_EQ(Indexes(list), indexes) << step;
  };
  for (int step = 0; step < 400; ++step) {
    // Of ten values, 0 to 5 insert a run, 6 and 7 remove, 8 appends and 9 compares everything. A 6
    // or 7 drawn while the list is empty also ends up in the comparison.
    const unsigned what = random() % 10;
    const LONG count = static_cast<LONG>(model.size());
    if (what < 6) {
      // A run of insertions from a random position on, modified as a loader does.
      const LONG at = count ? static_cast<LONG>(random() % (count + 1)) : 0;
      const int run = 1 + static_cast<int>(random() % 20);
      for (int k = 0; k < run; ++k) {
        ASSERT_TRUE(list.InsertSegment(at + k, DeinterlaceSettings{}));
        // The callback reads tag by reference and the model takes the same value before the
        // increment, so both sides stay in step.
        ASSERT_TRUE(list.ModifySegment(at + k, [&](SegmentData& s) { s.Data = tag; }));
        model.insert(model.begin() + at + k, tag++);
        const auto found = list.FindSegment(at + k);
        ASSERT_TRUE(found && found->Index == at + k && found->Data == model[at + k]);
        // When the run starts before the old end, the last segment lies behind it and must already
        // show its shifted Index in mid-run: with 5 segments and a run at 2, it is found at 5
        // after the first insertion and at 6 after the second.
        if (count > 0) {
          const auto last = list.FindSegment(static_cast<LONG>(model.size()) - 1);
          ASSERT_TRUE(last && last->Index == static_cast<LONG>(model.size()) - 1 &&
                      last->Data == model.back());
        }
      }
    } else if (what < 8 && count > 0) {
      const LONG at = static_cast<LONG>(random() % count);
      list.RemoveSegmentAt(at);
      model.erase(model.begin() + at);
    } else if (what == 8) {
      SegmentData loaded;
      loaded.Data = tag;
      ASSERT_TRUE(list.AppendSegment(loaded));
      model.push_back(tag++);
    } else {
      check(step);
      // Read passes the callback's result through. The callback returns a bool because ASSERT
      // macros need a void function, and it compares sizes first so that model[i] stays in range.
      const bool same = list.Read([&](const std::vector<SegmentData>& v) {
        if (v.size() != model.size()) return false;
        for (size_t i = 0; i < v.size(); ++i) {
          if (v[i].Data != model[i] || v[i].Index != static_cast<LONG>(i)) return false;
        }
        return true;
      });
      ASSERT_TRUE(same) << step;
    }
  }
  check(-1);
  list.ClearSegments();
  EXPECT_EQ(list.Count(), 0);
  // Position 3 is past the end of the emptied list, so the segment is appended and numbered 0, not
  // 3.
  ASSERT_TRUE(list.InsertSegment(3, DeinterlaceSettings{}));
  EXPECT_EQ(Indexes(list), (std::vector<LONG>{0}));
}

TEST(SegmentList, NewSegmentCopiesGlobalPatternOfTheMoment) {
  SegmentList list;
  DeinterlaceSettings g;
  g.PreambleFrames = 5;
  g.NoDeinterlaceFrames = 6;
  g.DeinterlaceFrames = 7;
  ASSERT_TRUE(list.InsertSegment(0, g));
  // Changed after the insertion, so the 5 expected below shows that the segment holds a copy and
  // does not follow the global pattern.
  g.PreambleFrames = 50;
  const SegmentData s = *list.FindSegment(0);
  EXPECT_EQ(s.PreambleFrames, 5);
  // NoDeinterlaceFrames of the global pattern becomes IgnoreFrames in the segment.
  EXPECT_EQ(s.IgnoreFrames, 6);
  EXPECT_EQ(s.DeinterlaceFrames, 7);
  EXPECT_EQ(s.OperationMode, MODE_NO_DEINTERLACE);
  EXPECT_EQ(s.DeintPreamble, VARIANT_TRUE);
  EXPECT_EQ(s.StartFrame, 0);
  EXPECT_EQ(s.StartTimeMs, 0);
  EXPECT_EQ(s.Hours | s.Minutes | s.Seconds | s.MilliSeconds | s.Data, 0);
}

TEST(SegmentList, RemoveRenumbersLaterSegments) {
  SegmentList list;
  Fill(list, 4);
  // The result is the count left, not the position removed. An invalid position returns the
  // unchanged count, so a caller can't take the result alone as a sign that something went.
  EXPECT_EQ(list.RemoveSegmentAt(1), 3);
  EXPECT_EQ(Tags(list), (std::vector<LONG>{100, 102, 103}));
  EXPECT_EQ(Indexes(list), (std::vector<LONG>{0, 1, 2}));
  EXPECT_EQ(list.RemoveSegmentAt(2), 2);  // the last
  EXPECT_EQ(list.RemoveSegmentAt(0), 1);  // the first
  EXPECT_EQ(Tags(list), (std::vector<LONG>{102}));
  EXPECT_EQ(list.RemoveSegmentAt(5), 1);  // names no segment: nothing removed
  EXPECT_EQ(list.RemoveSegmentAt(-1), 1);
  EXPECT_FALSE(list.FindSegment(1).has_value());
  EXPECT_FALSE(list.FindSegment(-1).has_value());
  list.ClearSegments();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.FindSegment(0).has_value());
}

TEST(SegmentList, ModifyCannotBreakIndexes) {
  SegmentList list;
  Fill(list, 2);
  // The callback may write any member, but the list puts Index back afterwards while StartFrame
  // keeps its 42.
  EXPECT_TRUE(list.ModifySegment(1, [](SegmentData& s) { s.Index = 9; s.StartFrame = 42; }));
  EXPECT_FALSE(list.ModifySegment(2, [](SegmentData&) {}));
  EXPECT_EQ(Indexes(list), (std::vector<LONG>{0, 1}));
  EXPECT_EQ(list.FindSegment(1)->StartFrame, 42);
  SegmentData loaded;
  // An appended segment's own Index is ignored as well: 77 becomes 2, its place in the list.
  loaded.Index = 77;
  ASSERT_TRUE(list.AppendSegment(loaded));
  EXPECT_EQ(Indexes(list), (std::vector<LONG>{0, 1, 2}));
}

// Seconds are summed in 32 bits and only then widened and multiplied by 1000: 1:02:03.004 is 3723
// s, so 3723004 ms. The largest LONG as hours wraps to -3600 s, which gives -3600000 ms.
TEST(SegmentTime, StartTimeToMs) {
  EXPECT_EQ(SegmentStartTimeToMs(1, 2, 3, 4), 3723004);
  EXPECT_EQ(SegmentStartTimeToMs(999, 59, 59, 999), 3599999999LL);  // beyond 32 bits after x1000
  EXPECT_EQ(SegmentStartTimeToMs(0, 0, 10, 0), 10000);
  // Out-of-range stored values wrap in 32 bits instead of being undefined.
  EXPECT_EQ(SegmentStartTimeToMs(std::numeric_limits<LONG>::max(), 0, 0, 0),
            static_cast<int64_t>(static_cast<int32_t>(0x7FFFFFFFu * 3600u)) * 1000);
}

// Milliseconds are truncated, not rounded: frame 1 at 30 is 33.3 ms and gives 33, and frame
// 107999999 is 3599999966.7 ms and gives 999:59:59.966.
TEST(SegmentTime, StartFrameToTime) {
  struct Case {
    LONGLONG frame;
    double rate;
    LONG h, m, s, ms;
  } cases[] = {
      {1800, 30.0, 0, 1, 0, 0},
      {1, 30.0, 0, 0, 0, 33},
      {0, 30.0, 0, 0, 0, 0},
      {3, 0.0, 0, 0, 0, 100},  // a zero rate counts as 0.03 frames per millisecond
      {250, 25.0, 0, 0, 10, 0},
      {107999999, 30.0, 999, 59, 59, 966},
  };
  for (const Case& c : cases) {
    SegmentData seg;
    seg.StartFrame = c.frame;
    // This and Hours = 7 are marks: the conversion must overwrite all four time fields, even with
    // zeros, and leave StartTimeMs alone.
    seg.StartTimeMs = 555;
    seg.Hours = 7;
    SegmentStartFrameToTime(seg, c.rate);
    EXPECT_EQ(seg.Hours, c.h) << c.frame << " @ " << c.rate;
    EXPECT_EQ(seg.Minutes, c.m) << c.frame;
    EXPECT_EQ(seg.Seconds, c.s) << c.frame;
    EXPECT_EQ(seg.MilliSeconds, c.ms) << c.frame;
    EXPECT_EQ(seg.StartTimeMs, 555);
  }
}

TEST(SegmentTime, TinyRatesSaturateInsteadOfOverflowing) {
  // Converting an out-of-range double or a NaN to an integer is undefined in C++, so the limits
  // have to be tested before the cast. Truncation goes towards zero: -2.9 gives -2, not -3.
  EXPECT_EQ(SaturatingTruncate(1e300), std::numeric_limits<LONGLONG>::max());
  EXPECT_EQ(SaturatingTruncate(-1e300), std::numeric_limits<LONGLONG>::min());
  EXPECT_EQ(SaturatingTruncate(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(SaturatingTruncate(-2.9), -2);
  SegmentData seg;
  seg.StartFrame = 107999999;
  SegmentStartFrameToTime(seg, 1e-300);  // would be far beyond 64 bits of milliseconds
  // A total that had overflowed to a negative number would show up here as negative minutes.
  EXPECT_GE(seg.Minutes, 0);
  EXPECT_LT(seg.Minutes, 60);
  EXPECT_LT(seg.MilliSeconds, 1000);
}

TEST(SharedSettings, ResetToDefaultsByGraphState) {
  for (LONG state : {kGraphStopped, kGraphPaused, kGraphRunning}) {
    SharedSettings shared;
    shared.SetGraphStateCallback([state] { return state; });
    shared.Modify([](DeinterlaceSettings& s) {
      s.Enabled = 0;
      s.Even = 1;
      s.EnableROI = VARIANT_TRUE;
      s.ROIRight = 640;
      s.FrameRate = 25.0;
      s.PreambleFrames = 9;
      s.SegmentsTimeFormat = SEGMENT_TIME_FORMAT_FRAME;
      s.DeinterlaceSettingsImportState = VARIANT_TRUE;
      s.ROISettingsImportState = VARIANT_TRUE;
      s.AutoDeinterlace = VARIANT_TRUE;
      s.ProtectedAreaBottom = 50;
    });
    // The one segment must still be there after the reset, whether it was carried out or refused.
    ASSERT_TRUE(shared.Segments().InsertSegment(0, shared.Get()));
    const HRESULT hr = shared.ResetToDefaults();
    const DeinterlaceSettings after = shared.Get();
    // Only a running graph refuses, and then the changed values stay as they were; paused resets
    // just like stopped.
    if (state == kGraphRunning) {
      EXPECT_EQ(hr, VFW_E_WRONG_STATE);
      EXPECT_EQ(after.Enabled, 0);
      EXPECT_EQ(after.ROIRight, 640);
    } else {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(after.Enabled, 1);
      EXPECT_EQ(after.Even, 0);
      EXPECT_EQ(after.EnableROI, VARIANT_FALSE);
      EXPECT_EQ(after.ROIRight, 1);
      EXPECT_EQ(after.PreambleFrames, 1);
      EXPECT_EQ(after.SegmentsTimeFormat, SEGMENT_TIME_FORMAT_TIME);
      EXPECT_EQ(after.AutoDeinterlace, VARIANT_FALSE);
      EXPECT_EQ(after.ProtectedAreaBottom, 1);
      // These survive a reset.
      EXPECT_EQ(after.FrameRate, 25.0);
      EXPECT_EQ(after.DeinterlaceSettingsImportState, VARIANT_TRUE);
      EXPECT_EQ(after.ROISettingsImportState, VARIANT_TRUE);
    }
    EXPECT_EQ(shared.Segments().Count(), 1);
  }
  SharedSettings noGraph;  // no callback: counts as stopped
  EXPECT_EQ(noGraph.ResetToDefaults(), S_OK);
}

// A reader thread walks the record and the list while a writer changes both; every snapshot must
// be one that was written whole, and every walk must see consistent indexes.
TEST(SharedSettings, ConcurrentReadersSeeWholeValues) {
  SharedSettings shared;
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      const DeinterlaceSettings s = shared.Get();
      // Left is one less than right in every Modify below and also in the initial 0 and 1, so the
      // reader may start before the first write.
      if (s.ROILeft != s.ROIRight - 1) ++torn;
      shared.Segments().Read([&](const std::vector<SegmentData>& segs) {
        for (size_t i = 0; i < segs.size(); ++i)
          if (segs[i].Index != static_cast<LONG>(i)) ++torn;
        return 0;
      });
    }
  });
  for (int i = 0; i < 20000; ++i) {
    shared.Modify([i](DeinterlaceSettings& s) {
      s.ROILeft = i;
      s.ROIRight = i + 1;
    });
    // Two insertions go before each removal, so the list is never empty here and grows by one
    // every three steps.
    if (i % 3 == 2) {
      shared.Segments().RemoveSegmentAt(0);
    } else {
      // Positions run from -1 to 3: appends mixed with insertions near the front, which renumber
      // everything behind them.
      shared.Segments().InsertSegment(i % 5 - 1, shared.Get());
    }
  }
  // Must come before join, or the reader would loop forever; torn is read only once the reader has
  // ended.
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}
