// The debug log of a real program and the module it loads: both copies of the platform read
// HVP_DEBUG and HVP_DEBUG_FILE, and with no HVP_DEBUG nothing of the log shows.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/server/registration_test_support.h"

namespace {

// Steers the started programs through this process's own environment: a test sets the variables,
// runs hvpdeint, then looks at its output and at the log file in the store's folder. Since setenv
// outlasts a test, both variables are cleared before and after each one.
class DebugLogTool : public ::testing::Test {
 protected:
  void SetUp() override {  // whatever the test run itself was given
    unsetenv("HVP_DEBUG");
    unsetenv("HVP_DEBUG_FILE");
  }
  void TearDown() override {
    unsetenv("HVP_DEBUG");
    unsetenv("HVP_DEBUG_FILE");
  }
  hvp::test::ToolResult ShowSettings() {
    return hvp::test::RunCaptured(m_store.dir(), {HVPDEINT_PROGRAM, "--show-settings"});
  }
  std::string LogPath() const { return m_store.dir() + "/debug.log"; }
  // Splits at newlines. Text left after the last newline means a line was cut short and fails the
  // test, though the complete lines are still returned.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::string text = hvp::test::ReadFile(LogPath()), line;
    for (char c : text) {
      if (c != '\n') {
        line += c;
        continue;
      }
      lines.push_back(line);
      line.clear();
    }
    EXPECT_TRUE(line.empty()) << "an unfinished last line: " << line;
    return lines;
  }
  // Both texts must be in the same line, so a level and area in one line can't be paired with a
  // message from another.
  static bool Has(const std::vector<std::string>& lines, const std::string& a, const std::string& b) {
    for (const std::string& l : lines)
      if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
    return false;
  }
  hvp::test::TempStore m_store;
};

TEST_F(DebugLogTool, TheProgramAndTheModuleLogWhatIsAskedFor) {
  // The run without a log is the baseline: the logged run must print exactly the same to both
  // outputs.
  const hvp::test::ToolResult quiet = ShowSettings();
  ASSERT_EQ(quiet.exit, 0) << quiet.err;
  // The number is the highest level let through for that area: 3 ends at INFO, 4 adds DEBUG, and
  // TRACE needs more than 4.
  setenv("HVP_DEBUG", "module:4,registry:3,settings:4", 1);
  setenv("HVP_DEBUG_FILE", LogPath().c_str(), 1);
  const hvp::test::ToolResult logged = ShowSettings();
  EXPECT_EQ(logged.exit, 0) << logged.err;
  EXPECT_EQ(logged.out, quiet.out);
  EXPECT_EQ(logged.err, quiet.err);  // the lines went to the file
  const std::vector<std::string> lines = LogLines();
  EXPECT_TRUE(Has(lines, " DEBUG module ", "HVPDeitr2.so")) << "the program loads the module";
  EXPECT_TRUE(Has(lines, " INFO registry ", "opened " + m_store.path()));
  EXPECT_TRUE(Has(lines, " DEBUG settings ", "settings committed")) << "the module's own copy";
  // Areas that were not named must stay silent, so every line has to belong to one of the three.
  for (const std::string& l : lines) {
    const bool asked = l.find(" module ") != std::string::npos || l.find(" registry ") != std::string::npos ||
                       l.find(" settings ") != std::string::npos;
    EXPECT_TRUE(asked) << l;
    EXPECT_EQ(l.find(" TRACE "), std::string::npos) << l;
  }
}

// A real run: the graph's negotiation, state changes and seek, and the filter's streaming.
TEST_F(DebugLogTool, ARunLogsItsGraph) {
  const std::string clip = m_store.dir() + "/clip.mkv";
  // Four small lossless frames are enough, and leave frame 1 there to be sought.
  ASSERT_EQ(hvp::test::RunCaptured(m_store.dir(), {HVP_FFMPEG_PROGRAM, "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                                   "testsrc2=size=64x48:rate=25", "-frames:v", "4", "-pix_fmt",
                                                   "bgr0", "-c:v", "ffv1", clip})
                .exit,
            0);
  setenv("HVP_DEBUG", "dshow:3,filter:3", 1);
  setenv("HVP_DEBUG_FILE", LogPath().c_str(), 1);
  // The start frame is what brings about the seek line expected below.
  const hvp::test::ToolResult r =
      hvp::test::RunCaptured(m_store.dir(), {HVPDEINT_PROGRAM, "--quiet", "--start-frame", "1", clip, "null"});
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::vector<std::string> lines = LogLines();
  // hvpdeint's frames are top-down, as FFmpeg decodes them: a negative height.
  EXPECT_TRUE(Has(lines, " INFO dshow ", "Deinterlace/XForm Out: connected as Video/RGB24 64x-48x24"));
  EXPECT_TRUE(Has(lines, " INFO filter ", "input type Video/RGB24 64x-48x24"));
  EXPECT_TRUE(Has(lines, " INFO dshow ", "graph: seek to 1"));
  // The number is the HRESULT of the run call; zero is S_OK.
  EXPECT_TRUE(Has(lines, " INFO dshow ", "graph: run (0x00000000)"));
  EXPECT_TRUE(Has(lines, " INFO filter ", "streaming 64x-48 at 24 bits"));
  EXPECT_TRUE(Has(lines, " INFO dshow ", "graph: stop"));
  // Level 3 was asked for both areas, so a single DEBUG line means that the limit is not kept.
  for (const std::string& l : lines) EXPECT_EQ(l.find(" DEBUG "), std::string::npos) << l;
}

TEST_F(DebugLogTool, WithoutHvpDebugNothingShowsAndNoFileIsMade) {
  // A file name alone must not switch logging on, nor create the file.
  setenv("HVP_DEBUG_FILE", LogPath().c_str(), 1);
  const hvp::test::ToolResult r = ShowSettings();
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  // The reverse case: every area at level 5 but no file, so the lines go to stderr.
  setenv("HVP_DEBUG", "*:5", 1);
  unsetenv("HVP_DEBUG_FILE");
  const hvp::test::ToolResult loud = ShowSettings();
  EXPECT_EQ(loud.exit, 0);
  EXPECT_NE(loud.err.find(" INFO registry "), std::string::npos) << "stderr without a file";
}

}  // namespace
