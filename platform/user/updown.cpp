// The up-down control (msctls_updown32): a pair of arrow buttons that step a position within a
// range, optionally shown in a buddy edit (UDS_SETBUDDYINT), found as the control before it
// (UDS_AUTOBUDDY), placed at its edge (UDS_ALIGNRIGHT/LEFT) and stepped by its arrow keys
// (UDS_ARROWKEYS).
#include <algorithm>
#include <map>
#include <string>

#include "platform/kernel/never_destroyed.h"
#include "platform/user/controls.h"
#include "platform/user/window_impl.h"

namespace hvp::user {
namespace {

// Steps an integer position within a range and mirrors it in a buddy window. Button presses, timer
// ticks and the buddy's arrow keys all end in Step, which rereads the buddy's number, asks the
// parent, stores the new position, shows it and sends a scroll message. Attach makes and undoes
// the link to the buddy; with UDS_ARROWKEYS it puts BuddyProc in place of the buddy's own
// procedure. The map in Buddies leads from a buddy back to its control, and the remaining state
// sits in UpDownState. WM_DESTROY detaches the buddy.
struct UpDownState : ControlState {
  int lower = 100;  // Windows' default range runs from 100 down to 0
  int upper = 0;
  int pos = 0;
  HWND buddy = nullptr;
  // The buddy's own procedure, held while BuddyProc replaces it; null means there is nothing to
  // put back.
  WNDPROC buddyProc = nullptr;
  int pressed = 0;  // +1 up, -1 down
  // True from the press until the first timer tick, which switches from the long delay to the
  // short one.
  bool firstRepeat = true;
};

// Leads from a buddy window to its up-down control. Callers hold Lock() around each use and
// release it before any stepping or call to another window procedure.
std::map<HWND, HWND>& Buddies() {
  static NeverDestroyed<std::map<HWND, HWND>> m;
  return m.get();
}

DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)); }

