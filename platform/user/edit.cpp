// The single-line edit: typing, selection by keys and pointer, caret, scrolling, ES_NUMBER,
// limits, clipboard, EN_UPDATE and EN_CHANGE.
#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/kernel/never_destroyed.h"
#include "platform/user/controls.h"
#include "platform/user/display.h"
#include "platform/user/window_impl.h"

namespace hvp::user {
// Implements the "Edit" control class as a window procedure over a small per-window state: text,
// selection, scroll offset and limit. Messages that edit part of the text end in Replace, which
// applies the style rules and the limit; Replace and WM_SETTEXT then finish in Changed, which
// updates the window text, scrolls, repaints and notifies the parent. Messages that just move the
// caret skip Changed, so the parent hears nothing. Painting and pointer hits measure through the
// same TextWidth so that they agree. Cut, copy and paste go through a clipboard that prefers the
// display's own and falls back on a copy kept in the process.
void DisplayClipboardSet(const std::string& text);
bool DisplayClipboardGet(std::string* text);

namespace {

// The process's copy of the clipboard text. It is shared by all threads, so the text is touched
// with the mutex held.
struct Clipboard {
  std::mutex mutex;
  std::string text;
};
Clipboard& Clip() {
  static NeverDestroyed<Clipboard> c;
  return c.get();
}

// Offsets are bytes into text and must stay within 0 to text.size(), since substr throws beyond
// that. The selection lies between anchor and caret in either order, and equal values mean no
// selection. The anchor is the end that stays put while Shift or a drag moves the caret.
struct EditState : ControlState {
  std::string text;
  size_t anchor = 0;
  size_t caret = 0;
  // Counted in bytes. It binds typing, pasting and EM_REPLACESEL; WM_SETTEXT stores text of any
  // length.
  size_t limit = 30000;
  // Pixels of text hidden to the left of the client area.
  int scroll = 0;
  bool focused = false;
  bool tracking = false;
};

DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)); }

