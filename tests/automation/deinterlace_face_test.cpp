/*
 * Checks the automation interface of the deinterlace settings against a test filter whose host
 * answers are set by the test. Two tables drive the regular parts: boolean properties by their
 * conversion rule, and sequences of edge setters with the rectangle expected after each step. The
 * remaining tests cover return codes, segment indexes and ranges, frame and time conversion, pin
 * queries, reset and reference counting. Many checks look at both the getter's answer and the
 * stored settings, because the two can differ: a stored 1 is reported as -1.
 */
#include "automation/deinterlace_face.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/automation/face_test_support.h"

namespace {

using Field32 = int32_t DeinterlaceSettings::*;
using Flag = VARIANT_BOOL DeinterlaceSettings::*;

// One property with its setter, its getter and a reader for the stored field. The rule gives the
// expected conversion: kZeroOne stores 1 for any nonzero input and reports -1, kUnchanged keeps
// the raw value both ways, and kOnlyMinusOne treats every input except -1 as false.
struct BoolCase {
  const char* name;
  HRESULT (IHVPDeinterlace::*put)(VARIANT_BOOL);
  HRESULT (IHVPDeinterlace::*get)(VARIANT_BOOL*);
  std::function<int32_t(const DeinterlaceSettings&)> stored;
  enum Rule { kZeroOne, kUnchanged, kOnlyMinusOne } rule;
};

// GoogleTest finds this overload by argument lookup and prints the case name in messages instead
// of the raw bytes of the struct.
void PrintTo(const BoolCase& c, std::ostream* os) { *os << c.name; }

class BooleanRules : public ::testing::TestWithParam<BoolCase> {};

TEST_P(BooleanRules, StoresAndReportsByItsRule) {
  const BoolCase& c = GetParam();
  // The inputs separate the rules: 1 and 2 are true for kZeroOne but false for kOnlyMinusOne, and
  // 0x7FFF shows that kUnchanged keeps a whole 16-bit value.
  for (VARIANT_BOOL v : {VARIANT_BOOL(0), VARIANT_BOOL(1), VARIANT_BOOL(-1), VARIANT_BOOL(2),
                         VARIANT_BOOL(0x7FFF)}) {
    // A new filter for each value, so that a setter which did nothing cannot pass on what the
    // previous round stored.
    CTestFilter f;
    ASSERT_EQ((f.face()->*c.put)(v), S_OK) << c.name << " " << v;
    int32_t expectStored = 0;
    VARIANT_BOOL expectGot = 0;
    switch (c.rule) {
      case BoolCase::kZeroOne:
        // An input of 2 is stored as 1 and read back as -1.
        expectStored = v != 0 ? 1 : 0;
        expectGot = v != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case BoolCase::kUnchanged:
        expectStored = v;
        expectGot = v;
        break;
      case BoolCase::kOnlyMinusOne:
        // An input of 1 is stored and read back as 0; -1 comes back as -1 on both sides.
        expectStored = v == -1 ? -1 : 0;
        expectGot = static_cast<VARIANT_BOOL>(expectStored);
        break;
    }
    EXPECT_EQ(c.stored(f.settings.Get()), expectStored) << c.name << " " << v;
    // Starts at a value that none of the rules yields here, so a getter that returns S_OK without
    // writing is noticed.
    VARIANT_BOOL got = 99;
    ASSERT_EQ((f.face()->*c.get)(&got), S_OK);
    EXPECT_EQ(got, expectGot) << c.name << " " << v;
    EXPECT_EQ((f.face()->*c.get)(nullptr), E_POINTER) << c.name;
  }
}

// Widens each field to int32_t so that 32-bit fields and 16-bit flags fit the same reader type.
#define HVP_FIELD(name) [](const DeinterlaceSettings& s) { return static_cast<int32_t>(s.name); }
// DoubleFrameRate is not in the table because its setter can return something other than S_OK,
// which the shared test requires; it has its own test below. The names become part of the test
// names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, BooleanRules,
    ::testing::Values(
        BoolCase{"Enabled", &IHVPDeinterlace::put_Enabled, &IHVPDeinterlace::get_Enabled, HVP_FIELD(Enabled), BoolCase::kZeroOne},
        BoolCase{"Even", &IHVPDeinterlace::put_Even, &IHVPDeinterlace::get_Even, HVP_FIELD(Even), BoolCase::kZeroOne},
        BoolCase{"Resize", &IHVPDeinterlace::put_Resize, &IHVPDeinterlace::get_Resize, HVP_FIELD(Resize), BoolCase::kZeroOne},
        BoolCase{"StartWithEvenFrame", &IHVPDeinterlace::put_StartWithEvenFrame, &IHVPDeinterlace::get_StartWithEvenFrame, HVP_FIELD(StartWithEvenFrame), BoolCase::kZeroOne},
        BoolCase{"EnableROI", &IHVPDeinterlace::put_EnableROI, &IHVPDeinterlace::get_EnableROI, HVP_FIELD(EnableROI), BoolCase::kUnchanged},
        BoolCase{"EnableGlobalPattern", &IHVPDeinterlace::put_EnableGlobalPattern, &IHVPDeinterlace::get_EnableGlobalPattern, HVP_FIELD(EnableGlobalPattern), BoolCase::kUnchanged},
        BoolCase{"DeinterlaceSettingsImportState", &IHVPDeinterlace::put_DeinterlaceSettingsImportState, &IHVPDeinterlace::get_DeinterlaceSettingsImportState, HVP_FIELD(DeinterlaceSettingsImportState), BoolCase::kUnchanged},
        BoolCase{"AutoDeinterlace", &IHVPDeinterlace::put_AutoDeinterlace, &IHVPDeinterlace::get_AutoDeinterlace, HVP_FIELD(AutoDeinterlace), BoolCase::kUnchanged},
        BoolCase{"EnableProtectedArea", &IHVPDeinterlace::put_EnableProtectedArea, &IHVPDeinterlace::get_EnableProtectedArea, HVP_FIELD(EnableProtectedArea), BoolCase::kOnlyMinusOne},
        BoolCase{"ROISettingsImportState", &IHVPDeinterlace::put_ROISettingsImportState, &IHVPDeinterlace::get_ROISettingsImportState, HVP_FIELD(ROISettingsImportState), BoolCase::kOnlyMinusOne}),
    [](const auto& info) { return std::string(info.param.name); });

