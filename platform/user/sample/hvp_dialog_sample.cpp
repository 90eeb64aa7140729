// hvp-dialog-sample: one dialog with every standard control, to try the window layer on a
// desktop. --screenshot FILE writes the dialog's picture and exits (works without a desktop).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/user/dialog.h"
#include "platform/user/dialog_template.h"
#include "platform/user/display.h"
#include "platform/user/resources.h"

namespace {

// Builds a dialog from script text at run time: main parses this script, turns its dialog into
// template bytes and runs it modally with one of two procedures. SampleProc fills the controls and
// answers their messages; ScreenshotProc wraps it, renders the window to a file and closes it. The
// procedures address controls by the ids written here, so both must change together.
const char* const kScript = R"(
DIALOG 1 40, 40, 280, 176
STYLE WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME
CAPTION "HVP dialog sample"
FONT 8, "MS Sans Serif"
BEGIN
  AUTOCHECKBOX "&Enable deinterlacing", 101, 8, 8, 110, 10
  GROUPBOX "Field", 102, 8, 22, 120, 44
  AUTORADIOBUTTON "&Even lines", 103, 14, 34, 100, 10, WS_GROUP | WS_TABSTOP
  AUTORADIOBUTTON "&Odd lines", 104, 14, 48, 100, 10
  LTEXT "&Preamble frames:", 105, 8, 74, 60, 10
  EDITTEXT 106, 70, 72, 40, 12, ES_NUMBER | ES_AUTOHSCROLL
  CONTROL "", 107, "msctls_updown32", UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 10, 12
  LTEXT "&Name:", 108, 8, 90, 60, 10
  EDITTEXT 109, 70, 88, 58, 12, ES_AUTOHSCROLL
  LTEXT "&Segments:", 110, 140, 8, 60, 10
  LISTBOX 111, 140, 20, 132, 46, LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP
  LTEXT "&Time format:", 112, 140, 72, 60, 10
  COMBOBOX 113, 140, 84, 132, 60, CBS_DROPDOWNLIST | WS_TABSTOP
  CONTROL "", 114, "SysTabControl32", WS_TABSTOP, 8, 106, 264, 22
  ICON 32516, 115, 8, 136
  CONTROL "Move the pointer over a control.", 116, "Static", SS_LEFT | SS_SUNKEN, 30, 136, 242, 14
  DEFPUSHBUTTON "OK", 1, 162, 156, 50, 14
  PUSHBUTTON "Cancel", 2, 222, 156, 50, 14
END
)";

