// The deinterlace settings page as a person uses it: what it shows of the filter when the frame
// connects and activates it, the enable rules of its switches, clicks and typing that reach the
// filter only on Apply, the segments recreated on Apply, re-activation, the reload after an
// import, a second connection, the info line and F1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "interfaces/hmx_common.h"
#include "pages/help_lookup.h"
#include "pages/page_framework.h"
#include "platform/com/bstr.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/message_box.h"
#include "tests/pages/deinterlace_page_support.h"

namespace settingspage_test {
namespace {

// The rules of the switches, the global pattern and the segment editor (one segment, selected,
// in pattern mode, time format) for "Enable Deinterlace" e, "Double frame rate" d and the global
// pattern's "Enable " g.
void ExpectEnableRules(SettingsPageTest& t, bool e, bool d, bool g) {
  // The trace puts the state into each failure below. Without it, a failed check could not be
  // matched to one of the many states this helper is called for.
  SCOPED_TRACE(testing::Message() << "enabled " << e << ", double rate " << d << ", global pattern " << g);
  EXPECT_TRUE(t.Enabled(kEnableDeinterlace));
  // Here and at "Start with even frame" the double rate splits the two field choices: with e set
  // exactly one of them is enabled, with e clear neither is.
  EXPECT_EQ(t.Enabled(kEvenLines), e && !d);
  for (int id : {kDoubleFrameRate, kAutoDeinterlace, kResize}) EXPECT_EQ(t.Enabled(id), e) << id;
  EXPECT_EQ(t.Enabled(kStartWithEvenFrame), e && d);
  EXPECT_EQ(t.Enabled(kGlobalPatternEnable), e && !d);
  // These five need all three conditions, while the box above them ignores g. With e = true, d =
  // false, g = false the box can be clicked and its five controls are grey.
  for (int id : {kGlobalPreamble, kGlobalNoDeintFrames, kGlobalDeintFrames, kGlobalPreambleDeint,
                 kGlobalPreambleNoDeint}) {
    EXPECT_EQ(t.Enabled(id), e && !d && g) << id;
  }
  // The editor does not depend on g, so switching the global pattern must leave it as it was.
  const bool editor = e && !d;
  for (int id : {kAddSegment, kSegmentList, kTimeFormat, kRemoveSegment, kSegmentOpNoDeint, kSegmentOpDeint,
                 kSegmentOpPattern, kSegmentMilliSeconds, kSegmentHours, kSegmentMinutes, kSegmentSeconds,
                 kSegmentPreamble, kSegmentNoDeintFrames, kSegmentDeintFrames, kSegmentPreambleDeint,
                 kSegmentPreambleNoDeint}) {
    EXPECT_EQ(t.Enabled(id), editor) << id;
  }
  // The only segment is first and last.
  EXPECT_FALSE(t.Enabled(kSegmentUp));
  EXPECT_FALSE(t.Enabled(kSegmentDown));
}

// VARIANT_TRUE is -1, so a plain cast of true would give 1, which does not compare equal to it.
VARIANT_BOOL Vb(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// The fixture brings the page and the filter, the interface brings GetParam(). The tuple holds e,
// d and g in the order ExpectEnableRules takes them.
class EnableRules : public SettingsPageTest, public testing::WithParamInterface<std::tuple<bool, bool, bool>> {};

TEST_P(EnableRules, FollowEnableAndDoubleRateFromTheFilter) {
  auto [e, d, g] = GetParam();
  // The switches and the segment are set before Open(), because connecting and activating is when
  // the page takes over what the filter holds.
  ASSERT_EQ(S_OK, filter()->put_Enabled(Vb(e)));
  ASSERT_EQ(S_OK, filter()->put_DoubleFrameRate(Vb(d)));
  ASSERT_EQ(S_OK, filter()->put_EnableGlobalPattern(Vb(g)));
  // A default segment is in pattern mode and, being the only one, is selected. Both are what
  // ExpectEnableRules assumes about the editor.
  AddFilterSegment(filter(), FilterSegment{});
  Open();
  // The check marks follow the filter even where a box is grey: with e = false and d = true the
  // double rate box is disabled but still checked.
  EXPECT_EQ(Checked(kEnableDeinterlace), e);
  EXPECT_EQ(Checked(kDoubleFrameRate), d);
  EXPECT_EQ(Checked(kGlobalPatternEnable), g);
  ExpectEnableRules(*this, e, d, g);
}

// Three Bool() generators combine to 2 x 2 x 2 = 8 cases.
INSTANTIATE_TEST_SUITE_P(EverySwitchState, EnableRules,
                         testing::Combine(testing::Bool(), testing::Bool(), testing::Bool()));

TEST_F(SettingsPageTest, ClickingEnableAndDoubleRateFollowsTheRules) {
  ASSERT_EQ(S_OK, filter()->put_EnableGlobalPattern(VARIANT_TRUE));
  AddFilterSegment(filter(), FilterSegment{});
  Open();
  // Neither switch has been set here, so this also pins the defaults: deinterlacing on, double
  // rate off.
  ExpectEnableRules(*this, true, false, true);
  // Off: every other switch, the global pattern and the whole editor go grey; on again: back.
  const struct {
    // The box to click, then the state expected after that click.
    int click;
    bool e, d;
  } steps[] = {
      {kEnableDeinterlace, false, false}, {kEnableDeinterlace, true, false}, {kDoubleFrameRate, true, true},
      {kEnableDeinterlace, false, true},  {kEnableDeinterlace, true, true},  {kDoubleFrameRate, true, false},
  };
  // The steps build on each other. The fourth turns deinterlacing off with double rate on and the
  // fifth expects double rate still set, so disabling must not reset it. Double rate is clicked
  // only while e is true, since a grey box ignores clicks.
  for (const auto& s : steps) {
    host().click(s.click);
    ExpectEnableRules(*this, s.e, s.d, true);
  }
  // The global pattern's own box switches its controls.
  host().click(kGlobalPatternEnable);
  // The loop ended with e = true and d = false, so the global box could be clicked. Only its five
  // controls go grey; the segment editor stays enabled.
  ExpectEnableRules(*this, true, false, false);
}

// The numbers differ from each other and from the default 1 wherever they are read back, so that
// two swapped fields or a setting that was not read would show.
TEST_F(SettingsPageTest, ShowsTheFiltersSettingsWhenActivated) {
  ASSERT_EQ(S_OK, filter()->put_Even(VARIANT_TRUE));
  ASSERT_EQ(S_OK, filter()->put_StartWithEvenFrame(VARIANT_TRUE));
  ASSERT_EQ(S_OK, filter()->put_AutoDeinterlace(VARIANT_TRUE));
  ASSERT_EQ(S_OK, filter()->SetGlobalPattern(3, 4, 5, VARIANT_FALSE));
  ASSERT_EQ(S_OK, filter()->put_EnableGlobalPattern(VARIANT_TRUE));
  // In field order this is 0 h, 0 min, 1 s, 500 ms, frame 0, then the pattern 2/3/4 with a
  // preamble that is not deinterlaced, and data 7.
  AddFilterSegment(filter(), {0, 0, 1, 500, 0, MODE_DEINTERLACE_PATTERN, 2, 3, 4, VARIANT_FALSE, 7});
  AddFilterSegment(filter(), {0, 1, 0, 0, 0, MODE_NO_DEINTERLACE, 1, 1, 1, VARIANT_TRUE, 8});
  Open();
  EXPECT_TRUE(Checked(kEnableDeinterlace));
  EXPECT_TRUE(Checked(kEvenLines));
  EXPECT_FALSE(Checked(kResize));
  EXPECT_FALSE(Checked(kDoubleFrameRate));
  // Double rate is off, so this box is grey, yet it still has to show the filter's value.
  EXPECT_TRUE(Checked(kStartWithEvenFrame));
  EXPECT_TRUE(Checked(kAutoDeinterlace));
  EXPECT_TRUE(Checked(kGlobalPatternEnable));
  EXPECT_FALSE(Checked(kGlobalPreambleDeint));
  EXPECT_TRUE(Checked(kGlobalPreambleNoDeint));
  EXPECT_EQ(Text(kGlobalPreamble), "3");
  EXPECT_EQ(Text(kGlobalNoDeintFrames), "4");
  EXPECT_EQ(Text(kGlobalDeintFrames), "5");
  EXPECT_EQ(Text(kTimeFormat), "TIME FORMAT");
  // Times are printed without leading zeros, a pattern as P<preamble:no deinterlace:deinterlace>.
  // The empty string is the list's extra last line, which stands for no segment.
  EXPECT_EQ(Lines(), (std::vector<std::string>{" 0 : 0 : 1 . 500 ( P<2:3:4>)", " 0 : 1 : 0 . 0 ( N )", ""}));
  // The first segment is selected and shown.
  EXPECT_EQ(SelectedLine(), 0);
  EXPECT_EQ(Text(kSegmentStartLabel), "Segment Start Time (HH:MM:SS.mS):");
  EXPECT_EQ(Text(kSegmentHours) + ":" + Text(kSegmentMinutes) + ":" + Text(kSegmentSeconds) + "." +
                Text(kSegmentMilliSeconds),
            "0:0:1.500");
  EXPECT_TRUE(Checked(kSegmentOpPattern));
  EXPECT_EQ(Text(kSegmentPreamble) + "/" + Text(kSegmentNoDeintFrames) + "/" + Text(kSegmentDeintFrames), "2/3/4");
  EXPECT_TRUE(Checked(kSegmentPreambleNoDeint));
  // Nothing waits for Apply.
  EXPECT_TRUE(Status().empty());
  // S_FALSE is the clean answer of IsPageDirty. Filling the controls on activation must not count
  // as an edit.
  EXPECT_EQ(S_FALSE, host().page()->IsPageDirty());
}

TEST_F(SettingsPageTest, ClicksAndTypingReachTheFilterOnlyOnApply) {
  Open();
  host().click(kEvenLines);
  host().click(kResize);
  host().click(kAutoDeinterlace);
  // The pattern's radio buttons and edits are grey until this box is checked, so the click has to
  // come before the lines that use them.
  host().click(kGlobalPatternEnable);
  host().click(kGlobalPreambleNoDeint);
  TypeInto(kGlobalPreamble, "12");
  TypeInto(kGlobalNoDeintFrames, "34");
  TypeInto(kGlobalDeintFrames, "56");
  EXPECT_EQ(Text(kGlobalPreamble), "12");
  ASSERT_FALSE(Status().empty());
  // How many notifications arrive is left open; what counts is that there is at least one and that
  // each is DIRTY.
  for (DWORD s : Status()) EXPECT_EQ(s, PROPPAGESTATUS_DIRTY);
  EXPECT_EQ(S_OK, host().page()->IsPageDirty());

  VARIANT_BOOL v = 0;
  filter()->get_Even(&v);
  EXPECT_EQ(v, VARIANT_FALSE) << "before Apply the filter keeps its settings";
  LONG pre = 0, ign = 0, deint = 0;
  VARIANT_BOOL dp = 0;
  filter()->GetGlobalPattern(&pre, &ign, &deint, &dp);
  // The filter still has its default 1 although the edit already shows 12.
  EXPECT_EQ(pre, 1);

  ASSERT_EQ(S_OK, host().Apply());
  EXPECT_EQ(S_FALSE, host().page()->IsPageDirty());
  filter()->get_Even(&v);
  EXPECT_EQ(v, VARIANT_TRUE);
  filter()->get_Resize(&v);
  EXPECT_EQ(v, VARIANT_TRUE);
  filter()->get_AutoDeinterlace(&v);
  EXPECT_EQ(v, VARIANT_TRUE);
  filter()->get_EnableGlobalPattern(&v);
  EXPECT_EQ(v, VARIANT_TRUE);
  filter()->GetGlobalPattern(&pre, &ign, &deint, &dp);
  EXPECT_EQ(std::make_tuple(pre, ign, deint, dp), std::make_tuple(12, 34, 56, VARIANT_FALSE));

  // Double rate lets "Start with even frame" be clicked; then deinterlacing off.
  host().click(kDoubleFrameRate);
  host().click(kStartWithEvenFrame);
  ASSERT_EQ(S_OK, host().Apply());
  filter()->get_DoubleFrameRate(&v);
  EXPECT_EQ(v, VARIANT_TRUE);
  filter()->get_StartWithEvenFrame(&v);
  EXPECT_EQ(v, VARIANT_TRUE);
  // This comes last because with deinterlacing off the other switches are grey and could not be
  // clicked.
  host().click(kEnableDeinterlace);
  ASSERT_EQ(S_OK, host().Apply());
  filter()->get_Enabled(&v);
  EXPECT_EQ(v, VARIANT_FALSE);
}

TEST_F(SettingsPageTest, ApplyRecreatesTheFiltersSegmentsInThePagesOrder) {
  // Segment i starts at i seconds with pattern i, i+1, i+2 and data i, so each one can be
  // recognised after it has moved.
  for (LONG i = 1; i <= 3; ++i) {
    AddFilterSegment(filter(), {0, 0, i, 0, 0, MODE_DEINTERLACE_PATTERN, i, i + 1, i + 2, VARIANT_TRUE, i});
  }
  Open();
  ClickLine(2);
  host().click(kSegmentUp);  // 1, 3, 2
  // Remove acts on the selection, so the first line is selected before it is pressed.
  ClickLine(0);
  host().click(kRemoveSegment);  // 3, 2
  ASSERT_EQ(S_OK, host().Apply());
  // Exactly the page's two, in its order (a start set as a time leaves the filter's start frame
  // at a new segment's 0).
  const std::vector<FilterSegment> want = {
      {0, 0, 3, 0, 0, MODE_DEINTERLACE_PATTERN, 3, 4, 5, VARIANT_TRUE, 3},
      {0, 0, 2, 0, 0, MODE_DEINTERLACE_PATTERN, 2, 3, 4, VARIANT_TRUE, 2},
  };
  // The comparison covers every field. The data values 3 and 2 must come back too, so recreating
  // the segments may not lose what the old ones carried.
  EXPECT_EQ(FilterSegments(filter()), want);
}

TEST_F(SettingsPageTest, ReactivationWithAnUnappliedChangeReportsDirty) {
  Open();
  host().click(kResize);
  host().click(kAddSegment);
  ASSERT_FALSE(Status().empty());
  // Clearing the record leaves only what the re-activation itself reports.
  Status().clear();
  Reactivate();
  EXPECT_EQ(Status(), (std::vector<DWORD>{PROPPAGESTATUS_DIRTY}));
  EXPECT_TRUE(Checked(kResize)) << "the copy outlives the dialog";
  // Two lines are the segment added before the page was deactivated and the empty last line.
  EXPECT_EQ(Lines().size(), 2u);
  EXPECT_EQ(SelectedLine(), 0);
  ASSERT_EQ(S_OK, host().Apply());
  Status().clear();
  Reactivate();
  EXPECT_TRUE(Status().empty());
}

TEST_F(SettingsPageTest, AnImportIsReloadedOnTheNextActivation) {
  // An INI file with other settings, written by another filter.
  const std::string ini = (std::filesystem::path(testing::TempDir()) /
                           ("settings_page_import_" + std::to_string(getpid()) + ".ini"))
                              .string();
  {
    // A second instance writes the file, so that the filter under test does not hold these values
    // before the import.
    IHVPDeinterlace* other = nullptr;
    ASSERT_EQ(S_OK, pagehost::CreateFromModuleTable(CLSID_HVPDeinterlace, IID_IHVPDeinterlace,
                                                    reinterpret_cast<void**>(&other)));
    other->put_Even(VARIANT_TRUE);
    other->put_Resize(VARIANT_TRUE);
    other->SetGlobalPattern(7, 8, 9, VARIANT_FALSE);
    other->put_EnableGlobalPattern(VARIANT_TRUE);
    // The segments below are given start frames (asTime is false), and the format goes into the
    // file with them.
    other->put_SegmentsTimeFormat(SEGMENT_TIME_FORMAT_FRAME);
    AddFilterSegment(other, {0, 0, 0, 0, 90, MODE_NO_DEINTERLACE, 1, 1, 1, VARIANT_TRUE, 0}, false);
    AddFilterSegment(other, {0, 0, 0, 0, 300, MODE_DEINTERLACE_PATTERN, 2, 3, 4, VARIANT_TRUE, 0}, false);
    IHMXCommon* common = nullptr;
    ASSERT_EQ(S_OK, other->QueryInterface(IID_IHMXCommon, reinterpret_cast<void**>(&common)));
    // Each char is widened to one UTF-16 unit, which holds for an ASCII path.
    BSTR path = SysAllocString(std::u16string(ini.begin(), ini.end()).c_str());
    ASSERT_EQ(S_OK, common->ExportSettings(path));
    SysFreeString(path);
    common->Release();
    other->Release();
  }
  Open();
  host().click(kAutoDeinterlace);  // the page's own value, not applied
  // The filter now has a segment the page has not read. It is missing from the list checked below,
  // so the import must replace the segments and not append to them.
  AddFilterSegment(filter(), FilterSegment{});
  // The import/export page imports, then raises the flag.
  IHMXCommon* common = nullptr;
  ASSERT_EQ(S_OK, filter()->QueryInterface(IID_IHMXCommon, reinterpret_cast<void**>(&common)));
  BSTR path = SysAllocString(std::u16string(ini.begin(), ini.end()).c_str());
  ASSERT_EQ(S_OK, common->ImportSettings(path));
  SysFreeString(path);
  common->Release();
  // The flag is what makes the next activation read the filter again instead of showing the page's
  // own copy.
  ASSERT_EQ(S_OK, filter()->put_DeinterlaceSettingsImportState(VARIANT_TRUE));
  std::filesystem::remove(ini);

  Status().clear();
  Reactivate();
  // Exactly one VALIDATE and no DIRTY, although the AutoDeinterlace click was never applied.
  EXPECT_EQ(Status(), (std::vector<DWORD>{PROPPAGESTATUS_VALIDATE}));
  VARIANT_BOOL flag = VARIANT_TRUE;
  filter()->get_DeinterlaceSettingsImportState(&flag);
  // The page clears the flag once it has reloaded; left set, it would make later activations throw
  // away unapplied edits.
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_TRUE(Checked(kEvenLines));
  EXPECT_TRUE(Checked(kResize));
  EXPECT_TRUE(Checked(kGlobalPatternEnable));
  EXPECT_TRUE(Checked(kGlobalPreambleNoDeint));
  EXPECT_EQ(Text(kGlobalPreamble) + "/" + Text(kGlobalNoDeintFrames) + "/" + Text(kGlobalDeintFrames), "7/8/9");
  EXPECT_EQ(Text(kTimeFormat), "FRAME FORMAT");
  EXPECT_EQ(Text(kSegmentStartLabel), "Segment Start Frame (SF):");
  // The spacing is part of the check: in frame format two spaces stand before the bracket of N,
  // but one before that of P.
  EXPECT_EQ(Lines(), (std::vector<std::string>{" 90  ( N )", " 300 ( P<2:3:4>)", ""}));
  EXPECT_TRUE(Checked(kAutoDeinterlace)) << "an imported file has no AutoDeinterlace: the page keeps its own";
  // The next activation reads nothing again.
  host().click(kEvenLines);
  Status().clear();
  Reactivate();
  // DIRTY instead of VALIDATE shows that the copy was kept. A reload would also have brought the
  // imported check mark of "Even lines" back.
  EXPECT_EQ(Status(), (std::vector<DWORD>{PROPPAGESTATUS_DIRTY}));
  EXPECT_FALSE(Checked(kEvenLines));
}

TEST_F(SettingsPageTest, ASecondConnectionStartsFromAnEmptyCopy) {
  AddFilterSegment(filter(), {0, 0, 1, 0, 0, MODE_NO_DEINTERLACE, 1, 1, 1, VARIANT_TRUE, 1});
  AddFilterSegment(filter(), {0, 0, 2, 0, 0, MODE_NO_DEINTERLACE, 1, 1, 1, VARIANT_TRUE, 2});
  Open();
  ClickLine(1);
  host().click(kResize);  // left unapplied
  ASSERT_EQ(S_OK, host().Deactivate());
  ASSERT_EQ(S_OK, host().Disconnect());

  IHVPDeinterlace* second = nullptr;
  ASSERT_EQ(S_OK, pagehost::CreateFromModuleTable(CLSID_HVPDeinterlace, IID_IHVPDeinterlace,
                                                  reinterpret_cast<void**>(&second)));
  // One segment against the first filter's two, with another mode and data 5, so leftovers of the
  // first connection would show in the list.
  AddFilterSegment(second, {0, 0, 5, 0, 0, MODE_DEINTERLACE_ALL, 1, 1, 1, VARIANT_TRUE, 5});
  Status().clear();
  ASSERT_EQ(S_OK, host().Connect(second));
  ASSERT_EQ(S_OK, host().Activate());
  EXPECT_EQ(Lines(), (std::vector<std::string>{" 0 : 0 : 5 . 0 ( D )", ""}));
  EXPECT_EQ(SelectedLine(), 0);
  EXPECT_FALSE(Checked(kResize));
  EXPECT_TRUE(Status().empty()) << "nothing of the first connection waits for Apply";
  host().click(kAddSegment);
  ASSERT_EQ(S_OK, host().Apply());
  std::vector<FilterSegment> got = FilterSegments(second);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, 5);
  // The added segment carries the same data as the only one that was there, not the 0 of a default
  // segment.
  EXPECT_EQ(got[1].data, 5);
  EXPECT_EQ(FilterSegments(filter()).size(), 2u) << "the first filter is left alone";
  ASSERT_EQ(S_OK, host().Deactivate());
  ASSERT_EQ(S_OK, host().Disconnect());
  second->Release();
}

TEST_F(SettingsPageTest, ConnectionsThePageRefuses) {
  // An object without IHVPDeinterlace; then a disconnect without a connection.
  EXPECT_EQ(E_NOINTERFACE, host().Connect(&host().site()));
  // The refused connection leaves nothing behind to disconnect.
  EXPECT_EQ(E_UNEXPECTED, host().Disconnect());
  // A refusal does not spoil the page: a proper object still connects and disconnects afterwards.
  EXPECT_EQ(S_OK, host().Connect());
  EXPECT_EQ(S_OK, host().Disconnect());
  // A count of 0 with no array is the disconnect call itself, made here a second time.
  EXPECT_EQ(E_UNEXPECTED, host().page()->SetObjects(0, nullptr));
}

TEST_F(SettingsPageTest, TheInfoLineExplainsTheControlUnderThePointerInBlue) {
  ASSERT_EQ(S_OK, filter()->put_EnableGlobalPattern(VARIANT_TRUE));
  AddFilterSegment(filter(), FilterSegment{});  // the segment controls enabled
  Open();
  // The entries without text come after ones with text, so an empty line proves that the old text
  // was cleared and not merely that none was ever set.
  const std::pair<int, const char*> cases[] = {
      {kEnableDeinterlace, "Check to enable  deinterlacing."},
      {kGlobalPreamble, "Preamble frames; a group of frames at the beginning of the stream (global pattern)."},
      {kTimeFormat, "Segments time format."},
      {kSegmentList, "Segments, select a segment to change its parameters."},
      {kAddSegment, "Add new segment."},
      {kSegmentMilliSeconds,
       "Segment start: Milli Seconds part or Frame number, depending on the selected time format."},
      {kSegmentOpNoDeint, "No Deintrelace; all frames in the segment will be ignored."},
      {kSegmentDeintFrames, "Frames to deinterlace in the segment pattern."},
      {kAutoDeinterlace, ""},  // no string of its own
      {kSegmentStartLabel, ""},
      {kStartWithEvenFrame, ""},  // disabled (no double rate): the pointer is over the page
  };
  for (auto [id, text] : cases) {
    host().pointerTo(id);
    EXPECT_EQ(Text(kInfoLine), text) << id;
  }
  // The loop ended on a control that leaves the line empty, so the pointer goes back to one with
  // text before the pixels are counted.
  host().pointerTo(kEnableDeinterlace);
  // The text is drawn in the info line's blue.
  RECT r;
  GetWindowRect(host().control(kInfoLine), &r);
  int blue = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.left + 120; ++x) {
      COLORREF c = HvpScreenPixel(x, y);
      // Pure blue (0, 0, 255) counts; black fails on its blue part, and white or grey fail on red
      // and green. The margins let in the softer shades at the edges of letters.
      if (GetBValue(c) > 150 && GetRValue(c) < 90 && GetGValue(c) < 90) ++blue;
    }
  }
  EXPECT_GT(blue, 10);
}

