// Pointer and keys: hit testing, capture, focus, activation, cursors, the input that tests and
// displays inject, and its retrieval with WM_SETCURSOR.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/kernel/last_error.h"
#include "platform/kernel/never_destroyed.h"
#include "platform/user/display.h"
#include "platform/user/window_impl.h"

namespace hvp::user {
// Keeps the process-wide input state (focus, active window, capture, cursor, pointer and keys) and
// moves injected input to the threads that own the windows. An injected event updates the state at
// once, picks a target and is queued with a snapshot of the modifier keys. When the owning thread
// takes it out, RetrieveInput performs activation, WM_SETCURSOR and the final choice of key
// target, and TranslateMessage later turns key presses into characters. The state is guarded by
// the window lock, which is released before messages are sent, since window procedures call back
// into these functions.
std::vector<HWND> TopLevelWindows();

namespace {

// A cursor handle is the address of an entry in the table below, so loading one allocates nothing
// and the same id gives the same handle.
struct SysCursor {
  uint32_t id;
  const char* name;
};
constexpr std::array<SysCursor, 7> kCursors = {{{32512, "arrow"},
                                               {32513, "ibeam"},
                                               {32514, "wait"},
                                               {32515, "cross"},
                                               {32646, "sizeall"},
                                               {32648, "no"},
                                               {32649, "hand"}}};

// Shared by all threads under the window lock. The buttons and keys here are as last injected,
// which can be ahead of the messages a thread has retrieved so far.
struct InputState {
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  HCURSOR cursor = nullptr;
  POINT pos{0, 0};
  bool lButton = false;
  std::array<bool, 256> keys{};
};
InputState& S() {
  static NeverDestroyed<InputState> s;
  return s.get();
}

// Remembers the character that came with the last key press taken from this thread's queue, for
// TranslateMessage. One press is kept, so a message should be translated before the next key is
// retrieved.
struct KeyChar {
  HWND hwnd = nullptr;
  WPARAM vk = 0;
  char32_t ch = 0;
};
thread_local KeyChar t_lastKey;
// Key state as of the last input message this thread retrieved, as GetKeyState reports it.
thread_local uint32_t t_mods = 0;
constexpr uint32_t kShift = 1, kCtrl = 2, kAlt = 4, kLButton = 8;

// The modifiers as they are at this moment, packed into bits so they can travel with a queued
// message.
uint32_t AsyncMods() {
  Guard g(Lock());
  return (S().keys[VK_SHIFT] ? kShift : 0) | (S().keys[VK_CONTROL] ? kCtrl : 0) |
         (S().keys[VK_MENU] ? kAlt : 0) | (S().lButton ? kLButton : 0);
}

struct Hit {
  HWND hwnd = nullptr;
  LRESULT code = HTNOWHERE;
};

// The deepest window at the screen point below w, skipping those that answer HTTRANSPARENT.
Hit HitWithin(HWND hwnd, POINT pt) {
  // The candidates are copied under the lock and examined after it is released, because
  // WM_NCHITTEST runs window procedures. Each child is searched recursively and the first that
  // accepts the point wins. A child that yields nothing lets the search go on to the next one, and
  // in the end to this window.
  std::vector<HWND> children;
  bool disabled;
  {
    Guard g(Lock());
    Window* w = FindQuiet(hwnd);
    if (!w) return {};
    disabled = (w->style & WS_DISABLED) != 0;
    if (!disabled) {
      RECT client = ClientRectLocal(w);
      RECT sr = ScreenRect(w);
      OffsetRect(&client, sr.left, sr.top);
      // Children are considered only within the client area; a point on the frame belongs to the
      // window itself.
      if (PtInRect(&client, pt)) {
        for (HWND c : w->children) {
          Window* cw = FindQuiet(c);
          if (!cw || !(cw->style & WS_VISIBLE)) continue;
          RECT r = ScreenRect(cw);
          if (PtInRect(&r, pt)) children.push_back(c);
        }
      }
    }
  }
  // HTERROR tells the calling level that the window is disabled, and it then answers for the point
  // itself. A disabled window's children are not searched.
  if (disabled) return {hwnd, HTERROR};
  for (HWND c : children) {
    Hit h = HitWithin(c, pt);
    if (h.hwnd) {
      // A disabled control takes no input: its parent gets the pointer.
      if (h.code == HTERROR) return {hwnd, HTCLIENT};
      return h;
    }
  }
  LRESULT code = SendMessageA(hwnd, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
  // Reached after the children have had their turn, so a transparent window can still hold
  // children that take the pointer.
  if (code == HTTRANSPARENT) return {};
  return {hwnd, code};
}

// Takes the top-level windows in list order; one that is transparent at the point lets the next be
// tried.
Hit HitTest(POINT pt) {
  for (HWND top : TopLevelWindows()) {
    {
      Guard g(Lock());
      Window* w = FindQuiet(top);
      if (!w || !(w->style & WS_VISIBLE)) continue;
      RECT r = ScreenRect(w);
      if (!PtInRect(&r, pt)) continue;
    }
    Hit h = HitWithin(top, pt);
    if (h.hwnd) return h;
  }
  return {};
}

// Queues input for the thread that owns the target. Input for a window that no longer exists, or
// whose thread has no queue, is dropped. The window lock and the queue's mutex are taken one after
// the other and not nested, which rules out a deadlock over their order.
void PostInput(HWND target, UINT msg, WPARAM w, LPARAM l, LRESULT ht, char32_t ch, POINT pt) {
  std::shared_ptr<Queue> q;
  {
    Guard g(Lock());
    Window* win = FindQuiet(target);
    if (!win) return;
    // The shared pointer keeps the queue alive after the lock is released, even if its thread ends
    // meanwhile.
    q = QueueOf(win->thread);
  }
  if (!q) return;
  uint32_t mods = AsyncMods();
  {
    std::lock_guard lk(q->mutex);
    q->input.push_back(InputMsg{MSG{target, msg, w, l, 0, pt}, ht, ch, mods});
  }
  WakeQueue(q.get());
}

WPARAM MouseKeys() {
  Guard g(Lock());
  WPARAM k = 0;
  if (S().lButton) k |= MK_LBUTTON;
  if (S().keys[VK_SHIFT]) k |= MK_SHIFT;
  if (S().keys[VK_CONTROL]) k |= MK_CONTROL;
  return k;
}

// The button state is updated before MouseKeys reads it, so a press carries MK_LBUTTON and a
// release does not.
void InjectMouse(int x, int y, UINT msg) {
  POINT pt{x, y};
  HWND target;
  LRESULT ht;
  {
    Guard g(Lock());
    S().pos = pt;
    if (msg == WM_LBUTTONDOWN) S().lButton = true;
    if (msg == WM_LBUTTONUP) S().lButton = false;
    target = S().capture;
  }
  // A captured pointer skips hit testing: the capturing window gets the event wherever the pointer
  // is, with client coordinates that may be negative or beyond its size.
  if (target) {
    ht = HTCLIENT;
  } else {
    Hit h = HitTest(pt);
    target = h.hwnd;
    ht = h.code;
  }
  if (!target) return;
  POINT c = pt;
  ScreenToClient(target, &c);
  PostInput(target, msg, MouseKeys(), MAKELPARAM(c.x, c.y), ht, 0, pt);
}

// The character a key gives on a US layout, or 0 for none. Ctrl with a letter gives its control
// code, so Ctrl+C is 'C' - 'A' + 1 = 3; Ctrl with another key gives none.
char32_t CharForKey(UINT vk, bool shift, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return vk - 'A' + 1;
    return shift ? vk : vk - 'A' + 'a';
  }
  if (ctrl) return 0;
  // The string is indexed by the digit: Shift+1 picks '!' and Shift+0 picks ')'.
  if (vk >= '0' && vk <= '9') return shift ? U")!@#$%^&*("[vk - '0'] : vk;
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    case VK_OEM_PERIOD: return shift ? '>' : '.';
    case VK_OEM_MINUS: return shift ? '_' : '-';
    case VK_OEM_COMMA: return shift ? '<' : ',';
    default: return 0;
  }
}

}  // namespace

