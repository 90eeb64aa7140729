/*
 * Exercises the debug log through its macros and configuration calls: the level a spec string
 * gives a category, the shape of a written line, the environment settings, and writers running
 * beside a thread that reconfigures the log. A fixture test points the log at a file in its own
 * temporary folder, logs, and reads the file back through Lines, with ParseLine taking a line
 * apart where its fields matter. The configuration and the two categories are shared by the whole
 * process, so teardown turns the log off again. The replaced operator new likewise counts for the
 * whole program, not just for the log.
 */
#include "platform/kernel/debug_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Heap allocations of this program, counted so a test can show that a log call allocates nothing.
// (The replacements pair malloc with free; GCC's check sees operator new's pairing instead.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> g_allocations{0};
}
// A size of zero asks malloc for one byte, because malloc(0) may return null and that would be
// taken for a failure and throw. Relaxed order is enough, since only the count itself is read and
// no other data depends on it.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The sized form below is replaced too, because the compiler may call either one for a block from
// the operator new above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

HVP_LOG_CATEGORY(g_logTest, "logtest");
HVP_LOG_CATEGORY(g_logOther, "other");

// One line taken apart: "<seconds>.<micro> <pid> <tid> <LEVEL> <category> <file>:<line>: <message>".
struct LogLine {
  long long seconds = 0;
  char micro[8] = {};
  int pid = 0, tid = 0, line = 0;
  char level[16] = {}, category[32] = {}, file[64] = {};
  std::string message;
};

