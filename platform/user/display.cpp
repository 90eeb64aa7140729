// Choosing the display, and the headless one: windows exist only as their surfaces; input
// comes from HvpInject*.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/user/display.h"

namespace hvp::user {

std::unique_ptr<DisplayBackend> CreateGtkBackend();  // null when GTK cannot open the display
void InstallMessageBoxDialog();

namespace {

class HeadlessBackend final : public DisplayBackend {
 public:
  const char* Name() const override { return "headless"; }
  SIZE ScreenSize() const override { return SIZE{1920, 1080}; }
  int Scale() const override { return 1; }
  void Shown(HWND, bool) override {}
  void Moved(HWND) override {}
  void Destroyed(HWND) override {}
  void Presented(HWND) override {}
  void CursorChanged(HCURSOR) override {}
  bool WaitForEvents(int) override { return false; }
  void Wake() override {}
};

bool WantGtk() {
  const char* force = std::getenv("HVP_DISPLAY");
  if (force && std::strcmp(force, "headless") == 0) return false;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

struct Chosen {
  std::unique_ptr<DisplayBackend> backend;
  bool gtk = false;
};

Chosen& Choose() {
  // Never destroyed: windows may be torn down by static destructors after main.
  static Chosen* chosen = [] {
    auto* c = new Chosen;
    if (WantGtk()) {
      c->backend = CreateGtkBackend();
      c->gtk = c->backend != nullptr;
      // On a desktop, message boxes become dialogs.
      if (c->gtk) InstallMessageBoxDialog();
    }
    if (!c->backend) c->backend = std::make_unique<HeadlessBackend>();
    return c;
  }();
  return *chosen;
}

}  // namespace

DisplayBackend& Backend() { return *Choose().backend; }
bool UsingGtkDisplay() { return Choose().gtk; }
void DisplayClipboardSet(const std::string& text) { Backend().ClipboardSet(text); }
bool DisplayClipboardGet(std::string* text) { return Backend().ClipboardGet(text); }

}  // namespace hvp::user