// Drops a window from the input state without sending messages. A stale capture would go on
// attracting pointer input, which PostInput would then discard, so the pointer would seem dead.
void ForgetWindow(HWND hwnd) {
  Guard g(Lock());
  if (S().focus == hwnd) S().focus = nullptr;
  if (S().active == hwnd) S().active = nullptr;
  if (S().capture == hwnd) S().capture = nullptr;
}

// Fetches the next input message of a queue, discarding input for windows that no longer exist.
// Must run on the queue's own thread, because it sets that thread's modifier state and last key.
bool RetrieveInput(Queue* q, MSG* out, bool remove) {
  InputMsg in;
  for (;;) {
    {
      std::lock_guard lk(q->mutex);
      if (q->input.empty()) return false;
      in = q->input.front();
      if (remove) q->input.pop_front();
    }
    if (IsWindow(in.msg.hwnd)) break;
    // When peeking, the dead message is still at the front and has to be removed here, or the loop
    // would meet it forever.
    if (!remove) {
      std::lock_guard lk(q->mutex);
      if (!q->input.empty()) q->input.pop_front();
    }
  }
  *out = in.msg;
  // Peeking ends here, so the side effects below happen once, when the message is really taken.
  if (!remove) return true;
  t_mods = in.mods;
  UINT m = in.msg.message;
  if (m >= WM_MOUSEMOVE && m <= WM_MOUSEWHEEL) {
    if (m == WM_LBUTTONDOWN) {
      HWND top = GetAncestor(in.msg.hwnd, GA_ROOT);
      // A window that answers MA_NOACTIVATE (3), like an open drop-down list, is not activated.
      if (top && GetActiveWindow() != top &&
          SendMessageA(top, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(static_cast<int>(in.hitTest), static_cast<int>(m))) != 3)
        SetActiveWindow(top);
    }
    // Asked after the activation above, whose handlers may have taken the capture. While a window
    // holds it, the cursor is left alone.
    if (!GetCapture()) {
      SendMessageA(in.msg.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(in.msg.hwnd),
                   MAKELPARAM(static_cast<int>(in.hitTest), static_cast<int>(m)));
    }
  } else {
    // Keys go to the window that has the focus when they are taken from the queue: a click
    // queued before them may have moved it.
    {
      Guard g(Lock());
      HWND to = S().focus ? S().focus : S().active;
      Window* w = FindQuiet(to);
      // A window of another thread cannot be served from this queue; the message then keeps the
      // target it was queued with.
      if (w && w->thread == q->thread) out->hwnd = to;
    }
    // Stored with the final target, since TranslateMessage compares against the handle in the
    // message the caller sees.
    if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) t_lastKey = KeyChar{out->hwnd, in.msg.wParam, in.ch};
  }
  return true;
}

}  // namespace hvp::user

