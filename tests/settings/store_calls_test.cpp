// What each store asks of the interface it restores through: the members, their order and their
// arguments, seen through a call log instead of the automation faces. (The outcome of those calls
// on a real filter, clamps and all, is tested with the faces in tests/automation.)
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/ini_store.h"
#include "settings/registry_store.h"
#include "settings/settings_image.h"
#include "tests/settings/call_log.h"

namespace {

using Calls = std::vector<std::string>;

// Every scalar away from its default; two time-format segments, one of them a pattern.
void Fill(SharedSettings& s) {
  s.Modify([](DeinterlaceSettings& v) {
    v.Enabled = 1;
    v.Even = 1;
    v.Resize = 0;
    v.DoubleFrameRate = 1;
    v.StartWithEvenFrame = 0;
    v.EnableROI = VARIANT_TRUE;
    v.ROILeft = 10;
    v.ROIRight = 600;
    v.ROITop = 20;
    v.ROIBottom = 400;
    v.PreambleFrames = 3;
    v.NoDeinterlaceFrames = 4;
    v.DeinterlaceFrames = 5;
    v.DeintPreamble = VARIANT_FALSE;
    v.EnableGlobalPattern = VARIANT_TRUE;
    v.EnableProtectedArea = VARIANT_TRUE;
    v.ProtectedAreaLeft = 30;
    v.ProtectedAreaRight = 300;
    v.ProtectedAreaTop = 40;
    v.ProtectedAreaBottom = 240;
    v.AutoDeinterlace = VARIANT_TRUE;
  });
  SegmentData a;
  a.Minutes = 1, a.Seconds = 2, a.MilliSeconds = 3, a.Data = 1000;
  a.OperationMode = MODE_DEINTERLACE_ALL;
  a.PreambleFrames = 6, a.IgnoreFrames = 7, a.DeinterlaceFrames = 8, a.DeintPreamble = VARIANT_FALSE;
  SegmentData b;
  b.Hours = 1, b.Minutes = 2, b.Seconds = 3, b.MilliSeconds = 4, b.Data = 1001;
  b.OperationMode = MODE_DEINTERLACE_PATTERN;
  b.PreambleFrames = 9, b.IgnoreFrames = 10, b.DeinterlaceFrames = 11, b.DeintPreamble = VARIANT_TRUE;
  ASSERT_TRUE(s.Segments().AppendSegment(a));
  ASSERT_TRUE(s.Segments().AppendSegment(b));
}

// The two segments of Fill as the memory image and the registry restore them.
const Calls kRecordSegments = {
    "AddSegment(0)", "SetSegmentOperationMode(0,1)", "SetSegmentStartTime(0,0,1,2,3)",
    "SetSegmentPattern(0,6,7,8,0)", "SetSegmentData(0,1000)",
    "AddSegment(1)", "SetSegmentOperationMode(1,2)", "SetSegmentStartTime(1,1,2,3,4)",
    "SetSegmentPattern(1,9,10,11,-1)", "SetSegmentData(1,1001)"};

Calls Join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The image's scalars before the segments (ROI rows first), the segments replacing the two the
// log already has, then the protected area one edge at a time.
const Calls kImageCalls = Join(
    {{"put_Enabled(-1)", "put_Even(-1)", "put_Resize(0)", "put_DoubleFrameRate(-1)",
      "put_StartWithEvenFrame(0)", "put_EnableROI(-1)", "put_ROITop(20)", "put_ROIBottom(400)",
      "put_ROILeft(10)", "put_ROIRight(600)", "put_EnableGlobalPattern(-1)",
      "SetGlobalPattern(3,4,5,0)", "put_SegmentsTimeFormat(1)", "get_SegmentsCount()",
      "RemoveSegment(1)", "RemoveSegment(0)", "get_SegmentsTimeFormat()"},
     kRecordSegments,
     {"put_EnableProtectedArea(-1)", "SetProtectedAreaParams(30,-1,-1,-1)",
      "SetProtectedAreaParams(-1,300,-1,-1)", "SetProtectedAreaParams(-1,-1,40,-1)",
      "SetProtectedAreaParams(-1,-1,-1,240)", "put_AutoDeinterlace(-1)"}});

// The INI file's keys in file order; each segment's fields as the file lists them, its pattern only
// for a pattern segment (Seg[i][8..10] hold the counts from the deinterlace count down).
const Calls kIniCalls = {
    "put_Enabled(-1)", "put_Even(-1)", "put_Resize(0)", "put_DoubleFrameRate(-1)",
    "put_StartWithEvenFrame(0)", "put_EnableROI(-1)", "put_ROILeft(10)", "put_ROIRight(600)",
    "put_ROITop(20)", "put_ROIBottom(400)", "put_EnableProtectedArea(-1)",
    "SetProtectedAreaParams(30,-1,-1,-1)", "SetProtectedAreaParams(-1,300,-1,-1)",
    "SetProtectedAreaParams(-1,-1,40,-1)", "SetProtectedAreaParams(-1,-1,-1,240)",
    "put_EnableGlobalPattern(-1)", "SetGlobalPattern(3,4,5,0)", "put_SegmentsTimeFormat(1)",
    "put_AutoDeinterlace(-1)", "get_SegmentsCount()", "RemoveSegment(1)", "RemoveSegment(0)",
    "AddSegment(0)", "get_SegmentsTimeFormat()", "SetSegmentStartTime(0,0,1,2,3)",
    "SetSegmentData(0,1000)", "SetSegmentOperationMode(0,1)",
    "AddSegment(1)", "get_SegmentsTimeFormat()", "SetSegmentStartTime(1,1,2,3,4)",
    "SetSegmentData(1,1001)", "SetSegmentOperationMode(1,2)", "SetSegmentPattern(1,9,10,11,-1)"};

class StoreCallsIni : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "hvp-store-calls-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string Path() const { return (m_dir / "settings.ini").string(); }