INT_PTR SampleProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_INITDIALOG: {
      CheckDlgButton(h, 101, BST_CHECKED);
      CheckRadioButton(h, 103, 104, 103);
      // The up-down takes the control created just before it, edit 106, as its buddy
      // (UDS_AUTOBUDDY), so the two must stay adjacent in the script. Setting the position to 1
      // also writes 1 into that edit.
      SendDlgItemMessageA(h, 107, UDM_SETRANGE32, 0, 999);
      SendDlgItemMessageA(h, 107, UDM_SETPOS32, 0, 1);
      for (const char* s : {"00:00:00.000  Pattern 1 1 4", "00:01:00.000  Deinterlace", "00:02:00.000  Pass"})
        SendDlgItemMessageA(h, 111, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      SendDlgItemMessageA(h, 111, LB_SETCURSEL, 0, 0);
      for (const char* s : {"Time (HH:MM:SS.mS)", "Frames"})
        SendDlgItemMessageA(h, 113, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
      SendDlgItemMessageA(h, 113, CB_SETCURSEL, 0, 0);
      TCITEMA tab{TCIF_TEXT, 0, 0, nullptr, 0, 0, 0};
      const char* tabs[] = {"Deinterlace Settings", "ROI Settings", "Import / Export Settings", "About"};
      for (int i = 0; i < 4; ++i) {
        // The field is not const, but inserting a tab only reads the text.
        tab.pszText = const_cast<char*>(tabs[i]);
        SendDlgItemMessageA(h, 114, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&tab));
      }
      SetDlgItemTextA(h, 109, "HALO Video Deinterlace Filter (2.0)");
      return TRUE;
    }
    case WM_SETCURSOR: {
      // The info line names the control under the pointer.
      HWND under = reinterpret_cast<HWND>(w);
      char text[128] = "";
      // Over the dialog itself or the info line the text stays empty, which clears the line.
      if (under != h && GetDlgCtrlID(under) != 116) {
        char cls[32];
        GetClassNameA(under, cls, sizeof cls);
        wsprintfA(text, "Control %d (%s)", GetDlgCtrlID(under), cls);
      }
      char now[128];
      GetDlgItemTextA(h, 116, now, sizeof now);
      // This message comes with each pointer move, so the text is set only when it changes,
      // sparing needless repaints.
      if (std::strcmp(now, text) != 0) SetDlgItemTextA(h, 116, text);
      // FALSE leaves the choice of cursor to the default handling.
      return FALSE;
    }
    case WM_CTLCOLORSTATIC:
      // For this message l is the control and w its DC; only the info line gets its own colour.
      if (reinterpret_cast<HWND>(l) == GetDlgItem(h, 116)) {
        SetTextColor(reinterpret_cast<HDC>(w), RGB(0, 0, 230));
        SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
        // The returned brush fills the control's background. It is a system brush, so nobody has
        // to delete it.
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
      }
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) EndDialog(h, LOWORD(w));
      return TRUE;
    case WM_HELP:
      SetDlgItemTextA(h, 116, "F1: help was asked for.");
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR ScreenshotProc(HWND h, UINT msg, WPARAM w, LPARAM l);
// Null means interactive mode. It must be set before the dialog runs, as ScreenshotProc passes it
// on as the output path.
const char* g_screenshot = nullptr;
// Carries the result from ScreenshotProc to main, which reads it after the dialog has closed.
bool g_written = false;

INT_PTR ScreenshotProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  INT_PTR r = SampleProc(h, msg, w, l);
  // Posted rather than done at once, so the picture is taken from the message loop after
  // WM_INITDIALOG has returned and the controls are filled.
  if (msg == WM_INITDIALOG) PostMessageA(h, WM_APP, 0, 0);
  if (msg == WM_APP) {
    g_written = HvpRenderWindowToPng(h, g_screenshot);
    EndDialog(h, g_written ? IDOK : IDCANCEL);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // Without a file name after it, --screenshot falls through to the unknown-argument error and
    // exit code 2.
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
      g_screenshot = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: hvp-dialog-sample [--screenshot FILE]\n");
      return 0;
    } else {
      std::fprintf(stderr, "hvp-dialog-sample: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  hvp::user::ResourceScript rs;
  std::string error;
  if (!hvp::user::ParseResourceScript(kScript, &rs, &error)) {
    std::fprintf(stderr, "hvp-dialog-sample: %s\n", error.c_str());
    return 1;
  }
  // front() needs at least one dialog in the script, which kScript provides.
  auto bytes = hvp::user::BuildDialogTemplate(rs.dialogs.front().tmpl);
  if (g_screenshot) {
    // The call returns only when the dialog has ended, so bytes outlives its use and g_written is
    // final. This branch comes before the desktop check because a picture needs no display.
    HvpDialogBoxFromBytes(nullptr, bytes.data(), bytes.size(), nullptr, &ScreenshotProc, 0);
    if (!g_written) {
      std::fprintf(stderr, "hvp-dialog-sample: cannot write %s\n", g_screenshot);
      return 1;
    }
    return 0;
  }
  if (!hvp::user::UsingGtkDisplay()) {
    std::fprintf(stderr, "hvp-dialog-sample: no desktop (DISPLAY or WAYLAND_DISPLAY); try --screenshot FILE\n");
    return 2;
  }
  INT_PTR r = HvpDialogBoxFromBytes(nullptr, bytes.data(), bytes.size(), nullptr, &SampleProc, 0);
  std::printf("%s\n", r == IDOK ? "OK" : "Cancel");
  return 0;
}
