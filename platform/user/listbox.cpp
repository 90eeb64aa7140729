// The list box: strings, single selection by pointer and keys, scrolling with its scroll bar,
// LBN_SELCHANGE only when a person changes the selection (with LBS_NOTIFY).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "platform/user/controls.h"
#include "platform/user/listbox_impl.h"
#include "platform/user/window_impl.h"

namespace hvp::user {
namespace {

// Draws and drives a list of strings with at most one selected, keeping its state in the window's
// ListState. ListBoxProc offers messages to ListMessage first and handles the mouse, keys, focus
// and painting when that declines them. Clicks, drags, keys and typed letters end in ListSelect,
// the one place here that reports LBN_SELCHANGE; LB_SETCURSEL sets sel directly and stays silent.
// WM_CREATE has to come first, as it makes the state and sets the notify callback. Scrolling moves
// only top, clamped to 0..MaxTop, and Redraw then asks for a repaint.
constexpr int kScrollWidth = 16;

DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)); }

// Measures the control's current font in a temporary DC on each call, so nothing cached can go
// stale. Callers divide by the result, hence the floor of 1.
int ItemHeight(HWND h) {
  HDC dc = gdi::CreateMeasureDc();
  SelectObject(dc, FontOf(h));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  gdi::DeleteDc(dc);
  return std::max<int>(1, tm.tmHeight);
}

// Counts whole rows only: a client 100 pixels high with rows of 16 gives 6. With 0 instead of at
// least 1, EnsureVisible would scroll past the row it has to show.
int Visible(HWND h) {
  RECT rc;
  GetClientRect(h, &rc);
  return std::max(1, static_cast<int>(rc.bottom) / ItemHeight(h));
}

// The largest top that still fills the view: 20 items with 6 visible give 14. A list that fits
// gives 0, which callers read as nothing to scroll.
int MaxTop(HWND h, ListState* s) { return std::max(0, static_cast<int>(s->items.size()) - Visible(h)); }

// Scrolls by the least amount that shows row i: with 6 rows visible and top 0, row 8 gives top 3,
// so rows 3 to 8 show.
void EnsureVisible(HWND h, ListState* s, int i) {
  if (i < 0) return;
  int vis = Visible(h);
  if (i < s->top) s->top = i;
  if (i >= s->top + vis) s->top = i - vis + 1;
  s->top = std::clamp(s->top, 0, MaxTop(h, s));
}

void Redraw(HWND h) { InvalidateRect(h, nullptr, TRUE); }

