// The common file dialogs: GetOpenFileNameA / GetSaveFileNameA fill the caller's OPENFILENAMEA with
// the file a person chose, after the checks its flags ask for (asked again, as the dialog would,
// while a choice fails them). Who answers: a hook a test installs to play the person; else, on the
// GTK display and the thread that shows the windows, GTK's file chooser (modal to the owner's
// top-level window, this thread's messages processed meanwhile); else nobody, and the dialog
// fails with CDERR_DIALOGFAILURE. Both give only the name: the rules below are the same for both.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/user/user.h"

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  // Read and written only when lStructSize is this structure's whole size.
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;

// The size Windows programs give for the structure without its last three fields (32-bit
// layout); accepted beside sizeof(OPENFILENAMEA).
inline constexpr DWORD OPENFILENAME_SIZE_VERSION_400A = 76;

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_SHOWHELP = 0x00000010;
inline constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
inline constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
inline constexpr DWORD OFN_ENABLETEMPLATEHANDLE = 0x00000080;
inline constexpr DWORD OFN_NOVALIDATE = 0x00000100;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_SHAREAWARE = 0x00004000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_NOTESTFILECREATE = 0x00010000;
inline constexpr DWORD OFN_NONETWORKBUTTON = 0x00020000;
inline constexpr DWORD OFN_NOLONGNAMES = 0x00040000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_NODEREFERENCELINKS = 0x00100000;
inline constexpr DWORD OFN_LONGNAMES = 0x00200000;
inline constexpr DWORD OFN_ENABLEINCLUDENOTIFY = 0x00400000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;
inline constexpr DWORD OFN_DONTADDTORECENT = 0x02000000;
inline constexpr DWORD OFN_FORCESHOWHIDDEN = 0x10000000;

inline constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD CDERR_NOTEMPLATE = 0x0003;
inline constexpr DWORD CDERR_NOHINSTANCE = 0x0004;
inline constexpr DWORD CDERR_LOADSTRFAILURE = 0x0005;
inline constexpr DWORD CDERR_FINDRESFAILURE = 0x0006;
inline constexpr DWORD CDERR_LOADRESFAILURE = 0x0007;
inline constexpr DWORD CDERR_LOCKRESFAILURE = 0x0008;
inline constexpr DWORD CDERR_MEMALLOCFAILURE = 0x0009;
inline constexpr DWORD CDERR_MEMLOCKFAILURE = 0x000A;
inline constexpr DWORD CDERR_NOHOOK = 0x000B;
inline constexpr DWORD FNERR_SUBCLASSFAILURE = 0x3001;
inline constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// TRUE: lpstrFile holds the chosen absolute path ('/'-separated), nFileOffset / nFileExtension
// index its name and extension (0 when it has none), nFilterIndex the filter in force,
// lpstrFileTitle (when given) the name, cut to nMaxFileTitle. FALSE: cancelled (error 0) or failed
// (CommDlgExtendedError). A path that does not fit nMaxFile with its terminator is refused with
// FNERR_BUFFERTOOSMALL and, as on Windows, the size needed in the buffer's first two bytes (when
// it has two); nothing is written past nMaxFile. The default extension is added to a name that
// has none. Checks before the dialog accepts a choice: OFN_PATHMUSTEXIST (the folder exists),
// OFN_FILEMUSTEXIST (open only: a save dialog is for naming files, new ones included),
// OFN_OVERWRITEPROMPT (save: an existing file needs the person's yes); each refusal is a
// MessageBoxA owned by the dialog's owner. Hook procedures, templates and multiple selection are
// not provided: those flags fail with CDERR_INITIALIZATION (CDERR_NOHOOK for a hook flag without
// a procedure).
BOOL GetOpenFileNameA(LPOPENFILENAMEA lpofn);
BOOL GetSaveFileNameA(LPOPENFILENAMEA lpofn);
// The calling thread's outcome of its last file dialog (0: success or cancelled).
DWORD CommDlgExtendedError();

// What a file dialog shows the person, each time it asks.
struct HvpFileDialogRequest {
  bool save = false;
  HWND owner = nullptr;
  std::string title;  // the caller's, else "Open" / "Save As"
  std::vector<std::pair<std::string, std::string>> filters;  // (description, patterns)
  DWORD filterIndex = 0;     // 1-based; 0 when there are no filters
  std::string initialDir;    // empty: the current folder
  std::string initialName;   // the text of lpstrFile on entry, or the last refused choice
  std::string defaultExt;
  DWORD flags = 0;
  int attempt = 1;           // 2, 3, ... after a choice was refused
};
// What the person did: chose a name (relative to the initial folder, or absolute) with the filter
// in force, or cancelled.
struct HvpFileDialogAnswer {
  bool chosen = false;
  std::string name;
  DWORD filterIndex = 0;  // 0: unchanged
};
using HvpFileDialogHook = std::function<HvpFileDialogAnswer(const HvpFileDialogRequest&)>;
// Installs the hook that answers file dialogs on every thread (empty: none) and returns the old one.
HvpFileDialogHook HvpSetFileDialogHook(HvpFileDialogHook hook);