using namespace hvp::user;

// Changes the state first and sends the messages afterwards, so handlers that ask for the focus
// already see the new one. Setting the focus where it already is sends nothing.
HWND SetFocus(HWND hWnd) {
  HWND old;
  {
    Guard g(Lock());
    if (hWnd && !Find(hWnd)) return nullptr;
    old = S().focus;
    if (old == hWnd) return old;
    S().focus = hWnd;
  }
  if (hWnd) {
    HWND top = GetAncestor(hWnd, GA_ROOT);
    if (top && GetActiveWindow() != top) {
      Guard g(Lock());
      // Writes the state directly, so no WM_ACTIVATE is sent on this path.
      S().active = top;
    }
  }
  if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  // The WM_KILLFOCUS handler may have moved the focus elsewhere; the check avoids telling a window
  // that it has a focus it already lost.
  if (hWnd && GetFocus() == hWnd) SendMessageA(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

// Reports the focus only to the thread that owns the window; other threads get null.
HWND GetFocus() {
  Guard g(Lock());
  Window* w = FindQuiet(S().focus);
  return w && w->thread == GetCurrentThreadId() ? S().focus : nullptr;
}

// As in SetFocus, the state changes before the messages go out, and activating the active window
// again sends nothing, which stops handlers from looping.
HWND SetActiveWindow(HWND hWnd) {
  HWND old;
  {
    Guard g(Lock());
    if (hWnd && !Find(hWnd)) return nullptr;
    old = S().active;
    if (old == hWnd) return old;
    S().active = hWnd;
  }
  if (old && IsWindow(old)) SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hWnd));
  if (hWnd) SendMessageA(hWnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  return old;
}

HWND GetActiveWindow() {
  Guard g(Lock());
  return S().active;
}

HWND SetCapture(HWND hWnd) {
  HWND old;
  {
    Guard g(Lock());
    if (hWnd && !Find(hWnd)) return nullptr;
    old = S().capture;
    S().capture = hWnd;
  }
  // A window that takes the capture again is not told that it lost it.
  if (old && old != hWnd) SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    Guard g(Lock());
    old = S().capture;
    S().capture = nullptr;
  }
  if (old) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  Guard g(Lock());
  return S().capture;
}

