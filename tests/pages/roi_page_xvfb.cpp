// The ROI page in hvp-props on a real X server (run under xvfb-run), with xdotool as the person:
// the ROI tab clicked, "E&nable ROI" ticked, the four edges typed, OK; the filter stores the
// settings when hvp-props releases it, and the next hvpdeint --show-settings on the same registry
// shows the region.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pages/resource_ids.h"
#include "platform/kernel/module.h"
#include "platform/user/dialog.h"
#include "platform/user/display.h"
#include "tests/support/xdotool_driver.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace pageres;

struct Rect {
  long x = 0, y = 0, w = 0, h = 0;
  long cx() const { return x + w / 2; }
  long cy() const { return y + h / 2; }
};

// What hvp-props --print-layout tells: the tabs, the buttons, the first page's controls.
struct Layout {
  std::vector<Rect> tabs;
  std::map<std::string, Rect> buttons;
  std::map<int, Rect> controls;
};

using hvptest::WaitFor;
using hvptest::Xdotool;

std::vector<COLORREF> Capture(const Rect& r) {
  std::vector<COLORREF> px;
  HvpCaptureScreen(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w), static_cast<int>(r.h),
                   nullptr, &px);
  return px;
}

INT_PTR QuietProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

// Where each control of a page's dialog sits relative to the dialog, laid out here from the
// module's own template with the same fonts as hvp-props lays it out.
std::map<int, Rect> ControlOffsets(HMODULE module, int dialogId) {
  std::map<int, Rect> out;
  HWND parent = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  HWND dlg = CreateDialogParamA(module, MAKEINTRESOURCEA(dialogId), parent, &QuietProc, 0);
  if (dlg) {
    RECT d;
    GetWindowRect(dlg, &d);
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      RECT r;
      GetWindowRect(c, &r);
      out[GetDlgCtrlID(c)] = Rect{r.left - d.left, r.top - d.top, r.right - r.left, r.bottom - r.top};
    }
    DestroyWindow(dlg);
  }
  DestroyWindow(parent);
  return out;
}

class RoiPageXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_TRUE(hvp::user::UsingGtkDisplay());
    dir_ = fs::temp_directory_path() / ("hvp_roi_page_xvfb_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    setenv("HVP_REGISTRY", (dir_ / "registry.db").c_str(), 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // Starts hvp-props with --print-layout and reads the layout up to "ready".
  bool Start(Layout* layout) {
    std::vector<std::string> args = {HVP_PROPS_TOOL, "--print-layout", "--module", HVP_MODULE_PATH};
    std::string text;
    if (!hvptest::SpawnReadingUntil(args, "ready\n", &pid_, &text)) return false;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
      Rect r;
      if (word == "ready") return true;
      if (word == "tab") {
        int i;
        in >> i >> r.x >> r.y >> r.w >> r.h;
        layout->tabs.push_back(r);
      } else if (word == "frame") {
        in >> r.x >> r.y >> r.w >> r.h;
      } else if (word == "button") {
        std::string which;
        in >> which >> r.x >> r.y >> r.w >> r.h;
        layout->buttons[which] = r;
      } else if (word == "control") {
        int id;
        in >> id >> r.x >> r.y >> r.w >> r.h;
        layout->controls[id] = r;
      }
    }
    return false;
  }
  int WaitForExit() {
    int status = 0;
    bool reaped = false;  // waitpid answers once
    const bool ended = WaitFor([&] { return reaped || (reaped = waitpid(pid_, &status, WNOHANG) == pid_); });
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
  pid_t pid_ = -1;
};

