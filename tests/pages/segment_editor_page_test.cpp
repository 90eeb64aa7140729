// The segment editor on the settings page, used with the pointer and the keyboard: Add at each
// position, Remove, Up and Down at the ends, the start edits' limits, the conversions between
// start time and start frame, the time format switch, the operation modes, and what Apply writes.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/pages/deinterlace_page_support.h"

namespace settingspage_test {
namespace {

// Joins the four start edits as "h:m:s.ms". In frame format the milliseconds edit holds the frame
// number and the hours, minutes and seconds edits are disabled, so "0:0:0.60" there means frame
// 60, not 60 ms.
std::string StartShown(SettingsPageTest& t) {
  return t.Text(kSegmentHours) + ":" + t.Text(kSegmentMinutes) + ":" + t.Text(kSegmentSeconds) + "." +
         t.Text(kSegmentMilliSeconds);
}
// Gives the three counts and then the preamble choice: "3/4/5 pass" or "3/4/5 deint". Both boxes
// are read separately, so a page with both checked would give "deint pass" and one with neither no
// suffix. Comparing the whole string therefore also checks that exactly one is on.
std::string PatternShown(SettingsPageTest& t) {
  return t.Text(kSegmentPreamble) + "/" + t.Text(kSegmentNoDeintFrames) + "/" + t.Text(kSegmentDeintFrames) +
         (t.Checked(kSegmentPreambleDeint) ? " deint" : "") + (t.Checked(kSegmentPreambleNoDeint) ? " pass" : "");
}
// Whether the controls of a selected segment (all but Add, the list and the time format) are on.
void ExpectSegmentControls(SettingsPageTest& t, bool on) {
  // Passing true fits a pattern segment in time format: the other two operations disable the
  // pattern controls, and frame format disables hours, minutes and seconds. Up and Down are left
  // out because they depend on the line's position as well; the tests check them separately.
  for (int id : {kRemoveSegment, kSegmentOpNoDeint, kSegmentOpDeint, kSegmentOpPattern, kSegmentMilliSeconds,
                 kSegmentHours, kSegmentMinutes, kSegmentSeconds, kSegmentPreamble, kSegmentNoDeintFrames,
                 kSegmentDeintFrames, kSegmentPreambleDeint, kSegmentPreambleNoDeint}) {
    EXPECT_EQ(t.Enabled(id), on) << id;
  }
  for (int id : {kAddSegment, kSegmentList, kTimeFormat}) EXPECT_TRUE(t.Enabled(id)) << id;
}

// Three segments at 1, 2 and 3 seconds, told apart by their data values and patterns.
void AddThree(IHVPDeinterlace* d) {
  for (LONG i = 1; i <= 3; ++i) {
    // The values are hours, minutes, seconds, milliseconds, frame, mode, the three pattern counts,
    // the preamble flag and the data value. With i in the seconds, the counts and the data, a
    // segment can be recognised in its line, in the edits and in the filter.
    AddFilterSegment(d, {0, 0, i, 0, 0, MODE_DEINTERLACE_PATTERN, i, i, i, VARIANT_TRUE, i});
  }
}
// The line that a segment from AddThree gets in time format; LineOf(2) is " 0 : 0 : 2 . 0 (
// P<2:2:2>)". The spaces count, since the tests compare whole lines.
std::string LineOf(LONG i) {
  return " 0 : 0 : " + std::to_string(i) + " . 0 ( P<" + std::to_string(i) + ":" + std::to_string(i) + ":" +
         std::to_string(i) + ">)";
}

// The data values in the filter's own order. The line text does not carry them, so they show which
// segments were moved or copied and where they ended up after Apply.
std::vector<LONG> FilterData(IHVPDeinterlace* d) {
  std::vector<LONG> out;
  for (const FilterSegment& f : FilterSegments(d)) out.push_back(f.data);
  return out;
}

TEST_F(SettingsPageTest, AddOnAFilterWithoutSegments) {
  // The counts 3, 4, 5 differ from each other, so swapped fields would show, and the false flag
  // must come out as "pass". With no segment to copy, Add has to take its pattern from here.
  ASSERT_EQ(S_OK, filter()->SetGlobalPattern(3, 4, 5, VARIANT_FALSE));
  Open();
  // The list ends in an empty line even when there are no segments, so the expected lines number
  // one more than the segments.
  EXPECT_EQ(Lines(), (std::vector<std::string>{""}));
  ExpectSegmentControls(*this, false);
  host().click(kAddSegment);
  EXPECT_EQ(Lines(), (std::vector<std::string>{" 0 : 0 : 0 . 0 ( P<3:4:5>)", ""}));
  EXPECT_EQ(SelectedLine(), 0);
  EXPECT_TRUE(Checked(kSegmentOpPattern));
  EXPECT_EQ(StartShown(*this), "0:0:0.0");
  EXPECT_EQ(PatternShown(*this), "3/4/5 pass");
  ExpectSegmentControls(*this, true);
  ASSERT_EQ(S_OK, host().Apply());
  EXPECT_EQ(FilterSegments(filter()),
            (std::vector<FilterSegment>{{0, 0, 0, 0, 0, MODE_DEINTERLACE_PATTERN, 3, 4, 5, VARIANT_FALSE, 0}}));
}

class AddAt : public SettingsPageTest, public testing::WithParamInterface<int> {};

TEST_P(AddAt, CopiesTheSelectedSegmentInFrontOfIt) {
  const int sel = GetParam();  // 3: the empty line
  AddThree(filter());
  Open();
  ClickLine(sel);
  ASSERT_EQ(SelectedLine(), sel);
  host().click(kAddSegment);
  const LONG copied = sel == 3 ? 3 : sel + 1;  // the empty line copies the last segment
  std::vector<LONG> data = {1, 2, 3};
  // The copy goes in at the selected index and pushes the selected segment down: sel 1 gives 1, 2,
  // 2, 3 and sel 3 gives 1, 2, 3, 3.
  data.insert(data.begin() + sel, copied);
  std::vector<std::string> lines;
  for (LONG d : data) lines.push_back(LineOf(d));
  lines.push_back("");
  EXPECT_EQ(Lines(), lines);
  EXPECT_EQ(SelectedLine(), sel) << "the new segment is selected";
  EXPECT_EQ(Text(kSegmentSeconds), std::to_string(copied));
  ASSERT_EQ(S_OK, host().Apply());
  // The copy must take over the data value too, which the comparison of the lines above cannot
  // show.
  EXPECT_EQ(FilterData(filter()), data);
}

INSTANTIATE_TEST_SUITE_P(EachLine, AddAt, testing::Values(0, 1, 2, 3));

TEST_F(SettingsPageTest, RemovingTheLastSegmentsLeavesAPreviewOnTheEmptyLine) {
  ASSERT_EQ(S_OK, filter()->SetGlobalPattern(3, 4, 5, VARIANT_FALSE));
  // A mode other than pattern, with counts unlike the global 3/4/5, so that the preview below can
  // be told from both this segment's mode and the default segment.
  AddFilterSegment(filter(), {0, 0, 1, 0, 0, MODE_NO_DEINTERLACE, 6, 7, 8, VARIANT_TRUE, 1});
  AddFilterSegment(filter(), {0, 0, 2, 0, 0, MODE_DEINTERLACE_ALL, 1, 1, 1, VARIANT_TRUE, 2});
  Open();
  ClickLine(1);
  host().click(kRemoveSegment);
  EXPECT_EQ(Lines(), (std::vector<std::string>{" 0 : 0 : 1 . 0 ( N )", ""}));
  EXPECT_EQ(SelectedLine(), 1);
  // What Add would make: a copy of the last remaining segment, shown as a pattern.
  EXPECT_TRUE(Checked(kSegmentOpPattern));
  EXPECT_FALSE(Checked(kSegmentOpNoDeint));
  EXPECT_EQ(StartShown(*this), "0:0:1.0");
  EXPECT_EQ(PatternShown(*this), "6/7/8 deint");
  ExpectSegmentControls(*this, false);
  // Up is off although a segment stands above, because the empty line cannot be moved.
  EXPECT_FALSE(Enabled(kSegmentUp));
  EXPECT_FALSE(Enabled(kSegmentDown));

  ClickLine(0);
  host().click(kRemoveSegment);
  EXPECT_EQ(Lines(), (std::vector<std::string>{""}));
  EXPECT_EQ(SelectedLine(), 0);
  EXPECT_TRUE(Checked(kSegmentOpPattern));
  EXPECT_EQ(StartShown(*this), "0:0:0.0");
  EXPECT_EQ(PatternShown(*this), "3/4/5 pass") << "the default segment: the global pattern";
  ExpectSegmentControls(*this, false);
  ASSERT_EQ(S_OK, host().Apply());
  EXPECT_TRUE(FilterSegments(filter()).empty());
}

TEST_F(SettingsPageTest, UpAndDownMoveSegmentsButNotPastTheEnds) {
  AddThree(filter());
  Open();
  const struct {
    int line;
    bool up, down;
  } ends[] = {{0, false, true}, {1, true, true}, {2, true, false}, {3, false, false}};
  for (const auto& e : ends) {
    ClickLine(e.line);
    EXPECT_EQ(Enabled(kSegmentUp), e.up) << e.line;
    EXPECT_EQ(Enabled(kSegmentDown), e.down) << e.line;
  }
  // Clicks on the disabled ends change nothing.
  ClickLine(0);
  host().click(kSegmentUp);
  ClickLine(2);
  host().click(kSegmentDown);
  EXPECT_EQ(Lines(), (std::vector<std::string>{LineOf(1), LineOf(2), LineOf(3), ""}));
  EXPECT_EQ(S_FALSE, host().page()->IsPageDirty());

  host().click(kSegmentUp);  // 1, 3, 2
  EXPECT_EQ(SelectedLine(), 1);
  EXPECT_EQ(Text(kSegmentSeconds), "3") << "the moved segment stays selected and shown";
  host().click(kSegmentUp);  // 3, 1, 2
  EXPECT_EQ(SelectedLine(), 0);
  EXPECT_FALSE(Enabled(kSegmentUp));
  host().click(kSegmentDown);  // 1, 3, 2
  EXPECT_EQ(Lines(), (std::vector<std::string>{LineOf(1), LineOf(3), LineOf(2), ""}));
  ASSERT_EQ(S_OK, host().Apply());
  EXPECT_EQ(FilterData(filter()), (std::vector<LONG>{1, 3, 2}));
  // The page's order survives another activation.
  Reactivate();
  EXPECT_EQ(SelectedLine(), 1);
  EXPECT_EQ(Text(kSegmentSeconds), "3");
}

struct LimitCase {
  bool frameFormat;
  // In frame format this is kSegmentMilliSeconds, the edit that then takes the frame number.
  int edit;
  const char* typed;
  const char* shown;
  const char* line;
};

// GoogleTest finds this overload through the namespace of LimitCase, so it has to stay beside the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << (c.frameFormat ? "frame " : "time ") << c.edit << " typed " << c.typed;
}

class StartLimits : public SettingsPageTest, public testing::WithParamInterface<LimitCase> {};

TEST_P(StartLimits, ValuesAboveTheLimitBecomeTheLimit) {
  const LimitCase& c = GetParam();
  ASSERT_EQ(S_OK, filter()->put_SegmentsTimeFormat(c.frameFormat ? SEGMENT_TIME_FORMAT_FRAME
                                                                 : SEGMENT_TIME_FORMAT_TIME));
  Open();
  // A start edit can be typed into only while a segment is selected. The new one starts at zero
  // with the pattern 1:1:1, which is why the expected lines have zeros in the other fields.
  host().click(kAddSegment);
  TypeInto(c.edit, c.typed);
  EXPECT_EQ(Text(c.edit), c.shown);
  EXPECT_EQ(Lines()[0], c.line);
  ASSERT_EQ(S_OK, host().Apply());
  // at() throws when Apply wrote no segment, so the test fails there instead of reading past an
  // empty vector.
  FilterSegment f = FilterSegments(filter()).at(0);
  if (c.frameFormat) {
    EXPECT_EQ(std::to_string(f.frame), c.shown);
  } else {
    // Compares the one stored field that belongs to the edit typed into; the list line above
    // covers the others.
    EXPECT_EQ(std::to_string(c.edit == kSegmentHours       ? f.h
                             : c.edit == kSegmentMinutes   ? f.m
                             : c.edit == kSegmentSeconds   ? f.s
                                                           : f.ms),
              c.shown);
  }
}

// The cases cover one above the limit, the limit itself, which must stay as typed, and numbers too
// long for an integer: 99999999999 does not fit 32 bits and the row of 24 nines does not fit 64.
// Those must also end at the limit and not wrap round to some smaller value.
INSTANTIATE_TEST_SUITE_P(
    EachStartEdit, StartLimits,
    testing::Values(LimitCase{false, kSegmentHours, "1000", "999", " 999 : 0 : 0 . 0 ( P<1:1:1>)"},
                    LimitCase{false, kSegmentHours, "99999999999", "999", " 999 : 0 : 0 . 0 ( P<1:1:1>)"},
                    LimitCase{false, kSegmentMinutes, "60", "59", " 0 : 59 : 0 . 0 ( P<1:1:1>)"},
                    LimitCase{false, kSegmentSeconds, "60", "59", " 0 : 0 : 59 . 0 ( P<1:1:1>)"},
                    LimitCase{false, kSegmentMilliSeconds, "1000", "999", " 0 : 0 : 0 . 999 ( P<1:1:1>)"},
                    LimitCase{false, kSegmentSeconds, "59", "59", " 0 : 0 : 59 . 0 ( P<1:1:1>)"},
                    LimitCase{true, kSegmentMilliSeconds, "108000000", "107999999", " 107999999 ( P<1:1:1>)"},
                    LimitCase{true, kSegmentMilliSeconds, "999999999999999999999999", "107999999",
                              " 107999999 ( P<1:1:1>)"},
                    LimitCase{true, kSegmentMilliSeconds, "107999999", "107999999", " 107999999 ( P<1:1:1>)"}));

struct ConversionCase {
  double rate;
  bool typeTime;      // a time typed in time format, else a frame typed in frame format
  const char* typed;  // "h:m:s.ms" or a frame
  const char* line;   // the line after switching to the other format
  const char* shown;  // the start edits after the switch
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.typed << (c.typeTime ? " (time)" : " (frame)") << " at " << c.rate;
}

class Conversions : public SettingsPageTest, public testing::WithParamInterface<ConversionCase> {};

TEST_P(Conversions, TruncateAtTheFiltersFrameRate) {
  const ConversionCase& c = GetParam();
  // The rate is given to the filter before the page opens, and the expected values follow from it.
  ASSERT_EQ(S_OK, filter()->put_FrameRate(c.rate));
  ASSERT_EQ(S_OK, filter()->put_SegmentsTimeFormat(c.typeTime ? SEGMENT_TIME_FORMAT_TIME
                                                              : SEGMENT_TIME_FORMAT_FRAME));
  Open();
  host().click(kAddSegment);
  if (c.typeTime) {
    std::string t = c.typed;
    // For "0:0:1.500" the colons are at 1 and 3 and the point at 5, which gives the parts "0",
    // "0", "1" and "500".
    const size_t a = t.find(':'), b = t.find(':', a + 1), d = t.find('.');
    TypeInto(kSegmentHours, t.substr(0, a).c_str());
    TypeInto(kSegmentMinutes, t.substr(a + 1, b - a - 1).c_str());
    TypeInto(kSegmentSeconds, t.substr(b + 1, d - b - 1).c_str());
    TypeInto(kSegmentMilliSeconds, t.substr(d + 1).c_str());
    PickTimeFormat(1);
    // After the switch to frame format the frame stands in the milliseconds edit.
    EXPECT_EQ(Text(kSegmentMilliSeconds), c.shown);
  } else {
    TypeInto(kSegmentMilliSeconds, c.typed);
    PickTimeFormat(0);
    EXPECT_EQ(StartShown(*this), c.shown);
  }
  EXPECT_EQ(Lines()[0], c.line);
}

// 1.5 s at 30 is frame 45, and back. Frame 1 is 33.3 ms and becomes 33, but 33 ms is 0.99 of a
// frame and becomes 0, so a frame turned into a time and typed again can come out one lower. At
// 29.97, one second is 29.97 frames and gives 29; rounding would give 30.
INSTANTIATE_TEST_SUITE_P(
    At30And2997, Conversions,
    testing::Values(ConversionCase{30.0, true, "0:0:1.500", " 45 ( P<1:1:1>)", "45"},
                    ConversionCase{30.0, false, "45", " 0 : 0 : 1 . 500 ( P<1:1:1>)", "0:0:1.500"},
                    ConversionCase{30.0, false, "1", " 0 : 0 : 0 . 33 ( P<1:1:1>)", "0:0:0.33"},
                    ConversionCase{30.0, true, "0:0:0.33", " 0 ( P<1:1:1>)", "0"},
                    ConversionCase{29.97, true, "0:0:1.0", " 29 ( P<1:1:1>)", "29"}));

TEST_F(SettingsPageTest, TheTimeFormatSwitchRewritesTheLinesWithoutConverting) {
  // 33 ms is the telling value: it shows as frame 0, and a time worked out again from frame 0
  // would have lost the 33.
  AddFilterSegment(filter(), {0, 0, 0, 33, 0, MODE_DEINTERLACE_PATTERN, 1, 1, 1, VARIANT_TRUE, 0});
  AddFilterSegment(filter(), {0, 0, 2, 0, 0, MODE_NO_DEINTERLACE, 1, 1, 1, VARIANT_TRUE, 0});
  Open();
  const std::vector<std::string> timeLines = {" 0 : 0 : 0 . 33 ( P<1:1:1>)", " 0 : 0 : 2 . 0 ( N )", ""};
  EXPECT_EQ(Lines(), timeLines);
  ClickLine(1);
  PickTimeFormat(1);
  EXPECT_EQ(Text(kTimeFormat), "FRAME FORMAT");
  EXPECT_EQ(Text(kSegmentStartLabel), "Segment Start Frame (SF):");
  // The line of a no-deinterlace segment has two spaces after its frame number, while in time
  // format it has one before the bracket. Frame 60 is 2 s at 30 frames a second.
  EXPECT_EQ(Lines(), (std::vector<std::string>{" 0 ( P<1:1:1>)", " 60  ( N )", ""}));
  EXPECT_EQ(SelectedLine(), 1);
  EXPECT_EQ(StartShown(*this), "0:0:0.60");
  for (int id : {kSegmentHours, kSegmentMinutes, kSegmentSeconds}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_TRUE(Enabled(kSegmentMilliSeconds));
  // Back: the times as they were (frame 0 converted would have been 0.0).
  PickTimeFormat(0);
  EXPECT_EQ(Text(kSegmentStartLabel), "Segment Start Time (HH:MM:SS.mS):");
  EXPECT_EQ(Lines(), timeLines);
  EXPECT_EQ(StartShown(*this), "0:0:2.0");
  // Applied in frame format, the frames are written.
  PickTimeFormat(1);
  ASSERT_EQ(S_OK, host().Apply());
  // Starts as the opposite of the expected format, so a getter that leaves it alone fails the
  // check.
  SEGMENT_TIME_FORMAT format = SEGMENT_TIME_FORMAT_TIME;
  filter()->get_SegmentsTimeFormat(&format);
  EXPECT_EQ(format, SEGMENT_TIME_FORMAT_FRAME);
  std::vector<FilterSegment> got = FilterSegments(filter());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].frame, 0);
  EXPECT_EQ(got[1].frame, 60);
}

