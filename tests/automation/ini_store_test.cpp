#include "settings/ini_store.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "platform/profile/profile.h"
#include "tests/automation/store_test_support.h"

namespace {

constexpr char kSection[] = "HALO Video Deinterlace Filter (2.0)";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The keys of the section, in file order.
std::vector<std::string> Keys(const std::string& path) {
  std::vector<char> buf(1 << 16);
  const DWORD n = GetPrivateProfileStringA(kSection, nullptr, "", buf.data(), static_cast<DWORD>(buf.size()), path.c_str());
  std::vector<std::string> out;
  for (DWORD i = 0; i < n;) {
    out.emplace_back(buf.data() + i);
    i += static_cast<DWORD>(out.back().size()) + 1;
  }
  return out;
}

std::string Value(const std::string& path, const char* key) {
  char buf[80];
  GetPrivateProfileStringA(kSection, key, "<missing>", buf, sizeof buf, path.c_str());
  return buf;
}

class IniStore : public ::testing::Test {
 protected:
  CTempDir m_dir;
  std::string m_path = m_dir.Path("filters.ini");
};

TEST_F(IniStore, ExportWritesEveryKeyInOrderAndKeepsOtherSections) {
  WriteFile(m_path, "; shared file\n[Other Filter]\nEnabled=7\n\n[" + std::string(kSection) +
                        "]\nSeg[9][1]=5\nStale=1\n");
  CTestFilter f;
  FillEverySetting(f);
  f.face()->put_Enabled(-1);
  // Only pattern-mode segments carry their own pattern through a file.
  for (LONG i = 0; i < 3; ++i) f.face()->SetSegmentOperationMode(i, MODE_DEINTERLACE_PATTERN);
  ASSERT_EQ(ExportSettingsToIni(f.settings, kSection, m_path.c_str()), S_OK);
  std::vector<std::string> expected = {
      "Enabled", "Even", "Resize", "Double", "StartWithEvenFrames", "Crop", "CropLeft", "CropRight",
      "CropTop", "CropBottom", "EnableProtectedArea", "ProtectedAreaLeft", "ProtectedAreaRight",
      "ProtectedAreaTop", "ProtectedAreaBottom", "EnabledPattern", "PatternPreamble",
      "PatternIgnore", "PatternDeinterlace", "DeinterlacePreabmle", "TimeFormat", "Auto", "SegCount"};
  for (int i = 0; i < 3; ++i)
    for (int k = 1; k <= 11; ++k) expected.push_back("Seg[" + std::to_string(i) + "][" + std::to_string(k) + "]");
  EXPECT_EQ(Keys(m_path), expected);
  EXPECT_EQ(Value(m_path, "Enabled"), "1");
  EXPECT_EQ(Value(m_path, "Crop"), "-1");
  EXPECT_EQ(Value(m_path, "CropLeft"), "10");
  EXPECT_EQ(Value(m_path, "DeinterlacePreabmle"), "0");
  EXPECT_EQ(Value(m_path, "SegCount"), "3");
  EXPECT_EQ(Value(m_path, "Seg[1][4]"), "301");
  EXPECT_EQ(Value(m_path, "Seg[1][11]"), "-1");
  char other[8];
  GetPrivateProfileStringA("Other Filter", "Enabled", "", other, sizeof other, m_path.c_str());
  EXPECT_STREQ(other, "7");
  EXPECT_NE(ReadFile(m_path).find("; shared file"), std::string::npos);

  CTestFilter g;
  g.host.width = 640;
  g.host.height = 480;
  ASSERT_EQ(ImportSettingsFromIni(g.face(), kSection, m_path.c_str()), S_OK);
  // A fresh filter clamps the left and top edges against its old right and bottom edges of 1...
  EXPECT_EQ(g.settings.Get().ROILeft, 0);
  EXPECT_EQ(g.settings.Get().ProtectedAreaTop, 0);
  // ...so a second import, with the far edges in place, carries every setting.
  ASSERT_EQ(ImportSettingsFromIni(g.face(), kSection, m_path.c_str()), S_OK);
  ExpectSameStoredSettings(f, g);
}

TEST_F(IniStore, NoSegmentsWritesACountOfZeroOnly) {
  CTestFilter f;
  ASSERT_EQ(ExportSettingsToIni(f.settings, kSection, m_path.c_str()), S_OK);
  EXPECT_EQ(Value(m_path, "SegCount"), "0");
  EXPECT_EQ(Keys(m_path).size(), 23u);
}

TEST_F(IniStore, AHandEditedFileGoesThroughTheSetters) {
  WriteFile(m_path, "[halo video deinterlace filter (2.0)]\r\n"
                    "Enabled = 5\r\nEven=0\r\nResize=-1\r\nDouble=0\r\nStartWithEvenFrames=1\r\n"
                    "Crop=2\r\nCropLeft=700\r\nCropRight=2000\r\nCropTop=-4\r\nCropBottom=\"300\"\r\n"
                    "EnableProtectedArea=1\r\nProtectedAreaLeft=500\r\nProtectedAreaRight=100\r\n"
                    "ProtectedAreaTop=9\r\nProtectedAreaBottom=99999\r\n"
                    "EnabledPattern=65537\r\nPatternPreamble=2\r\nPatternIgnore=3\r\n"
                    "PatternDeinterlace=4\r\nDeinterlacePreabmle=1\r\nTimeFormat=0\r\nAuto=-1\r\n"
                    "SegCount=2\r\n"
                    "Seg[0][5]=11\r\nSeg[0][6]=2\r\nSeg[0][7]=1800\r\nSeg[0][8]=8\r\nSeg[0][9]=9\r\n"
                    "Seg[0][10]=10\r\nSeg[0][11]=-1\r\n"
                    "Seg[1][6]=1\r\nSeg[1][7]=-5\r\nSeg[1][8]=80\r\n");
  CTestFilter g;
  g.host.width = 640;
  g.host.height = -480;
  g.face()->AddSegment(-1);  // replaced by the file's segments
  ASSERT_EQ(ImportSettingsFromIni(g.face(), kSection, m_path.c_str()), S_OK);
  const DeinterlaceSettings s = g.settings.Get();
  EXPECT_EQ(s.Enabled, 1);
  EXPECT_EQ(s.Resize, 1);
  EXPECT_EQ(s.StartWithEvenFrame, 1);
  EXPECT_EQ(s.EnableROI, VARIANT_TRUE);
  // Left first against the old right edge of 1, then right to the frame width.
  EXPECT_EQ(s.ROILeft, 0);
  EXPECT_EQ(s.ROIRight, 640);
  EXPECT_EQ(s.ROITop, 0);
  EXPECT_EQ(s.ROIBottom, 300);
  EXPECT_EQ(s.EnableProtectedArea, VARIANT_TRUE);
  // Each edge alone re-clamps the others: left 500 against right 1, then right 100, ...
  EXPECT_EQ(s.ProtectedAreaLeft, 0);
  EXPECT_EQ(s.ProtectedAreaRight, 100);
  EXPECT_EQ(s.ProtectedAreaTop, 0);
  EXPECT_EQ(s.ProtectedAreaBottom, 480);
  EXPECT_EQ(s.EnableGlobalPattern, 1);  // low 16 bits
  EXPECT_EQ(s.PreambleFrames, 2);
  EXPECT_EQ(s.DeintPreamble, 1);
  EXPECT_EQ(s.SegmentsTimeFormat, SEGMENT_TIME_FORMAT_FRAME);
  EXPECT_EQ(s.AutoDeinterlace, VARIANT_TRUE);
  const auto segs = g.settings.Segments().Snapshot();
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].Data, 11);
  EXPECT_EQ(segs[0].StartFrame, 1800);
  EXPECT_EQ(segs[0].Minutes, 1);
  EXPECT_EQ(segs[0].PreambleFrames, 10);
  EXPECT_EQ(segs[0].IgnoreFrames, 9);
  EXPECT_EQ(segs[0].DeinterlaceFrames, 8);
  EXPECT_EQ(segs[0].DeintPreamble, VARIANT_TRUE);
  // Not the pattern mode: keys 8 to 11 ignored, the global pattern of the moment kept; a
  // refused start frame leaves 0.
  EXPECT_EQ(segs[1].OperationMode, MODE_DEINTERLACE_ALL);
  EXPECT_EQ(segs[1].StartFrame, 0);
  EXPECT_EQ(segs[1].DeinterlaceFrames, 4);
  EXPECT_EQ(segs[1].PreambleFrames, 2);
}

