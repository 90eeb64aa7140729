// The handle table, window classes, creating and destroying windows, the tree, window data.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <strings.h>
#include <unordered_map>

#include "platform/kernel/last_error.h"
#include "platform/kernel/never_destroyed.h"
#include "platform/user/display.h"
#include "platform/user/window_impl.h"

namespace hvp::user {
namespace {

// Keeps the process's windows and window classes in one table and implements the calls that
// create, find, arrange, resize and destroy them. Windows refer to each other by handle, so a
// parent, owner or child is looked up again whenever it is needed, and a handle whose window is
// gone resolves to null. The table is read and changed under the recursive Lock(). Calls that send
// messages work in phases: change the records under the lock, release it, send, then lock again
// and look the handle up afresh, because a window procedure may have destroyed the window. Classes
// are shared by their windows and count them, so a class can't be unregistered while it is in use.
struct Table {
  std::unordered_map<uintptr_t, std::unique_ptr<Window>> windows;
  std::vector<std::shared_ptr<WindowClass>> classes;
  uintptr_t nextHandle = 0x10010;
  ATOM nextAtom = 0xC000;
  std::vector<HWND> topLevels;  // z-order, top first
  Window desktop;
};

Table& T() {
  static NeverDestroyed<Table> t;
  return t.get();
}

// Matches by atom or by name without regard to case, and the first match in list order wins. That
// order is what lets an application class hide a system class of the same name. Call with the lock
// held.
std::shared_ptr<WindowClass> FindClass(LPCSTR name) {
  if (!name) return nullptr;
  for (auto& c : T().classes) {
    if (IS_INTRESOURCE(name) ? c->atom == reinterpret_cast<uintptr_t>(name)
                             : strcasecmp(c->name.c_str(), name) == 0)
      return c;
  }
  return nullptr;
}

}  // namespace

// Recursive because the calls here nest: GetWindowLongA, for one, holds the lock while
// GetWindowLongPtrA takes it again.
std::recursive_mutex& Lock() {
  static NeverDestroyed<std::recursive_mutex> m;
  return m.get();
}

Window* FindQuiet(HWND hwnd) {
  auto& t = T();
  // The desktop lives outside the map, and its handle is null until GetDesktopWindow first runs.
  // Without the second test a null handle would match it before then.
  if (hwnd == t.desktop.handle && hwnd) return &t.desktop;
  auto it = t.windows.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == t.windows.end()) return nullptr;
  return it->second.get();
}

