// HtmlHelpA end to end: a real .chm compiled by chmcmd, the built hhctrl.ocx bound as a host
// binds it (registered, or by name on the module search path), topics extracted by chmlib into
// the cache and handed to a recording opener; hvp-regsvr registering the library.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/module.h"
#include "platform/registry/registry.h"
#include "platform/shell/hhctrl/chm_help.h"
#include "platform/shell/html_help.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// HtmlHelpA has no window of its own: it answers with the caller's, which is only compared.
HWND const kCaller = reinterpret_cast<HWND>(0x5150);

std::string RealPath(const fs::path& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Runs a program with an argument vector in folder cwd; its exit code, or -1.
int RunProgram(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RegisteredPath() { return HvpRegisteredHtmlHelpLibrary(); }

void Register(const std::string& path) {
  HKEY key = nullptr;
  const std::string name = std::string("CLSID\\") + kHtmlHelpControlClsid + "\\InprocServer32";
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                          static_cast<DWORD>(path.size() + 1)));
  RegCloseKey(key);
}

class HtmlHelpTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("hvp_htmlhelp_" + std::to_string(getpid()) + "_" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    root_ = RealPath(root_);
    log_ = root_ / "opened.log";
    setenv("HVP_TEST_OPENER_LOG", log_.c_str(), 1);
    setenv("HVP_OPENER", HVP_RECORD_OPENER, 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    unsetenv("HVP_MODULE_PATH");
    chm_ = BuildChm("help");
  }
  void TearDown() override {
    WaitForOpeners();
    fs::remove_all(root_);
  }

  // Compiles the test's help file: two linked pages, a stylesheet, two images, a page nothing
  // links to, and a page of hostile links.
  fs::path BuildChm(const std::string& name, const std::string& mainText = "Main page") {
    const fs::path src = root_ / ("src_" + name);
    WriteFile(src / "Filters/Main.htm",
              "<html><head><link rel=\"stylesheet\" href=\"style.css\"></head><body><h1>" + mainText +
                  "</h1><img src=\"img/pic.png\"><a href=\"Other.htm#more\">other</a></body></html>\n");
    WriteFile(src / "Filters/Other.htm",
              "<html><body><a name=\"more\">Other</a> <a href=\"Main.htm\">back</a></body></html>\n");
    WriteFile(src / "Filters/Unlinked.htm", "<html><body>Nobody links here</body></html>\n");
    WriteFile(src / "Filters/style.css", "body { background: url(\"img/bg.png\"); }\n");
    WriteFile(src / "Filters/img/pic.png", std::string("\x89PNG\r\n\x1a\n", 8) + "picture");
    WriteFile(src / "Filters/img/bg.png", std::string("\x89PNG\r\n\x1a\n", 8) + "background");
    WriteFile(src / "Filters/Hostile.htm",
              "<html><body><a href=\"../../../../Evl.htm\">a</a><a href=\"zz/../../../../../Evl.htm\">b</a>"
              "<img src=\"..%2F..%2F..%2F..%2FEvl.htm\"><a href=\"..\\..\\..\\..\\Evl.htm\">c</a></body></html>\n");
    WriteFile(src / "Filters/zz/Evil.htm", "<html><body>evil</body></html>\n");
    const fs::path chm = root_ / (name + ".chm");
    WriteFile(src / "help.hhp",
              "[OPTIONS]\nCompiled file=" + chm.string() + "\nDefault topic=Filters/Main.htm\nTitle=Test Help\n\n"
              "[FILES]\nFilters/Main.htm\nFilters/Other.htm\nFilters/Unlinked.htm\nFilters/style.css\n"
              "Filters/img/pic.png\nFilters/img/bg.png\nFilters/Hostile.htm\nFilters/zz/Evil.htm\n");
    EXPECT_EQ(0, RunProgram({HVP_CHMCMD, "help.hhp"}, src));
    EXPECT_TRUE(fs::is_regular_file(chm));
    return chm;
  }

  // A copy of the help file with one stored text replaced by another of the same length.
  fs::path Craft(const std::string& name, const std::string& from, const std::string& to) {
    std::string data = ReadFile(chm_);
    const size_t at = data.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos) data.replace(at, from.size(), to);
    const fs::path out = root_ / name;
    WriteFile(out, data);
    return out;
  }

  // The opener is started from inside the library, with its own record of children: every child
  // of this process is waited for here.
  static void WaitForOpeners() {
    int status;
    while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
  }
  std::vector<std::string> Opened() {
    WaitForOpeners();
    std::vector<std::string> targets;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      const int n = std::stoi(line);
      for (int i = 0; i < n && std::getline(in, line); ++i) targets.push_back(line);
    }
    fs::remove(log_);
    return targets;
  }
  // Every plain file below folder, relative to it.
  static std::set<std::string> FilesBelow(const fs::path& folder) {
    std::set<std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
      if (e.is_regular_file() && !e.is_symlink()) files.insert(fs::relative(e.path(), folder).string());
    }
    return files;
  }
  fs::path Copy(const char* from, const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path to = folder / "hhctrl.ocx";
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
  }

  fs::path root_, log_, chm_;
};