TEST_F(IniStore, TimeFormatKeepsStartTimes) {
  CTestFilter f;
  FillEverySetting(f);
  ASSERT_EQ(ExportSettingsToIni(f.settings, kSection, m_path.c_str()), S_OK);
  CTestFilter g;
  ASSERT_EQ(ImportSettingsFromIni(g.face(), kSection, m_path.c_str()), S_OK);
  const auto segs = g.settings.Segments().Snapshot();
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[2].Hours, 2);
  EXPECT_EQ(segs[2].MilliSeconds, 302);
  EXPECT_EQ(segs[2].StartFrame, 0);
  EXPECT_EQ(segs[2].StartTimeMs, SegmentStartTimeToMs(2, 12, 22, 302));
}

TEST_F(IniStore, AMissingFileImportsZerosThroughTheClamps) {
  CTestFilter g;
  g.face()->AddSegment(-1);
  ASSERT_EQ(ImportSettingsFromIni(g.face(), kSection, m_dir.Path("absent.ini").c_str()), S_OK);
  const DeinterlaceSettings s = g.settings.Get();
  EXPECT_EQ(s.Enabled, 0);
  EXPECT_EQ(s.ROILeft, 0);
  EXPECT_EQ(s.ROIRight, 1);
  EXPECT_EQ(s.ROIBottom, 1);
  // Right 0 pulls left to -1; top and bottom follow the same way.
  EXPECT_EQ(s.ProtectedAreaLeft, -1);
  EXPECT_EQ(s.ProtectedAreaRight, 0);
  EXPECT_EQ(s.ProtectedAreaTop, -1);
  EXPECT_EQ(s.ProtectedAreaBottom, 0);
  EXPECT_EQ(s.SegmentsTimeFormat, SEGMENT_TIME_FORMAT_FRAME);
  EXPECT_EQ(g.settings.Segments().Count(), 0);
}