void PaintScrollBar(HWND h, HDC dc, ListState* s) {
  // The bar lies right of the client area, inside the window's border.
  RECT wr, cr;
  GetWindowRect(h, &wr);
  GetClientRect(h, &cr);
  POINT origin{0, 0};
  ClientToScreen(h, &origin);
  // Drawing here is relative to the window's corner, so the client origin is converted from screen
  // coordinates: a window at x 100 whose client starts at 102 puts the bar at 2 + cr.right.
  int left = origin.x - wr.left + cr.right, top = origin.y - wr.top;
  RECT bar{left, top, left + kScrollWidth, top + cr.bottom};
  FillRect(dc, &bar, GetSysColorBrush(COLOR_SCROLLBAR));
  RECT up{bar.left, bar.top, bar.right, bar.top + kScrollWidth};
  RECT down{bar.left, bar.bottom - kScrollWidth, bar.right, bar.bottom};
  for (RECT* r : {&up, &down}) {
    RECT e = *r;
    FillRect(dc, &e, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &e, EDGE_RAISED, BF_RECT);
  }
  bool can = MaxTop(h, s) > 0 && IsWindowEnabled(h);
  COLORREF ink = can ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
  int cx = bar.left + kScrollWidth / 2;
  POINT tu[3] = {{cx - 4, up.top + 10}, {cx + 4, up.top + 10}, {cx, up.top + 6}};
  POINT td[3] = {{cx - 4, down.top + 6}, {cx + 4, down.top + 6}, {cx, down.top + 10}};
  HvpFillPolygon(dc, tu, 3, ink);
  HvpFillPolygon(dc, td, 3, ink);
  if (can) {
    int track = (bar.bottom - bar.top) - 2 * kScrollWidth;
    int n = static_cast<int>(s->items.size());
    // The thumb's share of the track is the visible share of the items, but at least 8 pixels:
    // track 100, 10 of 40 items visible, thumb 25.
    int thumb = std::max(8, track * Visible(h) / std::max(1, n));
    // Only the track left over by the thumb is travelled, so the thumb touches the lower arrow
    // exactly at MaxTop. In the same example top 15 of 30 gives 75 * 15 / 30 = 37.
    int pos = (track - thumb) * s->top / std::max(1, MaxTop(h, s));
    RECT t{bar.left, up.bottom + pos, bar.right, up.bottom + pos + thumb};
    FillRect(dc, &t, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
  }
}

void Paint(HWND h, HDC dc, ListState* s) {
  RECT rc;
  GetClientRect(h, &rc);
  HBRUSH brush = ControlColor(h, dc, WM_CTLCOLORLISTBOX);
  FillRect(dc, &rc, brush);
  int ih = ItemHeight(h);
  // Read after ControlColor, since handling WM_CTLCOLORLISTBOX may set the text colour in dc.
  COLORREF normal = IsWindowEnabled(h) ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  SetBkMode(dc, TRANSPARENT);
  // Runs until y reaches the bottom, so a last row that is partly cut off is drawn too, although
  // Visible doesn't count it.
  for (int i = s->top, y = 0; i < static_cast<int>(s->items.size()) && y < rc.bottom; ++i, y += ih) {
    RECT r{0, y, rc.right, y + ih};
    bool sel = i == s->sel;
    if (sel) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : normal);
    RECT tr{2, y, rc.right, y + ih};
    DrawTextA(dc, s->items[i].text.c_str(), -1, &tr, DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
    // With no selection (sel -1) the focus rectangle goes on item 0.
    if (s->focused && i == std::max(0, s->sel)) DrawFocusRect(dc, &r);
  }
  if (s->focused && s->items.empty()) {
    RECT r{0, 0, rc.right, ih};
    DrawFocusRect(dc, &r);
  }
}

}  // namespace

// The redraw comes before the test for an unchanged selection, because EnsureVisible may have
// scrolled even when sel stays the same.
void ListSelect(HWND h, ListState* s, int i, bool byUser) {
  int n = static_cast<int>(s->items.size());
  if (n == 0) return;
  i = std::clamp(i, 0, n - 1);
  EnsureVisible(h, s, i);
  Redraw(h);
  if (i == s->sel) return;
  s->sel = i;
  // sel is already stored here, so a parent that asks for LB_GETCURSEL while handling the
  // notification gets the new index.
  if (byUser && (Style(h) & LBS_NOTIFY) && s->notify) s->notify(h, LBN_SELCHANGE);
}

