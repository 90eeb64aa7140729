// The static class: text (left, centred, right), frames and rectangles, etched lines, icons.
#include "platform/user/controls.h"
#include "platform/user/window_impl.h"

namespace hvp::user {
namespace {

// Draws the static control and keeps its icon. StaticProc receives the messages and hands WM_PAINT
// to Paint, which takes the type from the style: rectangles, frames and etched lines are drawn at
// once in system colours, while icons and text first ask the parent for colours. The icon handle
// lives in a StaticState attached at WM_NCCREATE; text and style stay with the window. A new text,
// icon or enabled state just invalidates the window, so the drawing follows with the next
// WM_PAINT.
struct StaticState : ControlState {
  HICON icon = nullptr;
};

DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)); }

void Paint(HWND h, HDC dc) {
  DWORD style = Style(h);
  // The type is a number within the masked bits, not a set of flags, so it is compared as a whole;
  // SS_NOTIFY or SS_CENTERIMAGE in the same style word do not disturb the switch.
  DWORD type = style & SS_TYPEMASK;
  RECT rc;
  GetClientRect(h, &rc);
  switch (type) {
    case SS_BLACKRECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_3DDKSHADOW)); return;
    case SS_GRAYRECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); return;
    case SS_BLACKFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_3DDKSHADOW)); return;
    case SS_GRAYFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: FrameRect(dc, &rc, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); return;
    case SS_ETCHEDHORZ: DrawEdge(dc, &rc, EDGE_ETCHED, BF_TOP); return;
    case SS_ETCHEDVERT: DrawEdge(dc, &rc, EDGE_ETCHED, BF_LEFT); return;
    case SS_ETCHEDFRAME: DrawEdge(dc, &rc, EDGE_ETCHED, BF_RECT); return;
    default: break;
  }
  // The parent chooses the colours and the background (its answer to WM_CTLCOLORSTATIC).
  HBRUSH brush = ControlColor(h, dc, WM_CTLCOLORSTATIC);
  // When the brush yields CLR_INVALID the fill is skipped, and what the DC already holds stays
  // behind the icon or text.
  if (HvpBrushColor(brush) != CLR_INVALID) FillRect(dc, &rc, brush);
  if (type == SS_ICON) {
    auto* s = ControlOf<StaticState>(h);
    if (s && s->icon) {
      SIZE sz = HvpIconSize(s->icon);
      // In a client area 100 wide a 32 pixel icon starts at (100 - 32) / 2 = 34; in one 20 wide it
      // starts at -6 and loses both sides.
      int x = (Style(h) & SS_CENTERIMAGE) ? (rc.right - sz.cx) / 2 : 0;
      int y = (Style(h) & SS_CENTERIMAGE) ? (rc.bottom - sz.cy) / 2 : 0;
      DrawIconEx(dc, x, y, s->icon, 0, 0, 0, nullptr, DI_NORMAL);
    }
    return;
  }
  char text[1024];
  // The buffer holds the terminator too, so text past 1023 characters is not drawn.
  GetWindowTextA(h, text, sizeof text);
  UINT format = DT_WORDBREAK;
  // Centre and right add to the wrapping format, but SS_SIMPLE and SS_LEFTNOWORDWRAP replace it
  // whole. The flags further down must therefore be added after this choice, or the replacement
  // would drop them.
  if (type == SS_CENTER) format |= DT_CENTER;
  else if (type == SS_RIGHT) format |= DT_RIGHT;
  else if (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) format = DT_SINGLELINE;
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  // DT_VCENTER takes effect only together with DT_SINGLELINE, so word breaking has to go.
  if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  if (IsWindowEnabled(h)) DrawTextA(dc, text, -1, &rc, format);
  else HvpDrawDisabledText(dc, text, &rc, format);
}

LRESULT StaticProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_NCCREATE: {
      EnsureControl<StaticState>(h);
      // A sunken static is drawn with the static edge.
      if (Style(h) & SS_SUNKEN)
        SetWindowLongPtrA(h, GWL_EXSTYLE, GetWindowLongPtrA(h, GWL_EXSTYLE) | WS_EX_STATICEDGE);
      // The default procedure must still run, because its answer to WM_NCCREATE decides whether
      // creation goes on.
      break;
    }
    case WM_NCHITTEST:
      // Without SS_NOTIFY the pointer passes through to the window beneath, so a label does not
      // take clicks.
      if (!(Style(h) & SS_NOTIFY)) return HTTRANSPARENT;
      break;
    case WM_LBUTTONDOWN:
      if (Style(h) & SS_NOTIFY) NotifyParent(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (Style(h) & SS_NOTIFY) NotifyParent(h, STN_DBLCLK);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      Paint(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETTEXT:
    case WM_ENABLE: {
      // The default handling comes first, so that the new text is in place when the repaint reads
      // it.
      LRESULT r = DefWindowProcA(h, msg, w, l);
      InvalidateRect(h, nullptr, TRUE);
      return msg == WM_SETTEXT ? r : 0;
    }
    case STM_SETICON: {
      auto* s = EnsureControl<StaticState>(h);
      if (!s) return 0;
      // Nothing here destroys an icon: the previous handle goes back to the sender, who decides
      // what becomes of it.
      HICON old = s->icon;
      s->icon = reinterpret_cast<HICON>(w);
      // An icon static takes the size of its icon.
      if ((Style(h) & SS_TYPEMASK) == SS_ICON && !(Style(h) & SS_CENTERIMAGE) && s->icon) {
        SIZE sz = HvpIconSize(s->icon);
        // SWP_NOMOVE makes the two zeros for the position meaningless; just the size changes.
        SetWindowPos(h, nullptr, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOZORDER);
      }
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON: {
      auto* s = ControlOf<StaticState>(h);
      return s ? reinterpret_cast<LRESULT>(s->icon) : 0;
    }
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterStaticClass() {
  RegisterControlClass("Static", &StaticProc, LoadCursorA(nullptr, IDC_ARROW), nullptr, 0, CS_PARENTDC);
}

}  // namespace hvp::user