// The setter compares the raw input with the stored 0 or 1 before converting it. That is why 1
// counts as a change while 0 is stored, although it stores 0 again, and why a repeated -1 is a
// change every time. Of the six calls four differ from the stored value, and those four ask the
// host for a reconnection and hand back its S_FALSE.
TEST(DoubleFrameRate, OnlyMinusOneCountsAndTrueAgainReconnectsAgain) {
  CTestFilter f;
  f.host.reconnectResult = S_FALSE;  // what a filter outside a graph answers
  EXPECT_EQ(f.face()->put_DoubleFrameRate(0), S_OK);  // equal to the stored 0: nothing happens
  EXPECT_TRUE(f.host.reconnects.empty());
  EXPECT_EQ(f.face()->put_DoubleFrameRate(1), S_FALSE);  // differs from 0, stores 0
  EXPECT_EQ(f.settings.Get().DoubleFrameRate, 0);
  EXPECT_EQ(f.face()->put_DoubleFrameRate(-1), S_FALSE);
  EXPECT_EQ(f.settings.Get().DoubleFrameRate, 1);
  EXPECT_EQ(f.face()->put_DoubleFrameRate(-1), S_FALSE);  // -1 never equals a stored 1
  EXPECT_EQ(f.face()->put_DoubleFrameRate(1), S_OK);  // equals the stored 1: nothing happens
  EXPECT_EQ(f.settings.Get().DoubleFrameRate, 1);
  EXPECT_EQ(f.face()->put_DoubleFrameRate(0), S_FALSE);
  EXPECT_EQ(f.settings.Get().DoubleFrameRate, 0);
  // The reconnection follows the rate stored, not the raw value (1 stores single rate).
  EXPECT_EQ(f.host.reconnects, (std::vector<bool>{false, true, true, false}));
  VARIANT_BOOL got = 0;
  EXPECT_EQ(f.face()->get_DoubleFrameRate(&got), S_OK);
  EXPECT_EQ(got, VARIANT_FALSE);
}