LRESULT ListMessage(HWND h, ListState* s, UINT msg, WPARAM w, LPARAM l, bool* handled) {
  *handled = true;
  int n = static_cast<int>(s->items.size());
  // Takes the low 32 bits as signed, so an index of -1 is recognised even when it arrives as
  // 0xFFFFFFFF in a wider WPARAM.
  auto idx = static_cast<int>(static_cast<int32_t>(w));
  switch (msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      const char* t = reinterpret_cast<const char*>(l);
      ListItem item{t ? t : "", 0};
      int at;
      if (msg == LB_ADDSTRING) {
        at = n;
        // The binary search relies on the items being in order, ignoring case. upper_bound puts a
        // string after those equal to it, so equal strings keep the order in which they were
        // added.
        if (s->sorted)
          at = static_cast<int>(std::upper_bound(s->items.begin(), s->items.end(), item,
                                                 [](const ListItem& a, const ListItem& b) {
                                                   return strcasecmp(a.text.c_str(), b.text.c_str()) < 0;
                                                 }) -
                                s->items.begin());
      } else {
        // An explicit position is obeyed even in a sorted list; -1 appends.
        at = idx == -1 ? n : idx;
        if (at < 0 || at > n) return LB_ERR;
      }
      s->items.insert(s->items.begin() + at, item);
      // Keeps the same string selected: with sel 2, an insert at 1 moves it to 3. With no
      // selection, -1 is below any valid position and stays.
      if (s->sel >= at) ++s->sel;
      Redraw(h);
      return at;
    }
    case LB_DELETESTRING:
      if (idx < 0 || idx >= n) return LB_ERR;
      s->items.erase(s->items.begin() + idx);
      if (s->sel == idx) s->sel = -1;
      else if (s->sel > idx) --s->sel;
      // A shorter list may have a smaller MaxTop, which would leave blank rows at the end without
      // this clamp.
      s->top = std::clamp(s->top, 0, MaxTop(h, s));
      Redraw(h);
      return n - 1;
    case LB_RESETCONTENT:
      s->items.clear();
      s->sel = -1;
      s->top = 0;
      Redraw(h);
      return 0;
    case LB_SETCURSEL:
      Redraw(h);
      // Out of range (or -1): nothing is selected.
      if (idx < 0 || idx >= n) {
        s->sel = -1;
        return LB_ERR;
      }
      s->sel = idx;
      EnsureVisible(h, s, idx);
      return idx;
    case LB_GETCURSEL:
      return s->sel;
    case LB_GETCOUNT:
      return n;
    case LB_GETTEXT:
      if (idx < 0 || idx >= n || !l) return LB_ERR;
      // Copies the terminating zero as well, so the caller's buffer needs LB_GETTEXTLEN + 1 bytes.
      std::memcpy(reinterpret_cast<char*>(l), s->items[idx].text.c_str(), s->items[idx].text.size() + 1);
      return static_cast<LRESULT>(s->items[idx].text.size());
    case LB_GETTEXTLEN:
      return (idx < 0 || idx >= n) ? LB_ERR : static_cast<LRESULT>(s->items[idx].text.size());
    case LB_GETITEMDATA:
      return (idx < 0 || idx >= n) ? LB_ERR : s->items[idx].data;
    case LB_SETITEMDATA:
      if (idx < 0 || idx >= n) return LB_ERR;
      s->items[idx].data = l;
      return LB_OKAY;
    case LB_GETTOPINDEX:
      return s->top;
    case LB_SETTOPINDEX:
      if (idx < 0 || (idx >= n && n > 0)) return LB_ERR;
      s->top = std::clamp(idx, 0, MaxTop(h, s));
      Redraw(h);
      return LB_OKAY;
    case LB_GETITEMHEIGHT:
      return ItemHeight(h);
    default:
      *handled = false;
      return 0;
  }
}

bool ListKey(HWND h, ListState* s, WPARAM vk) {
  int n = static_cast<int>(s->items.size());
  // Up and Down count as handled in an empty list, so they don't reach the default handling.
  if (n == 0) return vk == VK_UP || vk == VK_DOWN;
  int cur = s->sel;
  int vis = Visible(h);
  switch (vk) {
    // Moving past either end is left to ListSelect's clamp: Up on item 0 asks for -1 and stays on
    // 0.
    case VK_UP: ListSelect(h, s, cur < 0 ? 0 : cur - 1, true); return true;
    case VK_DOWN: ListSelect(h, s, cur < 0 ? 0 : cur + 1, true); return true;
    case VK_HOME: ListSelect(h, s, 0, true); return true;
    case VK_END: ListSelect(h, s, n - 1, true); return true;
    // A page is one row less than the view, which keeps one row of context: with 6 visible, item
    // 10 goes to 5.
    case VK_PRIOR: ListSelect(h, s, std::max(0, cur) - (vis - 1), true); return true;
    case VK_NEXT: ListSelect(h, s, std::max(0, cur) + (vis - 1), true); return true;
    default: return false;
  }
}

// Returns -1 above the client area or below the last item. y may lie below the client area, and
// then names a row not yet scrolled into view.
int ListItemAt(HWND h, ListState* s, int y) {
  if (y < 0) return -1;
  int i = s->top + y / ItemHeight(h);
  return i < static_cast<int>(s->items.size()) ? i : -1;
}

