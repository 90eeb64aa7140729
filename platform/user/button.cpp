// The button class: push and default push buttons, check boxes, radio buttons, group boxes.
#include <algorithm>

#include <strings.h>

#include "platform/user/controls.h"
#include "platform/user/window_impl.h"

namespace hvp::user {
namespace {

// State of one button, made in WM_CREATE. pushed is how the button looks, while tracking says that
// a mouse press is in progress. The two differ when the pointer is dragged off the button:
// tracking stays true and pushed turns false.
struct ButtonState : ControlState {
  WPARAM check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
  bool tracking = false;
};

DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)); }
DWORD Type(HWND h) { return Style(h) & BS_TYPEMASK; }
bool IsPush(DWORD t) { return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON; }
bool IsRadio(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

void Redraw(HWND h) { InvalidateRect(h, nullptr, FALSE); }

// Unchecks the other automatic radio buttons of the group (from the control with WS_GROUP to
// the next one), as a click on one of them does.
void UncheckGroup(HWND self) {
  HWND parent = GetParent(self);
  if (!parent) return;
  // The siblings are gathered before any message goes out, so a handler that reorders windows
  // cannot upset the loop.
  std::vector<HWND> sib;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) sib.push_back(c);
  auto it = std::find(sib.begin(), sib.end(), self);
  if (it == sib.end()) return;
  size_t at = static_cast<size_t>(it - sib.begin());
  // The search goes back to the nearest control with WS_GROUP, self included, or else to the first
  // sibling. With A (group), B, C, D (group) and self at C, first becomes 0 and last 3, so A and B
  // are visited and D is left alone.
  size_t first = at;
  while (first > 0 && !(Style(sib[first]) & WS_GROUP)) --first;
  size_t last = at + 1;
  while (last < sib.size() && !(Style(sib[last]) & WS_GROUP)) ++last;
  for (size_t i = first; i < last; ++i) {
    if (sib[i] == self) continue;
    // A longer class name is cut to 15 characters, which still cannot equal "Button".
    char cls[16];
    GetClassNameA(sib[i], cls, sizeof cls);
    if (strcasecmp(cls, "Button") == 0 && Type(sib[i]) == BS_AUTORADIOBUTTON)
      SendMessageA(sib[i], BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// Carries out a click, whether it came from the mouse, the space key or BM_CLICK. The automatic
// types change their own mark through BM_SETCHECK, so its value check and redraw apply.
// BS_CHECKBOX, BS_RADIOBUTTON and BS_3STATE only report the click and leave the mark to the
// parent.
void Click(HWND h) {
  DWORD t = Type(h);
  auto* s = ControlOf<ButtonState>(h);
  if (!s) return;
  if (t == BS_AUTOCHECKBOX) {
    SendMessageA(h, BM_SETCHECK, s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
  } else if (t == BS_AUTO3STATE) {
    // Cycles through unchecked, checked and indeterminate: 0 to 1, 1 to 2, and (2 + 1) % 3 back to
    // 0.
    SendMessageA(h, BM_SETCHECK, (s->check + 1) % 3, 0);
  } else if (t == BS_AUTORADIOBUTTON) {
    SendMessageA(h, BM_SETCHECK, BST_CHECKED, 0);
    UncheckGroup(h);
  }
  // Comes last, so a parent that asks for the check state while handling the click gets the new
  // one.
  NotifyParent(h, BN_CLICKED);
}

void DrawCheckMark(HDC dc, int x, int y, COLORREF c) {
  // The classic 7-pixel tick, three pixels thick.
  static const int rows[7] = {2, 3, 4, 3, 2, 1, 0};
  for (int i = 0; i < 7; ++i) HvpDrawLine(dc, x + i, y + rows[i], x + i, y + rows[i] + 3, c);
}

// Draws the button from its style, text and state. Push buttons and group boxes are finished in
// their own branches and return early; the rest of the method is for check boxes and radio
// buttons.
void Paint(HWND h, HDC dc) {
  auto* s = ControlOf<ButtonState>(h);
  if (!s) return;
  DWORD style = Style(h);
  DWORD t = style & BS_TYPEMASK;
  bool enabled = IsWindowEnabled(h);
  RECT rc;
  GetClientRect(h, &rc);
  char text[512];
  GetWindowTextA(h, text, sizeof text);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  if (IsPush(t)) {
    HBRUSH brush = ControlColor(h, dc, WM_CTLCOLORBTN);
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    (void)brush;
    RECT r = rc;
    // A focused push button gets the black frame of a default button too. The frame takes one
    // pixel on each side, so the edge is then drawn inside it.
    bool isDefault = t == BS_DEFPUSHBUTTON || s->focused;
    if (isDefault) {
      FrameRect(dc, &r, GetStockObject(BLACK_BRUSH));
      InflateRect(&r, -1, -1);
    }
    if (s->pushed) {
      FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
    } else {
      DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    }
    RECT tr = rc;
    if (s->pushed) OffsetRect(&tr, 1, 1);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    if (enabled) DrawTextA(dc, text, -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    else HvpDrawDisabledText(dc, text, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (s->focused) {
      RECT f = rc;
      InflateRect(&f, -4, -4);
      DrawFocusRect(dc, &f);
    }
    return;
  }
  HBRUSH brush = ControlColor(h, dc, WM_CTLCOLORSTATIC);
  if (t == BS_GROUPBOX) {
    RECT frame = rc;
    // Half a line down, the top edge runs through the middle of the caption: at 6 for a 13-pixel
    // font.
    frame.top += tm.tmHeight / 2;
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (text[0]) {
      RECT tr{8, 0, rc.right - 8, tm.tmHeight};
      RECT calc = tr;
      DrawTextA(dc, text, -1, &calc, DT_SINGLELINE | DT_CALCRECT);
      // Wipes the edge behind the caption, with two pixels to spare on either side. The limit of
      // rc.right - 6 keeps a long caption from wiping the frame's right corner.
      RECT bg{tr.left - 2, 0, std::min<LONG>(calc.right + 2, rc.right - 6), tm.tmHeight};
      FillRect(dc, &bg, brush);
      SetBkMode(dc, TRANSPARENT);
      if (enabled) DrawTextA(dc, text, -1, &tr, DT_SINGLELINE);
      else HvpDrawDisabledText(dc, text, &tr, DT_SINGLELINE);
    }
    return;
  }
  FillRect(dc, &rc, brush);
  // Check box or radio button: the 13-pixel box, then the text.
  constexpr int box = 13;
  bool leftText = (style & BS_LEFTTEXT) != 0;
  int bx = leftText ? rc.right - box : 0;
  int by = (rc.bottom - box) / 2;
  RECT b{bx, by, bx + box, by + box};
  COLORREF inside = (s->pushed || !enabled) ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW);
  COLORREF ink = enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
  if (IsRadio(t)) {
    // Three nested discs, each one pixel smaller all round, leave two one-pixel rings around the
    // inside colour.
    HvpFillEllipse(dc, &b, GetSysColor(COLOR_BTNSHADOW));
    RECT in = b;
    InflateRect(&in, -1, -1);
    HvpFillEllipse(dc, &in, GetSysColor(COLOR_3DDKSHADOW));
    InflateRect(&in, -1, -1);
    HvpFillEllipse(dc, &in, inside);
    if (s->check == BST_CHECKED) {
      // The dot is five pixels wide and centred: 4 + 5 + 4 = 13.
      RECT dot{bx + 4, by + 4, bx + 9, by + 9};
      HvpFillEllipse(dc, &dot, ink);
    }
  } else {
    RECT e = b;
    DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    HBRUSH in = CreateSolidBrush(s->check == BST_INDETERMINATE ? GetSysColor(COLOR_BTNFACE) : inside);
    FillRect(dc, &e, in);
    DeleteObject(in);
    // Three pixels in from the corner centres the 7-pixel tick across the box: 3 + 7 + 3 = 13.
    if (s->check != BST_UNCHECKED) DrawCheckMark(dc, bx + 3, by + 3, s->check == BST_INDETERMINATE ? GetSysColor(COLOR_BTNSHADOW) : ink);
  }
  RECT tr = leftText ? RECT{0, 0, bx - 4, rc.bottom} : RECT{box + 4, 0, rc.right, rc.bottom};
  SetBkMode(dc, TRANSPARENT);
  if (enabled) DrawTextA(dc, text, -1, &tr, DT_SINGLELINE | DT_VCENTER);
  else HvpDrawDisabledText(dc, text, &tr, DT_SINGLELINE | DT_VCENTER);
  if (s->focused && text[0]) {
    RECT calc = tr;
    DrawTextA(dc, text, -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    int th = calc.bottom - calc.top;
    // The measured rectangle starts at the top, so the centred position is worked out again: with
    // a height of 20 and th of 13 the text starts at 3, and the focus rectangle runs from 2 to 17.
    RECT f{tr.left - 1, (rc.bottom - th) / 2 - 1, std::min<LONG>(calc.right + 1, rc.right), (rc.bottom - th) / 2 + th + 1};
    DrawFocusRect(dc, &f);
  }
}

LRESULT ButtonProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  DWORD t = Type(h);
  switch (msg) {
    case WM_CREATE:
      EnsureControl<ButtonState>(h);
      return 0;
    case WM_NCHITTEST:
      // Lets the mouse reach the controls that the group box surrounds.
      if (t == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case WM_GETDLGCODE:
      if (IsPush(t)) return DLGC_BUTTON | (t == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
      if (IsRadio(t)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (t == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    case WM_ERASEBKGND:
      // Reports the background as erased, because Paint does its own filling. A group box fills
      // only the strip behind its caption and leaves its inside as it was.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      Paint(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      if (t == BS_GROUPBOX) return 0;
      auto* s = ControlOf<ButtonState>(h);
      SetFocus(h);
      SetCapture(h);
      if (s) s->tracking = true, s->pushed = true;
      Redraw(h);
      return 0;
    }
    case WM_MOUSEMOVE: {
      auto* s = ControlOf<ButtonState>(h);
      if (s && s->tracking) {
        RECT rc;
        GetClientRect(h, &rc);
        bool inside = PtInRect(&rc, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        // The button comes up when the pointer is dragged off and goes down again when it returns,
        // with a redraw only when that changes.
        if (inside != s->pushed) {
          s->pushed = inside;
          Redraw(h);
        }
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      auto* s = ControlOf<ButtonState>(h);
      if (!s || !s->tracking) return 0;
      // Cleared before ReleaseCapture, so that the WM_CAPTURECHANGED this causes is not handled as
      // an interrupted press.
      s->tracking = false;
      ReleaseCapture();
      RECT rc;
      GetClientRect(h, &rc);
      bool inside = PtInRect(&rc, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      s->pushed = false;
      Redraw(h);
      if (inside) Click(h);
      return 0;
    }
    case WM_CAPTURECHANGED: {
      auto* s = ControlOf<ButtonState>(h);
      // The capture was lost in the middle of a press, so the press ends without a click.
      if (s && s->tracking) {
        s->tracking = false;
        s->pushed = false;
        Redraw(h);
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (w == VK_SPACE) {
        if (auto* s = ControlOf<ButtonState>(h)) s->pushed = true;
        Redraw(h);
        return 0;
      }
      break;
    case WM_KEYUP:
      if (w == VK_SPACE) {
        auto* s = ControlOf<ButtonState>(h);
        // Losing the focus clears pushed, so a space key pressed here and released after the focus
        // has gone and come back clicks nothing.
        if (s && s->pushed) {
          s->pushed = false;
          Redraw(h);
          Click(h);
        }
        return 0;
      }
      break;
    case WM_SETFOCUS:
      if (auto* s = ControlOf<ButtonState>(h)) s->focused = true;
      Redraw(h);
      if (Style(h) & BS_NOTIFY) NotifyParent(h, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (auto* s = ControlOf<ButtonState>(h)) s->focused = false, s->pushed = false;
      Redraw(h);
      if (Style(h) & BS_NOTIFY) NotifyParent(h, BN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      Redraw(h);
      return 0;
    case WM_SETTEXT: {
      // The default handler stores the new text first; the redraw then shows it.
      LRESULT r = DefWindowProcA(h, msg, w, l);
      Redraw(h);
      return r;
    }
    case BM_CLICK:
      if (IsWindowEnabled(h)) Click(h);
      return 0;
    case BM_GETCHECK: {
      auto* s = ControlOf<ButtonState>(h);
      return s && !IsPush(t) && t != BS_GROUPBOX ? static_cast<LRESULT>(s->check) : 0;
    }
    case BM_SETCHECK: {
      auto* s = ControlOf<ButtonState>(h);
      if (!s || IsPush(t) || t == BS_GROUPBOX) return 0;
      WPARAM v = w;
      // A value the type cannot hold becomes checked: BS_AUTOCHECKBOX sent 2 stores 1,
      // BS_AUTO3STATE keeps 2, and 7 becomes 1 for both.
      if (v > BST_INDETERMINATE || (v == BST_INDETERMINATE && t != BS_3STATE && t != BS_AUTO3STATE)) v = BST_CHECKED;
      if (s->check != v) {
        s->check = v;
        Redraw(h);
      }
      return 0;
    }
    case BM_GETSTATE: {
      auto* s = ControlOf<ButtonState>(h);
      if (!s) return 0;
      // The check value and the two flags use separate bits: a checked box with the focus gives 1
      // | 8 = 9, a pressed indeterminate one 2 | 4 = 6.
      return static_cast<LRESULT>(s->check) | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    }
    case BM_SETSTATE:
      if (auto* s = ControlOf<ButtonState>(h)) s->pushed = w != 0;
      Redraw(h);
      return 0;
    case BM_SETSTYLE: {
      // The low 16 bits hold the button styles and are replaced as a whole; the window styles
      // above them stay. A style of 0x50010001 with w = 0 becomes 0x50010000. BS_NOTIFY is in the
      // low half, so w must include it to keep it.
      DWORD style = (Style(h) & ~0xFFFFu) | (static_cast<DWORD>(w) & 0xFFFF);
      SetWindowLongPtrA(h, GWL_STYLE, static_cast<LONG>(style));
      if (l) Redraw(h);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterButtonClass() {
  // UncheckGroup recognises other buttons by this class name, so the two strings must stay the
  // same.
  RegisterControlClass("Button", &ButtonProc, LoadCursorA(nullptr, IDC_ARROW), nullptr, 0, CS_PARENTDC);
}

}  // namespace hvp::user