TEST_F(HtmlHelpTest, ExtractsTheTopicWithWhatItLinksToAndOpensIt) {
  Register(RealPath(HVP_HHCTRL_PATH));
  const std::string cache = hvp::hhctrl::ChmCacheFolder(chm_.string());
  ASSERT_EQ(root_ / "cache/hvp/chm", fs::path(cache).parent_path());
  EXPECT_EQ(0u, fs::path(cache).filename().string().find("help.chm-"));

  // Through the process's own binding, as the module's help lookup calls it.
  EXPECT_EQ(kCaller, HtmlHelpA(kCaller, (chm_.string() + "::/Filters/Main.htm").c_str(), HH_DISPLAY_TOPIC, 0));
  EXPECT_EQ(std::vector<std::string>{cache + "/Filters/Main.htm"}, Opened());
  const std::set<std::string> extracted = {"Filters/Main.htm", "Filters/Other.htm", "Filters/style.css",
                                           "Filters/img/pic.png", "Filters/img/bg.png"};
  EXPECT_EQ(extracted, FilesBelow(cache));
  for (const std::string& f : extracted) EXPECT_EQ(ReadFile(root_ / "src_help" / f), ReadFile(fs::path(cache) / f)) << f;
  EXPECT_EQ(0700u, static_cast<unsigned>(fs::status(cache).permissions() & fs::perms::all));

  struct Case {
    std::string request;
    UINT command;
    std::string opened;  // empty: nothing opens, null answer
  } cases[] = {
      {chm_.string(), HH_DISPLAY_TOPIC, cache + "/Filters/Main.htm"},  // the default topic
      {chm_.string() + "::/filters/OTHER.htm>main", HH_DISPLAY_TOPIC, cache + "/filters/OTHER.htm"},
      {chm_.string() + "::Filters/Unlinked.htm#x", HH_DISPLAY_TOPIC, cache + "/Filters/Unlinked.htm"},
      {(root_ / "src_help/Filters/Other.htm").string(), HH_DISPLAY_TOPIC, (root_ / "src_help/Filters/Other.htm").string()},
      {chm_.string() + "::/Filters/Missing.htm", HH_DISPLAY_TOPIC, ""},
      {chm_.string() + "::/Filters/", HH_DISPLAY_TOPIC, ""},
      {chm_.string() + "::/#SYSTEM", HH_DISPLAY_TOPIC, ""},
      {(root_ / "missing.chm").string() + "::/Filters/Main.htm", HH_DISPLAY_TOPIC, ""},
      {(root_ / "src_help/help.hhp").string() + "::/Filters/Main.htm", HH_DISPLAY_TOPIC, ""},  // no .chm
      {(root_ / "src_help/Missing.htm").string(), HH_DISPLAY_TOPIC, ""},
      {(root_ / "src_help").string(), HH_DISPLAY_TOPIC, ""},
      {chm_.string() + "::/Filters/Main.htm", 0x0001 /* the contents */, ""},
      {"", HH_DISPLAY_TOPIC, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(c.opened.empty() ? nullptr : kCaller, HtmlHelpA(kCaller, c.request.c_str(), c.command, 0));
    EXPECT_EQ(c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened}, Opened());
  }
  EXPECT_EQ(nullptr, HtmlHelpA(kCaller, nullptr, HH_DISPLAY_TOPIC, 0));

  // A changed file is a new folder, extracted again.
  fs::remove(chm_);
  chm_ = BuildChm("help", "Changed page");
  const std::string changed = hvp::hhctrl::ChmCacheFolder(chm_.string());
  EXPECT_NE(cache, changed);
  EXPECT_EQ(kCaller, HtmlHelpA(kCaller, chm_.string().c_str(), HH_DISPLAY_TOPIC, 0));
  EXPECT_EQ(std::vector<std::string>{changed + "/Filters/Main.htm"}, Opened());
  EXPECT_NE(std::string::npos, ReadFile(changed + "/Filters/Main.htm").find("Changed page"));
}