// One step of an edge sequence: which setter, the value, and all four edges afterwards.
struct EdgeStep {
  // The table fills these members by position, so the ROI steps also spell out three -1 values for
  // b, c and d, which their setters do not use.
  enum Which { kLeft, kRight, kTop, kBottom, kProtect } which;
  LONG a, b = -1, c = -1, d = -1;  // the value, or SetProtectedAreaParams' four
  LONG left, right, top, bottom;   // ROI (or protected area for kProtect) afterwards
};

// Width and height are what the host reports as the frame size for the whole case. Steps run in
// order on one filter, so the edges of one step are the starting point of the next.
struct EdgeCase {
  const char* name;
  LONG width, height;
  std::vector<EdgeStep> steps;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

// The rows follow two rules. A right or bottom edge is raised to at least one more than the left
// or top edge and then cut to the frame size, so the frame size wins. A left or top edge is raised
// to at least 0 and then cut to one less than the opposite edge, so the opposite edge wins. Bottom
// at -5 over a top of 0 becomes 1; left at 700 against a right of 640 becomes 639.
class EdgeClamps : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeClamps, EachSetterComparesWithTheCurrentOtherEdge) {
  const EdgeCase& c = GetParam();
  CTestFilter f;
  f.host.width = c.width;
  f.host.height = c.height;
  int n = 0;
  for (const EdgeStep& s : c.steps) {
    // Counted from 1, so that a failure message names the step as it stands in the table.
    ++n;
    switch (s.which) {
      case EdgeStep::kLeft: ASSERT_EQ(f.face()->put_ROILeft(s.a), S_OK); break;
      case EdgeStep::kRight: ASSERT_EQ(f.face()->put_ROIRight(s.a), S_OK); break;
      case EdgeStep::kTop: ASSERT_EQ(f.face()->put_ROITop(s.a), S_OK); break;
      case EdgeStep::kBottom: ASSERT_EQ(f.face()->put_ROIBottom(s.a), S_OK); break;
      case EdgeStep::kProtect: ASSERT_EQ(f.face()->SetProtectedAreaParams(s.a, s.b, s.c, s.d), S_OK); break;
    }
    // The rectangle is read back through the getters that belong to the setter used. Checking all
    // four edges also shows whether a setter touched an edge it was not given.
    LONG l, r, t, b;
    if (s.which == EdgeStep::kProtect) {
      ASSERT_EQ(f.face()->GetProtectedAreaParams(&l, &r, &t, &b), S_OK);
    } else {
      ASSERT_EQ(f.face()->get_ROILeft(&l), S_OK);
      ASSERT_EQ(f.face()->get_ROIRight(&r), S_OK);
      ASSERT_EQ(f.face()->get_ROITop(&t), S_OK);
      ASSERT_EQ(f.face()->get_ROIBottom(&b), S_OK);
    }
    EXPECT_EQ(l, s.left) << c.name << " step " << n;
    EXPECT_EQ(r, s.right) << c.name << " step " << n;
    EXPECT_EQ(t, s.top) << c.name << " step " << n;
    EXPECT_EQ(b, s.bottom) << c.name << " step " << n;
  }
}

