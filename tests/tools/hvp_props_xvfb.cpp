// hvp-props on a real X server (run under xvfb-run), with xdotool as the person: the frame comes
// up with its tabs, a click on the second tab shows the second page, Cancel ends the program; a
// second run ticks "&Use resizing" on the first page, OK applies it, and the next hvpdeint run
// finds the setting stored.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/user/display.h"
#include "tests/support/xdotool_driver.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Rect {
  long x = 0, y = 0, w = 0, h = 0;
  long cx() const { return x + w / 2; }
  long cy() const { return y + h / 2; }
};

struct Layout {
  Rect frame;
  std::vector<Rect> tabs;
  Rect ok, cancel;
  std::vector<std::pair<int, Rect>> controls;
};

using hvptest::WaitFor;
using hvptest::Xdotool;
void Click(const Rect& r) {
  ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(r.cx()), std::to_string(r.cy()), "click", "1"}), 0);
}

class HvpPropsXvfb : public ::testing::Test {
 protected:
  // One registry for the program: this process keeps its store open once it has used it.
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("hvp_props_xvfb_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    setenv("HVP_REGISTRY", (dir_ / "registry.db").c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_TRUE(hvp::user::UsingGtkDisplay());
    shots_ = std::getenv("HVP_SCREENSHOT_DIR") ? std::getenv("HVP_SCREENSHOT_DIR") : dir_.string();
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Starts hvp-props with --print-layout and reads the layout up to "ready".
  bool Start(Layout* layout, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {HVP_PROPS_TOOL, "--print-layout", "--module", HVP_MODULE_PATH};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string text;
    if (!hvptest::SpawnReadingUntil(args, "ready\n", &pid_, &text)) return false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string word;
      l >> word;
      Rect r;
      if (word == "ready") return true;
      if (word == "tab") {
        int i;
        l >> i >> r.x >> r.y >> r.w >> r.h;
        layout->tabs.push_back(r);
      } else if (word == "frame") {
        l >> r.x >> r.y >> r.w >> r.h;
        layout->frame = r;
      } else if (word == "button") {
        std::string which;
        l >> which >> r.x >> r.y >> r.w >> r.h;
        if (which == "ok") layout->ok = r;
        if (which == "cancel") layout->cancel = r;
      } else if (word == "control") {
        int id;
        l >> id >> r.x >> r.y >> r.w >> r.h;
        layout->controls.emplace_back(id, r);
      }
    }
    return false;
  }
  // The program's exit code once it has ended (-1: it did not end).
  int WaitForExit() {
    int status = 0;
    bool reaped = false;  // waitpid answers once
    bool ended = WaitFor([&] { return reaped || (reaped = waitpid(pid_, &status, WNOHANG) == pid_); });
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<COLORREF> Capture(const Rect& r, const std::string& png = {}) {
    std::vector<COLORREF> px;
    std::string path = png.empty() ? std::string() : (fs::path(shots_) / png).string();
    HvpCaptureScreen(r.x, r.y, r.w, r.h, path.empty() ? nullptr : path.c_str(), &px);
    return px;
  }

  static inline fs::path dir_;
  std::string shots_;
  pid_t pid_ = -1;
};

Rect ControlOf(const Layout& l, int id) {
  for (auto& [i, r] : l.controls)
    if (i == id) return r;
  return Rect{};
}

// The filter's settings in force as hvpdeint prints them (from the registry store).
std::string StoredSettings(const fs::path& dir) {
  const std::string out = (dir / "settings.txt").string();
  const std::string cmd = std::string("'") + HVPDEINT_TOOL + "' --module '" + HVP_MODULE_PATH + "' --show-settings > '" + out + "'";
  if (std::system(cmd.c_str()) != 0) return "hvpdeint failed";
  std::ifstream in(out);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Differing(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
  if (a.size() != b.size()) return static_cast<int>(std::max(a.size(), b.size()));
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

TEST_F(HvpPropsXvfb, TabsSwitchPagesAndCancelEndsTheProgram) {
  Layout l;
  ASSERT_TRUE(Start(&l)) << "hvp-props did not lay out its frame";
  ASSERT_EQ(l.tabs.size(), 4u);
  // The frame is on the screen when its tab strip shows the face colour beside the tabs' text.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  Rect strip{l.tabs[0].x, l.tabs[0].y, l.tabs.back().x + l.tabs.back().w - l.tabs[0].x, l.tabs[0].h};
  auto inked = [&] {
    auto px = Capture(strip);
    int faceCount = 0, ink = 0;
    for (COLORREF c : px) {
      faceCount += c == face;
      ink += c == GetSysColor(COLOR_BTNTEXT);
    }
    return faceCount > static_cast<int>(px.size()) / 3 && ink > 40;
  };
  ASSERT_TRUE(WaitFor(inked)) << "the frame's tabs did not appear";
  Capture(l.frame, "hvp_props_xvfb_first.png");
  // The page area: below the tabs, above the buttons.
  Rect page{l.frame.x + 12, l.tabs[0].y + l.tabs[0].h + 8, l.frame.w - 24, l.ok.y - (l.tabs[0].y + l.tabs[0].h) - 24};
  // Every other tab shows its own page (a screenshot of each).
  for (size_t t = 1; t < l.tabs.size(); ++t) {
    const auto before = Capture(page);
    Click(l.tabs[t]);
    ASSERT_TRUE(WaitFor([&] { return Differing(Capture(page), before) > 50; })) << "tab " << t << ": the page did not change";
    Capture(l.frame, "hvp_props_xvfb_tab" + std::to_string(t) + ".png");
  }
  Click(l.cancel);
  EXPECT_EQ(WaitForExit(), 0) << "Cancel did not end hvp-props";
}

TEST_F(HvpPropsXvfb, OkStoresWhatThePageChangedForTheNextRun) {
  Layout l;
  ASSERT_TRUE(Start(&l));
  Rect resize;
  for (auto& [id, r] : l.controls)
    if (id == 1091) resize = r;
  ASSERT_GT(resize.w, 0) << "the first page has no \"&Use resizing\" box";
  const Rect box{resize.x, resize.y, 14, resize.h};  // the box itself, at the control's left
  ASSERT_TRUE(WaitFor([&] { return !Capture(box).empty() && Capture(box)[0] != CLR_INVALID; }));
  const auto before = Capture(box);
  Click(box);
  ASSERT_TRUE(WaitFor([&] { return Differing(Capture(box), before) > 5; })) << "the box was not ticked";
  Click(l.ok);
  ASSERT_EQ(WaitForExit(), 0);
  // The filter stored its settings when hvp-props released it; hvpdeint reads them.
  const std::string text = StoredSettings(dir_);
  ASSERT_NE(text.find("Resize = "), std::string::npos) << text;
  EXPECT_EQ(text.find("Resize = 0"), std::string::npos) << "Resize is not stored as on: " << text;
}

TEST_F(HvpPropsXvfb, WithAnInputTheRegionIsKeptInsideItsFrame) {
  const std::string clip = (dir_ / "clip.mkv").string();
  ASSERT_EQ(0, std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=30 -frames:v 2 -c:v ffv1 '" + clip + "'").c_str()));
  Layout l;
  ASSERT_TRUE(Start(&l, {"--input", clip, "--page", "2"}));
  const Rect enable = ControlOf(l, 1080), right = ControlOf(l, 1078);  // "E&nable ROI", the right edge
  ASSERT_GT(enable.w, 0) << "the second tab is not the ROI page";
  ASSERT_GT(right.w, 0);
  const Rect box{enable.x, enable.y, 14, enable.h};
  ASSERT_TRUE(WaitFor([&] { return !Capture(box).empty() && Capture(box)[0] != CLR_INVALID; }));
  const auto disabled = Capture(right);
  Click(box);
  ASSERT_TRUE(WaitFor([&] { return Differing(Capture(right), disabled) > 5; })) << "the edge did not become editable";
  // A right edge far beyond the 96 pixels of the input's frame: whatever the page leaves in the edit
  // as its text is emptied, the digits typed make a number of three digits or more.
  Click(right);
  ASSERT_EQ(Xdotool({"key", "End", "BackSpace", "BackSpace", "BackSpace", "type", "500"}), 0);
  Click(l.ok);
  ASSERT_EQ(WaitForExit(), 0);
  const std::string text = StoredSettings(dir_);
  EXPECT_NE(text.find("EnableROI = -1"), std::string::npos) << text;
  // Only a frame size known from the input gives 96.
  EXPECT_NE(text.find("ROIRight = 96\n"), std::string::npos) << "the edge was not kept inside the frame: " << text;
}

}  // namespace
