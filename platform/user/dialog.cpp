// The dialog manager: dialogs from templates, DefDlgProc, modal loops, keyboard navigation.
#include "platform/user/dialog.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include <strings.h>

#include "platform/kernel/last_error.h"
#include "platform/kernel/message_box.h"
#include "platform/user/dialog_template.h"
#include "platform/user/resources.h"
#include "platform/user/window_impl.h"

using namespace hvp::user;

namespace {

// Builds dialogs from parsed templates, runs modal ones and turns keys into focus moves and
// commands. The creation calls parse the bytes and go through CreateFromTemplate, which makes the
// window, records its font and base units, adds the controls and then sends WM_INITDIALOG. Modal
// calls pass the result to RunModal, which pumps messages until EndDialog has set the flag in the
// window record. IsDialogMessageA and the tab and group searches work on one flattened list of
// controls. DefDlgProcA lets the dialog procedure answer first and supplies the defaults, while
// the helpers at the end reach controls by id.
bool ReturnsDirectly(UINT msg) {
  return (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_COMPAREITEM ||
         msg == WM_VKEYTOITEM || msg == WM_CHARTOITEM || msg == WM_QUERYDRAGICON || msg == WM_INITDIALOG;
}

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)); }
DWORD ExStyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_EXSTYLE)); }

// The dialog's controls in tab order, looking into child dialogs (WS_EX_CONTROLPARENT).
void Flatten(HWND parent, std::vector<HWND>* out) {
  // A container that is entered is not listed itself: A, a container with B and C, then D gives A,
  // B, C, D. A hidden or disabled container is listed as a single entry, which keeps its children
  // out of keyboard navigation.
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    DWORD s = StyleOf(c);
    if ((ExStyleOf(c) & WS_EX_CONTROLPARENT) && (s & WS_VISIBLE) && !(s & WS_DISABLED)) {
      Flatten(c, out);
    } else {
      out->push_back(c);
    }
  }
}

// The control's own state counts, not its dialog's (which may not be shown yet).
bool Usable(HWND h) {
  DWORD s = StyleOf(h);
  return (s & WS_VISIBLE) && !(s & WS_DISABLED);
}