// Message boxes recorded instead of shown.
std::vector<std::pair<std::string, std::string>>& Boxes() {
  // RecordBox is a free function without access to the fixture, so the list is a static both can
  // reach. It outlives a test, which is why the test empties it first.
  static std::vector<std::pair<std::string, std::string>> boxes;
  return boxes;
}
int RecordBox(HWND, const char* text, const char* caption, UINT) {
  Boxes().emplace_back(text, caption);
  // Answers as if OK had been pressed, so the caller goes on at once and no box waits for input.
  return IDOK;
}

TEST_F(SettingsPageTest, F1WithoutTheHelpFileSaysSoAndTheFrameIsHookedWhileActive) {
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kHelpPathKey);
  Boxes().clear();
  // The recorder has to be in place before F1 is pressed. The previous sink is put back at the
  // end, so that later tests do not write into this list.
  MessageBoxSink old = SetMessageBoxSink(RecordBox);
  Open();
  EXPECT_EQ(GetWindowLongPtrA(host().frame(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&FrameHelpProc));
  // The click gives the list the focus, so F1 arrives at a control inside the page and not at the
  // frame.
  host().click(kSegmentList);
  host().key(VK_F1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].first, "Can't find help file.");
  EXPECT_EQ(Boxes()[0].second, "HALO Video Deinterlace Filter (2.0)");
  ASSERT_EQ(S_OK, host().Deactivate());
  // Deactivating must give the frame its own procedure back; otherwise its messages would still
  // pass through FrameHelpProc with no page active.
  EXPECT_EQ(GetWindowLongPtrA(host().frame(), GWLP_WNDPROC),
            reinterpret_cast<LONG_PTR>(pagehost::HostFrame::OwnProc()));
  SetMessageBoxSink(old);
}