// The return value counts the eight conversions but not %n, so a line that breaks off after its
// line number still gives 8; offset staying at -1 catches that. The micro field reads up to seven
// digits so that a seventh is noticed by the length check, which wants exactly six. Every width
// leaves room for the terminator, such as 15 characters in level[16].
bool ParseLine(const std::string& text, LogLine& out) {
  int offset = -1;
  if (std::sscanf(text.c_str(), "%lld.%7[0-9] %d %d %15s %31s %63[^:]:%d: %n", &out.seconds, out.micro, &out.pid,
                  &out.tid, out.level, out.category, out.file, &out.line, &offset) != 8 ||
      offset < 0 || std::strlen(out.micro) != 6)
    return false;
  // The blank before %n skips any run of white space, so a message that begins with blanks loses
  // them here.
  out.message = text.substr(static_cast<size_t>(offset));
  return true;
}

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X's, so it needs a string it may change, and
    // afterwards the pattern holds the path of the folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "hvp-debug-log-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    // Left on, the log would go on at this test's levels in the tests that follow.
    HvpLogConfigure("", nullptr);
    std::filesystem::remove_all(m_dir);
  }
  std::string Path() const { return (m_dir / "log.txt").string(); }
  // A file that does not exist gives no lines rather than an error, so a count of zero also covers
  // a log that was never opened.
  std::vector<std::string> Lines() const {
    std::ifstream in(Path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Text() const {
    std::ifstream in(Path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path m_dir;
};

// HvpLogLevelFor works from the spec alone, so no fixture or configuration is needed. Names and
// numbers mix: warning is 2, debug 4 and TRACE 5, in small or capital letters, and 0 is off.
TEST(DebugLogSpec, LevelsPerCategory) {
  struct Case {
    const char* spec;
    const char* category;
    int level;
  } const cases[] = {
      {"", "dshow", 0},
      {"dshow:4,filter:3", "dshow", 4},
      {"dshow:4,filter:3", "filter", 3},
      {"dshow:4,filter:3", "registry", 0},
      {"*:2", "anything", 2},
      {"3", "anything", 3},                  // a bare level is every category
      {"*:2,dshow:5", "dshow", 5},          // later entries win
      {"dshow:5,*:1", "dshow", 1},
      {"ds*:4", "dshow", 4},                 // a prefix
      {"ds*:4", "filter", 0},
      {"dshow:4", "dshowx", 0},              // a name matches whole
      {" dshow : debug , filter:TRACE ", "dshow", 4},
      {" dshow : debug , filter:TRACE ", "filter", 5},
      {"dshow:warning", "dshow", 2},
      {"dshow:none", "dshow", 0},
      {"dshow:loud,filter:3", "dshow", 0},  // an entry that does not parse is skipped
      {"dshow:12,dshow:", "dshow", 0},
      {":3,,dshow:1", "dshow", 1},
      {":3", "x", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HvpLogLevelFor(c.spec, c.category), c.level) << '"' << c.spec << "\" for " << c.category;
}

TEST_F(DebugLog, ArgumentsAreEvaluatedOnlyWhenTheLevelIsOn) {
  int evaluated = 0;
  auto touch = [&] { return ++evaluated; };
  HvpLogConfigure("", Path().c_str());
  HVP_LOG_ERROR(g_logTest, "%d", touch());
  EXPECT_EQ(evaluated, 0);
  EXPECT_FALSE(std::filesystem::exists(Path()));  // a log that stays off makes no file
  HvpLogConfigure("logtest:3", Path().c_str());
  HVP_LOG_INFO(g_logTest, "%d", touch());
  HVP_LOG_DEBUG(g_logTest, "%d", touch());
  HVP_LOG_ERROR(g_logOther, "%d", touch());
  // Only the INFO call ran its argument: level 3 admits INFO but not DEBUG, and g_logOther has no
  // entry in the spec, so even its ERROR is off.
  EXPECT_EQ(evaluated, 1);
  EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(DebugLog, ACallAllocatesNothingOffOrOn) {
  HvpLogConfigure("other:1", Path().c_str());
  HVP_LOG_ERROR(g_logOther, "warm %d", 0);  // resolves the category
  // Nothing else that allocates may come between this reading and the comparison; Path and Lines
  // both do, so they stay outside.
  const long before = g_allocations.load();
  for (int i = 0; i < 1000; ++i) {
    HVP_LOG_TRACE(g_logOther, "off %d %s", i, "text");
    HVP_LOG_ERROR(g_logOther, "on %d %s", i, "text");
  }
  EXPECT_EQ(g_allocations.load(), before);
  { std::string probe(100, 'x'); }
  // The probe's 100 characters do not fit a string's inline buffer, so it goes through the counted
  // operator new.
  EXPECT_GT(g_allocations.load(), before);  // the count is live
  // One warm line and 1000 ERROR lines; the TRACE calls are off at level 1.
  EXPECT_EQ(Lines().size(), 1001u);
}

TEST_F(DebugLog, OneLineOfTimeProcessThreadLevelCategoryPlaceAndMessage) {
  HvpLogConfigure("logtest:5", Path().c_str());
  // Must stay directly above the WARNING call, whose line number it predicts.
  const int line = __LINE__ + 1;
  HVP_LOG_WARNING(g_logTest, "connected %s at %d\n", "pin", 42);  // a trailing line end is dropped
  HVP_LOG_TRACE(g_logTest, "%s", std::string(5000, 'x').c_str());
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  LogLine parsed;
  ASSERT_TRUE(ParseLine(lines[0], parsed)) << lines[0];
  EXPECT_EQ(parsed.pid, getpid());
  EXPECT_GT(parsed.tid, 0);
  EXPECT_STREQ(parsed.level, "WARNING");
  EXPECT_STREQ(parsed.category, "logtest");
  EXPECT_STREQ(parsed.file, "debug_log_test.cpp");
  EXPECT_EQ(parsed.line, line);
  EXPECT_EQ(parsed.message, "connected pin at 42");
  // getline has removed the line end, so 1023 characters and the line end make 1024 bytes.
  EXPECT_EQ(lines[1].size(), 1023u);  // cut to the line buffer, the line end kept
  EXPECT_EQ(lines[1].substr(lines[1].size() - 6), "xxx...");
  EXPECT_NE(lines[1].find(" TRACE logtest "), std::string::npos);
}

TEST_F(DebugLog, TheEnvironmentConfiguresAndAMissingFileFallsBackToStderr) {
  setenv("HVP_DEBUG", "other:2", 1);
  setenv("HVP_DEBUG_FILE", Path().c_str(), 1);
  HvpLogConfigureFromEnvironment();
  // Unset before the first check, so a failing assertion cannot leave the variables to later
  // tests. The levels checked below must therefore outlast the variables.
  unsetenv("HVP_DEBUG");
  unsetenv("HVP_DEBUG_FILE");
  EXPECT_EQ(g_logOther.Level(), 2);
  EXPECT_EQ(g_logTest.Level(), 0);
  HVP_LOG_WARNING(g_logOther, "from the environment");
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_NE(Lines()[0].find("from the environment"), std::string::npos);

  // log.txt exists by now as a plain file, so no path below it can be opened.
  HvpLogConfigure("other:2", (Path() + "/not/a/folder").c_str());
  testing::internal::CaptureStderr();
  HVP_LOG_WARNING(g_logOther, "to stderr");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING other"), std::string::npos) << err;
  EXPECT_EQ(Lines().size(), 1u);
}

// Lines of several threads never interleave, while another thread configures the log again.
TEST_F(DebugLog, LinesOfSeveralThreadsStayWhole) {
  constexpr int kThreads = 6, kLines = 200;
  HvpLogConfigure("logtest:3", Path().c_str());
  std::atomic<bool> done{false};
  // Reconfiguring with the same spec and file runs against the writers the whole time, so it must
  // neither lose nor truncate lines: 6 threads of 200 lines must leave 1200.
  std::thread configurer([&] {
    while (!done.load()) HvpLogConfigure("logtest:3", Path().c_str());
  });
  std::vector<std::thread> writers;
  // Long enough to make interleaving show, yet well below the length at which a line is cut.
  const std::string payload(300, 'p');
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) HVP_LOG_INFO(g_logTest, "thread %d line %d %s", t, i, payload.c_str());
    });
  for (auto& w : writers) w.join();
  // Set only after the writers are joined, so that reconfiguring covers all their lines; the
  // configurer must then be joined too before the file is read.
  done = true;
  configurer.join();

  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  for (const std::string& text : lines) {
    LogLine parsed;
    ASSERT_TRUE(ParseLine(text, parsed)) << text;
    EXPECT_STREQ(parsed.level, "INFO");
    int t = -1, i = -1, end = -1;
    ASSERT_EQ(std::sscanf(parsed.message.c_str(), "thread %d line %d %n", &t, &i, &end), 2) << text;
    // Checked before t is used as an index into next.
    ASSERT_TRUE(t >= 0 && t < kThreads) << text;
    EXPECT_EQ(parsed.message.substr(static_cast<size_t>(end)), payload) << text;
    // next[t] is the line number expected from thread t: its first line must carry 0, its second
    // 1, and so on, whatever other threads wrote in between.
    EXPECT_EQ(i, next[t]++) << "thread " << t;  // each thread's lines in its order
  }
}

}  // namespace
