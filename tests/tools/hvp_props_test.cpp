// hvp-props as a real process on the headless display: its options and exit codes, the help
// folder list it writes when missing (and leaves when present), and the frame it lays out over the
// filter's pages (the screenshot and the layout it prints), with the preview of a clip.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

// Runs the hvp-props program as a child process and judges it by what it leaves behind: exit code,
// captured output, a registry value and PNG files. The suite puts the registry path and the
// headless display into its own environment, and Run hands that on through environ, so the test
// and its children work on one store. Layout and the checks of out_ and err_ read the last
// completed Run, so the run has to come first. The directory and the registry are shared by the
// tests, so each test sets up the state it depends on.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char kHelpKey[] = "SOFTWARE\\HALO Systems, Inc.\\DShow\\Help";

class HvpProps : public ::testing::Test {
 protected:
  // One registry for the suite: this process keeps its store open once it has used it.
  static void SetUpTestSuite() {
    // The process id in the name keeps two test programs running at once out of each other's
    // directory.
    dir_ = fs::temp_directory_path() / ("hvp_props_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    setenv("HVP_REGISTRY", Path("registry.db").c_str(), 1);
    setenv("HVP_DISPLAY", "headless", 1);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static std::string Path(const std::string& name) { return (dir_ / name).string(); }
  // Runs hvp-props with the arguments; its output in out_, its errors in err_.
  int Run(std::vector<std::string> args) {
    // The tool's own path becomes argv[0]; args is a copy, so the caller's list is untouched.
    args.insert(args.begin(), HVP_PROPS_TOOL);
    std::vector<char*> argv;
    // These pointers refer to the strings inside args, which must therefore not change until the
    // spawn has happened.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = Path("out.txt"), err = Path("err.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Files instead of pipes let the parent wait first and read afterwards, with no pipe that
    // could fill up and stall the child. O_TRUNC drops the text of the run before.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    out_ = Slurp(out);
    err_ = Slurp(err);
    // A child ended by a signal gives -1, as a failed spawn does, so a crash cannot match an
    // expected exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Returns false when either the key or its Path value is missing. If the key cannot be opened,
  // *value keeps its old content; after that point it is overwritten even when the query fails.
  static bool ReadHelpPath(std::string* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHelpKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    char buf[4096] = {};
    DWORD size = sizeof buf;
    const bool ok = RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    *value = buf;
    return ok;
  }
  // Lines of the printed layout that start with the word.
  std::vector<std::vector<long>> Layout(const std::string& word) const {
    std::vector<std::vector<long>> out;
    std::istringstream in(out_);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string w;
      l >> w;
      if (w != word) continue;
      std::vector<long> numbers;
      std::string t;
      while (l >> t) {
        // Words that are not numbers are dropped: "button ok 10 20 80 24" gives {10, 20, 80, 24},
        // while a tab or control line keeps its index or id as the first number.
        if (t.find_first_not_of("-0123456789") == std::string::npos) numbers.push_back(std::stol(t));
      }
      out.push_back(numbers);
    }
    return out;
  }

  static inline fs::path dir_;
  std::string out_, err_;
};

TEST_F(HvpProps, OptionsAndTheirExitCodes) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.find("usage: hvp-props"), std::string::npos);
  EXPECT_NE(out_.find("--screenshot FILE"), std::string::npos);
  EXPECT_EQ(Run({"--version"}), 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(out_.rfind("hvp-props ", 0), 0u) << out_;
  EXPECT_EQ(Run({"--bogus"}), 2);
  EXPECT_EQ(Run({"--preview"}), 2) << "--preview needs --input";
  EXPECT_EQ(Run({"--input"}), 2);
  EXPECT_EQ(Run({"--page", "0"}), 2) << "tabs count from 1";
  EXPECT_EQ(Run({"--page", "x"}), 2);
  // Exit code 3 stands for an input that cannot be opened, 4 below for a filter that cannot be
  // created, and 2 above for a bad command line.
  EXPECT_EQ(Run({"--module", HVP_MODULE_PATH, "--input", Path("missing.mkv"), "--screenshot", Path("x.png")}), 3);
  EXPECT_NE(err_.find("hvp-props: "), std::string::npos);
  EXPECT_EQ(Run({"--module", Path("missing.so"), "--screenshot", Path("x.png")}), 4);
  EXPECT_NE(err_.find("cannot create the deinterlacing filter"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(Path("x.png")));
}

TEST_F(HvpProps, WritesTheHelpFolderListOnlyWhenItIsMissing) {
  const std::string moduleDir = fs::canonical(HVP_MODULE_PATH).parent_path().string();
  std::string value;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kHelpKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  // The result is not checked because the value may be absent already; an earlier test's run may
  // also have written it to the shared store. The assertion that follows establishes the starting
  // state.
  RegDeleteValueA(key, "Path");
  ASSERT_FALSE(ReadHelpPath(&value));
  Run({"--module", HVP_MODULE_PATH, "--screenshot", Path("frame.png")});
  ASSERT_TRUE(ReadHelpPath(&value));
  EXPECT_EQ(value, moduleDir);
  EXPECT_TRUE(fs::exists(fs::path(value) / "Filters" / "HALOVideoDeinterlaceFilter(2.0).htm"))
      << "the folder holds the help page the lookup forms";

  // A list someone else wrote stays as it was.
  const char other[] = "/opt/help;/usr/share/help";
  // sizeof counts the terminating NUL, which belongs to the data of a REG_SZ value.
  ASSERT_EQ(RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(other), sizeof other), ERROR_SUCCESS);
  RegCloseKey(key);
  Run({"--module", HVP_MODULE_PATH, "--screenshot", Path("frame.png")});
  ASSERT_TRUE(ReadHelpPath(&value));
  EXPECT_EQ(value, other);
}

TEST_F(HvpProps, LaysOutOneTabPerPageOfTheFilter) {
  ASSERT_EQ(Run({"--module", HVP_MODULE_PATH, "--print-layout", "--screenshot", Path("frame.png")}), 0) << err_;
  EXPECT_EQ(Layout("tab").size(), 4u);
  // Exactly one frame line is required here, which makes the [0] further down valid.
  ASSERT_EQ(Layout("frame").size(), 1u);
  EXPECT_EQ(Layout("button").size(), 4u);
  EXPECT_FALSE(Layout("control").empty()) << "the first page shows its controls";
  EXPECT_NE(out_.find("\nready\n"), std::string::npos);
  cairo_surface_t* png = cairo_image_surface_create_from_png(Path("frame.png").c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  const auto frame = Layout("frame")[0];
  EXPECT_GT(cairo_image_surface_get_width(png), 300);
  // The frame's numbers are x, y, width and height, so index 2 is its width.
  EXPECT_LE(cairo_image_surface_get_width(png), frame[2]);
  cairo_surface_destroy(png);
  // --page: the ROI page (its "E&nable ROI" box, 1080) first instead of the settings page (1075).
  auto hasControl = [&](long id) {
    for (const auto& c : Layout("control"))
      if (!c.empty() && c[0] == id) return true;
    return false;
  };
  EXPECT_TRUE(hasControl(1075));
  ASSERT_EQ(Run({"--module", HVP_MODULE_PATH, "--page", "2", "--print-layout", "--screenshot", Path("roi.png")}), 0) << err_;
  // hasControl parses out_ at each call, so the same lambda now answers for the second run.
  EXPECT_TRUE(hasControl(1080));
  EXPECT_FALSE(hasControl(1075));
  if (const char* keep = std::getenv("HVP_SCREENSHOT_DIR")) fs::copy_file(Path("frame.png"), fs::path(keep) / "hvp_props_frame.png", fs::copy_options::overwrite_existing);
}

TEST_F(HvpProps, PreviewShowsTheFiltersPictureOfTheClip) {
  // FFV1 is lossless, so the test pattern reaches the filter without coding damage. The command
  // returns 0 only if ffmpeg ran and succeeded.
  ASSERT_EQ(0, std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=30 -frames:v 3 -c:v ffv1 '" +
                            Path("clip.mkv") + "'").c_str()));
  ASSERT_EQ(Run({"--module", HVP_MODULE_PATH, "--input", Path("clip.mkv"), "--preview", "--screenshot", Path("frame.png")}), 0)
      << err_;
  // The preview is a file of its own beside the screenshot: frame.png leads to frame-preview.png.
  cairo_surface_t* png = cairo_image_surface_create_from_png(Path("frame-preview.png").c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(png), 96);
  EXPECT_EQ(cairo_image_surface_get_height(png), 64);
  // testsrc2 is colourful: the picture is not the window's plain face.
  const unsigned char* px = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  int distinct = 0;
  uint32_t first = *reinterpret_cast<const uint32_t*>(px);
  // Every fourth pixel in both directions gives 24 x 16 = 384 samples, each compared as a whole
  // 32-bit pixel with the top left one. A plain area would count 0.
  for (int y = 0; y < 64; y += 4)
    for (int x = 0; x < 96; x += 4) distinct += *reinterpret_cast<const uint32_t*>(px + y * stride + x * 4) != first;
  EXPECT_GT(distinct, 100);
  // px points into the surface, so the surface goes only after the last read.
  cairo_surface_destroy(png);
}

}  // namespace