TEST_F(SettingsPageTest, NoDeinterlaceAndDeinterlaceSegmentsShowTheGlobalPattern) {
  ASSERT_EQ(S_OK, filter()->SetGlobalPattern(3, 4, 5, VARIANT_TRUE));
  // The segments' own pattern differs from the global one in all three counts and in the preamble
  // flag, so each check below tells which of the two is on show.
  AddFilterSegment(filter(), {0, 0, 1, 0, 0, MODE_DEINTERLACE_PATTERN, 7, 8, 9, VARIANT_FALSE, 0});
  AddFilterSegment(filter(), {0, 0, 2, 0, 0, MODE_DEINTERLACE_ALL, 7, 8, 9, VARIANT_FALSE, 0});
  Open();
  EXPECT_EQ(PatternShown(*this), "7/8/9 pass");
  ClickLine(1);
  EXPECT_TRUE(Checked(kSegmentOpDeint));
  EXPECT_EQ(PatternShown(*this), "3/4/5 deint") << "the global pattern, greyed";
  for (int id : {kSegmentPreamble, kSegmentNoDeintFrames, kSegmentDeintFrames, kSegmentPreambleDeint,
                 kSegmentPreambleNoDeint}) {
    EXPECT_FALSE(Enabled(id)) << id;
  }
  ClickLine(0);
  host().click(kSegmentOpNoDeint);
  EXPECT_FALSE(Enabled(kSegmentPreamble));
  host().click(kSegmentOpPattern);
  EXPECT_TRUE(Enabled(kSegmentPreamble));
  host().click(kSegmentOpNoDeint);
  EXPECT_EQ(Lines(), (std::vector<std::string>{" 0 : 0 : 1 . 0 ( N )", " 0 : 0 : 2 . 0 ( D )", ""}));
  ClickLine(1);
  host().click(kSegmentOpPattern);
  EXPECT_EQ(Lines()[1], " 0 : 0 : 2 . 0 ( P<7:8:9>)");
  EXPECT_EQ(PatternShown(*this), "7/8/9 pass") << "the segment's own pattern, as its line shows";
  EXPECT_TRUE(Enabled(kSegmentPreamble));
  host().click(kSegmentOpDeint);
  EXPECT_EQ(PatternShown(*this), "3/4/5 deint");
  host().click(kSegmentOpPattern);
  ASSERT_EQ(S_OK, host().Apply());
  std::vector<FilterSegment> got = FilterSegments(filter());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].mode, MODE_NO_DEINTERLACE);
  EXPECT_EQ(got[1].mode, MODE_DEINTERLACE_PATTERN);
  // The modes leave each segment's own pattern as it was.
  EXPECT_EQ(std::make_tuple(got[0].pre, got[0].ign, got[0].deint, got[0].deintPreamble),
            std::make_tuple(7, 8, 9, VARIANT_FALSE));
}

