// ShellExecuteA through a real opener process that records what it was asked to open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/shell/shell.h"

namespace fs = std::filesystem;

namespace {

// Drives ShellExecuteA with HVP_OPENER naming a program that records its arguments, then checks
// both the answer and the record. Each test works in a temporary folder of its own, and the log's
// path reaches the opener through the environment, so it is set before any call. Openers run as
// separate processes, so the log can be read, or the folder removed, only after
// HvpShellWaitForOpeners. An answer above 32 means that the opener started; the refusals checked
// here are the SE_ERR codes.
class ShellExecuteTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hvp_shell_" + std::to_string(getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    log_ = (dir_ / "opened.log").string();
    setenv("HVP_TEST_OPENER_LOG", log_.c_str(), 1);
    setenv("HVP_OPENER", HVP_RECORD_OPENER, 1);
    // The last test sets this variable and TearDown leaves it, so it is cleared here for whichever
    // test runs next in the process.
    unsetenv("HVP_TEST_OPENER_EXIT");
  }
  void TearDown() override {
    HvpShellWaitForOpeners();
    unsetenv("HVP_OPENER");
    fs::remove_all(dir_);
  }
  std::string Touch(const std::string& name) {
    fs::path p = dir_ / name;
    std::ofstream(p) << "x";
    return p.string();
  }
  // Every run's argument list, in order, once the openers have finished.
  std::vector<std::vector<std::string>> Opened() {
    HvpShellWaitForOpeners();
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(log_);
    std::string line;
    // A run is logged as a count followed by that many lines: "1" and then a path gives one run
    // with one argument. If nothing was opened there is no log, the loop reads nothing and the
    // result is empty.
    while (std::getline(in, line)) {
      int n = std::stoi(line);
      std::vector<std::string> args;
      for (int i = 0; i < n && std::getline(in, line); ++i) args.push_back(line);
      runs.push_back(args);
    }
    return runs;
  }
  static intptr_t Run(LPCSTR verb, LPCSTR file, LPCSTR dir = "") {
    return reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, verb, file, "", dir, SW_SHOW));
  }
  fs::path dir_;
  std::string log_;
};

TEST_F(ShellExecuteTest, OpensDocumentsAsAbsolutePathsAndAddressesUnchanged) {
  std::string page = Touch("HALOVideoDeinterlaceFilter(2.0).htm");
  // Passed on as a bare name, this would look like options to the opener; as an absolute path it
  // begins with a slash.
  std::string dash = Touch("-rf");
  std::string odd = Touch("a b;$(touch pwned)`id`.htm");
  struct Case {
    LPCSTR verb;
    std::string file;
    LPCSTR dir;
    std::string opened;
  } cases[] = {
      {"open", page, "", page},
      {nullptr, "HALOVideoDeinterlaceFilter(2.0).htm", dir_.c_str(), page},
      {"", "./sub/../-rf", dir_.c_str(), dash},
      {"open", odd, "", odd},
      {"open", "https://example.org/help?a=1&b=2", "", "https://example.org/help?a=1&b=2"},
      {"open", "mailto:support@example.org", "", "mailto:support@example.org"},
  };
  // The folder must exist for "./sub/../-rf" to resolve on disk; the opener is still expected to
  // get the path with the dots folded away.
  fs::create_directories(dir_ / "sub");
  // Openers run side by side: each is waited for so that the log keeps the order of the calls.
  for (const Case& c : cases) {
    EXPECT_GT(Run(c.verb, c.file.c_str(), c.dir), 32) << c.file;
    EXPECT_EQ(1, HvpShellWaitForOpeners());
  }
  auto runs = Opened();
  ASSERT_EQ(std::size(cases), runs.size());
  for (size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ(std::vector<std::string>{cases[i].opened}, runs[i]) << cases[i].file;
  EXPECT_FALSE(fs::exists(dir_ / "pwned")) << "the target went through a shell";
}

TEST_F(ShellExecuteTest, RefusalsGiveWindowsCodesAndStartNothing) {
  std::string page = Touch("page.htm");
  std::string missing = (dir_ / "missing.htm").string();
  // Here the folder itself is absent, which gives SE_ERR_PNF; a missing file in an existing folder
  // gives SE_ERR_FNF.
  std::string noFolder = (dir_ / "no_folder" / "page.htm").string();
  struct Case {
    LPCSTR verb;
    LPCSTR file;
    intptr_t code;
  } cases[] = {
      {"open", missing.c_str(), SE_ERR_FNF},
      {"open", noFolder.c_str(), SE_ERR_PNF},
      {"open", "", SE_ERR_FNF},
      {"open", nullptr, SE_ERR_FNF},
      {"print", page.c_str(), SE_ERR_NOASSOC},
      {"edit", "https://example.org/", SE_ERR_NOASSOC},
      // A drive letter is no scheme: a path, missing here.
      {"open", "C:\\Help\\page.htm", SE_ERR_FNF},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, Run(c.verb, c.file)) << (c.file ? c.file : "(null)");
  EXPECT_TRUE(Opened().empty());
}

TEST_F(ShellExecuteTest, AnOpenerThatCannotStartIsReported) {
  std::string page = Touch("page.htm");
  setenv("HVP_OPENER", (dir_ / "no_such_opener").c_str(), 1);
  EXPECT_EQ(SE_ERR_NOASSOC, Run("open", page.c_str()));
  // Touch creates a plain file without execute permission, so the opener is found but cannot be
  // run.
  std::string plain = Touch("not_executable");
  setenv("HVP_OPENER", plain.c_str(), 1);
  EXPECT_EQ(SE_ERR_ACCESSDENIED, Run("open", page.c_str()));
  // Neither failed start leaves a child to wait for.
  EXPECT_EQ(0, HvpShellWaitForOpeners());
}

TEST_F(ShellExecuteTest, WithoutHvpOpenerXdgOpenIsFoundOnThePath) {
  std::string page = Touch("page.htm");
  fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  fs::create_symlink(HVP_RECORD_OPENER, bin / "xdg-open");
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  unsetenv("HVP_OPENER");
  // The PATH holds this one folder, so an xdg-open installed on the machine cannot be picked up
  // instead.
  setenv("PATH", bin.c_str(), 1);
  intptr_t r = Run("open", page.c_str());
  // Restored before the ASSERT below, which could leave the test early with the PATH still
  // changed.
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_GT(r, 32);
  auto runs = Opened();
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(std::vector<std::string>{page}, runs[0]);
  // An opener that fails after it started is not detected: the start succeeded.
  setenv("HVP_OPENER", HVP_RECORD_OPENER, 1);
  setenv("HVP_TEST_OPENER_EXIT", "4", 1);
  EXPECT_GT(Run("open", page.c_str()), 32);
  // Opened does not empty the log, so the first run is counted again with the second.
  EXPECT_EQ(2u, Opened().size());
}

}  // namespace
