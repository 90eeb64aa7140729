// ShellExecuteA: documents and addresses are handed to the desktop's opener (`xdg-open`, or the
// program named by HVP_OPENER), started with posix_spawn and an argument vector (no shell), one
// target per run. The result is above 32 when the opener was started, else a code below 32.
#pragma once
#include "platform/core/show_commands.h"
#include "platform/core/win_types.h"

inline constexpr int SE_ERR_FNF = 2;
inline constexpr int SE_ERR_PNF = 3;
inline constexpr int SE_ERR_ACCESSDENIED = 5;
inline constexpr int SE_ERR_OOM = 8;
inline constexpr int SE_ERR_SHARE = 26;
inline constexpr int SE_ERR_ASSOCINCOMPLETE = 27;
inline constexpr int SE_ERR_DDETIMEOUT = 28;
inline constexpr int SE_ERR_DDEFAIL = 29;
inline constexpr int SE_ERR_DDEBUSY = 30;
inline constexpr int SE_ERR_NOASSOC = 31;
inline constexpr int SE_ERR_DLLNOTFOUND = 32;

// lpOperation null, empty or "open" opens; any other verb is SE_ERR_NOASSOC (no verbs are
// registered here). lpFile is an address when it starts with a scheme of two or more letters and
// a colon ("https:", "mailto:", "file:"), passed unchanged; otherwise a path, taken relative to
// lpDirectory (when given) or the current folder, which must exist (SE_ERR_FNF for a missing
// file, SE_ERR_PNF for a missing folder on the way) and reaches the opener as an absolute path,
// so a name starting with '-' is never read as an option. lpParameters are not passed: the opener
// takes exactly one target. The window and show command do not apply. An opener that cannot be
// started is SE_ERR_NOASSOC (not found), SE_ERR_ACCESSDENIED or SE_ERR_OOM; once started, its
// own outcome is not waited for (it may show the document for as long as the person likes).
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT nShowCmd);

// Waits for every opener started by ShellExecuteA that has not been reaped yet and returns how
// many there were (finished openers are otherwise reaped on the next ShellExecuteA call).
int HvpShellWaitForOpeners();