TEST_F(SettingsPageTest, TypedPatternCountsAndPreambleChoiceReachTheSegment) {
  Open();
  host().click(kAddSegment);
  TypeInto(kSegmentPreamble, "12");
  TypeInto(kSegmentNoDeintFrames, "3");
  TypeInto(kSegmentDeintFrames, "45");
  EXPECT_EQ(Lines()[0], " 0 : 0 : 0 . 0 ( P<12:3:45>)");
  // The line text has no sign of the preamble choice, so the false flag in the segments read back
  // after Apply is what proves this click.
  host().click(kSegmentPreambleNoDeint);
  TypeInto(kSegmentSeconds, "7");
  host().click(kAddSegment);  // a copy of the selected one, in front of it
  EXPECT_EQ(Lines(), (std::vector<std::string>{" 0 : 0 : 7 . 0 ( P<12:3:45>)", " 0 : 0 : 7 . 0 ( P<12:3:45>)", ""}));
  ASSERT_EQ(S_OK, host().Apply());
  const FilterSegment want{0, 0, 7, 0, 0, MODE_DEINTERLACE_PATTERN, 12, 3, 45, VARIANT_FALSE, 0};
  EXPECT_EQ(FilterSegments(filter()), (std::vector<FilterSegment>{want, want}));
}

