// hvp-regsvr as a real process: command line, the reported outcome and its exit codes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/server/registration_test_support.h"

namespace {

namespace fs = std::filesystem;

// {FC4DA2EB-5ED9-4368-B418-AA6E84730A98}: the filter's InprocServer32 key.
const char kServerKey[] = "CLSID\\{FC4DA2EB-5ED9-4368-B418-AA6E84730A98}\\InprocServer32";

// Counts newline characters, not lines of text: "a\nb" gives 1 and "a" gives 0. A count of 1
// therefore also shows that a message ends its line.
int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

class HvpRegsvrTool : public ::testing::Test {
 protected:
  // RunCaptured is given the store's directory because the tests later read, in this process, what
  // the tool registered in its own; both have to work on one store.
  hvp::test::ToolResult Tool(const std::vector<std::string>& args, const std::string& cwd = {}) {
    std::vector<std::string> all{HVP_REGSVR_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    return hvp::test::RunCaptured(m_store.dir(), all, cwd);
  }
  // The returned path is expected letter for letter in the tool's messages. copy_file makes no
  // folders, so the parent is created first, and without overwrite_existing a second call would
  // throw.
  std::string CopyModule() {
    const fs::path to = fs::path(m_store.dir()) / "mod" / "HVPDeitr2.so";
    fs::create_directories(to.parent_path());
    fs::copy_file(HVP_MODULE_PATH, to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  hvp::test::TempStore m_store;
};

TEST_F(HvpRegsvrTool, HelpGoesToStdout) {
  const auto r = Tool({"--help"});
  EXPECT_EQ(r.exit, 0);
  // rfind with position 0 can match only at index 0, which makes this a test of how the text
  // starts.
  EXPECT_EQ(r.out.rfind("usage: hvp-regsvr [/u] [/s] MODULE\n", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(HvpRegsvrTool, FailuresGiveTheirCodeAndOneLine) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* says;
  };
  const std::string missing = m_store.dir() + "/none.so";
  // Code 1 is for the command line, 2 for a module that does not load and 3 for one without the
  // entry point. Options alone do not count as a module, and /u or /U changes which entry point is
  // looked for.
  const std::vector<Case> cases = {
      {{}, 1, "no module given"},
      {{"/u", "/s"}, 1, "no module given"},
      {{"-x", "m.so"}, 1, "unknown option '-x'"},
      {{"a.so", "b.so"}, 1, "more than one module"},
      {{missing}, 2, "cannot load module"},
      {{"/u", missing}, 2, "cannot load module"},
      {{HVP_NO_ENTRY_MODULE}, 3, "does not export DllRegisterServer"},
      {{"/U", HVP_NO_ENTRY_MODULE}, 3, "does not export DllUnregisterServer"},
  };
  for (const Case& c : cases) {
    const auto r = Tool(c.args);
    // back() on an empty vector is undefined, so the case without arguments gets a label of its
    // own.
    const std::string what = c.args.empty() ? "<none>" : c.args.back();
    EXPECT_EQ(r.exit, c.exit) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(Lines(r.err), 1) << what << ": " << r.err;
    EXPECT_EQ(r.err.rfind("hvp-regsvr: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST_F(HvpRegsvrTool, ReportsSuccessUnlessSilent) {
  const std::string module = CopyModule();
  auto r = Tool({module});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "DllRegisterServer in '" + module + "' succeeded.\n");
  // This registers a second time over the first, which has to succeed as well.
  r = Tool({"/S", module});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = Tool({"-u", module});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "DllUnregisterServer in '" + module + "' succeeded.\n");
  // The key itself must be gone, not just its value.
  EXPECT_EQ(hvp::test::ReadText(HKEY_CLASSES_ROOT, kServerKey, nullptr), "<no key>");
}

// As with regsvr32, a bare file name is the file in the current folder, registered by its full path.
TEST_F(HvpRegsvrTool, BareNameIsTheFileInTheCurrentFolder) {
  const std::string module = CopyModule();
  const auto r = Tool({"/s", "HVPDeitr2.so"}, fs::path(module).parent_path().string());
  EXPECT_EQ(r.exit, 0) << r.err;
  // realpath resolves links, so the comparison also holds where the temporary folder is reached
  // through one.
  char real[PATH_MAX];
  ASSERT_NE(realpath(module.c_str(), real), nullptr);
  EXPECT_EQ(hvp::test::ReadText(HKEY_CLASSES_ROOT, kServerKey, nullptr), real);
}

TEST_F(HvpRegsvrTool, FailedCallGivesCodeFourAndTheResult) {
  const std::string module = CopyModule();
  // A file that is not a registry store: every registry call fails with ERROR_BADDB.
  m_store.Use("not-a-store.db");
  hvp::test::WriteFile(m_store.path(), std::string(8192, 'x'));
  const auto r = Tool({"/s", module});
  EXPECT_EQ(r.exit, 4);
  EXPECT_EQ(r.out, "");
  // ERROR_BADDB is 1009, or 0x3F1; as an HRESULT of the Win32 facility it becomes 0x80070000 +
  // 0x3F1 = 0x800703F1. The message appears in spite of /s, which quiets success only.
  const std::string last = "hvp-regsvr: DllRegisterServer in '" + module + "' failed: 0x800703F1\n";
  // Only the end is compared, so other lines may come before it. A shorter text would make the
  // subtraction below wrap and substr throw.
  ASSERT_GE(r.err.size(), last.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last) << r.err;
  // The failed call must leave the foreign file byte for byte as it was.
  EXPECT_EQ(hvp::test::ReadFile(m_store.path()), std::string(8192, 'x'));
}

}  // namespace