void PasteInto(SettingsPageTest& t, int id, const char* clip) {
  HvpSetClipboardText(clip);
  t.host().click(id);
  // Ctrl stays down for both keys: A selects the old text, V replaces it with the clipboard's.
  HvpInjectKey(VK_CONTROL, true);
  HvpInjectKeyPress('A');
  HvpInjectKeyPress('V');
  HvpInjectKey(VK_CONTROL, false);
  t.host().pump();
}

TEST_F(SettingsPageTest, TextThatIsNotANumberReadsZero) {
  ASSERT_EQ(S_OK, filter()->put_EnableGlobalPattern(VARIANT_TRUE));
  Open();
  // The segment edits used below need a segment; the new one starts at 0 with pattern 1:1:1.
  host().click(kAddSegment);
  // Letters are neither typed nor pasted into the number edits.
  TypeInto(kGlobalPreamble, "4x");
  EXPECT_EQ(Text(kGlobalPreamble), "4");
  PasteInto(*this, kGlobalNoDeintFrames, "12ab");
  // The paste is refused as a whole and not cut down to 12, so the edit keeps its starting 1.
  EXPECT_EQ(Text(kGlobalNoDeintFrames), "1");
  PasteInto(*this, kSegmentPreamble, "77");
  // The counter-check: digits alone can be pasted, so the refusal above is due to the letters.
  EXPECT_EQ(Text(kSegmentPreamble), "77");
  // An emptied edit reads 0, as GetDlgItemInt reads it, and the page goes on.
  TypeInto(kGlobalDeintFrames, "");
  TypeInto(kSegmentSeconds, "");
  TypeInto(kSegmentNoDeintFrames, "");
  // The 0 is only how the page reads the edit; it is not written back into the empty field.
  EXPECT_EQ(Text(kGlobalDeintFrames), "");
  // 77 was pasted, 0 comes from the emptied edit, and 1 is the new segment's untouched value. The
  // emptied seconds read 0 as well.
  EXPECT_EQ(Lines()[0], " 0 : 0 : 0 . 0 ( P<77:0:1>)");
  ASSERT_EQ(S_OK, host().Apply());
  // Starting deint at -1 makes sure that the 0 expected below was written by the filter.
  LONG pre = 0, ign = 0, deint = -1;
  filter()->GetGlobalPattern(&pre, &ign, &deint, nullptr);
  EXPECT_EQ(std::make_tuple(pre, ign, deint), std::make_tuple(4, 1, 0));
  std::vector<FilterSegment> got = FilterSegments(filter());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::make_tuple(got[0].s, got[0].pre, got[0].ign), std::make_tuple(0, 77, 0));
}