TEST_F(SettingsPageTest, AReloadWithFewerLinesThanTheRememberedOneLeavesNoLineSelected) {
  AddThree(filter());
  Open();
  ClickLine(2);
  ASSERT_EQ(S_OK, host().Deactivate());
  // Elsewhere (the import/export page) the filter's segments change to one, and the flag is raised.
  ASSERT_EQ(S_OK, filter()->RemoveSegment(2));
  // The higher index goes first, so removing it does not shift the segment that this call means.
  ASSERT_EQ(S_OK, filter()->RemoveSegment(1));
  ASSERT_EQ(S_OK, filter()->put_DeinterlaceSettingsImportState(VARIANT_TRUE));
  ASSERT_EQ(S_OK, host().Activate());
  EXPECT_EQ(Lines(), (std::vector<std::string>{LineOf(1), ""}));
  EXPECT_EQ(SelectedLine(), -1);
  // Remove, Up and Down change nothing; Add appends a copy of the last segment before the empty line.
  for (int id : {kRemoveSegment, kSegmentUp, kSegmentDown}) {
    EXPECT_FALSE(Enabled(id)) << id;
    host().click(id);
  }
  EXPECT_EQ(Lines(), (std::vector<std::string>{LineOf(1), ""}));
  EXPECT_TRUE(Enabled(kAddSegment));
  host().click(kAddSegment);
  EXPECT_EQ(Lines(), (std::vector<std::string>{LineOf(1), LineOf(1), ""}));
  // The added copy becomes the selected line, so the page is back to a normal selection.
  EXPECT_EQ(SelectedLine(), 1);
  ASSERT_EQ(S_OK, host().Apply());
  EXPECT_EQ(FilterData(filter()), (std::vector<LONG>{1, 1}));
}

TEST_F(SettingsPageTest, TheListFollowsTheArrowKeys) {
  AddThree(filter());
  Open();
  ClickLine(0);
  host().key(VK_DOWN);
  EXPECT_EQ(SelectedLine(), 1);
  EXPECT_EQ(Text(kSegmentSeconds), "2");
  host().key(VK_END);
  EXPECT_EQ(SelectedLine(), 3);
  ExpectSegmentControls(*this, false);
  // Segment 2 was the last one selected. The copy of the last segment, which the empty line shows
  // after a removal, would read 3 here.
  EXPECT_EQ(Text(kSegmentSeconds), "2") << "the empty line keeps showing the last segment chosen";
}

}  // namespace
}  // namespace settingspage_test