// Shift, Ctrl, Alt and the left button are reported as they were when the last retrieved message
// was queued. If "A" is injected as Shift down, A, Shift up before the thread reads anything,
// Shift still counts as down while A is handled. Other keys report their present state. A pressed
// key gives a negative value, which callers test with < 0.
SHORT GetKeyState(int vk) {
  Guard g(Lock());
  if (vk < 0 || vk > 255) return 0;
  auto down = [](bool d) { return d ? static_cast<SHORT>(0x8000) : SHORT{0}; };
  if (vk == VK_LBUTTON) return down(t_mods & kLButton);
  if (vk == VK_SHIFT) return down(t_mods & kShift);
  if (vk == VK_CONTROL) return down(t_mods & kCtrl);
  if (vk == VK_MENU) return down(t_mods & kAlt);
  return S().keys[vk] ? static_cast<SHORT>(0x8000) : 0;
}

HCURSOR LoadCursorA(HINSTANCE inst, LPCSTR name) {
  if (!inst && IS_INTRESOURCE(name)) {
    for (const SysCursor& c : kCursors)
      if (c.id == reinterpret_cast<uintptr_t>(name)) return reinterpret_cast<HCURSOR>(const_cast<SysCursor*>(&c));
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

// Compares addresses without reading through the handle, so null or a foreign handle gives null.
const char* HvpCursorName(HCURSOR cursor) {
  for (const SysCursor& c : kCursors)
    if (reinterpret_cast<const SysCursor*>(cursor) == &c) return c.name;
  return nullptr;
}

HCURSOR SetCursor(HCURSOR c) {
  HCURSOR old;
  {
    Guard g(Lock());
    old = S().cursor;
    S().cursor = c;
    // Runs with the window lock held, so a backend must not call back into the window system from
    // CursorChanged. An unchanged cursor is not reported.
    if (old != c) Backend().CursorChanged(c);
  }
  return old;
}

HCURSOR GetCursor() {
  Guard g(Lock());
  return S().cursor;
}

BOOL GetCursorPos(POINT* p) {
  if (!p) return FALSE;
  Guard g(Lock());
  *p = S().pos;
  return TRUE;
}

HWND WindowFromPoint(POINT pt) {
  for (HWND top : TopLevelWindows()) {
    // The walk down the children uses plain Window pointers, so the lock is held throughout.
    // Unlike HitTest it sends no WM_NCHITTEST, so transparent and disabled windows are returned
    // too.
    Guard g(Lock());
    Window* w = FindQuiet(top);
    if (!w || !(w->style & WS_VISIBLE)) continue;
    RECT r = ScreenRect(w);
    if (!PtInRect(&r, pt)) continue;
    for (;;) {
      Window* next = nullptr;
      for (HWND c : w->children) {
        Window* cw = FindQuiet(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        RECT cr = ScreenRect(cw);
        if (PtInRect(&cr, pt)) {
          next = cw;
          break;
        }
      }
      if (!next) return w->handle;
      w = next;
    }
  }
  return nullptr;
}

BOOL TranslateMessage(const MSG* m) {
  if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN)) return FALSE;
  char32_t ch = 0;
  // The character that came with the key is preferred, as it follows the user's keyboard layout;
  // CharForKey serves when there was none.
  if (t_lastKey.hwnd == m->hwnd && t_lastKey.vk == m->wParam) ch = t_lastKey.ch;
  if (!ch) ch = CharForKey(static_cast<UINT>(m->wParam), GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0);
  if (!ch) return FALSE;
  UINT msg = m->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // The ANSI code page is UTF-8: a character beyond ASCII arrives as its bytes.
  char buf[4];
  int n = 0;
  if (ch < 0x80) {
    buf[n++] = static_cast<char>(ch);
  } else if (ch < 0x800) {
    // For é (U+00E9) this gives 0xC0 | 3 = C3 and then 0x80 | 0x29 = A9.
    buf[n++] = static_cast<char>(0xC0 | (ch >> 6));
    buf[n++] = static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    buf[n++] = static_cast<char>(0xE0 | (ch >> 12));
    buf[n++] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    buf[n++] = static_cast<char>(0xF0 | (ch >> 18));
    buf[n++] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    buf[n++] = static_cast<char>(0x80 | (ch & 0x3F));
  }
  // Posted, not sent, so the characters arrive after the key message being translated has been
  // dispatched, one message for each byte.
  for (int i = 0; i < n; ++i) PostMessageA(m->hwnd, msg, static_cast<unsigned char>(buf[i]), m->lParam);
  return TRUE;
}

void HvpInjectMouseMove(int x, int y) { InjectMouse(x, y, WM_MOUSEMOVE); }
void HvpInjectMouseButton(int x, int y, bool down) { InjectMouse(x, y, down ? WM_LBUTTONDOWN : WM_LBUTTONUP); }

// The key state is recorded even when no window can take the key. The target chosen here decides
// which thread's queue gets the message; RetrieveInput may still redirect it to the window focused
// by then.
void HvpInjectKey(UINT vk, bool down, char32_t ch) {
  HWND target;
  bool alt;
  {
    Guard g(Lock());
    S().keys[vk & 0xFF] = down;
    target = S().focus ? S().focus : S().active;
    alt = S().keys[VK_MENU];
  }
  if (!target) return;
  if (!ch && down) {
    uint32_t mods = AsyncMods();
    ch = CharForKey(vk, mods & kShift, mods & kCtrl);
  }
  // Keys pressed while Alt is down become system keys, but Alt itself is sent as an ordinary key.
  bool sys = alt && vk != VK_MENU;
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // Bit 0 is a repeat count of 1, bit 29 says Alt is down, and bits 30 and 31 mark a release. A
  // plain release is 0xC0000001, and a press with Alt held is 0x20000001.
  LPARAM l = 1 | (alt ? (1 << 29) : 0) | (down ? 0 : (static_cast<LPARAM>(3) << 30));
  POINT pt;
  GetCursorPos(&pt);
  PostInput(target, msg, vk, static_cast<LPARAM>(static_cast<DWORD>(l)), HTCLIENT, ch, pt);
}

void HvpInjectClick(int x, int y) {
  HvpInjectMouseMove(x, y);
  HvpInjectMouseButton(x, y, true);
  HvpInjectMouseButton(x, y, false);
}

void HvpInjectKeyPress(UINT vk) {
  HvpInjectKey(vk, true);
  HvpInjectKey(vk, false);
}

// Capitals are wrapped in a Shift press and release so that CharForKey derives the capital: "A"
// queues Shift down, A down, A up, Shift up. Null text does nothing.
void HvpInjectText(const char* text) {
  for (; text && *text; ++text) {
    char c = *text;
    UINT vk = 0;
    bool shift = false;
    if (c >= 'a' && c <= 'z') vk = c - 'a' + 'A';
    else if (c >= 'A' && c <= 'Z') vk = c, shift = true;
    else if (c >= '0' && c <= '9') vk = c;
    else if (c == ' ') vk = VK_SPACE;
    else if (c == '.') vk = VK_OEM_PERIOD;
    else if (c == '-') vk = VK_OEM_MINUS;
    else if (c == ',') vk = VK_OEM_COMMA;
    if (!vk) {
      // Characters without a key above, such as '/', travel attached to a placeholder key, and
      // TranslateMessage takes them from there.
      HvpInjectKey(0xE5, true, static_cast<unsigned char>(c));
      HvpInjectKey(0xE5, false);
      continue;
    }
    if (shift) HvpInjectKey(VK_SHIFT, true);
    HvpInjectKeyPress(vk);
    if (shift) HvpInjectKey(VK_SHIFT, false);
  }
}