// The sign is kept apart and the magnitude is taken in 64 bits, since negating the smallest int
// would overflow. A comma goes before a digit when the digits from there to the end are a multiple
// of three: 1234567 gets them at indexes 1 and 4, giving 1,234,567.
std::string Format(int v, bool thousands) {
  std::string digits = std::to_string(v < 0 ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
  std::string out = v < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (thousands && i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The buddy's number; false when its text is not one.
bool ReadBuddy(HWND buddy, int* out) {
  char buf[64];
  // Text longer than 63 characters is cut before it is read.
  GetWindowTextA(buddy, buf, sizeof buf);
  std::string t;
  // Commas and spaces are dropped wherever they stand, so what Format wrote can be read back:
  // 1,234 becomes 1234.
  for (const char* p = buf; *p; ++p)
    if (*p != ',' && *p != ' ') t += *p;
  if (t.empty()) return false;
  size_t i = t[0] == '-' ? 1 : 0;
  if (i == t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    // Testing after each digit keeps v far from 64-bit overflow however long the text is. The
    // limit applies to the magnitude, so it is the same for both signs.
    if (v > INT32_MAX) return false;
  }
  *out = static_cast<int>(t[0] == '-' ? -v : v);
  return true;
}

// std::clamp requires its bounds in ascending order, while lower may exceed upper. With the
// default 100 and 0, a value of 120 becomes 100.
int Clamp(const UpDownState* s, int v) {
  return std::clamp(v, std::min(s->lower, s->upper), std::max(s->lower, s->upper));
}

void ShowPos(HWND h, UpDownState* s) {
  if (s->buddy && (Style(h) & UDS_SETBUDDYINT) && IsWindow(s->buddy))
    SetWindowTextA(s->buddy, Format(s->pos, !(Style(h) & UDS_NOTHOUSANDS)).c_str());
}

// One step toward the upper end (up) or the lower end (down), as a person's click or key.
void Step(HWND h, UpDownState* s, int dir) {
  // A number typed since the last step is the starting point; text that is no number leaves the
  // stored position in use.
  if (s->buddy && (Style(h) & UDS_SETBUDDYINT)) {
    int v;
    if (ReadBuddy(s->buddy, &v)) s->pos = Clamp(s, v);
  }
  // Up means toward upper, which lowers the number in a reversed range: with the default 100 down
  // to 0, Up takes 50 to 49.
  int delta = s->lower <= s->upper ? dir : -dir;
  int lo = std::min(s->lower, s->upper), hi = std::max(s->lower, s->upper);
  // The sum is taken in 64 bits, so a step past the largest int is seen as out of range and does
  // not overflow.
  int64_t next = static_cast<int64_t>(s->pos) + delta;
  if (next > hi || next < lo) {
    if (!(Style(h) & UDS_WRAP)) return;
    // Wrapping lands on the opposite end: in a range of 0 to 100, a step up from 100 gives 0.
    next = next > hi ? lo : hi;
  }
  HWND parent = GetParent(h);
  // The parent is asked before anything is stored, and a nonzero answer leaves position and buddy
  // text as they are.
  NMUPDOWN nm{{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), UDN_DELTAPOS}, s->pos, delta};
  if (parent && SendMessageA(parent, WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID(h)), reinterpret_cast<LPARAM>(&nm)))
    return;
  // Position and buddy text must both be new before the scroll message goes out: a parent that
  // answers it with UDM_GETPOS makes the control reread the buddy, and stale text would bring the
  // old number back.
  s->pos = static_cast<int>(next);
  ShowPos(h, s);
  InvalidateRect(h, nullptr, FALSE);
  // The scroll message carries the position in 16 bits; a parent with a wider range has to ask
  // with UDM_GETPOS32.
  if (parent)
    SendMessageA(parent, (Style(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, s->pos),
                 reinterpret_cast<LPARAM>(h));
}

// The buddy's procedure while UDS_ARROWKEYS holds it: its Up and Down keys step the control.
LRESULT BuddyProc(HWND b, UINT msg, WPARAM w, LPARAM l) {
  HWND ud;
  {
    // The lock covers the lookup alone, because the calls below run other window procedures.
    Guard g(Lock());
    auto it = Buddies().find(b);
    ud = it == Buddies().end() ? nullptr : it->second;
  }
  auto* s = ud ? ControlOf<UpDownState>(ud) : nullptr;
  WNDPROC prev = s ? s->buddyProc : &DefWindowProcA;
  if (s && msg == WM_KEYDOWN && (w == VK_UP || w == VK_DOWN)) {
    Step(ud, s, w == VK_UP ? 1 : -1);
    // The key ends here, so the buddy does not act on it as well.
    return 0;
  }
  // The flag is added to the buddy's own answer; without it a dialog would use the arrow keys to
  // move the focus.
  if (s && msg == WM_GETDLGCODE) return CallWindowProcA(prev, b, msg, w, l) | DLGC_WANTARROWS;
  return CallWindowProcA(prev, b, msg, w, l);
}

// Replaces the buddy: the old link is undone first, then the new one is made, and a null buddy
// just detaches. The old procedure goes back into the window before the map entry is erased,
// because BuddyProc needs that entry to find the control.
void Attach(HWND h, UpDownState* s, HWND buddy) {
  if (s->buddy && s->buddyProc && IsWindow(s->buddy)) {
    SetWindowLongPtrA(s->buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s->buddyProc));
    Guard g(Lock());
    Buddies().erase(s->buddy);
  }
  s->buddy = buddy;
  s->buddyProc = nullptr;
  if (!buddy) return;
  DWORD style = Style(h);
  if (style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
    RECT br, ur;
    GetWindowRect(buddy, &br);
    GetWindowRect(h, &ur);
    HWND parent = GetParent(h);
    // GetWindowRect answers in screen coordinates but MoveWindow expects the parent's, so the
    // rectangle's two corners are mapped as two points.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&br), 2);
    int w = ur.right - ur.left;
    if (style & UDS_ALIGNRIGHT) {
      // The control takes its width out of the buddy, and the pair keeps the buddy's old outline.
      // A buddy from x 10 to 110 with a control 18 wide shrinks to 10 to 92, and the control fills
      // 92 to 110.
      MoveWindow(buddy, br.left, br.top, br.right - br.left - w, br.bottom - br.top, TRUE);
      MoveWindow(h, br.right - w, br.top, w, br.bottom - br.top, TRUE);
    } else {
      MoveWindow(buddy, br.left + w, br.top, br.right - br.left - w, br.bottom - br.top, TRUE);
      MoveWindow(h, br.left, br.top, w, br.bottom - br.top, TRUE);
    }
  }
  if (style & UDS_ARROWKEYS) {
    {
      // The map entry and the saved procedure must both be in place before BuddyProc is installed,
      // as it relies on them from its first message.
      Guard g(Lock());
      Buddies()[buddy] = h;
    }
    s->buddyProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(buddy, GWLP_WNDPROC));
    SetWindowLongPtrA(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BuddyProc));
  }
}