Window* Find(HWND hwnd) {
  Window* w = FindQuiet(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Returns null if a parent handle on the way up no longer resolves, so callers must check the
// result.
Window* TopLevelOf(Window* w) {
  while (w && w->parent) w = FindQuiet(w->parent);
  return w;
}

// A null window, or a parent that no longer resolves, ends the walk as visible; IsWindowVisible
// therefore checks the window itself first.
bool VisibleChain(Window* w) {
  for (; w; w = w->parent ? FindQuiet(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

namespace {
// The first matching style decides and widths don't add up: a child with both WS_EX_CLIENTEDGE and
// WS_BORDER gets 2, not 3.
int BorderWidth(const Window* w) {
  if (!w->parent) return 0;  // the display draws a top-level window's frame
  if (w->exStyle & WS_EX_CLIENTEDGE) return 2;
  if (w->exStyle & (WS_EX_STATICEDGE)) return 1;
  if (w->style & WS_BORDER) return 1;
  if (w->exStyle & WS_EX_DLGMODALFRAME) return 2;
  return 0;
}
}  // namespace

// Measured from the window's own top left corner. A 100 by 50 child with WS_BORDER and WS_VSCROLL
// starts as {1, 1, 99, 49}, and the 16 pixel scroll bar brings the right edge to 83.
RECT ClientRectLocal(Window* w) {
  int b = BorderWidth(w);
  RECT r{b, b, w->rect.right - w->rect.left - b, w->rect.bottom - w->rect.top - b};
  if (w->style & WS_VSCROLL) r.right -= GetSystemMetrics(SM_CXVSCROLL);
  // A window smaller than its border and scroll bar gets an empty client area, never a negative
  // one.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Recurses with ScreenRect up the parent chain. For a top-level window at (100, 100) holding a
// child at (10, 20) with a 1 pixel border, the child's rectangle starts at (110, 120) and its
// client area at (111, 121).
POINT ClientOriginScreen(Window* w) {
  RECT s = ScreenRect(w);
  RECT c = ClientRectLocal(w);
  return POINT{s.left + c.left, s.top + c.top};
}

RECT ScreenRect(Window* w) {
  RECT r = w->rect;
  if (w->parent) {
    Window* p = FindQuiet(w->parent);
    if (p) {
      POINT o = ClientOriginScreen(p);
      OffsetRect(&r, o.x, o.y);
    }
  }
  return r;
}

void RegisterControlClass(const char* name, WNDPROC proc, HCURSOR cursor, HBRUSH background, int extra,
                          UINT style) {
  Guard g(Lock());
  // Registering a name twice changes nothing, so the atom and the procedure of the first
  // registration stay.
  if (FindClass(name)) return;
  auto c = std::make_shared<WindowClass>();
  c->name = name;
  c->atom = T().nextAtom++;
  c->wc.style = style | CS_GLOBALCLASS;
  c->wc.lpfnWndProc = proc;
  c->wc.cbWndExtra = extra;
  c->wc.hCursor = cursor;
  c->wc.hbrBackground = background;
  // This flag makes UnregisterClassA refuse the class and lets RegisterClassA add an application
  // class of the same name.
  c->system = true;
  T().classes.push_back(c);
}

// Hands out a copy, so that a caller can walk it without the lock while windows are created or
// destroyed.
std::vector<HWND> TopLevelWindows() {
  Guard g(Lock());
  return T().topLevels;
}

}  // namespace hvp::user

using namespace hvp::user;

ATOM RegisterClassA(const WNDCLASSA* wc) {
  RegisterSystemClasses();
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbClsExtra < 0 || wc->cbWndExtra < 0 ||
      wc->cbClsExtra > 40 || wc->cbWndExtra > 40) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Guard g(Lock());
  if (IS_INTRESOURCE(wc->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto existing = FindClass(wc->lpszClassName);
  // Only another application class is a clash. A system class of that name stays registered behind
  // the new one.
  if (existing && !existing->system) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<WindowClass>();
  c->name = wc->lpszClassName;
  c->atom = T().nextAtom++;
  c->wc = *wc;
  // The caller's strings need not outlive this call, so the names are copied into the record and
  // the borrowed pointers cleared.
  c->wc.lpszClassName = nullptr;
  c->menuName = wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName) ? wc->lpszMenuName : "";
  c->wc.lpszMenuName = nullptr;
  c->clsExtra.assign(wc->cbClsExtra, 0);
  // An application class of a system class's name is found first.
  T().classes.insert(T().classes.begin(), c);
  return c->atom;
}

// Removing an application class that hid a system class makes the system class findable again.
// Windows are counted up in CreateWindowExA and down at the end of DestroyWindow.
BOOL UnregisterClassA(LPCSTR name, HINSTANCE) {
  Guard g(Lock());
  auto c = FindClass(name);
  if (!c || c->system) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  auto& v = T().classes;
  v.erase(std::find(v.begin(), v.end(), c));
  return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR name, WNDCLASSA* out) {
  RegisterSystemClasses();
  Guard g(Lock());
  auto c = FindClass(name);
  if (!c || !out) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *out = c->wc;
  // The stored pointer was cleared at registration, so the caller gets back its own name pointer,
  // which may also be an atom.
  out->lpszClassName = name;
  return TRUE;
}

ULONG_PTR GetClassLongPtrA(HWND hWnd, int idx) {
  Guard g(Lock());
  Window* w = Find(hWnd);
  if (!w || !w->cls) return 0;
  auto& wc = w->cls->wc;
  switch (idx) {
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(wc.hCursor);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(wc.hbrBackground);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(wc.hIcon);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(wc.lpfnWndProc);
    default: break;
  }
  // Indexes from 0 up are byte offsets into the class's extra bytes, and the whole value must fit:
  // with 8-byte values and 16 extra bytes, 8 is the last valid offset. The copy goes through
  // memcpy because an offset need not be aligned.
  if (idx >= 0 && static_cast<size_t>(idx) + sizeof(LONG_PTR) <= w->cls->clsExtra.size()) {
    LONG_PTR v;
    std::memcpy(&v, w->cls->clsExtra.data() + idx, sizeof v);
    return static_cast<ULONG_PTR>(v);
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

ULONG_PTR SetClassLongPtrA(HWND hWnd, int idx, LONG_PTR v) {
  Guard g(Lock());
  Window* w = Find(hWnd);
  if (!w || !w->cls) return 0;
  auto& wc = w->cls->wc;
  ULONG_PTR old = 0;
  switch (idx) {
    case GCLP_HCURSOR:
      old = reinterpret_cast<ULONG_PTR>(wc.hCursor);
      wc.hCursor = reinterpret_cast<HCURSOR>(v);
      return old;
    case GCLP_HBRBACKGROUND:
      old = reinterpret_cast<ULONG_PTR>(wc.hbrBackground);
      wc.hbrBackground = reinterpret_cast<HBRUSH>(v);
      return old;
    case GCLP_HICON:
      old = reinterpret_cast<ULONG_PTR>(wc.hIcon);
      wc.hIcon = reinterpret_cast<HICON>(v);
      return old;
    case GCLP_WNDPROC:
      old = reinterpret_cast<ULONG_PTR>(wc.lpfnWndProc);
      // Affects only windows created later, since CreateWindowExA copies the procedure into each
      // window.
      wc.lpfnWndProc = reinterpret_cast<WNDPROC>(v);
      return old;
    default: break;
  }
  if (idx >= 0 && static_cast<size_t>(idx) + sizeof(LONG_PTR) <= w->cls->clsExtra.size()) {
    LONG_PTR o;
    std::memcpy(&o, w->cls->clsExtra.data() + idx, sizeof o);
    std::memcpy(w->cls->clsExtra.data() + idx, &v, sizeof v);
    return static_cast<ULONG_PTR>(o);
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

int GetClassNameA(HWND hWnd, LPSTR out, int n) {
  Guard g(Lock());
  Window* w = Find(hWnd);
  if (!w || !w->cls || !out || n <= 0) return 0;
  // Leaves room for the terminator: "ListBox" into a buffer of 5 gives "List" and returns 4.
  int len = std::min<int>(static_cast<int>(w->cls->name.size()), n - 1);
  std::memcpy(out, w->cls->name.data(), len);
  out[len] = 0;
  return len;
}

namespace {
// Dialog templates name the standard classes by these ordinals.
LPCSTR ClassFromOrdinal(LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return name;
  switch (reinterpret_cast<uintptr_t>(name)) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
    // Real atoms, and null, pass through unchanged; FindClass resolves the former and rejects the
    // latter.
    default: return name;
  }
}
}  // namespace

// Enters the window in the table under the lock, then sends WM_NCCREATE and WM_CREATE without it.
// Either message can refuse the window, and a handler can destroy it, so null may come back even
// after the record was made.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int w,
                     int h, HWND hParent, HMENU menu, HINSTANCE inst, LPVOID param) {
  RegisterSystemClasses();
  className = ClassFromOrdinal(className);
  HWND handle;
  Window* parentWin = nullptr;
  {
    Guard g(Lock());
    auto cls = FindClass(className);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // The desktop as parent means no parent, so it yields a top-level window, or an error if
    // WS_CHILD is set.
    if (hParent == GetDesktopWindow()) hParent = nullptr;
    if (hParent) {
      parentWin = Find(hParent);
      // A parent being destroyed has already had its tree collected; a child added now would be
      // missed and outlive it.
      if (!parentWin || parentWin->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    } else if (style & WS_CHILD) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    auto win = std::make_unique<Window>();
    handle = reinterpret_cast<HWND>(T().nextHandle);
    // Handles only count up and are not reused, so a stale one can't come to mean a newer window.
    T().nextHandle += 4;
    win->handle = handle;
    win->thread = GetCurrentThreadId();
    win->cls = cls;
    win->proc = cls->wc.lpfnWndProc;
    win->style = style;
    win->exStyle = exStyle;
    win->instance = inst;
    win->extra.assign(cls->wc.cbWndExtra, 0);
    // A default in x also discards y, and a default in w also discards h: the results are position
    // (0, 0) and size 200 by 200.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (w == CW_USEDEFAULT) w = h = 200;
    win->rect = RECT{x, y, x + std::max(0, w), y + std::max(0, h)};
    if (style & WS_CHILD) {
      win->parent = hParent;
      // For a child, the menu argument carries the control id that GetDlgItem searches for.
      win->id = reinterpret_cast<LONG_PTR>(menu);
      parentWin->children.push_back(handle);  // new children go to the bottom
    } else {
      // An owner is a top-level window: if a control inside a dialog is passed, the dialog becomes
      // the owner.
      win->owner = hParent ? GetAncestor(hParent, GA_ROOT) : nullptr;
      T().topLevels.insert(T().topLevels.begin(), handle);
    }
    ++cls->windows;
    // Must come before the creation messages, whose handlers may already use the handle.
    T().windows.emplace(reinterpret_cast<uintptr_t>(handle), std::move(win));
  }
  CREATESTRUCTA cs{param, inst, menu, hParent, h, w, y, x, static_cast<LONG>(style),
                   windowName, className, exStyle};
  // A zero from WM_NCCREATE stops here and WM_CREATE is not sent. DestroyWindow then takes the
  // half-made window out of the table and the lists.
  if (!SendMessageA(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      SendMessageA(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  bool visible = false;
  {
    Guard g(Lock());
    Window* win = Find(handle);
    if (!win) return nullptr;
    win->created = true;
    // Read from the window and not from the argument, since a creation handler may have changed
    // the style.
    visible = (win->style & WS_VISIBLE) != 0;
    MarkNeedsPaint(win);
  }
  if (visible) {
    Guard g(Lock());
    Window* win = FindQuiet(handle);
    if (win && !win->parent) Backend().Shown(handle, true);
  }
  return handle;
}

namespace {
// Lists parents before their children. If A holds B and C, and B holds D, the order is A, B, D, C.
// Call with the lock held.
void CollectTree(HWND hwnd, std::vector<HWND>* pre) {
  Window* w = FindQuiet(hwnd);
  if (!w) return;
  pre->push_back(hwnd);
  for (HWND c : w->children) CollectTree(c, pre);
}
}  // namespace

// Marks the whole tree, destroys owned windows, sends the messages without the lock, and only then
// erases the records, so handles still resolve in the handlers. WM_DESTROY goes out parents first
// and WM_NCDESTROY in reverse, so children finish before their parent.
BOOL DestroyWindow(HWND hWnd) {
  std::vector<HWND> tree;
  {
    Guard g(Lock());
    Window* w = Find(hWnd);
    if (!w || w == &T().desktop) return FALSE;
    if (w->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A handler that destroys the same window again, or one inside the tree, ends here, which
    // keeps the messages from being sent twice.
    if (w->destroying) return TRUE;
    CollectTree(hWnd, &tree);
    for (HWND h : tree) FindQuiet(h)->destroying = true;
    if (!w->parent) Backend().Destroyed(hWnd);
  }
  // Owned top-level windows go first.
  for (HWND top : TopLevelWindows()) {
    Window* o;
    {
      Guard g(Lock());
      // The list is a copy, and destroying one owned window may have removed others on it, so each
      // handle is looked up again.
      o = FindQuiet(top);
      if (!o || o->owner != hWnd) continue;
    }
    DestroyWindow(top);
  }
  for (HWND h : tree) {
    ForgetWindow(h);
    SendMessageA(h, WM_DESTROY, 0, 0);
  }
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    SendMessageA(*it, WM_NCDESTROY, 0, 0);
    KillTimer(*it, 0);
  }
  Guard g(Lock());
  Window* w = FindQuiet(hWnd);
  if (w) {
    // Only the root of the tree has to be unlinked; the links among its descendants vanish with
    // their records.
    if (w->parent) {
      if (Window* p = FindQuiet(w->parent)) {
        auto& c = p->children;
        c.erase(std::remove(c.begin(), c.end(), hWnd), c.end());
        MarkNeedsPaint(p);
      }
    } else {
      auto& t = T().topLevels;
      t.erase(std::remove(t.begin(), t.end(), hWnd), t.end());
    }
  }
  for (HWND h : tree) {
    auto it = T().windows.find(reinterpret_cast<uintptr_t>(h));
    if (it == T().windows.end()) continue;
    if (it->second->ownsDialogFont) DeleteObject(it->second->dialogFont);
    // Has to precede the erase, which frees the window and its hold on the class. Any Window
    // pointer into this tree is dead afterwards.
    --it->second->cls->windows;
    T().windows.erase(it);
  }
  return TRUE;
}

BOOL IsWindow(HWND hWnd) {
  Guard g(Lock());
  return FindQuiet(hWnd) != nullptr;
}

// True at any depth below the parent, but a window is not its own child.
BOOL IsChild(HWND parent, HWND hWnd) {
  Guard g(Lock());
  Window* w = FindQuiet(hWnd);
  while (w && w->parent) {
    if (w->parent == parent) return TRUE;
    w = FindQuiet(w->parent);
  }
  return FALSE;
}

HWND GetParent(HWND hWnd) {
  Guard g(Lock());
  Window* w = Find(hWnd);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  // Of the windows without WS_CHILD, only a popup reports its owner; an overlapped window gives
  // null even if it has one.
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
  Guard g(Lock());
  Window* w = Find(child);
  Window* p = newParent ? Find(newParent) : nullptr;
  // Only a window that already has a parent can be moved; a top-level window is turned down.
  if (!w || (newParent && !p) || !w->parent) return nullptr;
  HWND old = w->parent;
  if (Window* op = FindQuiet(old)) {
    auto& c = op->children;
    c.erase(std::remove(c.begin(), c.end(), child), c.end());
    MarkNeedsPaint(op);
  }
  if (p) {
    w->parent = newParent;
    // The window arrives on top of its new siblings. Its rect keeps its numbers, which now count
    // from the new parent's client origin.
    p->children.insert(p->children.begin(), child);
    MarkNeedsPaint(p);
  }
  return old;
}

// Fills in the desktop on the first call, with the screen size of that moment. Its handle lies
// below the first one CreateWindowExA gives out, so the two can't collide.
HWND GetDesktopWindow() {
  Guard g(Lock());
  auto& d = T().desktop;
  if (!d.handle) {
    d.handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10004));
    d.style = WS_VISIBLE | WS_POPUP;
    d.rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  return d.handle;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  Guard g(Lock());
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  // A top-level window has the desktop as its parent here, although its record holds null.
  if (flags == GA_PARENT) return w->parent ? w->parent : GetDesktopWindow();
  Window* top = TopLevelOf(w);
  return top ? top->handle : nullptr;
}

HWND GetWindow(HWND hWnd, UINT cmd) {
  Guard g(Lock());
  Window* w = Find(hWnd);
  if (!w) return nullptr;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_OWNER) return w->owner;
  const std::vector<HWND>* sib = &T().topLevels;
  if (w->parent) {
    Window* p = FindQuiet(w->parent);
    if (!p) return nullptr;
    sib = &p->children;
  }
  // The desktop is in neither kind of list, so asking for its siblings gives null.
  auto it = std::find(sib->begin(), sib->end(), hWnd);
  if (it == sib->end()) return nullptr;
  switch (cmd) {
    case GW_HWNDFIRST: return sib->front();
    case GW_HWNDLAST: return sib->back();
    // Next means further down the z-order. In the list A, B, C the next of B is C, and the
    // previous of A is null.
    case GW_HWNDNEXT: return it + 1 == sib->end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == sib->begin() ? nullptr : *(it - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

int GetDlgCtrlID(HWND hWnd) {
  Guard g(Lock());
  Window* w = Find(hWnd);
  if (!w || !(w->style & WS_CHILD)) return 0;
  return static_cast<int>(w->id);
}

// Searches direct children only, topmost first, so that one wins if ids repeat. Ids are compared
// as int, so a stored 0xFFFFFFFF matches -1.
HWND GetDlgItem(HWND hDlg, int id) {
  Guard g(Lock());
  Window* d = Find(hDlg);
  if (!d) return nullptr;
  for (HWND c : d->children) {
    Window* w = FindQuiet(c);
    if (w && static_cast<int>(w->id) == id) return c;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD pid) {
  Guard g(Lock());
  Window* w = Find(hWnd);
  if (!w) return 0;
  if (pid) *pid = static_cast<DWORD>(getpid());
  return w->thread;
}

// Numbers threads from 1 in the order they first ask, and each keeps its number. These are not the
// system's thread ids; 0 is left for failure in GetWindowThreadProcessId.
DWORD GetCurrentThreadId() {
  static std::atomic<DWORD> next{1};
  thread_local DWORD id = next++;
  return id;
}

LONG_PTR GetWindowLongPtrA(HWND hWnd, int idx) {
  Guard g(Lock());
  Window* w = Find(hWnd);
  if (!w) return 0;
  switch (idx) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    // Goes through a signed 32-bit value, so a style with WS_POPUP, the top bit, comes back
    // negative.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: break;
  }
  if (idx >= 0 && static_cast<size_t>(idx) + sizeof(LONG_PTR) <= w->extra.size()) {
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + idx, sizeof v);
    return v;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

LONG_PTR SetWindowLongPtrA(HWND hWnd, int idx, LONG_PTR v) {
  Guard g(Lock());
  Window* w = Find(hWnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (idx) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(v);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = v;
      return old;
    case GWL_STYLE:
      old = static_cast<LONG>(w->style);
      // Changes the stored bits and nothing else; ShowWindow and EnableWindow also repaint and
      // send the matching message.
      w->style = static_cast<DWORD>(v);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(v);
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = v;
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(v);
      return old;
    default: break;
  }
  if (idx >= 0 && static_cast<size_t>(idx) + sizeof(LONG_PTR) <= w->extra.size()) {
    std::memcpy(&old, w->extra.data() + idx, sizeof old);
    std::memcpy(w->extra.data() + idx, &v, sizeof v);
    // The old value may itself be 0, so the error is cleared to tell that from a failure.
    SetLastError(0);
    return old;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

LONG GetWindowLongA(HWND hWnd, int idx) {
  Guard g(Lock());
  Window* w = Find(hWnd);
  if (!w) return 0;
  // Covers the last bytes, where a LONG fits but a LONG_PTR doesn't: with 4 extra bytes, offset 0
  // passes the first test (4 <= 4) and the second (8 > 4). Other indexes use the wider read, cut
  // to 32 bits.
  if (idx >= 0 && static_cast<size_t>(idx) + sizeof(LONG) <= w->extra.size() &&
      static_cast<size_t>(idx) + sizeof(LONG_PTR) > w->extra.size()) {
    LONG v;
    std::memcpy(&v, w->extra.data() + idx, sizeof v);
    return v;
  }
  return static_cast<LONG>(GetWindowLongPtrA(hWnd, idx));
}

LONG SetWindowLongA(HWND hWnd, int idx, LONG v) {
  return static_cast<LONG>(SetWindowLongPtrA(hWnd, idx, v));
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR s) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The window procedure decides what its text is, so the text calls go through messages, sent
  // without the lock.
  return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hWnd, LPSTR out, int n) {
  if (!out || n <= 0) return 0;
  // Leaves the caller an empty string if the handle turns out to be bad.
  out[0] = 0;
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageA(hWnd, WM_GETTEXT, n, reinterpret_cast<LPARAM>(out)));
}

int GetWindowTextLengthA(HWND hWnd) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

// Returns whether the window was visible before, not whether the call worked. If nothing changes,
// no message is sent.
BOOL ShowWindow(HWND hWnd, int cmd) {
  bool show = cmd != SW_HIDE;
  bool was;
  {
    Guard g(Lock());
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    was = (w->style & WS_VISIBLE) != 0;
    if (was == show) return was;
  }
  SendMessageA(hWnd, WM_SHOWWINDOW, show, 0);
  if (!show) {
    HWND focus = GetFocus();
    // The focus must not stay in a hidden window, nor in anything inside it.
    if (focus && (focus == hWnd || IsChild(hWnd, focus))) SetFocus(nullptr);
  }
  bool activate = false;
  {
    Guard g(Lock());
    Window* w = FindQuiet(hWnd);
    if (!w) return was;
    if (show) w->style |= WS_VISIBLE;
    else w->style &= ~WS_VISIBLE;
    // A child shows on its parent's picture, so the parent is repainted to draw it or to fill the
    // place it leaves.
    MarkNeedsPaint(w->parent ? FindQuiet(w->parent) : w);
    if (!w->parent) Backend().Shown(hWnd, show);
    activate = !w->parent && show && cmd != SW_SHOWNA;
  }
  if (activate) SetActiveWindow(hWnd);
  return was;
}

BOOL IsWindowVisible(HWND hWnd) {
  Guard g(Lock());
  Window* w = FindQuiet(hWnd);
  return w && VisibleChain(w);
}

BOOL EnableWindow(HWND hWnd, BOOL enable) {
  bool wasDisabled;
  {
    Guard g(Lock());
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Both sides say "disabled": enabling a window that is already enabled compares false with
    // false and returns early, without WM_ENABLE.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
    MarkNeedsPaint(w);
  }
  if (!enable) {
    if (GetFocus() == hWnd) SetFocus(nullptr);
    if (GetCapture() == hWnd) ReleaseCapture();
  }
  SendMessageA(hWnd, WM_ENABLE, enable, 0);
  return wasDisabled;
}

// Looks at the window's own bit only; a disabled parent doesn't count, unlike in IsWindowVisible.
BOOL IsWindowEnabled(HWND hWnd) {
  Guard g(Lock());
  Window* w = FindQuiet(hWnd);
  return w && !(w->style & WS_DISABLED);
}

BOOL SetWindowPos(HWND hWnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  bool sized = false, moved = false;
  RECT client{};
  {
    Guard g(Lock());
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    RECT r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      // Compared before the offset is applied. Moving {10, 10, 60, 40} to (20, 10) at size 50 by
      // 30 gives {20, 10, 70, 40}, so moved is set, sized is not, and only WM_MOVE follows.
      moved = r.left != x || r.top != y;
      OffsetRect(&r, x - r.left, y - r.top);
    }
    if (!(flags & SWP_NOSIZE)) {
      sized = (r.right - r.left) != cx || (r.bottom - r.top) != cy;
      r.right = r.left + std::max(0, cx);
      r.bottom = r.top + std::max(0, cy);
    }
    Window* p = w->parent ? FindQuiet(w->parent) : nullptr;
    MarkNeedsPaint(p ? p : w);
    w->rect = r;
    if (!(flags & SWP_NOZORDER)) {
      std::vector<HWND>& sib = p ? p->children : T().topLevels;
      // Taken out before the search, so the insert position is right: placing A after B in A, B, C
      // leaves B, C and then gives B, A, C. A handle that is no sibling puts the window at the
      // bottom.
      sib.erase(std::remove(sib.begin(), sib.end(), hWnd), sib.end());
      if (after == HWND_BOTTOM) sib.push_back(hWnd);
      else if (after == HWND_TOP) sib.insert(sib.begin(), hWnd);
      else {
        auto it = std::find(sib.begin(), sib.end(), after);
        sib.insert(it == sib.end() ? sib.end() : it + 1, hWnd);
      }
    }
    client = ClientRectLocal(w);
    if (!w->parent && (moved || sized)) Backend().Moved(hWnd);
  }
  if (moved) SendMessageA(hWnd, WM_MOVE, 0, MAKELPARAM(x, y));
  // WM_SIZE carries the client size: a 100 by 50 child with a 1 pixel border reports 98 by 48.
  if (sized) SendMessageA(hWnd, WM_SIZE, 0, MAKELPARAM(client.right - client.left, client.bottom - client.top));
  // SW_SHOWNA keeps ShowWindow from activating the window.
  if (flags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int w, int h, BOOL) {
  return SetWindowPos(hWnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND hWnd, RECT* r) {
  Guard g(Lock());
  Window* w = Find(hWnd);
  if (!w || !r) return FALSE;
  *r = ScreenRect(w);
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, RECT* r) {
  Guard g(Lock());
  Window* w = Find(hWnd);
  if (!w || !r) return FALSE;
  RECT c = ClientRectLocal(w);
  *r = RECT{0, 0, c.right - c.left, c.bottom - c.top};
  return TRUE;
}

// Null and the desktop both stand for screen coordinates. From a client origin of (111, 121) to
// the screen, the point (5, 5) becomes (116, 126). Both handles are checked before any point
// changes, so a failure leaves the array as it was.
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT n) {
  Guard g(Lock());
  POINT a{0, 0}, b{0, 0};
  if (from && from != GetDesktopWindow()) {
    Window* w = Find(from);
    if (!w) return 0;
    a = ClientOriginScreen(w);
  }
  if (to && to != GetDesktopWindow()) {
    Window* w = Find(to);
    if (!w) return 0;
    b = ClientOriginScreen(w);
  }
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; pts && i < n; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  // An offset of zero is a valid result that looks like failure, so the cleared error tells them
  // apart.
  SetLastError(0);
  return MAKELONG(dx, dy);
}

BOOL ClientToScreen(HWND hWnd, POINT* p) {
  if (!IsWindow(hWnd) || !p) return FALSE;
  MapWindowPoints(hWnd, nullptr, p, 1);
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT* p) {
  if (!IsWindow(hWnd) || !p) return FALSE;
  MapWindowPoints(nullptr, hWnd, p, 1);
  return TRUE;
}

// ClientRectLocal takes its scroll bar width from here, while BorderWidth has 1 and 2 written in,
// so border and edge must be changed in both places. An index not listed gives 0.
int GetSystemMetrics(int idx) {
  switch (idx) {
    case SM_CXSCREEN: return Backend().ScreenSize().cx;
    case SM_CYSCREEN: return Backend().ScreenSize().cy;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 16;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    default: return 0;
  }
}
