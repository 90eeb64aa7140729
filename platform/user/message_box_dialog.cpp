// MessageBoxA as a dialog of this layer: icon, text, the buttons of its type, the default
// button, Escape where there is a way to cancel. Installed as the message box sink when the
// desktop display opens (a sink a program set itself is kept).
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/surface.h"
#include "platform/kernel/message_box.h"
#include "platform/user/dialog.h"
#include "platform/user/dialog_template.h"
#include "platform/user/resources.h"

namespace {

// Builds a message box as an in-memory dialog template, runs it modally and returns the id of the
// button that closed it. HvpMessageBoxDialog takes the buttons and icon from the type bits,
// measures the text to size everything in dialog units, then lays out icon, text and buttons.
// BoxProc ends the dialog and decides what Escape means. InstallMessageBoxDialog makes this the
// sink for message boxes.
struct Box {
  std::vector<int> buttons;
  bool canCancel = false;
};

Box ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL}, true};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, IDRETRY, IDIGNORE}, false};
    case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}, true};
    case MB_YESNO: return {{IDYES, IDNO}, false};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL}, true};
    case MB_CANCELTRYCONTINUE: return {{IDCANCEL, IDTRYAGAIN, IDCONTINUE}, true};
    default: return {{IDOK}, true};
  }
}

const char* Label(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    case IDTRYAGAIN: return "&Try Again";
    case IDCONTINUE: return "&Continue";
    default: return "";
  }
}

LPCSTR IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return nullptr;
  }
}

INT_PTR BoxProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_INITDIALOG) {
    // Keeps the creation parameter, 1 for a box with only OK, for the Escape test below.
    SetWindowLongPtrA(h, DWLP_USER, l);
    // TRUE leaves it to the dialog manager to set the focus on the first control that takes it.
    return TRUE;
  }
  if (msg == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
    int id = LOWORD(w);
    // Escape (IDCANCEL) counts only where the box has a way to cancel.
    if (id == IDCANCEL && !GetDlgItem(h, IDCANCEL)) {
      // A lone OK button turns Escape into IDOK. In a Yes/No box Escape is swallowed and the box
      // stays open.
      bool okOnly = GetWindowLongPtrA(h, DWLP_USER) == 1;
      if (!okOnly) return TRUE;
      id = IDOK;
    }
    EndDialog(h, id);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int HvpMessageBoxDialog(HWND owner, const char* text, const char* caption, UINT type) {
  Box box = ButtonsOf(type);
  LPCSTR icon = IconOf(type);
  // Size the text in dialog units of the box's font.
  HFONT font = HvpCreatePointFont("MS Sans Serif", 8);
  SIZE base = HvpFontBaseUnits(font);
  HDC dc = hvp::gdi::CreateMeasureDc();
  SelectObject(dc, font);
  // Text wraps at 400 pixels; DT_CALCRECT draws nothing and only shrinks or grows calc to fit.
  RECT calc{0, 0, 400, 0};
  DrawTextA(dc, text, -1, &calc, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
  hvp::gdi::DeleteDc(dc);
  DeleteObject(font);
  // A dialog unit is a quarter of the base width and an eighth of the base height. With base width
  // 6, 300 pixels become 200 units, and the 2 extra leave room for rounding.
  int textW = std::max<int>(40, MulDiv(calc.right - calc.left, 4, base.cx) + 2);
  int textH = std::max<int>(8, MulDiv(calc.bottom - calc.top, 8, base.cy) + 1);
  int iconW = icon ? 30 : 0;
  // Buttons are 50 wide with gaps of 6, and the last has no gap after it: three take 3 * 56 - 6 =
  // 162.
  int buttonsW = static_cast<int>(box.buttons.size()) * 56 - 6;
  int width = std::max(iconW + textW + 14, buttonsW + 14);
  // The buttons start 14 units below the height of the taller of text and icon; the 22 added to
  // this for cy hold a button of 14 and a margin of 8.
  int top = std::max(textH, icon ? 22 : 0) + 14;
  hvp::user::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
  t.cx = static_cast<int16_t>(width);
  t.cy = static_cast<int16_t>(top + 22);
  t.title = caption ? caption : "Error";
  t.hasFont = true;
  t.face = "MS Sans Serif";
  t.pointSize = 8;
  if (icon) {
    hvp::user::DialogItem it;
    it.className = "Static";
    it.style = WS_CHILD | WS_VISIBLE | SS_ICON;
    it.x = 7, it.y = 7;
    it.id = 20;
    // The IDI_ constants are ordinals cast to pointers, so casting back gives the number the
    // template needs.
    it.titleOrdinal = static_cast<int>(reinterpret_cast<uintptr_t>(icon));
    t.items.push_back(it);
  }
  hvp::user::DialogItem label;
  label.className = "Static";
  label.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
  label.x = static_cast<int16_t>(7 + iconW), label.y = 9;
  label.cx = static_cast<int16_t>(textW), label.cy = static_cast<int16_t>(textH);
  label.id = 0xFFFF;
  label.title = text ? text : "";
  t.items.push_back(label);
  // MB_DEFBUTTON2 is 0x100, which gives index 1. An index past the end falls back to the last
  // button.
  size_t def = std::min<size_t>((type & MB_DEFMASK) >> 8, box.buttons.size() - 1);
  int x = (width - buttonsW) / 2;
  for (size_t i = 0; i < box.buttons.size(); ++i, x += 56) {
    hvp::user::DialogItem b;
    b.className = "Button";
    b.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | (i == 0 ? WS_GROUP : 0);
    b.x = static_cast<int16_t>(x), b.y = static_cast<int16_t>(top);
    b.cx = 50, b.cy = 14;
    b.id = static_cast<DWORD>(box.buttons[i]);
    b.title = Label(box.buttons[i]);
    // x is fixed before the entries are reordered, so moving the default button forward changes
    // the template order but not the place on screen: with def 2, A B C becomes C A B.
    t.items.push_back(b);
  }
  // The default button first in the template takes the focus: put it there.
  std::rotate(t.items.begin() + (icon ? 2 : 1), t.items.begin() + (icon ? 2 : 1) + static_cast<long>(def),
              t.items.begin() + (icon ? 2 : 1) + static_cast<long>(def) + 1);
  auto bytes = hvp::user::BuildDialogTemplate(t);
  bool okOnly = (type & MB_TYPEMASK) == MB_OK;
  INT_PTR r = HvpDialogBoxFromBytes(nullptr, bytes.data(), bytes.size(), owner, &BoxProc, okOnly ? 1 : 0);
  // A dialog that could not run gives 0 or less, and 0 is how MessageBoxA reports failure.
  return r <= 0 ? 0 : static_cast<int>(r);
}

namespace hvp::user {

// Replaces the message box sink with the dialog, unless a program chose a sink of its own.
void InstallMessageBoxDialog() {
  // Setting a null sink hands back the previous one, and doing it twice shows what null itself
  // leaves in place. If the two differ, a sink had been chosen and is put back.
  MessageBoxSink current = SetMessageBoxSink(nullptr);
  MessageBoxSink builtIn = SetMessageBoxSink(nullptr);
  if (current != builtIn) {
    SetMessageBoxSink(current);
    return;
  }
  SetMessageBoxSink(+[](HWND owner, const char* text, const char* caption, UINT type) {
    return HvpMessageBoxDialog(owner, text, caption, type);
  });
}

}  // namespace hvp::user
