// Displays: where top-level windows appear and where input comes from. One backend per process:
// GTK 3 when DISPLAY or WAYLAND_DISPLAY is set (HVP_DISPLAY=headless forces the other), else
// headless, where tests inject input at screen coordinates and read pixels back. Both paint
// through the same code into each top-level window's surface.
#pragma once
#include <string>
#include <vector>

#include "platform/user/user.h"

namespace hvp::user {

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  virtual const char* Name() const = 0;
  virtual SIZE ScreenSize() const = 0;
  virtual int Scale() const = 0;
  // Top-level window events (window lock held: must not call back into the window system).
  virtual void Shown(HWND top, bool shown) = 0;
  virtual void Moved(HWND top) = 0;
  virtual void Destroyed(HWND top) = 0;
  virtual void Presented(HWND top) = 0;
  virtual void CursorChanged(HCURSOR cursor) = 0;
  // Called by a thread with nothing to do: waits at most timeoutMs (-1: no limit) for display
  // events, which it turns into input. False when this backend does not wait for the thread
  // (it then waits on its queue).
  virtual bool WaitForEvents(int timeoutMs) = 0;
  virtual void Wake() = 0;
  // The desktop's clipboard text; false when this display has none (the process keeps it).
  virtual void ClipboardSet(const std::string&) {}
  virtual bool ClipboardGet(std::string*) { return false; }
  // For the display's own native dialogs (the file chooser): whether the calling thread may show
  // them, and the native window (a GtkWindow*) that shows the top-level window, for them to be
  // transient for (null when it has none or the thread may not use it).
  virtual bool NativeDialogsOnThisThread() const { return false; }
  virtual void* NativeWindow(HWND) { return nullptr; }
};

// The backend in use (chosen on first use).
DisplayBackend& Backend();
// Whether the GTK display is in use.
bool UsingGtkDisplay();

}  // namespace hvp::user

// Input at screen coordinates, as a person gives it; it reaches the window under the pointer
// (or holding the capture) and the window with the focus through the thread queues.
void HvpInjectMouseMove(int x, int y);
void HvpInjectMouseButton(int x, int y, bool down);
// ch: the character the key types (0: derived from the key and Shift).
void HvpInjectKey(UINT vk, bool down, char32_t ch = 0);
// Move, press and release at (x, y).
void HvpInjectClick(int x, int y);
// A key pressed and released.
void HvpInjectKeyPress(UINT vk);
// Each character typed as its key (letters, digits, space, '.', '-', ',').
void HvpInjectText(const char* text);

// Processes the calling thread's messages until none is left (sent, posted, input, painting);
// messages for the dialog (if any) go through IsDialogMessageA first.
void HvpPumpMessages(HWND dialog = nullptr);
// Paints the window (and its children) now and writes its picture; false on failure.
bool HvpRenderWindowToPng(HWND hwnd, const char* path);
// The colour on screen at (x, y) as the windows painted it; CLR_INVALID where no window is.
COLORREF HvpScreenPixel(int x, int y);
// 1 or 2 device pixels per logical pixel for windows created from now on.
void HvpSetDisplayScale(int scale);
// The desktop's pixels in a screen rectangle (on the GTK display what the desktop shows; headless
// what the windows painted), as COLORREFs row by row, and optionally as a PNG file.
bool HvpCaptureScreen(int x, int y, int w, int h, const char* pngPath, std::vector<COLORREF>* pixels);

// MessageBoxA's dialog: the icon and buttons of the type, the default button, keyboard. Returns
// the button's id (0 when the dialog could not be shown). On the GTK display this is the
// message box sink unless a program installed one of its own.
int HvpMessageBoxDialog(HWND owner, const char* text, const char* caption, UINT type);