TEST_F(SettingsPageTest, KeyboardTabOrderAndMnemonics) {
  // Tab skips disabled controls, so the global pattern has to be on and a segment has to exist for
  // the full order to be walked.
  ASSERT_EQ(S_OK, filter()->put_EnableGlobalPattern(VARIANT_TRUE));
  AddFilterSegment(filter(), FilterSegment{});
  Open();
  host().click(kEnableDeinterlace);
  host().click(kEnableDeinterlace);  // focus on the first box, state as before
  ASSERT_EQ(GetFocus(), host().control(kEnableDeinterlace));
  // Reading order; "Start with even frame" waits for double rate, Up and Down for a second
  // segment. A radio group is entered at its checked button (a new segment's mode is the pattern).
  const int order[] = {kEvenLines, kResize, kDoubleFrameRate, kAutoDeinterlace,
                       kGlobalPatternEnable, kGlobalPreamble, kGlobalPreambleDeint, kGlobalNoDeintFrames,
                       kGlobalDeintFrames, kTimeFormat, kSegmentList, kAddSegment, kRemoveSegment,
                       kSegmentOpPattern, kSegmentHours, kSegmentMinutes, kSegmentSeconds, kSegmentMilliSeconds,
                       kSegmentPreamble, kSegmentPreambleDeint, kSegmentNoDeintFrames, kSegmentDeintFrames,
                       kEnableDeinterlace};
  // The 23 presses make one full round and end on the first box again. Each radio group takes a
  // single stop, so its other buttons are not in the list.
  for (int id : order) {
    host().key(VK_TAB);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), id);
  }
  // Alt+U clicks "&Use resizing"; Alt+E switches deinterlacing off.
  HvpInjectKey(VK_MENU, true);
  // U goes before E, because switching deinterlacing off disables the resize box.
  HvpInjectKeyPress('U');
  HvpInjectKeyPress('E');
  HvpInjectKey(VK_MENU, false);
  host().pump();
  EXPECT_TRUE(Checked(kResize));
  EXPECT_FALSE(Checked(kEnableDeinterlace));
  ExpectEnableRules(*this, false, false, true);
}

}  // namespace
}  // namespace settingspage_test