 private:
  std::filesystem::path m_dir;
};

constexpr char kSection[] = "Store Calls";

TEST(StoreCalls, TheMemoryImageReplacesTheSegmentsBetweenScalarsAndProtectedArea) {
  SharedSettings s;
  Fill(s);
  LONG size = 0;
  ASSERT_EQ(WriteSettingsToMemory(s, nullptr, &size), S_OK);
  std::vector<char> image(static_cast<size_t>(size));
  ASSERT_EQ(WriteSettingsToMemorySized(s, image.data(), image.size()), S_OK);
  CCallLog log;
  log.segments = 2;  // the target's own segments go first
  EXPECT_EQ(LoadSettingsFromMemorySized(&log, image.data(), image.size()), S_OK);
  EXPECT_EQ(log.calls, kImageCalls);
}

TEST(StoreCalls, TheRegistryStoresScalarsItselfAndOnlySegmentsGoThroughTheInterface) {
  SharedSettings a;
  Fill(a);
  CommitSettingsToRegistry(a);
  SharedSettings b;
  CCallLog log;
  EXPECT_EQ(LoadSettingsFromRegistry(b, &log), S_OK);
  EXPECT_EQ(log.calls, kRecordSegments);
  const DeinterlaceSettings x = a.Get(), y = b.Get();
#define HVP_SAME(field) EXPECT_EQ(x.field, y.field) << #field
  HVP_SAME(Enabled); HVP_SAME(Even); HVP_SAME(Resize); HVP_SAME(DoubleFrameRate);
  HVP_SAME(StartWithEvenFrame); HVP_SAME(EnableROI); HVP_SAME(ROILeft); HVP_SAME(ROIRight);
  HVP_SAME(ROITop); HVP_SAME(ROIBottom); HVP_SAME(PreambleFrames); HVP_SAME(NoDeinterlaceFrames);
  HVP_SAME(DeinterlaceFrames); HVP_SAME(DeintPreamble); HVP_SAME(EnableGlobalPattern);
  HVP_SAME(SegmentsTimeFormat); HVP_SAME(EnableProtectedArea); HVP_SAME(ProtectedAreaLeft);
  HVP_SAME(ProtectedAreaRight); HVP_SAME(ProtectedAreaTop); HVP_SAME(ProtectedAreaBottom);
  HVP_SAME(AutoDeinterlace);
#undef HVP_SAME
  EXPECT_EQ(b.Segments().Count(), 0);  // the segments are the interface's to make
}