using S = EdgeStep;
// A row reads: setter, four inputs, then the expected left, right, top and bottom. A new filter
// starts at 0, 1, 0, 1. In ProtectReclampsAll the second step gives a right of 100 and keeps the
// stored left of 300, which is then cut to 99. In ProtectTopDown one call sets top 100 and bottom
// 2000 and gets 100 and 480, so the bottom is settled before the top. With a frame size of 0 the
// right edge becomes 0, and the protected area's left edge then falls to -1.
INSTANTIATE_TEST_SUITE_P(
    Table, EdgeClamps,
    ::testing::Values(
        EdgeCase{"RightToFrameWidth", 640, 480, {{S::kRight, 2000, -1, -1, -1, 0, 640, 0, 1}}},
        EdgeCase{"LeftBelowRight", 640, 480,
                 {{S::kRight, 2000, -1, -1, -1, 0, 640, 0, 1}, {S::kLeft, 700, -1, -1, -1, 639, 640, 0, 1}}},
        EdgeCase{"NegativeLeftAndTop", 640, 480,
                 {{S::kLeft, -5, -1, -1, -1, 0, 1, 0, 1}, {S::kTop, -7, -1, -1, -1, 0, 1, 0, 1}}},
        EdgeCase{"BottomAboveTop", 640, 480, {{S::kBottom, -5, -1, -1, -1, 0, 1, 0, 1}}},
        EdgeCase{"BottomToFrameHeight", 640, 480, {{S::kBottom, 2000, -1, -1, -1, 0, 1, 0, 480}}},
        // Order matters: right first lets the wider rectangle through...
        EdgeCase{"RightThenLeft", 640, 480,
                 {{S::kRight, 600, -1, -1, -1, 0, 600, 0, 1}, {S::kLeft, 500, -1, -1, -1, 500, 600, 0, 1}}},
        // ...left first is clamped by the old right edge of 1.
        EdgeCase{"LeftThenRight", 640, 480,
                 {{S::kLeft, 500, -1, -1, -1, 0, 1, 0, 1}, {S::kRight, 600, -1, -1, -1, 0, 600, 0, 1}}},
        EdgeCase{"RightAtOrBelowLeft", 640, 480,
                 {{S::kRight, 600, -1, -1, -1, 0, 600, 0, 1}, {S::kLeft, 300, -1, -1, -1, 300, 600, 0, 1},
                  {S::kRight, 300, -1, -1, -1, 300, 301, 0, 1}, {S::kRight, 100, -1, -1, -1, 300, 301, 0, 1}}},
        EdgeCase{"TopBelowBottom", 640, 480,
                 {{S::kBottom, 400, -1, -1, -1, 0, 1, 0, 400}, {S::kTop, 400, -1, -1, -1, 0, 1, 399, 400},
                  {S::kBottom, 399, -1, -1, -1, 0, 1, 399, 400}}},
        // A top-down frame (negative height) clamps bottom edges to its magnitude.
        EdgeCase{"TopDownBottom", 640, -480,
                 {{S::kBottom, 2000, -1, -1, -1, 0, 1, 0, 480}, {S::kBottom, 300, -1, -1, -1, 0, 1, 0, 300},
                  {S::kBottom, -5, -1, -1, -1, 0, 1, 0, 1}}},
        EdgeCase{"ProtectRightOnly", 640, 480,
                 {{S::kProtect, -1, 100, -1, -1, 0, 100, 0, 1}, {S::kProtect, -1, 2000, -1, -1, 0, 640, 0, 1}}},
        EdgeCase{"ProtectReclampsAll", 640, 480,
                 {{S::kProtect, 300, 400, -1, -1, 300, 400, 0, 1}, {S::kProtect, -1, 100, -1, -1, 99, 100, 0, 1}}},
        EdgeCase{"ProtectNegativeAndBottom", 640, 480,
                 {{S::kProtect, -9, -1, -9, 2000, 0, 1, 0, 480}, {S::kProtect, -1, -1, 600, -1, 0, 1, 479, 480}}},
        EdgeCase{"ProtectTopDown", 640, -480,
                 {{S::kProtect, -1, -1, 100, 2000, 0, 1, 100, 480}, {S::kProtect, -1, -1, -1, 50, 0, 1, 49, 50}}},
        EdgeCase{"BeforeConnection", 1600, 1600,
                 {{S::kRight, 5000, -1, -1, -1, 0, 1600, 0, 1}, {S::kBottom, 5000, -1, -1, -1, 0, 1600, 0, 1600}}},
        EdgeCase{"AfterDisconnect", 0, 0,
                 {{S::kRight, 100, -1, -1, -1, 0, 0, 0, 1}, {S::kProtect, -1, -1, -1, -1, -1, 0, -1, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlobalPattern, StoredUnchangedAndReadWithAnyPointers) {
  CTestFilter f;
  // None of these values is checked or converted: the negative count and 70000 come back as given,
  // and the flag stays 1 instead of becoming -1.
  EXPECT_EQ(f.face()->SetGlobalPattern(-3, 0, 70000, 1), S_OK);
  LONG p = 0, i = 0, d = 0;
  VARIANT_BOOL dp = 0;
  // Only a call without a single output pointer is an error; one pointer is enough for S_OK.
  EXPECT_EQ(f.face()->GetGlobalPattern(nullptr, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(f.face()->GetGlobalPattern(nullptr, &i, nullptr, nullptr), S_OK);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(f.face()->GetGlobalPattern(&p, &i, &d, &dp), S_OK);
  EXPECT_EQ(p, -3);
  EXPECT_EQ(d, 70000);
  EXPECT_EQ(dp, 1);
}

TEST(Segments, CodesForIndexesThatNameNoSegment) {
  CTestFilter f;
  IHVPDeinterlace* x = f.face();
  EXPECT_EQ(x->RemoveSegment(0), E_INVALIDARG);  // empty list
  // AddSegment takes -1 as a valid argument, although the calls below refuse -1 as an index.
  for (int k = 0; k < 3; ++k) ASSERT_EQ(x->AddSegment(-1), S_OK);
  const LONG n = 3;
  LONG l;
  LONGLONG ll;
  SEGMENT_OPERATION_MODE m;
  VARIANT_BOOL b;
  // With three segments the valid indexes are 0 to 2, so 3 is the first one past the end.
  for (LONG bad : {n, LONG(-1), LONG(100)}) {
    EXPECT_EQ(x->RemoveSegment(bad), E_INVALIDARG);
    EXPECT_EQ(x->SetSegmentData(bad, 1), E_INVALIDARG);
    EXPECT_EQ(x->GetSegmentData(bad, &l), E_INVALIDARG);
    // One non-null pointer is passed so that the call gets past the pointer check and the index
    // decides the code.
    EXPECT_EQ(x->GetSegmentStartTime(bad, &l, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(x->SetSegmentStartTime(bad, 0, 0, 0, 0), E_INVALIDARG);
    EXPECT_EQ(x->GetSegmentStartFrame(bad, &ll), E_INVALIDARG);
    EXPECT_EQ(x->SetSegmentStartFrame(bad, 0), E_INVALIDARG);
    EXPECT_EQ(x->GetSegmentOperationMode(bad, &m), E_INVALIDARG);
    EXPECT_EQ(x->SetSegmentOperationMode(bad, MODE_DEINTERLACE_ALL), E_INVALIDARG);
    EXPECT_EQ(x->GetSegmentPattern(bad, &l, nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(x->SetSegmentPattern(bad, 1, 1, 1, 0), E_INVALIDARG);
  }
  // Null out pointers come before the index.
  EXPECT_EQ(x->GetSegmentData(n, nullptr), E_POINTER);
  EXPECT_EQ(x->GetSegmentStartTime(n, nullptr, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(x->GetSegmentStartFrame(n, nullptr), E_POINTER);
  EXPECT_EQ(x->GetSegmentOperationMode(n, nullptr), E_POINTER);
  EXPECT_EQ(x->GetSegmentPattern(n, nullptr, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(x->get_SegmentsCount(nullptr), E_POINTER);
  // AddSegment with the count appends; the list of four renumbers on removal.
  EXPECT_EQ(x->AddSegment(n), S_OK);
  // The segments carry 10, 11, 12 and 13, so that after a removal each one can be recognised by
  // its data.
  for (LONG k = 0; k < 4; ++k) ASSERT_EQ(x->SetSegmentData(k, 10 + k), S_OK);
  EXPECT_EQ(x->RemoveSegment(1), S_OK);
  LONG count = 0;
  EXPECT_EQ(x->get_SegmentsCount(&count), S_OK);
  EXPECT_EQ(count, 3);
  for (LONG k = 0; k < 3; ++k) {
    ASSERT_EQ(x->GetSegmentData(k, &l), S_OK);
    // Removing index 1 leaves 10, 12 and 13: index 1 now holds 12 and index 2 holds 13, which is
    // 11 + k.
    EXPECT_EQ(l, k == 0 ? 10 : 11 + k);
  }
  // No pattern was set on this segment, so this is the flag a new segment starts with.
  EXPECT_EQ(x->GetSegmentPattern(0, nullptr, nullptr, nullptr, &b), S_OK);
  EXPECT_EQ(b, VARIANT_TRUE);
}

TEST(Segments, RangeChecksAndConversions) {
  CTestFilter f;
  IHVPDeinterlace* x = f.face();
  ASSERT_EQ(x->AddSegment(0), S_OK);
  // The first row is the largest time accepted, and the refused rows step just outside the range
  // of one part at a time. The last row must stay last, because the checks after the loop expect
  // the time it leaves behind.
  struct { LONG h, m, s, ms; HRESULT hr; } times[] = {
      {999, 59, 59, 999, S_OK}, {1000, 0, 0, 0, E_INVALIDARG}, {0, 60, 0, 0, E_INVALIDARG},
      {0, 0, 60, 0, E_INVALIDARG}, {0, 0, 0, 1000, E_INVALIDARG}, {-1, 0, 0, 0, E_INVALIDARG},
      {0, -1, 0, 0, E_INVALIDARG}, {0, 0, -1, 0, E_INVALIDARG}, {0, 0, 0, -1, E_INVALIDARG},
      {1, 2, 3, 4, S_OK}};
  for (const auto& t : times) EXPECT_EQ(x->SetSegmentStartTime(0, t.h, t.m, t.s, t.ms), t.hr) << t.h << ":" << t.m;
  SegmentData seg = *f.settings.Segments().FindSegment(0);
  // 1:02:03.004 is 3600000 + 120000 + 3000 + 4 milliseconds.
  EXPECT_EQ(seg.StartTimeMs, 3723004);
  EXPECT_EQ(seg.StartFrame, 0);  // the time setter leaves the frame alone

  // At the default 30 frames per second, 1000 hours are 1000 × 3600 × 30 = 108000000 frames, so
  // 107999999 is the last frame before the limit that the time setter has as well.
  EXPECT_EQ(x->SetSegmentStartFrame(0, 108000000), E_INVALIDARG);
  EXPECT_EQ(x->SetSegmentStartFrame(0, -1), E_INVALIDARG);
  EXPECT_EQ(x->SetSegmentStartFrame(0, 107999999), S_OK);
  EXPECT_EQ(x->SetSegmentStartFrame(0, 1800), S_OK);
  LONG h, m, s, ms;
  ASSERT_EQ(x->GetSegmentStartTime(0, &h, &m, &s, &ms), S_OK);
  // The time now follows from the frame: 1800 frames at 30 per second are 60 seconds, or
  // 0:01:00.000, while the milliseconds stored earlier remain in the segment.
  EXPECT_EQ((std::vector<LONG>{h, m, s, ms}), (std::vector<LONG>{0, 1, 0, 0}));
  EXPECT_EQ(f.settings.Segments().FindSegment(0)->StartTimeMs, 3723004);  // kept
  ASSERT_EQ(x->put_FrameRate(250.0), S_OK);  // the rate of the moment converts
  ASSERT_EQ(x->SetSegmentStartFrame(0, 1), S_OK);
  ASSERT_EQ(x->GetSegmentStartTime(0, &h, &m, &s, &ms), S_OK);
  // One frame at 250 frames per second lasts 4 milliseconds; at the earlier rate of 30 it would
  // have been about 33.
  EXPECT_EQ(ms, 4);
  LONGLONG frame = 0;
  ASSERT_EQ(x->GetSegmentStartFrame(0, &frame), S_OK);
  EXPECT_EQ(frame, 1);

  // 3 and -1 lie just outside the accepted modes.
  EXPECT_EQ(x->SetSegmentOperationMode(0, static_cast<SEGMENT_OPERATION_MODE>(3)), E_INVALIDARG);
  EXPECT_EQ(x->SetSegmentOperationMode(0, static_cast<SEGMENT_OPERATION_MODE>(-1)), E_INVALIDARG);
  EXPECT_EQ(x->SetSegmentOperationMode(0, MODE_DEINTERLACE_PATTERN), S_OK);
  SEGMENT_OPERATION_MODE mode;
  ASSERT_EQ(x->GetSegmentOperationMode(0, &mode), S_OK);
  EXPECT_EQ(mode, MODE_DEINTERLACE_PATTERN);
}

TEST(Scalars, FrameRateTimeFormatAndRefusalsLeaveValues) {
  CTestFilter f;
  IHVPDeinterlace* x = f.face();
  EXPECT_EQ(x->put_FrameRate(0.0), E_INVALIDARG);
  EXPECT_EQ(x->put_FrameRate(-25.0), E_INVALIDARG);
  double rate = 0;
  EXPECT_EQ(x->get_FrameRate(&rate), S_OK);
  // Shows the default rate and also that the two refused calls did not change it.
  EXPECT_EQ(rate, 30.0);
  EXPECT_EQ(x->put_FrameRate(29.97), S_OK);
  EXPECT_EQ(x->get_FrameRate(&rate), S_OK);
  // Exact comparison is fine here because the rate is stored and returned without arithmetic.
  EXPECT_EQ(rate, 29.97);
  EXPECT_EQ(x->put_SegmentsTimeFormat(static_cast<SEGMENT_TIME_FORMAT>(2)), E_INVALIDARG);
  EXPECT_EQ(x->put_SegmentsTimeFormat(SEGMENT_TIME_FORMAT_FRAME), S_OK);
  SEGMENT_TIME_FORMAT tf;
  EXPECT_EQ(x->get_SegmentsTimeFormat(&tf), S_OK);
  EXPECT_EQ(tf, SEGMENT_TIME_FORMAT_FRAME);
  EXPECT_EQ(x->get_FrameRate(nullptr), E_POINTER);
  EXPECT_EQ(x->get_ROILeft(nullptr), E_POINTER);
  // Unlike GetGlobalPattern, this getter accepts a call in which every pointer is null.
  EXPECT_EQ(x->GetProtectedAreaParams(nullptr, nullptr, nullptr, nullptr), S_OK);
}

TEST(Pins, AnswersFollowTheHost) {
  CTestFilter f;
  IHVPDeinterlace* x = f.face();
  // A value that is neither VARIANT_TRUE nor VARIANT_FALSE, so an untouched output can be told
  // from an answer.
  VARIANT_BOOL b = 7;
  EXPECT_EQ(x->get_IsHALOInputPinConnected(&b), S_FALSE);
  EXPECT_EQ(x->get_IsHALOOutputPinConnected(&b), S_FALSE);
  EXPECT_EQ(b, 7);  // nothing written before the pins exist
  LONG v = 0;
  // The six getters share one signature, so member pointers let the loop check each for -1 while
  // its pin is not connected and for the null pointer code.
  for (auto get : {&IHVPDeinterlace::get_InWidth, &IHVPDeinterlace::get_InHeight,
                   &IHVPDeinterlace::get_OutWidth, &IHVPDeinterlace::get_OutHeight,
                   &IHVPDeinterlace::get_InBits, &IHVPDeinterlace::get_OutBits}) {
    EXPECT_EQ((x->*get)(&v), S_OK);
    EXPECT_EQ(v, -1);
    EXPECT_EQ((x->*get)(nullptr), E_POINTER);
  }
  // Three states are told apart: no pin gives S_FALSE, a pin without a connection gives S_OK with
  // false, and a connected pin gives S_OK with true.
  f.host.inputExists = f.host.outputExists = true;
  EXPECT_EQ(x->get_IsHALOInputPinConnected(&b), S_OK);
  EXPECT_EQ(b, VARIANT_FALSE);
  f.host.inputConnected = true;
  // Width, height and bits per pixel. The height getter passes on the negative sign of a top-down
  // frame, whereas the edge clamps use its magnitude.
  f.host.input = {720, -576, 24};
  f.host.outputConnected = true;
  f.host.output = {720, -576, 8};
  EXPECT_EQ(x->get_IsHALOInputPinConnected(&b), S_OK);
  EXPECT_EQ(b, VARIANT_TRUE);
  EXPECT_EQ(x->get_InHeight(&v), S_OK);
  EXPECT_EQ(v, -576);
  EXPECT_EQ(x->get_InBits(&v), S_OK);
  EXPECT_EQ(v, 24);
  EXPECT_EQ(x->get_OutBits(&v), S_OK);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(x->get_OutWidth(&v), S_OK);
  EXPECT_EQ(v, 720);
}

TEST(Reset, RefusedWhileRunningAndKeepsSegmentsRateAndImportFlags) {
  CTestFilter f;
  IHVPDeinterlace* x = f.face();
  // The values are moved away from their defaults first, so that what the reset restores can be
  // told from what it keeps. The import flag is set with -1 because its setter stores other inputs
  // as 0.
  x->put_Enabled(0);
  x->put_FrameRate(25.0);
  x->put_ROISettingsImportState(-1);
  x->AddSegment(0);
  f.host.graphState = kGraphRunning;
  EXPECT_EQ(x->ResetToDefaults(), VFW_E_WRONG_STATE);
  // The refusal must come before any change: Enabled still has the 0 set above.
  EXPECT_EQ(f.settings.Get().Enabled, 0);
  // A paused graph does not block the reset; the refusal is tested for the running state.
  f.host.graphState = kGraphPaused;
  EXPECT_EQ(x->ResetToDefaults(), S_OK);
  const DeinterlaceSettings s = f.settings.Get();
  EXPECT_EQ(s.Enabled, 1);
  EXPECT_EQ(s.FrameRate, 25.0);
  EXPECT_EQ(s.ROISettingsImportState, VARIANT_TRUE);
  EXPECT_EQ(f.settings.Segments().Count(), 1);
}

// The face passes its IUnknown calls to the owner, so there is one shared count, which starts at
// 1. AddRef makes it 2 and QueryInterface 3. The two releases through the face bring it back to 1,
// and one of them pays for the reference taken through the other interface.
TEST(Unknown, GoesToTheOwner) {
  CTestFilter f;
  IHVPDeinterlace* x = f.face();
  EXPECT_EQ(x->AddRef(), 2u);
  EXPECT_EQ(f.refs, 2);
  void* p = nullptr;
  EXPECT_EQ(x->QueryInterface(IID_IHMXCommon, &p), S_OK);
  // The cast picks the IHMXCommon base of the object, since QueryInterface must return that exact
  // interface pointer and comparing void pointers adjusts nothing.
  EXPECT_EQ(p, static_cast<IHMXCommon*>(&f.common));
  EXPECT_EQ(f.refs, 3);
  x->Release();
  x->Release();
  EXPECT_EQ(f.refs, 1);
}

}  // namespace
