// The settings page in hvp-props on a real X server (run under xvfb-run), with xdotool as the
// person: a segment added with the pointer, its start typed with the keyboard (seconds, Tab,
// milliseconds), its operation chosen, OK; the filter stores its settings when hvp-props releases
// it, and the next hvpdeint --show-settings on the same registry shows that segment.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pages/resource_ids.h"
#include "tests/support/xdotool_driver.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace pageres;

struct Rect {
  long x = 0, y = 0, w = 0, h = 0;
};

pid_t Spawn(std::vector<std::string> args, int out = -1, int closeFd = -1) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using hvptest::Xdotool;

std::string Word(long v) { return std::to_string(v); }

class SettingsPageXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    dir_ = fs::temp_directory_path() / ("hvp_settings_page_xvfb_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    setenv("HVP_REGISTRY", (dir_ / "registry.db").c_str(), 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    fs::remove_all(dir_);
  }

  // Reads hvp-props' output until `until` appears or the output ends; false when the guard (a
  // hang, never a healthy run) runs out first.
  bool ReadOutput(const std::string& until) {
    char buf[512];
    while (until.empty() || text_.find(until) == std::string::npos) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) return false;
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return until.empty();
      text_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // hvp-props with --print-layout: the buttons and the first page's controls, once laid out.
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = Spawn({HVP_PROPS_TOOL, "--print-layout", "--module", HVP_MODULE_PATH}, fds[1], fds[0]);
    close(fds[1]);
    out_ = fds[0];
    if (pid_ <= 0 || !ReadOutput("ready\n")) return false;
    std::istringstream in(text_);
    std::string word;
    while (in >> word) {
      Rect r;
      if (word == "button") {
        std::string which;
        in >> which >> r.x >> r.y >> r.w >> r.h;
        buttons_[which] = r;
      } else if (word == "control") {
        int id;
        in >> id >> r.x >> r.y >> r.w >> r.h;
        controls_[id] = r;
      }
    }
    return true;
  }

  void Click(const Rect& r) {
    ASSERT_EQ(0, Xdotool({"mousemove", "--sync", Word(r.x + r.w / 2), Word(r.y + r.h / 2), "click", "1"}));
  }

  fs::path dir_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
  std::map<std::string, Rect> buttons_;
  std::map<int, Rect> controls_;
};

TEST_F(SettingsPageXvfb, ASegmentAddedWithPointerAndKeysIsWhatTheNextHvpdeintRunFinds) {
  ASSERT_TRUE(Start()) << "hvp-props did not lay out its frame: " << text_;
  for (int id : {kAddSegment, kSegmentSeconds, kSegmentOpNoDeint}) {
    ASSERT_TRUE(controls_.count(id)) << "the first page is not the settings page: " << id;
  }
  ASSERT_TRUE(buttons_.count("ok"));
  ASSERT_EQ(0, Xdotool({"search", "--sync", "--onlyvisible", "--name", "Deinterlace Filter .*Properties"}));

  Click(controls_[kAddSegment]);
  Click(controls_[kSegmentSeconds]);
  ASSERT_EQ(0, Xdotool({"key", "ctrl+a"}));
  ASSERT_EQ(0, Xdotool({"type", "5"}));
  ASSERT_EQ(0, Xdotool({"key", "Tab"}));
  ASSERT_EQ(0, Xdotool({"type", "250"}));
  Click(controls_[kSegmentOpNoDeint]);
  Click(buttons_["ok"]);

  // OK applies and closes; the filter stores its settings as hvp-props lets it go.
  ASSERT_TRUE(ReadOutput("")) << "hvp-props did not end";
  EXPECT_EQ(0, Wait(pid_));
  pid_ = -1;

  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const pid_t show = Spawn({HVPDEINT_TOOL, "--show-settings"}, fds[1], fds[0]);
  close(fds[1]);
  ASSERT_GT(show, 0);
  close(out_);
  out_ = fds[0];
  text_.clear();
  ASSERT_TRUE(ReadOutput(""));
  EXPECT_EQ(0, Wait(show));
  EXPECT_NE(text_.find("SegmentsCount = 1\n"), std::string::npos) << text_;
  EXPECT_NE(text_.find("Segment[0] = 00:00:05.250 frame 0, pass, 1,1,1,deint\n"), std::string::npos) << text_;
}

}  // namespace
