/*
 * Pins how the filter's settings travel through the registry: what a commit writes, value by
 * value, and what a load makes of absent, malformed or extreme values. A test either commits one
 * CTestFilter and loads into another, or plants raw values through the fixture's static helpers
 * and then loads them. Everything goes through the single key kSettingsRegistryKey, in a temporary
 * registry set up before each test. A load can stop part way, so the tests also fix which settings
 * have been applied by then.
 */
#include "settings/registry_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/automation/store_test_support.h"

namespace {

class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override { UseTempRegistry(m_dir); }
  void TearDown() override { HvpRegistryReset(); }

  // Opens the key, or creates it when absent, so helpers can run one after another, or after a
  // commit, without losing earlier values. The caller closes the handle.
  static HKEY Create() {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }
  static void SetDword(const char* name, DWORD v) {
    HKEY key = Create();
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(key);
  }
  // The type stays REG_DWORD whatever the size, because the 64-byte segment records carry that
  // type too. A malformed value planted here is therefore wrong in its length alone.
  static void SetBytes(const char* name, const void* data, DWORD size) {
    HKEY key = Create();
    RegSetValueExA(key, name, 0, REG_DWORD, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
  // The key's values in order, with their sizes.
  static std::vector<std::pair<std::string, DWORD>> Values() {
    std::vector<std::pair<std::string, DWORD>> out;
    HKEY key = nullptr;
    // An absent key reads as an empty list rather than a test failure.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return out;
    for (DWORD i = 0;; ++i) {
      char name[128];
      // The call replaces nameLen with the length of the name found, so it has to start again at
      // the full buffer size for each value.
      DWORD nameLen = sizeof name, type = 0, size = 0;
      if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
      EXPECT_EQ(type, REG_DWORD) << name;
      out.emplace_back(name, size);
    }
    RegCloseKey(key);
    return out;
  }

  CTempDir m_dir;
};

TEST_F(RegistryStore, NoKeyGivesTheFallbacks) {
  CTestFilter f;
  // These values are set first so that the load has something to overwrite: if it merely skipped
  // an absent key, they would survive and the comparison with a fresh filter would fail.
  f.settings.Set([] {
    DeinterlaceSettings s;
    s.Enabled = 0;
    s.ROIRight = 77;
    s.ProtectedAreaBottom = 9;
    s.AutoDeinterlace = -1;
    return s;
  }());
  EXPECT_EQ(LoadSettingsFromRegistry(f.settings, f.face()), S_OK);
  CTestFilter fresh;
  ExpectSameStoredSettings(f, fresh);
  EXPECT_EQ(f.settings.Segments().Count(), 0);
}

TEST_F(RegistryStore, EverySettingTravelsBetweenTwoFilters) {
  CTestFilter a;
  FillEverySetting(a);
  CommitSettingsToRegistry(a.settings);
  CTestFilter b;
  EXPECT_EQ(LoadSettingsFromRegistry(b.settings, b.face()), S_OK);
  ExpectSameStoredSettings(a, b);
  // The key holds exactly the values, in order, one per segment.
  const std::vector<std::pair<std::string, DWORD>> expected = {
      {"Enable", 4}, {"Even", 4}, {"Resize", 4}, {"Double", 4}, {"StartWithEvenFrames", 4},
      {"Crop", 4}, {"Left", 4}, {"Right", 4}, {"Top", 4}, {"Bottom", 4},
      {"DeinterlacePreabmle", 4}, {"PatternPreamble", 4}, {"PatternIgnore", 4},
      {"PatternDeinterlace", 4}, {"EnabledPattern", 4}, {"TimeFormat", 4}, {"SegCount", 4},
      {"Seg[0]", 64}, {"Seg[1]", 64}, {"Seg[2]", 64}, {"EnableProtectedArea", 4},
      {"ProtectedAreaLeft", 4}, {"ProtectedAreaRight", 4}, {"ProtectedAreaTop", 4},
      {"ProtectedAreaBottom", 4}, {"Auto", 4}};
  // Vector equality also pins the enumeration order, with the segment records between SegCount and
  // EnableProtectedArea. There are 26 values: 23 fixed ones and 3 segments.
  EXPECT_EQ(Values(), expected);
  // A shorter list replaces the longer one whole.
  a.face()->RemoveSegment(2);
  // Removing from the back keeps the lower indices valid; only segment 0 is left.
  a.face()->RemoveSegment(1);
  CommitSettingsToRegistry(a.settings);
  const auto after = Values();
  // 26 - 2 = 24, the 23 fixed values and Seg[0], so no stale record can remain beside them.
  EXPECT_EQ(after.size(), expected.size() - 2);
  for (const auto& v : after) EXPECT_NE(v.first, "Seg[1]");
}

TEST_F(RegistryStore, FlagsUseTheLowSixteenBitsAndScalarsAreStoredUnchecked) {
  CTestFilter a;
  a.face()->put_EnableROI(-1);
  CommitSettingsToRegistry(a.settings);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD v = 0, size = 4;
  ASSERT_EQ(RegQueryValueExA(key, "Crop", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  // VARIANT_TRUE is a 16-bit -1 and is stored zero-extended, as 0x0000FFFF and not as 0xFFFFFFFF.
  EXPECT_EQ(v, 0xFFFFu);
  // The query writes the size back, so it is set again before the next one.
  size = 4;
  // The spelling of this name is part of the stored format; a corrected spelling on one side would
  // no longer find the value.
  ASSERT_EQ(RegQueryValueExA(key, "DeinterlacePreabmle", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 0xFFFFu);
  RegCloseKey(key);

  SetDword("Auto", 0xABCD0001u);     // high half ignored
  SetDword("Enable", 5);             // no check at load
  SetDword("Right", 5000);           // beyond any frame: loaded unchanged
  SetDword("ProtectedAreaLeft", 50);
  HKEY k = Create();
  RegDeleteValueA(k, "ProtectedAreaRight");  // falls back to the left edge + 1
  RegCloseKey(k);
  CTestFilter b;
  ASSERT_EQ(LoadSettingsFromRegistry(b.settings, b.face()), S_OK);
  const DeinterlaceSettings s = b.settings.Get();
  // The low half of 0xABCD0001 is taken as it is: 1, not normalised to VARIANT_TRUE.
  EXPECT_EQ(s.AutoDeinterlace, 1);
  EXPECT_EQ(s.Enabled, 5);
  EXPECT_EQ(s.ROIRight, 5000);
  EXPECT_EQ(s.ProtectedAreaRight, 51);
  // Still the value from the first filter's commit: the stored 0xFFFF comes back as the 16-bit -1.
  EXPECT_EQ(s.EnableROI, VARIANT_TRUE);
}

TEST_F(RegistryStore, MissingSegmentValueAndFrameFormat) {
  CTestFilter a;
  FillEverySetting(a);
  a.face()->put_SegmentsTimeFormat(SEGMENT_TIME_FORMAT_FRAME);
  a.face()->SetSegmentStartFrame(0, 1800);
  a.face()->SetSegmentStartFrame(1, 60);
  CommitSettingsToRegistry(a.settings);
  HKEY key = Create();
  // SegCount still says 3, so the load has to produce a third segment without a record for it.
  RegDeleteValueA(key, "Seg[2]");
  RegCloseKey(key);
  CTestFilter b;
  ASSERT_EQ(LoadSettingsFromRegistry(b.settings, b.face()), S_OK);
  const auto segs = b.settings.Segments().Snapshot();
  ASSERT_EQ(segs.size(), 3u);
  // Frame format: start frames restored, times recomputed from the rate of the moment.
  EXPECT_EQ(segs[0].StartFrame, 1800);
  // 1800 frames give one minute, so the rate applied here is 30 frames per second.
  EXPECT_EQ((std::vector<LONG>{segs[0].Hours, segs[0].Minutes, segs[0].Seconds, segs[0].MilliSeconds}),
            (std::vector<LONG>{0, 1, 0, 0}));
  // 60 / 30 = 2 seconds. The list is not sorted by start: the segment at frame 1800 stays ahead of
  // the one at frame 60.
  EXPECT_EQ(segs[1].Seconds, 2);
  EXPECT_EQ(segs[0].StartTimeMs, 0);
  // The missing record reads as zeros: mode 0, pattern 0/0/0 with the preamble passed through.
  EXPECT_EQ(segs[2].OperationMode, MODE_NO_DEINTERLACE);
  EXPECT_EQ(segs[2].StartFrame, 0);
  EXPECT_EQ(segs[2].Data, 0);
  EXPECT_EQ(segs[2].PreambleFrames, 0);
  EXPECT_EQ(segs[2].DeintPreamble, VARIANT_FALSE);
  EXPECT_EQ(segs[2].Index, 2);
}

TEST_F(RegistryStore, RefusedSetterValuesKeepWhatAddSegmentGave) {
  SetDword("SegCount", 1);
  SetDword("TimeFormat", 1);
  SegmentData bad;
  bad.Hours = 5000;     // refused by the time setter
  bad.OperationMode = 9;  // refused by the mode setter
  bad.Data = 42;
  BYTE record[kSegmentRecordSize];
  // Building the record directly bypasses the setters, which is how out-of-range fields get into
  // the store.
  SegmentToRecord(bad, record);
  SetBytes("Seg[0]", record, sizeof record);
  CTestFilter b;
  // A refused field does not fail the load; it costs only itself, and Data from the same record
  // still arrives.
  ASSERT_EQ(LoadSettingsFromRegistry(b.settings, b.face()), S_OK);
  const SegmentData s = *b.settings.Segments().FindSegment(0);
  EXPECT_EQ(s.Hours, 0);
  EXPECT_EQ(s.OperationMode, MODE_NO_DEINTERLACE);
  EXPECT_EQ(s.Data, 42);
}

TEST_F(RegistryStore, MalformedValuesReadAsMissing) {
  const uint16_t shortValue = 0;
  SetBytes("Enable", &shortValue, 2);  // not four bytes: the fallback 1
  SetDword("SegCount", 1);
  const BYTE longRecord[100] = {1, 2, 3};
  SetBytes("Seg[0]", longRecord, sizeof longRecord);  // not 64 bytes: a zero record
  CTestFilter b;
  ASSERT_EQ(LoadSettingsFromRegistry(b.settings, b.face()), S_OK);
  EXPECT_EQ(b.settings.Get().Enabled, 1);
  // A bad record loses its contents but not its place: SegCount 1 still gives one segment.
  ASSERT_EQ(b.settings.Segments().Count(), 1);
  EXPECT_EQ(b.settings.Segments().FindSegment(0)->Hours, 0);
}

TEST_F(RegistryStore, AnAbsurdSegmentCountIsRefusedAtThatStep) {
  SetDword("Enable", 0);
  SetDword("EnableProtectedArea", 0xFFFF);
  // The second count is -1 when read as signed, so a check of the upper bound alone on a signed
  // value would let it through.
  for (DWORD count : {DWORD(1000001), DWORD(0xFFFFFFFF)}) {
    SetDword("SegCount", count);
    CTestFilter b;
    b.face()->AddSegment(-1);
    // A registry load is not all or nothing: values read before the failing step stay applied, and
    // the filter's own segment is kept.
    EXPECT_EQ(LoadSettingsFromRegistry(b.settings, b.face()), E_INVALIDARG);
    EXPECT_EQ(b.settings.Get().Enabled, 0);                        // before the count: applied
    EXPECT_EQ(b.settings.Get().EnableProtectedArea, VARIANT_FALSE);  // after it: not read
    EXPECT_EQ(b.settings.Segments().Count(), 1);
    // The wrapper hands the error on instead of hiding it.
    EXPECT_EQ(b.common.LoadSettings(), E_INVALIDARG);
  }
}

TEST_F(RegistryStore, LoadingPutsTheStoredSegmentsInFront) {
  CTestFilter a;
  a.face()->AddSegment(-1);
  // Data serves as a tag that tells the stored segment (1) from the one already in the loading
  // filter (2).
  a.face()->SetSegmentData(0, 1);
  CommitSettingsToRegistry(a.settings);
  CTestFilter b;
  b.face()->AddSegment(-1);
  b.face()->SetSegmentData(0, 2);
  ASSERT_EQ(LoadSettingsFromRegistry(b.settings, b.face()), S_OK);
  const auto segs = b.settings.Segments().Snapshot();
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].Data, 1);
  EXPECT_EQ(segs[1].Data, 2);
  // The loading filter's own segment was at index 0; the stored one in front moves it up, and its
  // Index field has to follow.
  EXPECT_EQ(segs[1].Index, 1);
}

}  // namespace
