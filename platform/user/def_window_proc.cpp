// Default processing of window messages.
#include <algorithm>
#include <cstring>

#include "platform/user/window_impl.h"

namespace hvp::user {

// Answers the window messages that a window procedure passes on, and gives controls shared helpers
// for fonts, parent notification and colours. Window records are looked up by handle under the
// lock, and what is needed is copied out so that drawing and messages to other windows happen
// after the guard has ended. A window without its own font takes the one of the nearest dialog at
// or above it that has one. For colours and cursors the parent is asked first, and the defaults
// here fill in when it gives no usable answer.
HFONT FontOf(HWND hwnd) {
  Guard g(Lock());
  Window* w = FindQuiet(hwnd);
  if (!w) return nullptr;
  if (w->font) return w->font;
  for (Window* p = w; p; p = p->parent ? FindQuiet(p->parent) : nullptr)
    if (p->isDialog && p->dialogFont) return p->dialogFont;
  return nullptr;
}

// The send is synchronous, so the parent's handler may have destroyed the control by the time this
// returns. Control id 5 with code 2 gives a wParam of 0x00020005.
void NotifyParent(HWND control, WORD code) {
  HWND parent = GetParent(control);
  if (!parent) return;
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

// A parent's result for which HvpBrushColor gives CLR_INVALID is replaced by the default brush,
// and that second call also sets the DC's text and background colours again. NULL_BRUSH is let
// through, so a parent can ask for no background.
HBRUSH ControlColor(HWND control, HDC dc, UINT msg) {
  HWND parent = GetParent(control);
  LRESULT r = parent ? SendMessageA(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control))
                     : DefWindowProcA(control, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
  HBRUSH b = reinterpret_cast<HBRUSH>(r);
  if (HvpBrushColor(b) == CLR_INVALID && b != GetStockObject(NULL_BRUSH))
    b = reinterpret_cast<HBRUSH>(DefWindowProcA(control, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  return b;
}

}  // namespace hvp::user

using namespace hvp::user;

namespace {

// Draws at most one edge: the first matching style in the chain wins, so WS_EX_CLIENTEDGE hides a
// WS_BORDER. The rectangle starts at 0,0 because it is relative to the window, not to its parent.
void PaintBorder(HWND hwnd, HDC dc) {
  DWORD style, ex;
  RECT r;
  bool child;
  {
    Guard g(Lock());
    Window* w = FindQuiet(hwnd);
    if (!w) return;
    style = w->style;
    ex = w->exStyle;
    child = w->parent != nullptr;
    r = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  }
  if (!child) return;
  if (ex & WS_EX_CLIENTEDGE) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
  else if (ex & WS_EX_STATICEDGE) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
  else if (style & WS_BORDER) FrameRect(dc, &r, GetStockObject(BLACK_BRUSH));
  else if (ex & WS_EX_DLGMODALFRAME) DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
}

// A class brush may be a system colour index plus one instead of a handle: COLOR_WINDOW is 5, so 6
// yields GetSysColorBrush(5). Null stays null, which makes WM_ERASEBKGND report that nothing was
// erased.
HBRUSH ResolveBrush(HBRUSH b) {
  auto v = reinterpret_cast<uintptr_t>(b);
  if (v > 0 && v <= kSysColorCount) return GetSysColorBrush(static_cast<int>(v) - 1);
  return b;
}

}  // namespace

LRESULT DefWindowProcA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      // The name can be a resource ordinal packed into the pointer, which must not be read as a
      // string.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        Guard g(Lock());
        if (Window* w = FindQuiet(hWnd)) w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_NCHITTEST: {
      Guard g(Lock());
      Window* w = FindQuiet(hWnd);
      if (!w) return HTNOWHERE;
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT sr = ScreenRect(w);
      if (!PtInRect(&sr, pt)) return HTNOWHERE;
      RECT c = ClientRectLocal(w);
      OffsetRect(&c, sr.left, sr.top);
      if (PtInRect(&c, pt)) return HTCLIENT;
      if ((w->style & WS_VSCROLL) && pt.x >= c.right && pt.y >= c.top && pt.y < c.bottom) return HTVSCROLL;
      return HTBORDER;
    }
    case WM_NCPAINT:
      // wParam is taken as a device context here, not as the update region that Win32 documents,
      // so senders must pass a DC.
      PaintBorder(hWnd, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_SETCURSOR: {
      bool child;
      HWND parent;
      HCURSOR cls = nullptr;
      {
        Guard g(Lock());
        Window* w = FindQuiet(hWnd);
        if (!w) return FALSE;
        child = (w->style & WS_CHILD) != 0;
        parent = w->parent;
      }
      // The parent decides first; it stops the search by answering TRUE.
      if (child && parent && SendMessageA(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      // The class cursor as it is now: the parent may have just changed it.
      {
        // Looked up again because the parent's handler ran without the lock and may have destroyed
        // this window.
        Guard g(Lock());
        Window* w = FindQuiet(hWnd);
        if (!w) return FALSE;
        if (w->cls) cls = w->cls->wc.hCursor;
      }
      // The cast to SHORT keeps negative hit codes comparable: 0xFFFE becomes -2, which is
      // HTERROR.
      auto ht = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
      if (ht == HTCLIENT) {
        // A parent asked on behalf of a child leaves the child's own cursor to it.
        if (reinterpret_cast<HWND>(wParam) != hWnd || !cls) return FALSE;
        SetCursor(cls);
        return TRUE;
      }
      if (ht == HTERROR) {
        if (HIWORD(static_cast<DWORD_PTR>(lParam)) == WM_LBUTTONDOWN) MessageBeep(0);
        return FALSE;
      }
      if (ht == HTTRANSPARENT || ht == HTNOWHERE) return FALSE;
      if (reinterpret_cast<HWND>(wParam) != hWnd) return FALSE;
      SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      return TRUE;
    }
    case WM_KEYDOWN:
      if (wParam == VK_F1) {
        HELPINFO hi{};
        hi.cbSize = sizeof hi;
        hi.iContextType = HELPINFO_WINDOW;
        hi.iCtrlId = GetDlgCtrlID(hWnd);
        hi.hItemHandle = hWnd;
        GetCursorPos(&hi.MousePos);
        SendMessageA(hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
      }
      return 0;
    case WM_HELP: {
      HWND next = nullptr;
      {
        Guard g(Lock());
        Window* w = FindQuiet(hWnd);
        if (!w) return 0;
        // Help climbs to the parent of a child or the owner of a top-level window, and ends with 0
        // where there is neither.
        next = (w->style & WS_CHILD) ? w->parent : w->owner;
      }
      return next ? SendMessageA(next, WM_HELP, wParam, lParam) : 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_ERASEBKGND: {
      HBRUSH b;
      {
        Guard g(Lock());
        Window* w = FindQuiet(hWnd);
        b = w && w->cls ? ResolveBrush(w->cls->wc.hbrBackground) : nullptr;
      }
      if (!b) return 0;
      RECT r;
      GetClientRect(hWnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, b);
      return 1;
    }
    case WM_PAINT: {
      // BeginPaint validates the update region; without this pair the window would keep being
      // asked to paint.
      PAINTSTRUCT ps;
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      Guard g(Lock());
      Window* w = FindQuiet(hWnd);
      if (!w) return FALSE;
      const char* s = reinterpret_cast<const char*>(lParam);
      w->text = s ? s : "";
      MarkNeedsPaint(w);
      return TRUE;
    }
    case WM_GETTEXT: {
      Guard g(Lock());
      Window* w = FindQuiet(hWnd);
      char* out = reinterpret_cast<char*>(lParam);
      if (!w || !out || wParam == 0) return 0;
      // wParam counts the terminator: a buffer of 5 for "Button" receives "Butt" plus the zero,
      // and 4 is returned.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
      std::memcpy(out, w->text.data(), n);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      Guard g(Lock());
      Window* w = FindQuiet(hWnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
      Guard g(Lock());
      Window* w = FindQuiet(hWnd);
      if (w) {
        w->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(static_cast<DWORD_PTR>(lParam))) MarkNeedsPaint(w);
      }
      return 0;
    }
    case WM_GETFONT: {
      Guard g(Lock());
      Window* w = FindQuiet(hWnd);
      // Gives only the window's own font, 0 if none was set; FontOf is the lookup that falls back
      // to the dialog's.
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND f = GetFocus();
        // Focus already on this window or inside it is left where it is.
        if (!f || (f != hWnd && !IsChild(hWnd, f))) SetFocus(hWnd);
      }
      return 0;
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
    default:
      return 0;
  }
}

BOOL MessageBeep(UINT) { return TRUE; }