// Names from the file reach the disk only through the checked links: hostile stored names,
// links, default topics and planted links in the cache write nothing outside it.
TEST_F(HtmlHelpTest, HostileNamesStayInsideTheCache) {
  CHtmlHelpBinding help;
  Register(RealPath(HVP_HHCTRL_PATH));
  const fs::path stored = Craft("stored.chm", "/Filters/zz/Evil.htm", "/../../../../Evl.htm");
  const fs::path topic = Craft("topic.chm", std::string("Filters/Main.htm\0", 17), std::string("../../../Evl.htm\0", 17));
  const std::string storedCache = hvp::hhctrl::ChmCacheFolder(stored.string());

  EXPECT_EQ(kCaller, help.Call(kCaller, (stored.string() + "::/Filters/Hostile.htm").c_str(), HH_DISPLAY_TOPIC, 0));
  EXPECT_EQ(std::vector<std::string>{storedCache + "/Filters/Hostile.htm"}, Opened());
  EXPECT_EQ(std::set<std::string>{"Filters/Hostile.htm"}, FilesBelow(storedCache));
  for (const char* t : {"::/../../../../Evl.htm", "::../../../../Evl.htm", "::/Filters/..%2F..%2F..%2F..%2FEvl.htm",
                               "::\\..\\..\\Evl.htm", "::/Filters/zz/Evil.htm"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(nullptr, help.Call(kCaller, (stored.string() + t).c_str(), HH_DISPLAY_TOPIC, 0));
  }
  EXPECT_EQ(nullptr, help.Call(kCaller, topic.string().c_str(), HH_DISPLAY_TOPIC, 0));  // hostile default topic

  // A link planted in the cache folder is not followed.
  const std::string plantedCache = hvp::hhctrl::ChmCacheFolder(chm_.string());
  fs::create_directories(plantedCache);
  fs::create_directories(root_ / "outside");
  fs::create_directory_symlink(root_ / "outside", fs::path(plantedCache) / "Filters");
  EXPECT_EQ(nullptr, help.Call(kCaller, (chm_.string() + "::/Filters/Main.htm").c_str(), HH_DISPLAY_TOPIC, 0));
  EXPECT_TRUE(fs::is_empty(root_ / "outside"));

  EXPECT_TRUE(Opened().empty());
  EXPECT_FALSE(fs::exists(root_ / "Evl.htm"));
  for (const std::string& f : FilesBelow(root_)) EXPECT_EQ(std::string::npos, f.find("Evl.htm")) << f;
}

// The binding: the registered library first, then the name on the module search path; what it
// bound (or failed to bind) holds for the binding's life.
TEST_F(HtmlHelpTest, BindsTheRegisteredLibraryElseTheNamedOne) {
  const fs::path registered = Copy(HVP_HHCTRL_PATH, root_ / "registered");
  const fs::path named = Copy(HVP_HHCTRL_PATH, root_ / "named");
  const fs::path withoutOrdinal = fs::path(HVP_HHCTRL_WITHOUT_ORDINAL_PATH).parent_path();
  struct Case {
    std::string registry;    // empty: not registered
    std::string modulePath;  // HVP_MODULE_PATH
    std::string bound;       // empty: the binding fails
  } cases[] = {
      {registered.string(), named.parent_path().string(), registered.string()},
      {"", (root_ / "empty").string() + ":" + named.parent_path().string(), named.string()},
      {(root_ / "gone/hhctrl.ocx").string(), named.parent_path().string(), named.string()},
      {HVP_HHCTRL_WITHOUT_ORDINAL_PATH, named.parent_path().string(), ""},
      {"", withoutOrdinal.string() + ":" + named.parent_path().string(), ""},
      {"", (root_ / "empty").string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry + " | " + c.modulePath);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + kHtmlHelpControlClsid).c_str());
    if (!c.registry.empty()) Register(c.registry);
    setenv("HVP_MODULE_PATH", c.modulePath.c_str(), 1);
    CHtmlHelpBinding help;
    const HWND shown = help.Call(kCaller, (chm_.string() + "::/Filters/Other.htm").c_str(), HH_DISPLAY_TOPIC, 0);
    const std::vector<std::string> opened = Opened();
    if (c.bound.empty()) {
      EXPECT_EQ(nullptr, shown);
      EXPECT_TRUE(opened.empty());
      EXPECT_TRUE(help.Failed());
      EXPECT_EQ(nullptr, help.Library());
      // Remembered: with a good library registered now, the binding still does nothing.
      Register(registered.string());
      EXPECT_EQ(nullptr, help.Call(kCaller, chm_.string().c_str(), HH_DISPLAY_TOPIC, 0));
      EXPECT_TRUE(Opened().empty());
      continue;
    }
    EXPECT_EQ(kCaller, shown);
    EXPECT_EQ(1u, opened.size());
    EXPECT_FALSE(help.Failed());
    ASSERT_NE(nullptr, help.Library());
    char path[PATH_MAX];
    ASSERT_GT(GetModuleFileNameA(help.Library(), path, sizeof(path)), 0u);
    EXPECT_EQ(c.bound, std::string(path));
    // Bound once: a change of registration afterwards does not move it.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + kHtmlHelpControlClsid).c_str());
    unsetenv("HVP_MODULE_PATH");
    EXPECT_EQ(kCaller, help.Call(kCaller, chm_.string().c_str(), HH_DISPLAY_TOPIC, 0));
    EXPECT_EQ(1u, Opened().size());
  }
  unsetenv("HVP_MODULE_PATH");
}