TEST_F(RoiPageXvfb, ARegionTypedAndAppliedReachesTheNextHvpdeintRun) {
  Layout l;
  ASSERT_TRUE(Start(&l)) << "hvp-props did not lay out its frame";
  ASSERT_EQ(4u, l.tabs.size());
  ASSERT_TRUE(l.controls.count(kEnableDeinterlace)) << "the first page is not the settings page";

  // Every page sits where the first one does: the ROI page's controls from the first page's origin.
  HMODULE module = LoadLibraryA(HVP_MODULE_PATH);
  ASSERT_NE(nullptr, module);
  const auto settings = ControlOffsets(module, kDlgSettings);
  const auto roi = ControlOffsets(module, kDlgROI);
  ASSERT_TRUE(settings.count(kEnableDeinterlace) && roi.count(kROIBottom));
  const Rect first = l.controls[kEnableDeinterlace];
  const long originX = first.x - settings.at(kEnableDeinterlace).x;
  const long originY = first.y - settings.at(kEnableDeinterlace).y;
  auto onScreen = [&](int id) {
    const Rect& r = roi.at(id);
    return Rect{originX + r.x, originY + r.y, r.w, r.h};
  };
  auto clickAt = [&](const Rect& r, long dx) {
    return std::vector<std::string>{"mousemove", "--sync", std::to_string(r.x + dx), std::to_string(r.cy()),
                                    "click", "1"};
  };

  // The frame is on the screen once its tab strip shows the tabs' text.
  const Rect strip{l.tabs[0].x, l.tabs[0].y, l.tabs.back().x + l.tabs.back().w - l.tabs[0].x, l.tabs[0].h};
  ASSERT_TRUE(WaitFor([&] {
    int ink = 0;
    for (COLORREF c : Capture(strip)) ink += c == GetSysColor(COLOR_BTNTEXT);
    return ink > 40;
  })) << "the frame's tabs did not appear";

  // The ROI tab; the page is up when its enable box shows where the settings page had its own
  // box's label: wait for the box's area to change.
  const Rect box = onScreen(kEnableROI);
  const auto before = Capture(box);
  ASSERT_EQ(0, Xdotool({"mousemove", "--sync", std::to_string(l.tabs[1].cx()), std::to_string(l.tabs[1].cy()),
                        "click", "1"}));
  ASSERT_TRUE(WaitFor([&] { return Capture(box) != before; })) << "the ROI page did not appear";

  // "E&nable ROI" ticked, then each edge selected whole and typed, far edges first (every key is
  // limited at once: 600 and 400 stay inside the 640 x 480 of an unconnected input).
  const auto unticked = Capture(box);
  ASSERT_EQ(0, Xdotool(clickAt(box, 6)));
  ASSERT_TRUE(WaitFor([&] { return Capture(box) != unticked; })) << "the box was not ticked";
  struct Edge {
    int id;
    const char* digits;
  } edges[] = {{kROIRight, "600"}, {kROIBottom, "400"}, {kROILeft, "16"}, {kROITop, "8"}};
  for (const Edge& e : edges) {
    const Rect edit = onScreen(e.id);
    const auto shown = Capture(edit);
    std::vector<std::string> a = clickAt(edit, edit.w / 2);
    for (const char* k : {"key", "End", "key", "shift+Home", "type", e.digits}) a.push_back(k);
    ASSERT_EQ(0, Xdotool(a)) << e.id;
    ASSERT_TRUE(WaitFor([&] { return Capture(edit) != shown; })) << "edge " << e.id << " did not change";
  }
  if (const char* shots = std::getenv("HVP_SCREENSHOT_DIR")) {
    const Rect area = onScreen(kInfoLine);
    const std::string png = std::string(shots) + "/hvp_roi_page_xvfb.png";
    HvpCaptureScreen(static_cast<int>(originX), static_cast<int>(originY),
                     static_cast<int>(area.x + area.w - originX), static_cast<int>(area.y + area.h - originY),
                     png.c_str(), nullptr);
  }
  const Rect ok = l.buttons["ok"];
  ASSERT_EQ(0, Xdotool({"mousemove", "--sync", std::to_string(ok.cx()), std::to_string(ok.cy()), "click", "1"}));
  ASSERT_EQ(0, WaitForExit());

  // The filter stored its settings when hvp-props released it; hvpdeint reads them.
  const std::string out = (dir_ / "settings.txt").string();
  const std::string cmd = std::string("'") + HVPDEINT_TOOL + "' --module '" + HVP_MODULE_PATH +
                          "' --show-settings > '" + out + "'";
  ASSERT_EQ(0, std::system(cmd.c_str()));
  std::ifstream in(out);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  for (const char* line : {"EnableROI = -1\n", "ROILeft = 16\n", "ROITop = 8\n", "ROIRight = 600\n",
                           "ROIBottom = 400\n"})
    EXPECT_NE(std::string::npos, text.find(line)) << line << " not in:\n" << text;
}

}  // namespace