TEST_F(StoreCallsIni, TheImportFollowsTheFileAndSetsAPatternOnlyForPatternSegments) {
  SharedSettings s;
  Fill(s);
  ASSERT_EQ(ExportSettingsToIni(s, kSection, Path().c_str()), S_OK);
  CCallLog log;
  log.segments = 2;
  EXPECT_EQ(ImportSettingsFromIni(&log, kSection, Path().c_str()), S_OK);
  EXPECT_EQ(log.calls, kIniCalls);
}

TEST_F(StoreCallsIni, AFrameFormatRestoresStartFrames) {
  SharedSettings s;
  s.Modify([](DeinterlaceSettings& v) { v.SegmentsTimeFormat = SEGMENT_TIME_FORMAT_FRAME; });
  SegmentData seg;
  seg.StartFrame = 1800;
  ASSERT_TRUE(s.Segments().AppendSegment(seg));
  ASSERT_EQ(ExportSettingsToIni(s, kSection, Path().c_str()), S_OK);
  CCallLog log;
  ASSERT_EQ(ImportSettingsFromIni(&log, kSection, Path().c_str()), S_OK);
  const Calls tail(log.calls.end() - 5, log.calls.end());
  EXPECT_EQ(tail, (Calls{"AddSegment(0)", "get_SegmentsTimeFormat()", "SetSegmentStartFrame(0,1800)",
                         "SetSegmentData(0,0)", "SetSegmentOperationMode(0,0)"}));
}

// A failing setter stops the import there with its code; the segment members' results are not
// consulted (a refused segment value keeps what AddSegment gave).
TEST_F(StoreCallsIni, AFailingSetterStopsEachImportAtThatCall) {
  SharedSettings s;
  Fill(s);
  ASSERT_EQ(ExportSettingsToIni(s, kSection, Path().c_str()), S_OK);
  LONG size = 0;
  ASSERT_EQ(WriteSettingsToMemory(s, nullptr, &size), S_OK);
  std::vector<char> image(static_cast<size_t>(size));
  ASSERT_EQ(WriteSettingsToMemorySized(s, image.data(), image.size()), S_OK);

  for (const char* member : {"put_Enabled", "put_ROILeft", "SetGlobalPattern", "put_SegmentsTimeFormat",
                             "put_AutoDeinterlace", "SetSegmentData"}) {
    for (bool ini : {true, false}) {
      CCallLog log;
      log.segments = 2;
      log.failing = member;
      log.failure = E_UNEXPECTED;
      const Calls& all = ini ? kIniCalls : kImageCalls;
      const HRESULT hr = ini ? ImportSettingsFromIni(&log, kSection, Path().c_str())
                             : LoadSettingsFromMemorySized(&log, image.data(), image.size());
      const std::string what = std::string(member) + (ini ? " (ini)" : " (image)");
      if (std::string(member) == "SetSegmentData") {
        EXPECT_EQ(hr, S_OK) << what;
        EXPECT_EQ(log.calls, all) << what;
        continue;
      }
      EXPECT_EQ(hr, E_UNEXPECTED) << what;
      ASSERT_FALSE(log.calls.empty()) << what;
      EXPECT_EQ(log.calls.back().rfind(member, 0), 0u) << what;
      EXPECT_EQ(log.calls, Calls(all.begin(), all.begin() + log.calls.size())) << what;
    }
  }
}

}  // namespace
