// The drop-down list combo box (CBS_DROPDOWNLIST): a selection field with its button, and a
// pop-up list that opens below it. CBN_SELCHANGE when a person changes the selection.
#include <algorithm>
#include <cstring>

#include "platform/user/controls.h"
#include "platform/user/listbox_impl.h"
#include "platform/user/window_impl.h"

namespace hvp::user {
namespace {

constexpr int kButtonWidth = 16;

// State of the combo box itself. The inherited sel is the committed choice, while highlight moves
// with the open list and becomes sel only when CloseUp accepts it. popup is null while the list is
// closed and so doubles as the open flag.
struct ComboState : ListState {
  HWND popup = nullptr;
  int droppedHeight = 100;
  int highlight = -1;  // the list's selection while open
  bool buttonDown = false;
};

// State of the pop-up window, with its own items and selection. combo leads back to the owner,
// which PopupProc needs to pass on the highlight and to close the list.
struct PopupState : ListState {
  HWND combo = nullptr;
};

// Gives the height of the closed field: one line of the control's font plus 8 pixels, so 21 for a
// 13-pixel font. It measures on a DC of its own and so does not depend on a paint in progress.
int FieldHeight(HWND h) {
  HDC dc = gdi::CreateMeasureDc();
  SelectObject(dc, FontOf(h));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  gdi::DeleteDc(dc);
  return tm.tmHeight + 8;
}

void Redraw(HWND h) { InvalidateRect(h, nullptr, TRUE); }

// Copies the selected item's text into the window text, or empties it when nothing is selected. It
// has to follow each change of sel or of the items, or the two drift apart. The text is written
// directly under the lock, so no WM_SETTEXT is sent.
void SyncText(HWND h, ComboState* s) {
  Guard g(Lock());
  if (Window* w = FindQuiet(h)) w->text = s->sel >= 0 ? s->items[s->sel].text : "";
}

// Closes the list and, with accept, commits the highlighted item. Going from item 2 to 4 sends
// CBN_SELENDOK, CBN_SELCHANGE and CBN_CLOSEUP; accepting the item already selected sends
// CBN_CLOSEUP alone; cancelling sends CBN_SELENDCANCEL and then CBN_CLOSEUP.
void CloseUp(HWND h, ComboState* s, bool accept) {
  if (!s->popup) return;
  HWND popup = s->popup;
  // Cleared before the capture and the window are given up: if the messages those calls send lead
  // back here, the nested call returns at the first test.
  s->popup = nullptr;
  s->buttonDown = false;
  int chosen = s->highlight;
  if (GetCapture() == popup) ReleaseCapture();
  DestroyWindow(popup);
  Redraw(h);
  if (accept && chosen >= 0 && chosen != s->sel) {
    s->sel = chosen;
    SyncText(h, s);
    NotifyParent(h, CBN_SELENDOK);
    NotifyParent(h, CBN_SELCHANGE);
  } else if (!accept) {
    NotifyParent(h, CBN_SELENDCANCEL);
  }
  NotifyParent(h, CBN_CLOSEUP);
}

void DropDown(HWND h, ComboState* s) {
  // A list that is already open is left alone. An empty one reports CBN_DROPDOWN but opens no
  // window.
  if (s->popup || s->items.empty()) {
    if (!s->popup) NotifyParent(h, CBN_DROPDOWN);
    return;
  }
  NotifyParent(h, CBN_DROPDOWN);
  RECT r;
  GetWindowRect(h, &r);
  HDC dc = gdi::CreateMeasureDc();
  SelectObject(dc, FontOf(h));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  gdi::DeleteDc(dc);
  // The list is as tall as its items, up to the room left under the field. With 13-pixel lines, a
  // droppedHeight of 100 and a field of 21, room is 79: three items need 41 and get it, while ten
  // need 132, get 79 and a scroll bar. The lower bound in room keeps at least one line.
  int want = static_cast<int>(s->items.size()) * tm.tmHeight + 2;
  int room = std::max(tm.tmHeight + 2, s->droppedHeight - (r.bottom - r.top));
  int height = std::min(want, room);
  DWORD style = WS_POPUP | WS_BORDER | (want > room ? WS_VSCROLL : 0);
  HWND popup = CreateWindowExA(WS_EX_TOOLWINDOW, "ComboLBox", "", style, r.left, r.bottom, r.right - r.left, height,
                               h, nullptr, nullptr, nullptr);
  if (!popup) return;
  // The state already exists, because WM_CREATE was handled inside CreateWindowExA.
  auto* p = ControlOf<PopupState>(popup);
  p->combo = h;
  // The list works on its own copy, so items added to the combo box while it is open do not appear
  // in it.
  p->items = s->items;
  SendMessageA(popup, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(h)), 0);
  // With no selection (-1) the first item is highlighted, so Enter pressed at once selects item 0.
  ListSelect(popup, p, std::max(0, s->sel), false);
  s->highlight = p->sel;
  s->popup = popup;
  s->buttonDown = true;
  ShowWindow(popup, SW_SHOWNA);
  // With the capture, presses outside the list reach PopupProc as well, which is how they close
  // it.
  SetCapture(popup);
  Redraw(h);
}

void Paint(HWND h, HDC dc, ComboState* s) {
  RECT rc;
  GetClientRect(h, &rc);
  bool enabled = IsWindowEnabled(h);
  RECT frame = rc;
  DrawEdge(dc, &frame, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  HBRUSH brush = ControlColor(h, dc, WM_CTLCOLORLISTBOX);
  FillRect(dc, &frame, enabled ? brush : GetSysColorBrush(COLOR_BTNFACE));
  RECT button{frame.right - kButtonWidth, frame.top, frame.right, frame.bottom};
  FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
  RECT be = button;
  if (s->buttonDown) FrameRect(dc, &be, GetSysColorBrush(COLOR_BTNSHADOW));
  else DrawEdge(dc, &be, EDGE_RAISED, BF_RECT);
  int cx = (button.left + button.right) / 2 + (s->buttonDown ? 1 : 0);
  int cy = (button.top + button.bottom) / 2 + (s->buttonDown ? 1 : 0);
  POINT tri[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
  HvpFillPolygon(dc, tri, 3, enabled ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
  RECT field{frame.left + 1, frame.top + 1, button.left - 1, frame.bottom - 1};
  // While the list is open the field is drawn without highlight or focus rectangle, even though
  // the combo box keeps the focus.
  bool focused = s->focused && !s->popup;
  if (focused) FillRect(dc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
  SetBkMode(dc, TRANSPARENT);
  // For an enabled field without highlight, GetTextColor keeps the colour already set on this DC,
  // such as one chosen in answer to WM_CTLCOLORLISTBOX.
  SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT)
                            : focused ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetTextColor(dc));
  if (s->sel >= 0) {
    RECT tr = field;
    tr.left += 2;
    DrawTextA(dc, s->items[s->sel].text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (focused) DrawFocusRect(dc, &field);
}

LRESULT ComboProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* s = ControlOf<ComboState>(h);
  switch (msg) {
    case WM_CREATE: {
      auto* st = EnsureControl<ComboState>(h);
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
      st->sorted = (GetWindowLongPtrA(h, GWL_STYLE) & CBS_SORT) != 0;
      // The template's height is that of the open list; the control keeps its field's height.
      st->droppedHeight = cs ? cs->cy : 100;
      return 0;
    }
    case WM_SETFONT: {
      // The default handler goes first so that FieldHeight measures with the new font. This is
      // also the step that brings the window from its created height to that of the field.
      DefWindowProcA(h, msg, w, l);
      RECT r;
      GetWindowRect(h, &r);
      SetWindowPos(h, nullptr, 0, 0, r.right - r.left, FieldHeight(h), SWP_NOMOVE | SWP_NOZORDER);
      return 0;
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      auto* m = reinterpret_cast<MSG*>(l);
      // While open, Enter and Escape belong to the list.
      if (s && s->popup && m && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE)) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (s) Paint(h, dc, s);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (!s) return 0;
      SetFocus(h);
      if (s->popup) CloseUp(h, s, false);
      else DropDown(h, s);
      return 0;
    case WM_KEYDOWN: {
      if (!s) return 0;
      bool alt = GetKeyState(VK_MENU) < 0;
      if (w == VK_F4 || (alt && (w == VK_DOWN || w == VK_UP))) {
        if (s->popup) CloseUp(h, s, true);
        else DropDown(h, s);
        return 0;
      }
      if (s->popup) {
        auto* p = ControlOf<PopupState>(s->popup);
        if (w == VK_RETURN) {
          CloseUp(h, s, true);
        } else if (w == VK_ESCAPE) {
          CloseUp(h, s, false);
        } else if (p && ListKey(s->popup, p, w)) {
          // In the open list, keys move only the highlight. The selection, the window text and the
          // parent's notification wait for CloseUp.
          s->highlight = p->sel;
        }
        return 0;
      }
      // With the list closed a key changes the selection at once, and CBN_SELCHANGE is sent only
      // if sel really moved.
      int before = s->sel;
      if (ListKey(h, s, w)) {
        if (s->sel != before) {
          SyncText(h, s);
          NotifyParent(h, CBN_SELCHANGE);
        }
        Redraw(h);
        return 0;
      }
      break;
    }
    case WM_SYSKEYDOWN:
      // Alt with an arrow key normally arrives as this message, and opens or closes the list just
      // as F4 does. Other system keys go on to the default handler.
      if (s && (w == VK_DOWN || w == VK_UP)) {
        if (s->popup) CloseUp(h, s, true);
        else DropDown(h, s);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      if (s) s->focused = true;
      Redraw(h);
      NotifyParent(h, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (s) {
        s->focused = false;
        if (s->popup) CloseUp(h, s, false);
      }
      Redraw(h);
      NotifyParent(h, CBN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      Redraw(h);
      return 0;
    case WM_DESTROY:
      if (s && s->popup) {
        // The list goes with its combo box, without the notifications that CloseUp would send.
        DestroyWindow(s->popup);
        s->popup = nullptr;
      }
      break;
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case CB_DELETESTRING:
    case CB_RESETCONTENT:
    case CB_SETCURSEL:
    case CB_GETCURSEL:
    case CB_GETCOUNT:
    case CB_GETLBTEXT:
    case CB_GETLBTEXTLEN: {
      if (!s) return CB_ERR;
      // The combo messages are served by the list box code under their LB_ numbers. A table is
      // needed because the distance varies: CB_ADDSTRING to LB_ADDSTRING is 0x3D, CB_GETCOUNT to
      // LB_GETCOUNT is 0x45. A new case label above needs an entry here too.
      static const std::pair<UINT, UINT> kMap[] = {
          {CB_ADDSTRING, LB_ADDSTRING}, {CB_INSERTSTRING, LB_INSERTSTRING}, {CB_DELETESTRING, LB_DELETESTRING},
          {CB_RESETCONTENT, LB_RESETCONTENT}, {CB_SETCURSEL, LB_SETCURSEL}, {CB_GETCURSEL, LB_GETCURSEL},
          {CB_GETCOUNT, LB_GETCOUNT}, {CB_GETLBTEXT, LB_GETTEXT}, {CB_GETLBTEXTLEN, LB_GETTEXTLEN}};
      UINT lb = 0;
      for (auto [cb, l2] : kMap)
        if (cb == msg) lb = l2;
      bool handled;
      LRESULT r = ListMessage(h, s, lb, w, l, &handled);
      // These messages may change the items or the selection, so the window text is brought up to
      // date. No CBN_SELCHANGE is sent, as the change came from the program.
      SyncText(h, s);
      return r;
    }
    case CB_SHOWDROPDOWN:
      if (s) {
        if (w && !s->popup) DropDown(h, s);
        else if (!w && s->popup) CloseUp(h, s, false);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return s && s->popup ? TRUE : FALSE;
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

// The open list: follows the pointer, commits on release or click inside, cancels outside.
LRESULT PopupProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* p = ControlOf<PopupState>(h);
  auto comboState = [&]() -> ComboState* { return p ? ControlOf<ComboState>(p->combo) : nullptr; };
  switch (msg) {
    case WM_CREATE:
      EnsureControl<PopupState>(h);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (p) ListPaint(h, dc, p);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      if (!p) return 0;
      RECT rc;
      GetClientRect(h, &rc);
      POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      // Because of the capture, points outside the list arrive too. The release of the click that
      // opened the list usually lands on the field: it is outside and not a press, so the list
      // stays open.
      bool inside = PtInRect(&rc, pt) != 0;
      ComboState* cs = comboState();
      if (inside) {
        int i = ListItemAt(h, p, pt.y);
        if (i >= 0 && i != p->sel) ListSelect(h, p, i, false);
        if (cs) cs->highlight = p->sel;
        // CloseUp destroys this very window, so p must not be used after the call.
        if (msg == WM_LBUTTONUP && cs) CloseUp(p->combo, cs, true);
      } else if (msg == WM_LBUTTONDOWN && cs) {
        // A press outside closes the list; on the combo's own field it just closes.
        CloseUp(p->combo, cs, false);
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      return 0;
    case WM_MOUSEACTIVATE:
      return 3;  // MA_NOACTIVATE: the combo box keeps the focus
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterComboBoxClasses() {
  RegisterControlClass("ComboBox", &ComboProc, LoadCursorA(nullptr, IDC_ARROW), nullptr, 0, CS_PARENTDC);
  // DropDown creates its list by this class name, so both classes have to be registered before a
  // combo box can open.
  RegisterControlClass("ComboLBox", &PopupProc, LoadCursorA(nullptr, IDC_ARROW), nullptr, 0, 0);
}

}  // namespace hvp::user