// Selects the whole text of controls that report DLGC_HASSETSEL, so that typing replaces it.
void FocusControl(HWND h) {
  SetFocus(h);
  if (SendMessageA(h, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageA(h, EM_SETSEL, 0, -1);
}

char MnemonicOf(HWND h) {
  char buf[256];
  GetWindowTextA(h, buf, sizeof buf);
  for (const char* p = buf; *p; ++p) {
    if (*p == '&') {
      if (p[1] == '&') {
        ++p;
        continue;
      }
      // A doubled ampersand is a literal one and has been skipped, so "Save && E&xit" gives 'x'. A
      // lone ampersand at the end gives the terminator, 0, the same as having no mnemonic.
      return static_cast<char>(std::tolower(static_cast<unsigned char>(p[1])));
    }
  }
  return 0;
}

// Labels are static text aligned left, centre or right that does not switch prefixes off, and
// group boxes. They cannot take the focus themselves, so Mnemonic passes it on and the search for
// a target skips them.
bool IsLabel(HWND h) {
  char cls[32];
  GetClassNameA(h, cls, sizeof cls);
  DWORD s = StyleOf(h);
  if (strcasecmp(cls, "Static") == 0) return !(s & SS_NOPREFIX) && (s & SS_TYPEMASK) <= SS_RIGHT;
  return strcasecmp(cls, "Button") == 0 && (s & BS_TYPEMASK) == BS_GROUPBOX;
}

bool IsButton(HWND h) {
  char cls[32];
  GetClassNameA(h, cls, sizeof cls);
  return strcasecmp(cls, "Button") == 0;
}

bool Mnemonic(HWND hDlg, char ch) {
  ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // MnemonicOf returns 0 for a control without a mnemonic, so a zero character would match all of
  // those.
  if (!ch) return false;
  std::vector<HWND> all;
  Flatten(hDlg, &all);
  HWND focus = GetFocus();
  auto start = std::find(all.begin(), all.end(), focus);
  // The search begins after the focused control and wraps, so repeated presses cycle through equal
  // mnemonics. With index 2 of 5 focused the order is 3, 4, 0, 1, 2.
  size_t from = start == all.end() ? 0 : static_cast<size_t>(start - all.begin()) + 1;
  std::vector<HWND> matches;
  for (size_t k = 0; k < all.size(); ++k) {
    HWND h = all[(from + k) % all.size()];
    if (!(StyleOf(h) & WS_VISIBLE)) continue;
    // A disabled label still counts, because it only points at the control that follows.
    if (!IsLabel(h) && (StyleOf(h) & WS_DISABLED)) continue;
    if ((IsLabel(h) || IsButton(h)) && MnemonicOf(h) == ch) matches.push_back(h);
  }
  if (matches.empty()) return false;
  HWND hit = matches.front();
  if (IsLabel(hit)) {
    // A label hands the focus to the control after it.
    auto it = std::find(all.begin(), all.end(), hit);
    for (++it; it != all.end(); ++it) {
      if (Usable(*it) && !IsLabel(*it)) {
        FocusControl(*it);
        break;
      }
    }
    return true;
  }
  // With several matches the key only moves the focus, since a click could trigger the wrong one.
  if (matches.size() > 1) {
    SetFocus(hit);
    return true;
  }
  DWORD type = StyleOf(hit) & BS_TYPEMASK;
  // Push buttons are clicked without being given the focus here; check boxes and radio buttons
  // receive it first.
  if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON) SetFocus(hit);
  SendMessageA(hit, BM_CLICK, 0, 0);
  return true;
}

// Asks through DM_GETDEFID instead of reading defId, so a dialog procedure can supply its own
// answer. The high word tells a real id from a plain 0.
HWND DefaultButton(HWND hDlg) {
  LRESULT r = SendMessageA(hDlg, DM_GETDEFID, 0, 0);
  if (HIWORD(static_cast<DWORD_PTR>(r)) != DC_HASDEFID) return nullptr;
  return GetDlgItem(hDlg, LOWORD(static_cast<DWORD_PTR>(r)));
}

HWND FirstTabItem(HWND hDlg) { return GetNextDlgTabItem(hDlg, nullptr, FALSE); }

// The group around all[at]: from the control with WS_GROUP at or before it up to the next one.
std::pair<size_t, size_t> GroupAround(const std::vector<HWND>& all, size_t at) {
  // The result is half open. With WS_GROUP on indexes 1 and 4, a start at 2 gives 1 to 4, that is
  // controls 1, 2 and 3. Without a WS_GROUP before it the group begins at index 0.
  size_t first = at;
  while (first > 0 && !(StyleOf(all[first]) & WS_GROUP)) --first;
  size_t last = at + 1;
  while (last < all.size() && !(StyleOf(all[last]) & WS_GROUP)) ++last;
  return {first, last};
}

bool IsRadio(HWND h) { return (SendMessageA(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0; }

// Tabbing into a group of radio buttons lands on the one that is checked, not on the group's tab
// stop: the choice made is what the keys then move from.
HWND CheckedRadioOfGroup(HWND hDlg, HWND h) {
  if (!h || !IsRadio(h) || SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED) return h;
  std::vector<HWND> all;
  Flatten(hDlg, &all);
  auto it = std::find(all.begin(), all.end(), h);
  if (it == all.end()) return h;
  const auto [first, last] = GroupAround(all, static_cast<size_t>(it - all.begin()));
  for (size_t i = first; i < last; ++i) {
    // A checked button that is hidden or disabled is passed over, and the tab stop found before is
    // kept.
    if (Usable(all[i]) && IsRadio(all[i]) && SendMessageA(all[i], BM_GETCHECK, 0, 0) == BST_CHECKED) return all[i];
  }
  return h;
}

HWND CreateFromTemplate(HINSTANCE inst, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param) {
  HFONT font;
  bool ownsFont = false;
  if (t.hasFont) {
    font = HvpCreatePointFont(t.face.c_str(), t.pointSize, t.weight, t.italic);
    ownsFont = true;
  } else {
    font = GetStockObject(DEFAULT_GUI_FONT);
  }
  SIZE base = HvpFontBaseUnits(font);
  // Horizontal dialog units are quarters of the base width, vertical ones eighths of the base
  // height. With a base of 8 by 16, a size of 50 by 14 units becomes 100 by 28 pixels.
  auto du = [&](int v, bool horizontal) { return MulDiv(v, horizontal ? base.cx : base.cy, horizontal ? 4 : 8); };
  // Visibility is held back until WM_INITDIALOG has run, so the dialog first appears filled in;
  // t.style still has the flag for the check at the end.
  DWORD style = t.style & ~WS_VISIBLE;
  DWORD ex = t.exStyle;
  if (t.style & DS_CONTROL) ex |= WS_EX_CONTROLPARENT;
  if (t.style & DS_MODALFRAME) ex |= WS_EX_DLGMODALFRAME;
  int x = du(t.x, true), y = du(t.y, false), cx = du(t.cx, true), cy = du(t.cy, false);
  // A top-level dialog needs screen coordinates, so its template position is taken from the
  // parent's client area. DS_CENTER overrides that and centres on the screen, not on the parent.
  if (!(style & WS_CHILD)) {
    POINT o{x, y};
    if (parent) ClientToScreen(parent, &o);
    x = o.x;
    y = o.y;
    if (t.style & DS_CENTER) {
      x = (GetSystemMetrics(SM_CXSCREEN) - cx) / 2;
      y = (GetSystemMetrics(SM_CYSCREEN) - cy) / 2;
    }
  }
  const char* cls = t.className.empty() ? "#32770" : t.className.c_str();
  HWND dlg = CreateWindowExA(ex, cls, t.title.c_str(), style, x, y, cx, cy, parent, nullptr, inst, nullptr);
  if (!dlg) {
    // No window record owns the font yet, so it has to be freed here. After ownsDialogFont is set,
    // this function no longer deletes it.
    if (ownsFont) DeleteObject(font);
    return nullptr;
  }
  {
    Guard g(Lock());
    Window* w = FindQuiet(dlg);
    w->isDialog = true;
    w->dialogFont = font;
    w->ownsDialogFont = ownsFont;
    w->baseUnits = base;
  }
  // Set only once the window exists, so messages sent during CreateWindowExA do not reach the
  // dialog procedure.
  SetWindowLongPtrA(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  if (t.hasFont) SendMessageA(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  int defId = 0;
  for (const DialogItem& it : t.items) {
    const char* title = it.titleOrdinal >= 0 ? "" : it.title.c_str();
    // The extra bytes passed as the creation parameter belong to the template, which for a
    // modeless dialog is gone once the caller returns. A control must copy what it wants to keep.
    HWND c = CreateWindowExA(it.exStyle | WS_EX_NOPARENTNOTIFY, it.className.c_str(), title, it.style | WS_CHILD,
                             du(it.x, true), du(it.y, false), du(it.cx, true), du(it.cy, false), dlg,
                             reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id & 0xFFFF)), inst,
                             it.extra.empty() ? nullptr : const_cast<uint8_t*>(it.extra.data()));
    if (!c) {
      // With DS_NOFAILCREATE a control that cannot be created is left out; otherwise the whole
      // dialog is given up.
      if (t.style & DS_NOFAILCREATE) continue;
      DestroyWindow(dlg);
      // Set after DestroyWindow, so nothing done during destruction can overwrite the error code.
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    if (it.titleOrdinal >= 0) {
      HICON icon = LoadIconA(inst, MAKEINTRESOURCEA(static_cast<WORD>(it.titleOrdinal)));
      if (icon) SendMessageA(c, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }
    // The first default push button in template order wins. An id of 0 cannot be recorded, because
    // 0 means that there is no default.
    if (IsButton(c) && (it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && !defId) defId = static_cast<int>(it.id & 0xFFFF);
  }
  {
    Guard g(Lock());
    if (Window* w = FindQuiet(dlg)) w->defId = defId;
  }
  HWND first = FirstTabItem(dlg);
  LRESULT r = SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The procedure may have destroyed the dialog while initialising. The null result makes RunModal
  // return -1.
  if (!IsWindow(dlg)) return nullptr;
  // TRUE: the dialog manager gives the focus to the control in wParam.
  if (r && first) FocusControl(first);
  if (t.style & WS_VISIBLE) ShowWindow(dlg, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOWNORMAL);
  return dlg;
}

// Blocks until the dialog is ended or destroyed, or WM_QUIT arrives; the last two give 0, and a
// null dialog gives -1.
INT_PTR RunModal(HWND dlg, HWND owner) {
  if (!dlg) return -1;
  // Remembers whether the owner was enabled, so that an owner already disabled, for instance by an
  // outer modal dialog, is not enabled too early.
  bool disabled = owner && IsWindowEnabled(owner);
  if (disabled) EnableWindow(owner, FALSE);
  if (!IsWindowVisible(dlg)) ShowWindow(dlg, SW_SHOWNORMAL);
  INT_PTR result = 0;
  for (;;) {
    {
      // Checked before each wait, so an EndDialog made during WM_INITDIALOG ends the loop without
      // needing another message. The guard must end before GetMessageA blocks.
      Guard g(Lock());
      Window* w = FindQuiet(dlg);
      if (!w) break;
      if (w->modalEnded) {
        result = w->modalResult;
        break;
      }
    }
    MSG m;
    if (!GetMessageA(&m, nullptr, 0, 0)) {
      // The quit message has been consumed here, so it is posted again for the loop outside.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (!IsDialogMessageA(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
  // The owner is enabled before the dialog is destroyed, so that activation can return to it; a
  // disabled window cannot take it.
  if (disabled) EnableWindow(owner, TRUE);
  if (owner) SetActiveWindow(owner);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return result;
}

}  // namespace

LRESULT DefDlgProcA(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Clears the previous result, so a procedure that returns TRUE without setting one yields 0.
  // Messages the procedure sends to its own dialog pass through here too and clear the slot, so it
  // must store its result last.
  SetWindowLongPtrA(hDlg, DWLP_MSGRESULT, 0);
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(hDlg, DWLP_DLGPROC));
  INT_PTR r = proc ? proc(hDlg, msg, wParam, lParam) : FALSE;
  if (!IsWindow(hDlg)) return r;
  // A nonzero return means handled. For the messages in ReturnsDirectly the value itself is the
  // result, such as a brush; for others it is read from DWLP_MSGRESULT.
  if (r) return ReturnsDirectly(msg) ? r : GetWindowLongPtrA(hDlg, DWLP_MSGRESULT);
  switch (msg) {
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // Sent to the dialog itself, so its procedure can choose the background through
      // WM_CTLCOLORDLG.
      auto brush = reinterpret_cast<HBRUSH>(SendMessageA(hDlg, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hDlg)));
      if (HvpBrushColor(brush) == CLR_INVALID) brush = GetSysColorBrush(COLOR_BTNFACE);
      RECT rc;
      GetClientRect(hDlg, &rc);
      FillRect(dc, &rc, brush);
      return 1;
    }
    case WM_CLOSE: {
      // Closing becomes a Cancel command and does not destroy the window, which leaves the
      // procedure to call EndDialog. A disabled Cancel button blocks closing; a dialog without one
      // still gets the command.
      HWND cancel = GetDlgItem(hDlg, IDCANCEL);
      if (!cancel || IsWindowEnabled(cancel))
        PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_ACTIVATE: {
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND f = GetFocus();
        // Remembers the focused control on deactivation; activation falls through to WM_SETFOCUS,
        // which restores it.
        if (f && IsChild(hDlg, f)) {
          Guard g(Lock());
          if (Window* w = FindQuiet(hDlg)) w->savedFocus = f;
        }
        return 0;
      }
      [[fallthrough]];
    }
    case WM_SETFOCUS: {
      HWND saved;
      {
        Guard g(Lock());
        Window* w = FindQuiet(hDlg);
        saved = w ? w->savedFocus : nullptr;
      }
      HWND f = GetFocus();
      if (f && IsChild(hDlg, f)) return 0;
      // The remembered control may since have been destroyed, moved elsewhere, hidden or disabled;
      // the first tab stop then takes its place.
      if (!saved || !IsWindow(saved) || !IsChild(hDlg, saved) || !Usable(saved)) saved = FirstTabItem(hDlg);
      if (saved) FocusControl(saved);
      return 0;
    }
    case WM_KILLFOCUS:
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(FontOf(hDlg));
    case DM_GETDEFID: {
      Guard g(Lock());
      Window* w = FindQuiet(hDlg);
      return w && w->defId ? MAKELONG(w->defId, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
      int old;
      {
        Guard g(Lock());
        Window* w = FindQuiet(hDlg);
        if (!w) return FALSE;
        old = w->defId;
        w->defId = static_cast<int>(wParam);
      }
      // The old button is changed before the new one, so setting the same id again leaves it as
      // the default. Both sends happen after the lock is released.
      if (HWND o = old ? GetDlgItem(hDlg, old) : nullptr; o && IsButton(o))
        SendMessageA(o, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      if (HWND n = GetDlgItem(hDlg, static_cast<int>(wParam)); n && IsButton(n))
        SendMessageA(n, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      // A nonzero low word means wParam is the control itself; otherwise wParam is a direction,
      // nonzero for the previous tab stop.
      HWND next = LOWORD(static_cast<DWORD_PTR>(lParam))
                      ? reinterpret_cast<HWND>(wParam)
                      : CheckedRadioOfGroup(hDlg, GetNextDlgTabItem(hDlg, GetFocus(), wParam != 0));
      if (next) FocusControl(next);
      return 0;
    }
    case WM_INITDIALOG:
    case WM_COMMAND:
    case WM_NOTIFY:
      return 0;
    default:
      return DefWindowProcA(hDlg, msg, wParam, lParam);
  }
}

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL prev) {
  std::vector<HWND> all;
  Flatten(hDlg, &all);
  if (all.empty()) return nullptr;
  auto isTab = [](HWND h) { return Usable(h) && (StyleOf(h) & WS_TABSTOP); };
  auto it = std::find(all.begin(), all.end(), hCtl);
  size_t n = all.size();
  // An unknown or null control starts just outside the list: going forward from n - 1 tries index
  // 0 first, going back from 0 tries n - 1.
  size_t at = it == all.end() ? (prev ? 0 : n - 1) : static_cast<size_t>(it - all.begin());
  for (size_t k = 1; k <= n; ++k) {
    // The last step, k equal to n, returns to the start, so a lone tab stop finds itself. With 4
    // controls, going back from 1 visits 0, 3, 2, 1.
    size_t i = prev ? (at + n - k % n) % n : (at + k) % n;
    if (isTab(all[i])) return all[i];
  }
  return hCtl && IsWindow(hCtl) ? hCtl : nullptr;
}

HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL prev) {
  std::vector<HWND> all;
  Flatten(hDlg, &all);
  auto it = std::find(all.begin(), all.end(), hCtl);
  // A control outside the list gets the first entry, whether usable or not.
  if (it == all.end()) return all.empty() ? nullptr : all.front();
  size_t at = static_cast<size_t>(it - all.begin());
  const auto [first, last] = GroupAround(all, at);
  size_t count = last - first;
  for (size_t k = 1; k < count; ++k) {
    size_t off = at - first;
    // Wraps inside the group: for indexes 2 to 4, going forward from 4 gives offset (2 + 1) % 3 =
    // 0, which is index 2. If no other member is usable, the control itself is returned.
    size_t i = first + (prev ? (off + count - k) % count : (off + k) % count);
    if (Usable(all[i])) return all[i];
  }
  return hCtl;
}

// FALSE means the message is not for this dialog. TRUE means it was dealt with, which includes
// being dispatched here, so the caller must not dispatch it again.
BOOL IsDialogMessageA(HWND hDlg, MSG* msg) {
  if (!msg || !IsWindow(hDlg)) return FALSE;
  if (msg->hwnd != hDlg && !IsChild(hDlg, msg->hwnd)) return FALSE;
  switch (msg->message) {
    case WM_KEYDOWN: {
      // Passing the message lets the control decide key by key whether it wants this one for
      // itself.
      LRESULT code = SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      if (code & DLGC_WANTALLKEYS) break;
      HWND focus = GetFocus();
      switch (msg->wParam) {
        case VK_TAB: {
          // Leaves only the inner switch; the key then reaches the translate and dispatch calls at
          // the end and goes to the control.
          if (code & DLGC_WANTTAB) break;
          HWND next = CheckedRadioOfGroup(hDlg, GetNextDlgTabItem(hDlg, focus, GetKeyState(VK_SHIFT) < 0));
          if (next) FocusControl(next);
          return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          HWND next = GetNextDlgGroupItem(hDlg, focus, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
          if (next && next != focus) {
            SetFocus(next);
            LRESULT nc = SendMessageA(next, WM_GETDLGCODE, 0, 0);
            // Arrow keys also select automatic radio buttons; other radio buttons only receive the
            // focus.
            if ((nc & DLGC_RADIOBUTTON) && (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
              SendMessageA(next, BM_CLICK, 0, 0);
            else if (nc & DLGC_HASSETSEL)
              SendMessageA(next, EM_SETSEL, 0, -1);
          }
          return TRUE;
        }
        case VK_RETURN: {
          HWND btn = nullptr;
          // A focused push button takes Enter for itself, ahead of the default button. With
          // neither, IDOK is sent with a null control.
          if (focus && (code & DLGC_DEFPUSHBUTTON || code & DLGC_UNDEFPUSHBUTTON)) btn = focus;
          else btn = DefaultButton(hDlg);
          int id = btn ? GetDlgCtrlID(btn) : IDOK;
          // A disabled button swallows the key, so the command cannot be triggered around it.
          if (btn && !IsWindowEnabled(btn)) return TRUE;
          SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(btn));
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND cancel = GetDlgItem(hDlg, IDCANCEL);
          if (cancel && !IsWindowEnabled(cancel)) return TRUE;
          SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
          return TRUE;
        }
        default:
          break;
      }
      break;
    }
    case WM_CHAR: {
      LRESULT code = SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) break;
      // These keys are acted on at WM_KEYDOWN, so their characters are dropped here.
      if (msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 27) return TRUE;
      if (Mnemonic(hDlg, static_cast<char>(msg->wParam))) return TRUE;
      break;
    }
    case WM_SYSCHAR:
      // The control is not asked first, so Alt with a letter works even from an edit field that
      // wants plain characters.
      if (Mnemonic(hDlg, static_cast<char>(msg->wParam))) return TRUE;
      break;
    default:
      break;
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

HWND HvpCreateDialogFromBytes(HINSTANCE inst, const void* bytes, size_t size, HWND parent, DLGPROC proc, LPARAM param) {
  DialogTemplate t;
  if (!ParseDialogTemplate(static_cast<const uint8_t*>(bytes), size, &t)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return CreateFromTemplate(inst, t, parent, proc, param);
}

HWND CreateDialogIndirectParamA(HINSTANCE inst, const DLGTEMPLATE* tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  // Unsized, as on Windows: the reader stops at the template's own end.
  return HvpCreateDialogFromBytes(inst, tmpl, tmpl ? 0x10000 : 0, parent, proc, param);
}

HWND CreateDialogParamA(HINSTANCE inst, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  std::vector<uint8_t> bytes;
  if (!HvpFindResource(inst, RT_DIALOG, name, &bytes)) return nullptr;
  return HvpCreateDialogFromBytes(inst, bytes.data(), bytes.size(), parent, proc, param);
}

INT_PTR HvpDialogBoxFromBytes(HINSTANCE inst, const void* bytes, size_t size, HWND parent, DLGPROC proc, LPARAM param) {
  // The root window becomes the owner, so the modal loop disables the whole top-level window even
  // if a control was passed.
  HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  DialogTemplate t;
  if (!ParseDialogTemplate(static_cast<const uint8_t*>(bytes), size, &t)) {
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  // A modal dialog must be a top-level window, whatever its template says.
  t.style &= ~WS_CHILD;
  return RunModal(CreateFromTemplate(inst, t, owner, proc, param), owner);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE inst, const DLGTEMPLATE* tmpl, HWND parent, DLGPROC proc, LPARAM param) {
  return HvpDialogBoxFromBytes(inst, tmpl, tmpl ? 0x10000 : 0, parent, proc, param);
}

INT_PTR DialogBoxParamA(HINSTANCE inst, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  std::vector<uint8_t> bytes;
  if (!HvpFindResource(inst, RT_DIALOG, name, &bytes)) return -1;
  return HvpDialogBoxFromBytes(inst, bytes.data(), bytes.size(), parent, proc, param);
}

BOOL EndDialog(HWND hDlg, INT_PTR result) {
  {
    Guard g(Lock());
    Window* w = Find(hDlg);
    if (!w) return FALSE;
    // Only records the result; RunModal destroys the window once it sees the flag.
    w->modalEnded = true;
    w->modalResult = result;
  }
  // Wakes a GetMessageA that may be waiting, so the loop gets to check the flag.
  PostMessageA(hDlg, WM_NULL, 0, 0);
  return TRUE;
}

BOOL MapDialogRect(HWND hDlg, RECT* r) {
  if (!r) return FALSE;
  SIZE base;
  {
    Guard g(Lock());
    Window* w = Find(hDlg);
    if (!w) return FALSE;
    // A window that is not a dialog has no stored base units, so the default GUI font supplies
    // them.
    base = w->isDialog ? w->baseUnits : HvpFontBaseUnits(GetStockObject(DEFAULT_GUI_FONT));
  }
  r->left = MulDiv(r->left, base.cx, 4);
  r->right = MulDiv(r->right, base.cx, 4);
  r->top = MulDiv(r->top, base.cy, 8);
  r->bottom = MulDiv(r->bottom, base.cy, 8);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  SIZE s = HvpFontBaseUnits(GetStockObject(DEFAULT_GUI_FONT));
  return MAKELONG(s.cx, s.cy);
}

UINT GetDlgItemInt(HWND hDlg, int id, BOOL* ok, BOOL isSigned) {
  // Stays FALSE until the whole text has been accepted, which lets callers tell a failure from a
  // real 0.
  if (ok) *ok = FALSE;
  char buf[64];
  HWND item = GetDlgItem(hDlg, id);
  if (!item) return 0;
  // Text that would not fit is refused, because its cut-off part could pass as a valid number.
  if (GetWindowTextLengthA(item) >= static_cast<int>(sizeof buf)) return 0;
  GetWindowTextA(item, buf, sizeof buf);
  const char* p = buf;
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (*p == '-' && isSigned) {
    neg = true;
    ++p;
  }
  if (*p < '0' || *p > '9') return 0;
  uint64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + static_cast<uint64_t>(*p++ - '0');
    // Checked after each digit, so the 64-bit value cannot wrap however many digits follow.
    if (v > 0xFFFFFFFFull) return 0;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p) return 0;
  if (isSigned) {
    // The negative range reaches one further: -2147483648 is accepted, 2147483648 is not. A result
    // of -5 is returned as 0xFFFFFFFB.
    if ((!neg && v > 0x7FFFFFFFull) || (neg && v > 0x80000000ull)) return 0;
    if (ok) *ok = TRUE;
    return neg ? static_cast<UINT>(-static_cast<int64_t>(v)) : static_cast<UINT>(v);
  }
  if (ok) *ok = TRUE;
  return static_cast<UINT>(v);
}

BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned) {
  char buf[16];
  if (isSigned) wsprintfA(buf, "%d", static_cast<int>(value));
  else wsprintfA(buf, "%u", value);
  return SetDlgItemTextA(hDlg, id, buf);
}

UINT GetDlgItemTextA(HWND hDlg, int id, LPSTR out, int n) {
  // Cleared first, so a missing control leaves an empty string in the buffer.
  if (out && n > 0) out[0] = 0;
  HWND item = GetDlgItem(hDlg, id);
  if (!item) return 0;
  return static_cast<UINT>(GetWindowTextA(item, out, n));
}

BOOL SetDlgItemTextA(HWND hDlg, int id, LPCSTR s) {
  HWND item = GetDlgItem(hDlg, id);
  return item ? SetWindowTextA(item, s) : FALSE;
}

BOOL CheckDlgButton(HWND hDlg, int id, UINT check) {
  HWND item = GetDlgItem(hDlg, id);
  if (!item) return FALSE;
  SendMessageA(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int id) {
  HWND item = GetDlgItem(hDlg, id);
  // A missing control gives 0, the same as BST_UNCHECKED.
  return item ? static_cast<UINT>(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND hDlg, int first, int last, int check) {
  if (!IsWindow(hDlg)) return FALSE;
  for (HWND c = GetWindow(hDlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(c);
    // Goes by id range, not by WS_GROUP, and only over direct children. A check id outside the
    // range clears them all.
    if (id >= first && id <= last) SendMessageA(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

LRESULT SendDlgItemMessageA(HWND hDlg, int id, UINT msg, WPARAM w, LPARAM l) {
  HWND item = GetDlgItem(hDlg, id);
  return item ? SendMessageA(item, msg, w, l) : 0;
}
