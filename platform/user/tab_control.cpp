// The tab control (SysTabControl32): a row of tabs over a raised page area; a click on a tab
// asks the parent (TCN_SELCHANGING may refuse) and then tells it (TCN_SELCHANGE).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/user/controls.h"
#include "platform/user/window_impl.h"

namespace hvp::user {
namespace {

// Keeps a list of tabs with one selected, draws the row and tells the parent when a person picks
// another tab. TabProc works on the TabState attached in WM_CREATE. Painting, hit testing, clicks
// and TCM_GETITEMRECT all take their positions from TabRects, so what is drawn and what can be
// clicked agree. Clicks and arrow keys go through Select, which notifies the parent, whereas the
// TCM messages change the selection silently. Positions are measured anew at each use, so a change
// of tabs needs no more than an invalidation.
struct Tab {
  std::string text;
  LPARAM param = 0;
};

struct TabState : ControlState {
  std::vector<Tab> tabs;
  // An index into tabs, or -1 while there are none. Inserting, deleting and clearing each adjust
  // it, since Paint and the arrow keys rely on it.
  int cur = -1;
  bool focused = false;
};

// Measures the control's font on a temporary DC and adds 6 pixels of room: a font 13 high gives a
// row of 19.
int RowHeight(HWND h) {
  HDC dc = gdi::CreateMeasureDc();
  SelectObject(dc, FontOf(h));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  gdi::DeleteDc(dc);
  return tm.tmHeight + 6;
}

// Lays the tabs out from left to right, each as wide as its text plus 12, with one rectangle per
// tab in the order of s->tabs. Text widths of 30 and 40 give x ranges 2 to 44 and 44 to 96.
// Nothing wraps or scrolls, so tabs past the client width run out of view.
std::vector<RECT> TabRects(HWND h, TabState* s) {
  std::vector<RECT> out;
  HDC dc = gdi::CreateMeasureDc();
  SelectObject(dc, FontOf(h));
  int x = 2, row = RowHeight(h);
  for (const Tab& t : s->tabs) {
    RECT calc{0, 0, 0, 0};
    DrawTextA(dc, t.text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
    int w = calc.right + 12;
    out.push_back(RECT{x, 2, x + w, row + 2});
    x += w;
  }
  gdi::DeleteDc(dc);
  return out;
}

// Changes the selection as a person's action. A nonzero answer to TCN_SELCHANGING leaves
// everything as it was. cur is set between the two notifications, so a parent asking TCM_GETCURSEL
// gets the old index during the first and the new one during the second. An index out of range or
// equal to cur returns false with no notification, which lets callers pass cur - 1 or cur + 1
// unchecked.
bool Select(HWND h, TabState* s, int i) {
  if (i < 0 || i >= static_cast<int>(s->tabs.size()) || i == s->cur) return false;
  HWND parent = GetParent(h);
  NMHDR nm{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), TCN_SELCHANGING};
  if (parent && SendMessageA(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm))) return false;
  s->cur = i;
  InvalidateRect(h, nullptr, TRUE);
  nm.code = TCN_SELCHANGE;
  if (parent) SendMessageA(parent, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
  return true;
}

void Paint(HWND h, HDC dc, TabState* s) {
  RECT rc;
  GetClientRect(h, &rc);
  // Only the row of tabs and the page's edge: the page area shows whatever lies there (the
  // pages of a property frame sit below the tab control).
  int row = RowHeight(h);
  RECT strip{0, 0, rc.right, row + 2};
  HBRUSH face = ControlColor(h, dc, WM_CTLCOLORDLG);
  // The button face stands in when the parent's brush yields no colour, so the strip is filled
  // either way.
  FillRect(dc, &strip, HvpBrushColor(face) != CLR_INVALID ? face : GetSysColorBrush(COLOR_BTNFACE));
  RECT page{0, row + 2, rc.right, rc.bottom};
  DrawEdge(dc, &page, EDGE_RAISED, BF_RECT);
  auto rects = TabRects(h, s);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (size_t i = 0; i < rects.size(); ++i) {
    RECT r = rects[i];
    bool sel = static_cast<int>(i) == s->cur;
    // The selected tab grows over its neighbours and one pixel down over the page's edge, drawn
    // earlier, so that tab and page look joined. A tab at 44,2,96,21 becomes 42,0,98,22.
    if (sel) InflateRect(&r, 2, 0), r.top -= 2, r.bottom += 1;
    RECT fill{r.left + 1, r.top + 1, r.right - 1, r.bottom};
    FillRect(dc, &fill, GetSysColorBrush(COLOR_BTNFACE));
    HvpDrawLine(dc, r.left, r.top + 2, r.left, r.bottom, GetSysColor(COLOR_BTNHIGHLIGHT));
    HvpDrawLine(dc, r.left + 2, r.top, r.right - 2, r.top, GetSysColor(COLOR_BTNHIGHLIGHT));
    HvpDrawLine(dc, r.left + 1, r.top + 1, r.left + 2, r.top + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HvpDrawLine(dc, r.right - 2, r.top + 1, r.right - 2, r.bottom, GetSysColor(COLOR_BTNSHADOW));
    HvpDrawLine(dc, r.right - 1, r.top + 2, r.right - 1, r.bottom, GetSysColor(COLOR_3DDKSHADOW));
    // The label starts from the rectangle before growth, so selecting a tab moves its text up one
    // pixel and not sideways.
    RECT tr = rects[i];
    if (sel) OffsetRect(&tr, 0, -1);
    DrawTextA(dc, s->tabs[i].text.c_str(), -1, &tr, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    if (sel && s->focused) {
      RECT f = tr;
      InflateRect(&f, -3, -3);
      DrawFocusRect(dc, &f);
    }
  }
}

LRESULT TabProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  // Messages such as WM_NCCREATE arrive before WM_CREATE has attached the state, so the cases test
  // s before using it.
  auto* s = ControlOf<TabState>(h);
  switch (msg) {
    case WM_CREATE:
      EnsureControl<TabState>(h);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_NCHITTEST: {
      // Over the page area the pointer reaches what lies below (the page).
      if (!s) break;
      // Hit-test coordinates are relative to the screen and must be converted before comparing
      // with TabRects; those of WM_LBUTTONDOWN are already relative to the client area.
      POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      ScreenToClient(h, &pt);
      for (const RECT& r : TabRects(h, s))
        if (PtInRect(&r, pt)) return HTCLIENT;
      return HTTRANSPARENT;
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
    case WM_LBUTTONDOWN: {
      if (!s) return 0;
      POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      auto rects = TabRects(h, s);
      for (size_t i = 0; i < rects.size(); ++i) {
        if (PtInRect(&rects[i], pt)) {
          // Focus is asked for even when the click lands on the current tab, where Select does
          // nothing.
          SetFocus(h);
          Select(h, s, static_cast<int>(i));
          break;
        }
      }
      return 0;
    }
    case WM_KEYDOWN:
      if (s && (w == VK_LEFT || w == VK_RIGHT)) {
        Select(h, s, s->cur + (w == VK_LEFT ? -1 : 1));
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (s) s->focused = msg == WM_SETFOCUS;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TCM_INSERTITEMA: {
      auto* item = reinterpret_cast<const TCITEMA*>(l);
      if (!s || !item) return -1;
      // A position out of range is moved to the nearest end: with three tabs, 10 appends at 3.
      int at = std::clamp(static_cast<int>(w), 0, static_cast<int>(s->tabs.size()));
      Tab t;
      if ((item->mask & TCIF_TEXT) && item->pszText) t.text = item->pszText;
      if (item->mask & TCIF_PARAM) t.param = item->lParam;
      s->tabs.insert(s->tabs.begin() + at, t);
      // The first tab becomes current by itself. Later, an insertion at or before the current tab
      // shifts the index so that the same tab stays selected: with cur 2, inserting at 1 makes it
      // 3.
      if (s->cur < 0) s->cur = 0;
      else if (s->cur >= at && s->tabs.size() > 1) ++s->cur;
      InvalidateRect(h, nullptr, TRUE);
      return at;
    }
    case TCM_DELETEITEM: {
      int i = static_cast<int>(w);
      if (!s || i < 0 || i >= static_cast<int>(s->tabs.size())) return FALSE;
      s->tabs.erase(s->tabs.begin() + i);
      // When the current tab goes, the one that moves into its place is selected, or the new last
      // one: of three tabs with cur 2, deleting 2 leaves cur 1. Deleting an earlier tab lowers cur
      // by one, which keeps the same tab selected.
      if (s->cur == i) s->cur = s->tabs.empty() ? -1 : std::min(i, static_cast<int>(s->tabs.size()) - 1);
      else if (s->cur > i) --s->cur;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TCM_DELETEALLITEMS:
      if (s) s->tabs.clear(), s->cur = -1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case TCM_GETITEMCOUNT:
      return s ? static_cast<LRESULT>(s->tabs.size()) : 0;
    case TCM_GETCURSEL:
      return s ? s->cur : -1;
    case TCM_SETCURSEL:
    case TCM_SETCURFOCUS: {
      if (!s) return -1;
      int old = s->cur;
      int i = static_cast<int>(w);
      // A bad index leaves the selection alone and gives -1, which is also the answer for the old
      // index when there was no selection.
      if (i < 0 || i >= static_cast<int>(s->tabs.size())) return -1;
      s->cur = i;
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case TCM_GETITEMRECT: {
      if (!s || !l) return FALSE;
      auto rects = TabRects(h, s);
      int i = static_cast<int>(w);
      if (i < 0 || i >= static_cast<int>(rects.size())) return FALSE;
      *reinterpret_cast<RECT*>(l) = rects[i];
      return TRUE;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(l);
      if (!r) return 0;
      int row = RowHeight(h) + 2;
      // Nonzero wParam turns a page rectangle into the control around it, zero does the reverse,
      // and the two undo each other. With a RowHeight of 19, row is 21, so a control of
      // 0,0,200,100 gives the page 4,25,196,96.
      if (w) {
        r->left -= 4, r->right += 4, r->bottom += 4, r->top -= row + 4;
      } else {
        r->left += 4, r->right -= 4, r->bottom -= 4, r->top += row + 4;
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterTabClass() {
  RegisterControlClass(WC_TABCONTROLA, &TabProc, LoadCursorA(nullptr, IDC_ARROW), nullptr, 0, CS_PARENTDC);
}

}  // namespace hvp::user
