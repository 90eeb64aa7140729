// The window system's own records: classes, windows, thread queues, and the one lock that guards
// them. Procedures are never called with the lock held.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/surface.h"
#include "platform/user/user.h"

namespace hvp::user {

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  WNDCLASSA wc{};
  std::string menuName;
  std::vector<uint8_t> clsExtra;
  bool system = false;
  int windows = 0;
};

// What a control keeps of its own; each control class derives from it.
struct ControlState {
  virtual ~ControlState() = default;
};

struct Window {
  HWND handle = nullptr;
  DWORD thread = 0;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;  // null for top-level windows
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order, top first
  RECT rect{};  // in the parent's client coordinates; screen for top-level windows
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  std::vector<uint8_t> extra;
  std::string text;
  HFONT font = nullptr;
  bool destroying = false;
  bool created = false;
  // Top-level windows: the picture the tree paints into, and whether it needs painting.
  std::unique_ptr<gdi::Surface> surface;
  bool needsPaint = false;
  bool modalEnded = false;  // dialogs: EndDialog was called
  INT_PTR modalResult = 0;
  HWND savedFocus = nullptr;  // dialogs: the control that had the focus
  int defId = 0;              // dialogs: the default push button
  bool isDialog = false;
  HFONT dialogFont = nullptr;
  bool ownsDialogFont = false;
  SIZE baseUnits{0, 0};
  HDC paintDc = nullptr;
  std::unique_ptr<ControlState> control;
};

struct Sent {
  HWND hwnd;
  UINT msg;
  WPARAM w;
  LPARAM l;
  LRESULT result = 0;
  bool done = false;
  struct Queue* sender = nullptr;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  int64_t due;  // steady clock, ms
};

struct InputMsg {
  MSG msg;
  LRESULT hitTest;
  char32_t ch;
  uint32_t mods;  // Shift, Ctrl, Alt, left button when the input happened
};

struct Queue {
  DWORD thread = 0;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<InputMsg> input;
  std::deque<std::shared_ptr<Sent>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  int sendDepth = 0;  // messages being processed that another thread sent
  bool alive = true;
};

// The lock over windows and classes.
std::recursive_mutex& Lock();
using Guard = std::lock_guard<std::recursive_mutex>;

// Window from a handle: null (and ERROR_INVALID_WINDOW_HANDLE set) when not a live window.
// Call with Lock() held; the pointer stays valid while it is held.
Window* Find(HWND hwnd);
Window* FindQuiet(HWND hwnd);
Queue* ThisQueue();
std::shared_ptr<Queue> QueueOf(DWORD thread);
void WakeQueue(Queue* q);

// Geometry helpers (lock held).
RECT ScreenRect(Window* w);            // window rectangle in screen coordinates
RECT ClientRectLocal(Window* w);       // client area relative to the window's rectangle
POINT ClientOriginScreen(Window* w);   // client origin in screen coordinates
Window* TopLevelOf(Window* w);
bool VisibleChain(Window* w);

// Painting.
void MarkNeedsPaint(Window* w);
// Paints every top-level window of this thread that needs it; true when one was painted.
bool PaintPending();
void PaintTree(HWND top);

// Input bookkeeping.
void ForgetWindow(HWND hwnd);  // focus, capture, active window, hover
void DeliverKeyChar(const MSG& msg);
bool RetrieveInput(Queue* q, MSG* out, bool remove);

// Controls register their classes on first use of the window system.
void RegisterSystemClasses();
void RegisterControlClass(const char* name, WNDPROC proc, HCURSOR cursor, HBRUSH background,
                          int extra, UINT style);

// Dialog font of a window: its dialog's font, else the window's own.
HFONT FontOf(HWND hwnd);
// Sends WM_COMMAND with a notification code to the control's parent.
void NotifyParent(HWND control, WORD code);
// Sends WM_CTLCOLOR* to the parent for the DC; the brush to fill with.
HBRUSH ControlColor(HWND control, HDC dc, UINT msg);

template <typename T>
T* ControlOf(HWND hwnd) {
  Guard g(Lock());
  Window* w = FindQuiet(hwnd);
  return w ? dynamic_cast<T*>(w->control.get()) : nullptr;
}
template <typename T>
T* EnsureControl(HWND hwnd) {
  Guard g(Lock());
  Window* w = FindQuiet(hwnd);
  if (!w) return nullptr;
  if (!w->control) w->control = std::make_unique<T>();
  return dynamic_cast<T*>(w->control.get());
}

}  // namespace hvp::user