void ListPaint(HWND h, HDC dc, ListState* s) { Paint(h, dc, s); }

namespace {

LRESULT ListBoxProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* s = ControlOf<ListState>(h);
  if (s) {
    bool handled;
    LRESULT r = ListMessage(h, s, msg, w, l, &handled);
    if (handled) return r;
  }
  switch (msg) {
    case WM_CREATE: {
      auto* st = EnsureControl<ListState>(h);
      st->sorted = (Style(h) & LBS_SORT) != 0;
      st->notify = [](HWND self, WORD code) { NotifyParent(self, code); };
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_ERASEBKGND:
      // Reports the background as erased, because Paint fills the whole client area itself.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (s) Paint(h, dc, s);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_NCPAINT:
      DefWindowProcA(h, msg, w, l);
      if (s && (Style(h) & WS_VSCROLL)) PaintScrollBar(h, reinterpret_cast<HDC>(w), s);
      return 0;
    case WM_LBUTTONDOWN: {
      if (!s) return 0;
      SetFocus(h);
      RECT rc;
      GetClientRect(h, &rc);
      int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
      // Points right of the client area belong to the scroll bar, which lies outside it.
      if (x >= rc.right) {
        // The scroll bar: arrows scroll a line, the track a page.
        int vis = Visible(h);
        if (y < kScrollWidth) s->top -= 1;
        else if (y >= rc.bottom - kScrollWidth) s->top += 1;
        else s->top += (y < rc.bottom / 2) ? -(vis - 1) : (vis - 1);
        s->top = std::clamp(s->top, 0, MaxTop(h, s));
        Redraw(h);
        return 0;
      }
      int i = ListItemAt(h, s, y);
      if (i >= 0) ListSelect(h, s, i, true);
      s->tracking = true;
      SetCapture(h);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s && s->tracking) {
        // With the mouse captured, y can leave the window. Above it the top row is taken; below it
        // a later row is chosen, and ListSelect scrolls to that.
        int i = ListItemAt(h, s, std::max(0, GET_Y_LPARAM(l)));
        if (i >= 0) ListSelect(h, s, i, true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s && s->tracking) {
        s->tracking = false;
        ReleaseCapture();
      }
      return 0;
    case WM_LBUTTONDBLCLK:
      if (Style(h) & LBS_NOTIFY) NotifyParent(h, LBN_DBLCLK);
      return 0;
    case WM_MOUSEWHEEL:
      if (s) {
        // One wheel notch is 120, so it scrolls 3 rows; a positive delta scrolls up.
        s->top = std::clamp(s->top - static_cast<SHORT>(HIWORD(w)) / 40, 0, MaxTop(h, s));
        Redraw(h);
      }
      return 0;
    case WM_KEYDOWN:
      if (s && ListKey(h, s, w)) return 0;
      break;
    case WM_CHAR: {
      if (!s || w < 32) return 0;
      // Typing a letter selects the next string starting with it.
      int n = static_cast<int>(s->items.size());
      for (int k = 1; k <= n; ++k) {
        // Starts after the selection and wraps round, so repeating a letter steps through its
        // matches: sel 3 of 5 items tries 4, 0, 1, 2, 3.
        int i = (std::max(0, s->sel) + k) % n;
        const std::string& t = s->items[i].text;
        if (!t.empty() && std::tolower(static_cast<unsigned char>(t[0])) == std::tolower(static_cast<int>(w))) {
          ListSelect(h, s, i, true);
          break;
        }
      }
      return 0;
    }
    case WM_SETFOCUS:
      if (s) s->focused = true;
      Redraw(h);
      if (Style(h) & LBS_NOTIFY) NotifyParent(h, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (s) s->focused = false;
      Redraw(h);
      if (Style(h) & LBS_NOTIFY) NotifyParent(h, LBN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      Redraw(h);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterListBoxClass() {
  RegisterControlClass("ListBox", &ListBoxProc, LoadCursorA(nullptr, IDC_ARROW), nullptr, 0, CS_PARENTDC | CS_DBLCLKS);
}

}  // namespace hvp::user
