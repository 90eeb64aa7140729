// Helpers for window tests: a headless display, dialogs from script text, a person's input at
// a control's position, and a record of the messages a dialog received.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/user/dialog.h"
#include "platform/user/dialog_template.h"
#include "platform/user/display.h"

namespace hvp_test {

// Tests draw into surfaces only, even on a desktop.
inline const bool kHeadless = (setenv("HVP_DISPLAY", "headless", 1), true);

struct Received {
  UINT msg;
  WPARAM w;
  LPARAM l;
};

// The dialog's procedure records every message; a test may answer some itself.
struct DialogLog {
  std::vector<Received> all;
  std::vector<UINT> notifyCodes;  // WM_NOTIFY codes, in order
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> answer;

  std::vector<Received> Of(UINT msg) const {
    std::vector<Received> out;
    for (auto& r : all)
      if (r.msg == msg) out.push_back(r);
    return out;
  }
  // WM_COMMAND notifications as (id, code) pairs.
  std::vector<std::pair<int, int>> Commands() const {
    std::vector<std::pair<int, int>> out;
    for (auto& r : Of(WM_COMMAND)) out.emplace_back(LOWORD(r.w), HIWORD(r.w));
    return out;
  }
  void Clear() {
    all.clear();
    notifyCodes.clear();
  }
};

inline INT_PTR LoggingDialogProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* log = reinterpret_cast<DialogLog*>(msg == WM_INITDIALOG ? l : GetWindowLongPtrA(h, DWLP_USER));
  if (msg == WM_INITDIALOG) SetWindowLongPtrA(h, DWLP_USER, l);
  if (!log) return FALSE;
  log->all.push_back({msg, w, l});
  if (msg == WM_NOTIFY) log->notifyCodes.push_back(reinterpret_cast<NMHDR*>(l)->code);
  if (log->answer) return log->answer(h, msg, w, l);
  return msg == WM_INITDIALOG ? TRUE : FALSE;
}

inline std::vector<uint8_t> CompileDialog(const std::string& script) {
  hvp::user::ResourceScript rs;
  std::string error;
  EXPECT_TRUE(hvp::user::ParseResourceScript(script, &rs, &error)) << error;
  if (rs.dialogs.empty()) return {};
  return hvp::user::BuildDialogTemplate(rs.dialogs.front().tmpl);
}

// A top-level dialog from the script, shown, its pending painting done.
inline HWND OpenDialog(const std::string& script, DialogLog* log, HWND parent = nullptr) {
  auto bytes = CompileDialog(script);
  HWND dlg = HvpCreateDialogFromBytes(nullptr, bytes.data(), bytes.size(), parent, &LoggingDialogProc,
                                      reinterpret_cast<LPARAM>(log));
  EXPECT_NE(dlg, nullptr);
  if (dlg && !IsWindowVisible(dlg)) ShowWindow(dlg, SW_SHOW);
  HvpPumpMessages(dlg);
  return dlg;
}

inline POINT CenterOf(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

inline void ClickAt(HWND dlg, POINT p) {
  HvpInjectClick(p.x, p.y);
  HvpPumpMessages(dlg);
}
inline void Click(HWND dlg, int id) { ClickAt(dlg, CenterOf(GetDlgItem(dlg, id))); }
inline void MoveTo(HWND dlg, POINT p) {
  HvpInjectMouseMove(p.x, p.y);
  HvpPumpMessages(dlg);
}
inline void Press(HWND dlg, UINT vk) {
  HvpInjectKeyPress(vk);
  HvpPumpMessages(dlg);
}
inline void PressWith(HWND dlg, UINT modifier, UINT vk) {
  HvpInjectKey(modifier, true);
  HvpInjectKeyPress(vk);
  HvpInjectKey(modifier, false);
  HvpPumpMessages(dlg);
}
inline void Type(HWND dlg, const char* text) {
  HvpInjectText(text);
  HvpPumpMessages(dlg);
}
inline std::string TextOf(HWND h) {
  char buf[1024];
  GetWindowTextA(h, buf, sizeof buf);
  return buf;
}

}  // namespace hvp_test