// Steps over one UTF-8 character by skipping continuation bytes (10xxxxxx). In "aé", bytes 61 C3
// A9, Next from 1 gives 3 and Prev from 3 gives 1. At the end it stays at the end.
size_t Next(const std::string& s, size_t i) {
  if (i >= s.size()) return s.size();
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}
size_t Prev(const std::string& s, size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Width in pixels of the first n bytes in the control's font. Password text is measured as one
// asterisk per byte, exactly as Paint draws it, so the caret and selection line up with what is
// shown.
int TextWidth(HWND h, const std::string& s, size_t n) {
  HDC dc = gdi::CreateMeasureDc();
  SelectObject(dc, FontOf(h));
  SIZE sz{};
  std::string shown = (Style(h) & ES_PASSWORD) ? std::string(n, '*') : s.substr(0, n);
  GetTextExtentPoint32A(dc, shown.c_str(), static_cast<int>(shown.size()), &sz);
  gdi::DeleteDc(dc);
  return sz.cx;
}

int ClientWidth(HWND h) {
  RECT rc;
  GetClientRect(h, &rc);
  return rc.right;
}

// Scrolls just far enough to the right, but when the caret is off to the left it leaves a third of
// the width before it as context. With w = 100: caret at 130 and scroll 0 gives scroll 30; caret
// at 90 and scroll 120 gives 90 - 33 = 57.
void EnsureCaretVisible(HWND h, EditState* s) {
  int x = TextWidth(h, s->text, s->caret);
  int w = std::max(1, ClientWidth(h) - 3);
  if (x - s->scroll > w) s->scroll = x - w;
  if (x < s->scroll) s->scroll = std::max(0, x - w / 3);
}

// The last step of a text change; the caller must already have set text, anchor and caret. The
// lock is released before the notifications because the parent's handler runs inside them and may
// call back into the control, for example to read the new text.
void Changed(HWND h, EditState* s) {
  // Keep the window text (GetWindowText) in step.
  {
    Guard g(Lock());
    if (Window* w = FindQuiet(h)) w->text = s->text;
  }
  EnsureCaretVisible(h, s);
  InvalidateRect(h, nullptr, TRUE);
  NotifyParent(h, EN_UPDATE);
  NotifyParent(h, EN_CHANGE);
}

size_t SelMin(const EditState* s) { return std::min(s->anchor, s->caret); }
size_t SelMax(const EditState* s) { return std::max(s->anchor, s->caret); }

// Replaces the selection as typing would; false (nothing changed) when the limit, ES_NUMBER or
// the width of a non-scrolling edit refuses it.
bool Replace(HWND h, EditState* s, std::string in, bool typed) {
  // typed is true for characters and for pasting, which puts them under ES_NUMBER and the width
  // check. Deleting and EM_REPLACESEL pass false and skip both, but the case styles and the limit
  // still apply to what they insert.
  DWORD style = Style(h);
  if (style & ES_UPPERCASE) for (char& c : in) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (style & ES_LOWERCASE) for (char& c : in) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (typed && (style & ES_NUMBER)) {
    // One character that is not a digit refuses the whole input, so pasting "12a" inserts nothing.
    for (char c : in)
      if (c < '0' || c > '9') {
        MessageBeep(0);
        return false;
      }
  }
  size_t a = SelMin(s), b = SelMax(s);
  std::string next = s->text.substr(0, a) + in + s->text.substr(b);
  // Deletions pass even when the text is already over the limit; otherwise an overlong text could
  // not be shortened.
  if (next.size() > s->limit && in.size() > 0) {
    // Room is the limit less what remains outside the selection. With limit 5 and "cd" selected in
    // "abcd", 2 bytes remain and 3 may be inserted. Comparing first keeps the unsigned subtraction
    // from wrapping when the text is over the limit.
    size_t room = s->limit > s->text.size() - (b - a) ? s->limit - (s->text.size() - (b - a)) : 0;
    if (room == 0) {
      NotifyParent(h, EN_MAXTEXT);
      return false;
    }
    in.resize(room);
    while (!in.empty() && (static_cast<unsigned char>(in.back()) & 0xC0) == 0x80) in.pop_back();
    next = s->text.substr(0, a) + in + s->text.substr(b);
    NotifyParent(h, EN_MAXTEXT);
  }
  // Without ES_AUTOHSCROLL the text must fit the client area, so input that would overflow it is
  // refused as a whole.
  if (!(style & ES_AUTOHSCROLL) && typed && TextWidth(h, next, next.size()) > ClientWidth(h) - 3) {
    MessageBeep(0);
    return false;
  }
  // Backspace at the start or Delete at the end changes nothing, so the parent must not get
  // EN_CHANGE for it.
  if (next == s->text && in.empty() && a == b) return false;
  s->text = next;
  s->anchor = s->caret = a + in.size();
  Changed(h, s);
  return true;
}

// Finds the character boundary nearest to a client x by measuring every prefix; on a tie the
// earlier one wins. The shift by scroll - 1 undoes the x0 = 1 - scroll that Paint starts from. A
// click past the last character gives the end of the text.
size_t PositionAt(HWND h, EditState* s, int x) {
  x += s->scroll - 1;
  size_t best = 0;
  int bestDist = 1 << 30;
  for (size_t i = 0;; i = Next(s->text, i)) {
    int d = std::abs(TextWidth(h, s->text, i) - x);
    if (d < bestDist) bestDist = d, best = i;
    if (i >= s->text.size()) break;
  }
  return best;
}

void Copy(EditState* s) {
  // With nothing selected the clipboard keeps its contents.
  if (SelMin(s) == SelMax(s)) return;
  std::string t = s->text.substr(SelMin(s), SelMax(s) - SelMin(s));
  HvpSetClipboardText(t.c_str());
}

void Paint(HWND h, HDC dc) {
  auto* s = ControlOf<EditState>(h);
  if (!s) return;
  DWORD style = Style(h);
  bool enabled = IsWindowEnabled(h);
  RECT rc;
  GetClientRect(h, &rc);
  // A disabled or read-only edit asks for its colours as a static control does, so it takes on the
  // look of a label.
  HBRUSH brush = ControlColor(h, dc, (enabled && !(style & ES_READONLY)) ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
  FillRect(dc, &rc, brush);
  std::string shown = (style & ES_PASSWORD) ? std::string(s->text.size(), '*') : s->text;
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  int x0 = 1 - s->scroll;
  int total = TextWidth(h, s->text, s->text.size());
  // Alignment matters only when the text fits. In a client 100 wide, text 40 wide starts at 30
  // when centred and at 58 when right-aligned. Longer text starts at the scroll offset.
  if (total < rc.right - 2) {
    if (style & ES_CENTER) x0 = (rc.right - total) / 2;
    else if (style & ES_RIGHT) x0 = rc.right - 2 - total;
  }
  int y0 = std::max(0, (rc.bottom - tm.tmHeight) / 2);
  // Set after ControlColor, so grey wins over a text colour chosen there.
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  SetBkMode(dc, TRANSPARENT);
  RECT tr{x0, y0, x0 + total + 2, y0 + tm.tmHeight};
  DrawTextA(dc, shown.c_str(), static_cast<int>(shown.size()), &tr, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  size_t a = SelMin(s), b = SelMax(s);
  bool showSel = a != b && (s->focused || (style & ES_NOHIDESEL));
  if (showSel) {
    // The selected part is drawn a second time over the plain text, on a highlight background
    // placed by measuring the prefixes up to both ends.
    int xa = x0 + TextWidth(h, s->text, a), xb = x0 + TextWidth(h, s->text, b);
    RECT sel{xa, y0, xb, y0 + tm.tmHeight};
    FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    std::string part = shown.substr(a, b - a);
    DrawTextA(dc, part.c_str(), static_cast<int>(part.size()), &sel, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  }
  if (s->focused) {
    int cx = x0 + TextWidth(h, s->text, s->caret);
    HvpDrawLine(dc, cx, y0, cx, y0 + tm.tmHeight, GetSysColor(COLOR_WINDOWTEXT));
  }
}

LRESULT EditProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  // Null until WM_NCCREATE has made the state, hence the checks in the cases below.
  auto* s = ControlOf<EditState>(h);
  switch (msg) {
    case WM_NCCREATE: {
      LRESULT r = DefWindowProcA(h, msg, w, l);
      // The state does not exist yet when s is fetched above. It starts with the text the window
      // was created with.
      auto* st = EnsureControl<EditState>(h);
      Guard g(Lock());
      if (Window* win = FindQuiet(h)) st->text = win->text;
      return r;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_ERASEBKGND:
      // Claims the erase as done, because Paint fills the whole client area; erasing as well would
      // be wasted work.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      Paint(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      if (!s) return FALSE;
      const char* t = reinterpret_cast<const char*>(l);
      s->text = t ? t : "";
      s->anchor = s->caret = 0;
      s->scroll = 0;
      // Setting the text from code notifies the parent just as typing does, so a handler for
      // EN_CHANGE that sets the text again re-enters itself.
      Changed(h, s);
      return TRUE;
    }
    case WM_CHAR: {
      if (!s) return 0;
      auto c = static_cast<unsigned char>(w);
      bool readOnly = (Style(h) & ES_READONLY) != 0;
      // Ctrl with a letter arrives as the letter's place in the alphabet: C is 3, V is 22 and X is
      // 24. Backspace is 8.
      switch (c) {
        case 1:  // Ctrl+A
          s->anchor = 0;
          s->caret = s->text.size();
          InvalidateRect(h, nullptr, TRUE);
          return 0;
        case 3:
          Copy(s);
          return 0;
        case 22:
          if (!readOnly) SendMessageA(h, WM_PASTE, 0, 0);
          return 0;
        case 24:
          if (!readOnly) SendMessageA(h, WM_CUT, 0, 0);
          return 0;
        case 8:
          if (readOnly) return 0;
          // With no selection, the character before the caret is selected first, so both cases
          // become deleting a selection.
          if (s->anchor == s->caret) s->anchor = Prev(s->text, s->caret);
          Replace(h, s, "", false);
          return 0;
        default:
          break;
      }
      if (c < 32 || readOnly) return 0;
      // A character beyond ASCII arrives as several WM_CHAR messages, one byte each. Each byte is
      // inserted at the caret, which moves past it, so the bytes end up in order.
      Replace(h, s, std::string(1, static_cast<char>(c)), true);
      return 0;
    }
    case WM_KEYDOWN: {
      if (!s) return 0;
      bool shift = GetKeyState(VK_SHIFT) < 0;
      size_t pos = s->caret;
      switch (w) {
        case VK_LEFT:
          // Without Shift, an arrow key first collapses a selection to the edge it points to; it
          // moves by a character when nothing is selected.
          pos = (!shift && s->anchor != s->caret) ? SelMin(s) : Prev(s->text, s->caret);
          break;
        case VK_RIGHT:
          pos = (!shift && s->anchor != s->caret) ? SelMax(s) : Next(s->text, s->caret);
          break;
        case VK_HOME:
          pos = 0;
          break;
        case VK_END:
          pos = s->text.size();
          break;
        case VK_DELETE:
          if (Style(h) & ES_READONLY) return 0;
          if (shift) {
            SendMessageA(h, WM_CUT, 0, 0);
            return 0;
          }
          if (s->anchor == s->caret) s->anchor = Next(s->text, s->caret);
          Replace(h, s, "", false);
          return 0;
        case VK_INSERT:
          if (GetKeyState(VK_CONTROL) < 0) Copy(s);
          else if (shift) SendMessageA(h, WM_PASTE, 0, 0);
          return 0;
        default:
          return DefWindowProcA(h, msg, w, l);
      }
      s->caret = pos;
      // With Shift the anchor stays behind, which extends the selection.
      if (!shift) s->anchor = pos;
      EnsureCaretVisible(h, s);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      if (!s) return 0;
      SetFocus(h);
      size_t pos = PositionAt(h, s, GET_X_LPARAM(l));
      s->caret = pos;
      if (!(w & MK_SHIFT)) s->anchor = pos;
      s->tracking = true;
      // The capture keeps moves and the release coming while the pointer is outside the control,
      // so a drag can go on past its edges.
      SetCapture(h);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s && s->tracking) {
        s->caret = PositionAt(h, s, GET_X_LPARAM(l));
        EnsureCaretVisible(h, s);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (s && s->tracking) {
        s->tracking = false;
        ReleaseCapture();
      }
      return 0;
    case WM_SETFOCUS:
      if (s) s->focused = true;
      InvalidateRect(h, nullptr, TRUE);
      NotifyParent(h, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      if (s) s->focused = false;
      InvalidateRect(h, nullptr, TRUE);
      NotifyParent(h, EN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case EM_GETSEL: {
      if (!s) return 0;
      auto a = static_cast<DWORD>(SelMin(s)), b = static_cast<DWORD>(SelMax(s));
      if (w) *reinterpret_cast<DWORD*>(w) = a;
      if (l) *reinterpret_cast<DWORD*>(l) = b;
      // Offsets over 65535 do not fit the packed result, so -1 is returned and the caller has to
      // use the pointers.
      return (a > 0xFFFF || b > 0xFFFF) ? -1 : MAKELONG(a, b);
    }
    case EM_SETSEL: {
      if (!s) return 0;
      auto start = static_cast<int>(static_cast<int32_t>(w)), end = static_cast<int>(static_cast<int32_t>(l));
      size_t n = s->text.size();
      if (start == -1) {
        // Deselect: the caret stays where it is.
        s->anchor = s->caret;
      } else {
        // Negative values other than a start of -1 mean the end of the text, and larger ones are
        // clamped to it: (0, -1) selects everything. The order is kept, so (5, 2) puts the caret
        // at 2 and the anchor at 5.
        size_t a = start < 0 ? n : std::min<size_t>(static_cast<size_t>(start), n);
        size_t b = end < 0 ? n : std::min<size_t>(static_cast<size_t>(end), n);
        s->anchor = a;
        s->caret = b;
      }
      EnsureCaretVisible(h, s);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case EM_REPLACESEL:
      if (s) Replace(h, s, l ? reinterpret_cast<const char*>(l) : "", false);
      return 0;
    case EM_LIMITTEXT:
      // Zero asks for the largest limit. Text already longer than a new limit is left as it is.
      if (s) s->limit = w ? static_cast<size_t>(w) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT:
      return s ? static_cast<LRESULT>(s->limit) : 0;
    case EM_SETREADONLY: {
      DWORD st = Style(h);
      SetWindowLongPtrA(h, GWL_STYLE, static_cast<LONG>(w ? (st | ES_READONLY) : (st & ~ES_READONLY)));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case WM_COPY:
      if (s) Copy(s);
      return 0;
    case WM_CUT:
      if (s && SelMin(s) != SelMax(s)) {
        Copy(s);
        Replace(h, s, "", false);
      }
      return 0;
    case WM_CLEAR:
      if (s && SelMin(s) != SelMax(s)) Replace(h, s, "", false);
      return 0;
    case WM_PASTE: {
      if (!s) return 0;
      std::string t = HvpGetClipboardText();
      auto nl = t.find_first_of("\r\n");
      // A single-line edit takes just the first line: "ab\r\ncd" pastes "ab", and text that begins
      // with a line break pastes nothing.
      if (nl != std::string::npos) t.resize(nl);
      if (!t.empty()) Replace(h, s, t, true);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterEditClass() {
  RegisterControlClass("Edit", &EditProc, LoadCursorA(nullptr, IDC_IBEAM), nullptr, 0, CS_PARENTDC | CS_DBLCLKS);
}

}  // namespace hvp::user

// Null is stored as empty text. The process's copy is written first and the mutex released before
// the display is called, so the lock is not held across a call into the desktop.
void HvpSetClipboardText(const char* text) {
  std::string t = text ? text : "";
  {
    std::lock_guard lk(hvp::user::Clip().mutex);
    hvp::user::Clip().text = t;
  }
  hvp::user::DisplayClipboardSet(t);
}

std::string HvpGetClipboardText() {
  std::string t;
  // The display's clipboard comes first because other programs may have changed it since. The
  // process's copy serves when the display has none to give.
  if (hvp::user::DisplayClipboardGet(&t)) return t;
  std::lock_guard lk(hvp::user::Clip().mutex);
  return hvp::user::Clip().text;
}