// One binding shared by threads: bound once, every topic shown, the cache written whole.
TEST_F(HtmlHelpTest, ThreadsShareOneBinding) {
  Register(RealPath(HVP_HHCTRL_PATH));
  CHtmlHelpBinding help;
  const std::string topics[] = {"::/Filters/Main.htm", "::/Filters/Other.htm", "::/Filters/Main.htm", ""};
  std::vector<std::thread> threads;
  std::atomic<int> shown{0};
  for (const std::string& t : topics) {
    threads.emplace_back([&, t] {
      if (help.Call(kCaller, (chm_.string() + t).c_str(), HH_DISPLAY_TOPIC, 0) == kCaller) ++shown;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(4, shown.load());
  EXPECT_EQ(4u, Opened().size());
  const std::string cache = hvp::hhctrl::ChmCacheFolder(chm_.string());
  for (const char* f : {"Filters/Main.htm", "Filters/Other.htm", "Filters/img/pic.png"})
    EXPECT_EQ(ReadFile(root_ / "src_help" / f), ReadFile(fs::path(cache) / f)) << f;
  EXPECT_EQ(5u, FilesBelow(cache).size());
}

// hvp-regsvr registers the library as any module, and from an installed layout finds it by its
// bare name in the installed module folder.
TEST_F(HtmlHelpTest, RegisteredAndUnregisteredByHvpRegsvr) {
  const std::string built = RealPath(HVP_HHCTRL_PATH);
  EXPECT_EQ(0, RunProgram({HVP_REGSVR_PATH, built}, root_));
  EXPECT_EQ(built, RegisteredPath());

  // Another copy's unregistration leaves this registration alone.
  const fs::path other = Copy(HVP_HHCTRL_PATH, root_ / "other");
  EXPECT_EQ(0, RunProgram({HVP_REGSVR_PATH, "/u", other.string()}, root_));
  EXPECT_EQ(built, RegisteredPath());
  EXPECT_EQ(0, RunProgram({HVP_REGSVR_PATH, "/u", built}, root_));
  EXPECT_EQ("", RegisteredPath());
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + kHtmlHelpControlClsid).c_str(),
                                                0, KEY_READ, &key));

  // Installed: PREFIX/bin/hvp-regsvr and PREFIX/<module folder>/hhctrl.ocx, run from elsewhere.
  const fs::path prefix = root_ / "prefix";
  fs::create_directories(prefix / "bin");
  fs::copy_file(HVP_REGSVR_PATH, prefix / "bin/hvp-regsvr");
  const fs::path installed = Copy(HVP_HHCTRL_PATH, (prefix / "bin" / HVP_MODULE_DIR_FROM_BINDIR).lexically_normal());
  fs::create_directories(root_ / "elsewhere");
  EXPECT_EQ(0, RunProgram({(prefix / "bin/hvp-regsvr").string(), "hhctrl.ocx"}, root_ / "elsewhere"));
  EXPECT_EQ(RealPath(installed), RegisteredPath());
  EXPECT_EQ(0, RunProgram({(prefix / "bin/hvp-regsvr").string(), "/u", "hhctrl.ocx"}, root_ / "elsewhere"));
  EXPECT_EQ("", RegisteredPath());
}

}  // namespace