TEST_F(IniStore, FailuresStopTheImportAndKeepWhatCameBefore) {
  struct Case {
    const char* text;
    HRESULT hr;
    int32_t enabled;  // after the import
    LONG segments;
  } cases[] = {
      {"Enabled=1\nEven=\n", E_FAIL, 1, 1},                              // empty value
      {"Enabled=1\nTimeFormat=5\nAuto=-1\n", E_INVALIDARG, 1, 1},        // refused by the setter
      {"Enabled=1\nTimeFormat=1\nSegCount=1000001\n", E_INVALIDARG, 1, 1},  // beyond the limit
      {"Enabled=1\nTimeFormat=1\nSegCount=2\nSeg[1][1]=\n", E_FAIL, 1, 2},  // empty segment key
      {"Enabled=1\nSegCount=-3\n", S_OK, 1, 0},
  };
  for (const Case& c : cases) {
    WriteFile(m_path, "[" + std::string(kSection) + "]\n" + c.text);
    CTestFilter g;
    g.face()->put_Enabled(0);
    g.face()->AddSegment(-1);
    EXPECT_EQ(ImportSettingsFromIni(g.face(), kSection, m_path.c_str()), c.hr) << c.text;
    EXPECT_EQ(g.settings.Get().Enabled, c.enabled) << c.text;
    EXPECT_EQ(g.settings.Segments().Count(), c.segments) << c.text;
  }
  // After the refused time format nothing later was applied.
  WriteFile(m_path, "[" + std::string(kSection) + "]\nTimeFormat=5\nAuto=-1\n");
  CTestFilter g;
  ImportSettingsFromIni(g.face(), kSection, m_path.c_str());
  EXPECT_EQ(g.settings.Get().AutoDeinterlace, VARIANT_FALSE);
}