void Paint(HWND h, HDC dc, UpDownState* s) {
  RECT rc;
  GetClientRect(h, &rc);
  bool horz = (Style(h) & UDS_HORZ) != 0;
  RECT a = rc, b = rc;  // a: up (or right), b: down (or left)
  if (horz) {
    b.right = a.left = rc.right / 2;
  } else {
    a.bottom = b.top = rc.bottom / 2;
  }
  bool enabled = IsWindowEnabled(h);
  COLORREF ink = enabled ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
  for (int k = 0; k < 2; ++k) {
    RECT r = k == 0 ? a : b;
    // pressed holds 1 for the first half (up or right) and -1 for the second, matching the order
    // of this loop.
    bool down = s->pressed == (k == 0 ? 1 : -1);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    RECT e = r;
    DrawEdge(dc, &e, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    // A pressed button's arrow moves one pixel right and down along with the sunken edge.
    int cx = (r.left + r.right) / 2 + (down ? 1 : 0), cy = (r.top + r.bottom) / 2 + (down ? 1 : 0);
    POINT t[3];
    if (horz) {
      // d turns the arrow: with cx 20 the right arrow has its base at 18 and its tip at 21, and -1
      // mirrors that to 22 and 19.
      int d = k == 0 ? 1 : -1;
      t[0] = {cx - d * 2, cy - 3}, t[1] = {cx - d * 2, cy + 3}, t[2] = {cx + d, cy};
    } else if (k == 0) {
      t[0] = {cx - 3, cy + 1}, t[1] = {cx + 3, cy + 1}, t[2] = {cx, cy - 2};
    } else {
      t[0] = {cx - 3, cy - 1}, t[1] = {cx + 3, cy - 1}, t[2] = {cx, cy + 2};
    }
    HvpFillPolygon(dc, t, 3, ink);
  }
}

LRESULT UpDownProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  auto* s = ControlOf<UpDownState>(h);
  switch (msg) {
    case WM_CREATE: {
      auto* st = EnsureControl<UpDownState>(h);
      // The buddy has to exist already; with no window before this one the handle is null and the
      // control starts without a buddy.
      if (Style(h) & UDS_AUTOBUDDY) Attach(h, st, GetWindow(h, GW_HWNDPREV));
      return 0;
    }
    case WM_DESTROY:
      if (s) Attach(h, s, nullptr);
      break;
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
      RECT rc;
      GetClientRect(h, &rc);
      // Vertically the upper half steps up, but horizontally it is the right half, so the
      // comparison changes direction as well as axis.
      bool first = (Style(h) & UDS_HORZ) ? GET_X_LPARAM(l) >= rc.right / 2 : GET_Y_LPARAM(l) < rc.bottom / 2;
      s->pressed = first ? 1 : -1;
      SetCapture(h);
      if (s->buddy) SetFocus(s->buddy);
      Step(h, s, s->pressed);
      // Held down, the button repeats.
      s->firstRepeat = true;
      SetTimer(h, 1, 400, nullptr);
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case WM_TIMER:
      if (s && s->pressed && w == 1) {
        if (s->firstRepeat) {
          s->firstRepeat = false;
          // Setting a timer again under the same id replaces it, so the 400 ms wait before the
          // first repeat becomes 80 ms between the later ones.
          SetTimer(h, 1, 80, nullptr);
        }
        Step(h, s, s->pressed);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (s && s->pressed) {
        // Cleared before ReleaseCapture, which brings WM_CAPTURECHANGED to this same procedure:
        // that nested message then finds nothing pressed, and SB_ENDSCROLL goes out once.
        s->pressed = 0;
        KillTimer(h, 1);
        if (msg == WM_LBUTTONUP) ReleaseCapture();
        InvalidateRect(h, nullptr, FALSE);
        if (HWND parent = GetParent(h))
          SendMessageA(parent, (Style(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, s->pos),
                       reinterpret_cast<LPARAM>(h));
      }
      return 0;
    case WM_ENABLE:
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case UDM_SETRANGE:
      if (s) {
        // Both limits are signed 16-bit values, the upper one in the low word. Without the cast to
        // SHORT a limit of -1 would arrive as 65535.
        s->upper = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(l)));
        s->lower = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(l)));
      }
      return 0;
    case UDM_SETRANGE32:
      if (s) {
        s->lower = static_cast<int>(static_cast<int32_t>(w));
        s->upper = static_cast<int>(static_cast<int32_t>(l));
      }
      return 0;
    case UDM_GETRANGE:
      return s ? MAKELONG(s->upper, s->lower) : 0;
    case UDM_GETRANGE32:
      // Either pointer may be null when the caller wants just one limit.
      if (s && w) *reinterpret_cast<int*>(w) = s->lower;
      if (s && l) *reinterpret_cast<int*>(l) = s->upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      if (!s) return 0;
      int old = s->pos;
      // UDM_SETPOS carries a signed 16-bit value in the low word, while UDM_SETPOS32 uses 32 bits.
      int v = msg == UDM_SETPOS ? static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(l))) : static_cast<int>(static_cast<int32_t>(l));
      s->pos = Clamp(s, v);
      ShowPos(h, s);
      InvalidateRect(h, nullptr, FALSE);
      return old;
    }
    case UDM_GETPOS:
    case UDM_GETPOS32: {
      if (!s) return 0;
      // The buddy's text counts: a person may have typed into it.
      bool error = false;
      if (s->buddy && (Style(h) & UDS_SETBUDDYINT)) {
        int v;
        if (ReadBuddy(s->buddy, &v)) s->pos = Clamp(s, v);
        else error = true;
      }
      if (msg == UDM_GETPOS32) {
        if (l) *reinterpret_cast<BOOL*>(l) = error;
        return s->pos;
      }
      // The high word is 1 when the buddy's text is not a number; the low word then holds the last
      // stored position.
      return MAKELONG(s->pos, error ? 1 : 0);
    }
    case UDM_SETBUDDY: {
      if (!s) return 0;
      HWND old = s->buddy;
      Attach(h, s, reinterpret_cast<HWND>(w));
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      return s ? reinterpret_cast<LRESULT>(s->buddy) : 0;
    default:
      break;
  }
  return DefWindowProcA(h, msg, w, l);
}

}  // namespace

void RegisterUpDownClass() {
  RegisterControlClass(UPDOWN_CLASSA, &UpDownProc, LoadCursorA(nullptr, IDC_ARROW), nullptr, 0, CS_PARENTDC);
}

}  // namespace hvp::user
