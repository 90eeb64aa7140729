// The GTK display on a real X server (run under xvfb-run): a person's click, sent by xdotool,
// checks a check box; the notification arrives and the desktop shows the tick.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "platform/user/dialog.h"
#include "platform/user/dialog_template.h"
#include "platform/user/display.h"

extern char** environ;

namespace {

const char* const kDialog = R"(
DIALOG 1 0, 0, 160, 60
STYLE WS_POPUP | WS_CAPTION
CAPTION "Xvfb check"
FONT 8, "MS Sans Serif"
BEGIN
  AUTOCHECKBOX "&Enable", 1001, 10, 10, 80, 12
  EDITTEXT 1002, 10, 26, 60, 12, ES_AUTOHSCROLL
  DEFPUSHBUTTON "OK", 1, 100, 40, 50, 14
END
)";

int g_clicks = 0;
int g_help = 0;
bool g_timedOut = false;

INT_PTR Proc(HWND, UINT msg, WPARAM w, LPARAM) {
  if (msg == WM_COMMAND && LOWORD(w) == 1001 && HIWORD(w) == BN_CLICKED) ++g_clicks;
  if (msg == WM_HELP) ++g_help;
  return msg == WM_INITDIALOG || msg == WM_HELP;
}

void Guard(HWND, UINT, UINT_PTR, DWORD) { g_timedOut = true; }

// Processes messages until done() holds; the guard timer bounds the wait.
template <typename F>
bool PumpUntil(HWND dlg, F done) {
  g_timedOut = false;
  UINT_PTR guard = SetTimer(nullptr, 0, 20000, &Guard);
  UINT_PTR poll = SetTimer(dlg, 7, 50, nullptr);  // wakes the loop to look at the screen
  while (!done() && !g_timedOut) {
    MSG m;
    if (!GetMessageA(&m, nullptr, 0, 0)) break;
    if (!IsDialogMessageA(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  KillTimer(nullptr, guard);
  KillTimer(dlg, poll);
  return done();
}

int Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GtkDisplay, XdotoolClickChecksTheBoxOnScreen) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  ASSERT_TRUE(hvp::user::UsingGtkDisplay());
  hvp::user::ResourceScript rs;
  std::string error;
  ASSERT_TRUE(hvp::user::ParseResourceScript(kDialog, &rs, &error)) << error;
  auto bytes = hvp::user::BuildDialogTemplate(rs.dialogs.front().tmpl);
  HWND dlg = HvpCreateDialogFromBytes(nullptr, bytes.data(), bytes.size(), nullptr, &Proc, 0);
  ASSERT_NE(dlg, nullptr);
  MoveWindow(dlg, 100, 120, 300, 120, TRUE);
  ShowWindow(dlg, SW_SHOW);
  HWND check = GetDlgItem(dlg, 1001);
  RECT cr;
  GetWindowRect(check, &cr);
  // The window is up when the desktop shows the dialog's face where the box's edge is not.
  auto shown = [&] {
    std::vector<COLORREF> px;
    return HvpCaptureScreen(cr.right - 2, cr.bottom + 4, 1, 1, nullptr, &px) && px.size() == 1 &&
           px[0] == GetSysColor(COLOR_BTNFACE);
  };
  ASSERT_TRUE(PumpUntil(dlg, shown)) << "the dialog did not appear";
  GetWindowRect(check, &cr);
  int x = cr.left + 6, y = (cr.top + cr.bottom) / 2;  // on the box itself
  ASSERT_EQ(Spawn({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}), 0);
  ASSERT_TRUE(PumpUntil(dlg, [] { return g_clicks > 0; })) << "no BN_CLICKED";
  EXPECT_EQ(g_clicks, 1);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1001), BST_CHECKED);
  // The screenshot of the box matches our painting of it, and holds the tick.
  int w = cr.right - cr.left, h = cr.bottom - cr.top;
  std::vector<COLORREF> screen;
  auto painted = [&] {
    return HvpCaptureScreen(cr.left, cr.top, w, h, nullptr, &screen) &&
           screen[static_cast<size_t>((h / 2) * w + 6)] == GetSysColor(COLOR_WINDOWTEXT);
  };
  EXPECT_TRUE(PumpUntil(dlg, painted)) << "the tick did not reach the screen";
  std::string png = std::string(std::getenv("HVP_SCREENSHOT_DIR") ? std::getenv("HVP_SCREENSHOT_DIR") : "/tmp") +
                    "/hvp_xvfb_checkbox_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(HvpCaptureScreen(cr.left, cr.top, w, h, png.c_str(), &screen));
  int differ = 0, ink = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      COLORREF s = screen[static_cast<size_t>(j * w + i)];
      differ += s != HvpScreenPixel(cr.left + i, cr.top + j);
      ink += (i < 13 && s == GetSysColor(COLOR_WINDOWTEXT));
    }
  EXPECT_LE(differ, w * h / 50);
  EXPECT_GE(ink, 15);
  if (!std::getenv("HVP_SCREENSHOT_DIR")) std::remove(png.c_str());
  // Keys from the desktop: typed into the edit after a click on it, then F1.
  HWND edit = GetDlgItem(dlg, 1002);
  RECT er;
  GetWindowRect(edit, &er);
  ASSERT_EQ(Spawn({"xdotool", "mousemove", "--sync", std::to_string((er.left + er.right) / 2),
                   std::to_string((er.top + er.bottom) / 2), "click", "1", "type", "4:2"}), 0);
  auto text = [&] {
    char buf[32];
    GetWindowTextA(edit, buf, sizeof buf);
    return std::string(buf);
  };
  EXPECT_TRUE(PumpUntil(dlg, [&] { return text() == "4:2"; })) << "typed: " << text();
  EXPECT_EQ(GetFocus(), edit);
  ASSERT_EQ(Spawn({"xdotool", "key", "F1"}), 0);
  EXPECT_TRUE(PumpUntil(dlg, [] { return g_help > 0; })) << "no WM_HELP";
  EXPECT_EQ(g_help, 1);
  DestroyWindow(dlg);
}

}  // namespace