TEST_F(IniStore, HostileValuesAreReadWithinBounds) {
  std::string huge(5000, '9');
  WriteFile(m_path, "[" + std::string(kSection) + "]\nEnabled=" + huge + "\nCropRight=" + huge +
                        "\nCropLeft=-" + huge + "\nPatternPreamble=12abc\nTimeFormat=1\nSegCount=" +
                        huge + "\n");
  CTestFilter g;
  g.host.width = 640;
  EXPECT_EQ(ImportSettingsFromIni(g.face(), kSection, m_path.c_str()), E_INVALIDARG);
  EXPECT_EQ(g.settings.Get().ROIRight, 640);
  EXPECT_EQ(g.settings.Get().PreambleFrames, 12);
  EXPECT_EQ(g.settings.Segments().Count(), 0);
}

TEST_F(IniStore, AFailedWriteIsEFail) {
  CTestFilter f;
  EXPECT_EQ(ExportSettingsToIni(f.settings, kSection, m_dir.Path("missing/x.ini").c_str()), E_FAIL);
}

// The export is written once, whole: a write that fails part way (the file size limit reached in
// the middle of 1,000 segments) gives E_FAIL and leaves the file exactly as it was, with nothing
// beside it.
TEST_F(IniStore, AnExportFailingPartWayLeavesTheFileAsItWas) {
  const std::string before = "; shared\n[Other Filter]\nEnabled=7\n[" + std::string(kSection) +
                             "]\nSegCount=0\n";
  WriteFile(m_path, before);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CTestFilter f;
    for (int i = 0; i < 1000; ++i) f.face()->AddSegment(-1);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::_Exit(ExportSettingsToIni(f.settings, kSection, m_path.c_str()) == E_FAIL ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(m_path), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path("")),
                          std::filesystem::directory_iterator()),
            1);
}

// Killed at random points, a process exporting over and over leaves the old section or a whole new
// one, the other sections untouched, and no temporary file.
TEST_F(IniStore, AKilledExportLeavesTheOldFileOrTheNew) {
  WriteFile(m_path, "[Other Filter]\nEnabled=7\n");
  std::mt19937 random(7);
  std::vector<pid_t> killed;
  for (int kill = 0; kill < 12; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CTestFilter f;
      for (int round = 0;; ++round) {
        f.face()->AddSegment(-1);
        ExportSettingsToIni(f.settings, kSection, m_path.c_str());
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    char other[8];
    GetPrivateProfileStringA("Other Filter", "Enabled", "", other, sizeof other, m_path.c_str());
    EXPECT_STREQ(other, "7");
    const std::string count = Value(m_path, "SegCount");
    if (count != "<missing>") {
      // Every key of every segment the count names: a whole export.
      EXPECT_EQ(Keys(m_path).size(), 23u + 11u * std::stoul(count)) << count;
    }
    // Only a kill between naming the finished file and renaming it leaves it, under the dead
    // writer's name; the next write removes it.
    killed.push_back(child);
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path(""))) {
      const std::string name = entry.path().filename().string();
      if (name == "filters.ini") continue;
      bool ofKilled = false;
      for (pid_t pid : killed) {
        ofKilled = ofKilled || name.rfind(".filters.ini.~" + std::to_string(pid) + "-", 0) == 0;
      }
      EXPECT_TRUE(ofKilled) << name;
    }
  }
  CTestFilter f;
  ASSERT_EQ(ExportSettingsToIni(f.settings, kSection, m_path.c_str()), S_OK);
  for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path(""))) {
    EXPECT_EQ(entry.path().filename().string(), "filters.ini");
  }
}

}  // namespace
