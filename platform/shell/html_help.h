// HTML Help: HtmlHelpA is bound at run time from the HTML Help library (hhctrl.ocx, a module of
// ours), as a program that uses the HTML Help control does. On the first call the library is
// loaded from the path registered as the control's InprocServer32 (the default value of
// HKEY_CLASSES_ROOT\CLSID\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\InprocServer32), else by the
// name "hhctrl.ocx" on the module search path (LoadLibraryA, platform/kernel/module.h); the
// function is the library's export of ordinal 14. Library and function are kept for the life of
// the process. When neither load succeeds, or the export is missing, that is remembered: every
// later call does nothing and returns null.
//
// HH_DISPLAY_TOPIC with pszFile "file.chm::/topic.htm" (or "file.chm" for its default topic, or a
// page's path) shows the topic through the shell (platform/shell/hhctrl/chm_help.h). There is no
// help window of its own: the result is hwndCaller when the topic was handed to the viewer, null
// otherwise (unknown commands, missing files and topics).
#pragma once
#include <mutex>
#include <string>

#include "platform/core/win_types.h"
#include "platform/kernel/module.h"

inline constexpr UINT HH_DISPLAY_TOPIC = 0x0000;

HWND HtmlHelpA(HWND hwndCaller, LPCSTR pszFile, UINT uCommand, DWORD_PTR dwData);

// The registered HTML Help control, its library's name and HtmlHelpA's ordinal.
constexpr char kHtmlHelpControlClsid[] = "{ADB880A6-D8FF-11CF-9377-00AA003B7A11}";
constexpr char kHtmlHelpLibraryName[] = "hhctrl.ocx";
inline constexpr WORD kHtmlHelpOrdinal = 14;
using HTMLHELPPROCA = HWND (*)(HWND, LPCSTR, UINT, DWORD_PTR);

// The library path registered for the control (the InprocServer32 default value); empty when
// none is registered or the value is not a string.
std::string HvpRegisteredHtmlHelpLibrary();

// One binding of HtmlHelpA, done on its first call. HtmlHelpA uses one for the process; tests
// make their own to try each way of binding. Safe to call from several threads.
class CHtmlHelpBinding {
 public:
  HWND Call(HWND hwndCaller, LPCSTR pszFile, UINT uCommand, DWORD_PTR dwData);
  // The library bound, or null (not bound yet, or binding failed); for tests and diagnostics.
  HMODULE Library();
  // True once a binding was tried and failed.
  bool Failed();

 private:
  HTMLHELPPROCA Bind();

  std::mutex m_lock;
  bool m_bTried = false;
  HMODULE m_hLibrary = nullptr;
  HTMLHELPPROCA m_pfnHtmlHelp = nullptr;
};