namespace settingspage_test {
namespace {

// Pictures of the page in several states (kept in HVP_TEST_PNG_DIR when it is set).
TEST_F(SettingsPageTest, RendersInItsStates) {
  ASSERT_EQ(S_OK, filter()->put_EnableGlobalPattern(VARIANT_TRUE));
  AddFilterSegment(filter(), {0, 0, 1, 500, 0, MODE_DEINTERLACE_PATTERN, 2, 3, 4, VARIANT_FALSE, 0});
  AddFilterSegment(filter(), {0, 1, 0, 0, 0, MODE_NO_DEINTERLACE, 1, 1, 1, VARIANT_TRUE, 0});
  // With this one each of the three modes appears in the list, shown as P, N and D.
  AddFilterSegment(filter(), {1, 2, 3, 4, 0, MODE_DEINTERLACE_ALL, 1, 1, 1, VARIANT_TRUE, 0});
  Open();
  const char* dir = std::getenv("HVP_TEST_PNG_DIR");
  auto render = [&](const char* name) {
    // The process id keeps test runs that share a folder from overwriting each other's pictures.
    std::filesystem::path p = std::filesystem::path(dir ? dir : testing::TempDir()) /
                              (std::string("settings_page_") + name + "_" + std::to_string(getpid()) + ".png");
    // A failed ASSERT leaves only this lambda, so the test goes on to the remaining states.
    ASSERT_TRUE(HvpRenderWindowToPng(dlg(), p.c_str())) << name;
    // The size only rules out an empty or nearly empty file; how the page looks is not checked.
    EXPECT_GT(std::filesystem::file_size(p), 1000u) << name;
    if (!dir) std::filesystem::remove(p);
  };
  // The pointer rests on the list so that the info line has text in the picture.
  host().pointerTo(kSegmentList);
  render("segments");
  ClickLine(1);
  PickTimeFormat(1);
  render("frame_format");
  ClickLine(3);
  render("empty_line");
  // The states add up: from here the empty line stays selected, and the last picture is taken with
  // double rate still on.
  host().click(kDoubleFrameRate);
  render("double_rate");
  host().click(kEnableDeinterlace);
  render("disabled");
}

}  // namespace
}  // namespace settingspage_test
