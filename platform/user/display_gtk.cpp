// The GTK 3 display: each top-level window is a GtkWindow whose drawing area shows the window's
// surface; pointer, keys, focus and close come back as our input and messages; the pointer
// shape follows SetCursor. GTK is used from the thread that opened it only; windows of other
// threads stay off the desktop.
#include <gtk/gtk.h>

#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "platform/user/display.h"
#include "platform/user/window_impl.h"

namespace hvp::user {
// Maps top-level windows onto native GTK 3 windows and turns GTK events back into the library's
// own input and messages. Calls from the window system create, move, hide and repaint the native
// windows, which are kept in one map keyed by HWND. Signal handlers connected at creation go the
// other way, into the Inject functions, PostMessageA or the window's rectangle. They run while the
// GTK thread iterates the main loop, as WaitForEvents does. The backend has to be created on the
// thread that will wait for events, because window calls from other threads return without effect.
std::vector<HWND> TopLevelWindows();

namespace {

// The widgets behind one top-level window. The area is a child of the window and is destroyed
// along with it.
struct Native {
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
};

// Gives 0 for a key without a code in this table. Letters are folded to upper case because their
// codes are the capitals: 'a' and 'A' both give 65. F5 gives VK_F1 + 4. GDK key values already
// include the effect of Shift, so Shift+1 on a US layout arrives as '!' and gives 0; the key
// handler then passes the character itself.
UINT VirtualKey(guint keyval) {
  guint upper = gdk_keyval_to_upper(keyval);
  if (upper >= 'A' && upper <= 'Z') return upper;
  if (keyval >= '0' && keyval <= '9') return keyval;
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return VK_F1 + (keyval - GDK_KEY_F1);
  switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return VK_TAB;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_BackSpace: return VK_BACK;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return VK_DELETE;
    case GDK_KEY_Insert: return VK_INSERT;
    case GDK_KEY_Home: return VK_HOME;
    case GDK_KEY_End: return VK_END;
    case GDK_KEY_Page_Up: return VK_PRIOR;
    case GDK_KEY_Page_Down: return VK_NEXT;
    case GDK_KEY_Left: return VK_LEFT;
    case GDK_KEY_Right: return VK_RIGHT;
    case GDK_KEY_Up: return VK_UP;
    case GDK_KEY_Down: return VK_DOWN;
    case GDK_KEY_space: return VK_SPACE;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R: return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R: return VK_MENU;
    case GDK_KEY_period: return VK_OEM_PERIOD;
    case GDK_KEY_minus: return VK_OEM_MINUS;
    case GDK_KEY_comma: return VK_OEM_COMMA;
    default: return 0;
  }
}

// Translates one of our cursors to the CSS cursor name that gdk_cursor_new_from_name expects. A
// null handle, or one that is not in our cursor table, becomes "default".
const char* CursorNameFor(HCURSOR c) {
  const char* ours = HvpCursorName(c);
  if (!ours) return "default";
  static const std::pair<const char*, const char*> kNames[] = {
      {"arrow", "default"}, {"hand", "pointer"}, {"ibeam", "text"}, {"wait", "wait"},
      {"cross", "crosshair"}, {"no", "not-allowed"}, {"sizeall", "move"}};
  for (auto [a, b] : kNames)
    if (std::strcmp(a, ours) == 0) return b;
  return "default";
}

class GtkBackend final : public DisplayBackend {
 public:
  // The constructing thread becomes the GTK thread for the life of the backend.
  GtkBackend() : m_thread(std::this_thread::get_id()) {}
  const char* Name() const override { return "gtk"; }

  SIZE ScreenSize() const override {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
    // A display may report no primary monitor, as Wayland does; the first one is used then. With
    // no monitor to ask, the answer is a fixed 1920 by 1080.
    if (!m && d) m = gdk_display_get_monitor(d, 0);
    if (!m) return SIZE{1920, 1080};
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    return SIZE{r.width, r.height};
  }

  int Scale() const override {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = d ? gdk_display_get_monitor(d, 0) : nullptr;
    // The rest of the code knows scales 1 and 2, so a monitor factor of 3 is also reported as 2.
    return m && gdk_monitor_get_scale_factor(m) >= 2 ? 2 : 1;
  }

  // Creates the native window on the first show; hiding keeps it, so a later show reuses the same
  // widgets and handlers. The Window pointer is used without locking here because the caller holds
  // the window lock.
  void Shown(HWND top, bool shown) override {
    if (!OnGtkThread()) return;
    Window* w = FindQuiet(top);
    if (!w) return;
    auto it = m_natives.find(top);
    if (!shown) {
      if (it != m_natives.end()) gtk_widget_hide(it->second.window);
      return;
    }
    if (it == m_natives.end()) it = m_natives.emplace(top, Create(top, w)).first;
    gtk_window_move(GTK_WINDOW(it->second.window), w->rect.left, w->rect.top);
    gtk_widget_show_all(it->second.window);
    // A shown window takes the keyboard, as an activated window does (drop-down lists do not).
    if (gtk_window_get_window_type(GTK_WINDOW(it->second.window)) == GTK_WINDOW_TOPLEVEL) {
      gtk_window_present(GTK_WINDOW(it->second.window));
      gtk_widget_grab_focus(it->second.area);
    }
  }

  void Moved(HWND top) override {
    if (!OnGtkThread()) return;
    auto it = m_natives.find(top);
    Window* w = FindQuiet(top);
    if (it == m_natives.end() || !w) return;
    gtk_window_move(GTK_WINDOW(it->second.window), w->rect.left, w->rect.top);
    // A non-resizable GTK window takes its size from what its content requests, so the area's
    // request has to change too; the resize alone would leave the old size.
    gtk_widget_set_size_request(it->second.area, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
    gtk_window_resize(GTK_WINDOW(it->second.window), w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
  }

  void Destroyed(HWND top) override {
    if (!OnGtkThread()) return;
    auto it = m_natives.find(top);
    if (it == m_natives.end()) return;
    GtkWidget* win = it->second.window;
    // The entry goes before the widget does, so that nothing run by gtk_widget_destroy can find a
    // dying window in the map.
    m_natives.erase(it);
    gtk_widget_destroy(win);
  }

  void Presented(HWND top) override {
    if (!OnGtkThread()) return;
    auto it = m_natives.find(top);
    // This marks the area as needing a redraw; the draw handler copies the surface later, from the
    // main loop.
    if (it != m_natives.end()) gtk_widget_queue_draw(it->second.area);
  }

  void CursorChanged(HCURSOR cursor) override {
    if (!OnGtkThread()) return;
    GdkDisplay* d = gdk_display_get_default();
    GdkCursor* c = gdk_cursor_new_from_name(d, CursorNameFor(cursor));
    for (auto& [hwnd, n] : m_natives)
      if (GdkWindow* gw = gtk_widget_get_window(n.area)) gdk_window_set_cursor(gw, c);
    if (c) g_object_unref(c);
  }

  // With 0 it drains what is pending and returns at once. Otherwise it runs one blocking iteration
  // of the main loop, which an event, Wake or the timer ends, so it can return well before the
  // timeout and the caller must look at its queue again. With -1 there is no timer.
  bool WaitForEvents(int timeoutMs) override {
    if (!OnGtkThread()) return false;
    if (timeoutMs == 0) {
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      return true;
    }
    guint timer = 0;
    if (timeoutMs > 0) timer = g_timeout_add(static_cast<guint>(timeoutMs), [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    if (timer) {
      // If the timer fired it has already removed itself. Looking it up first avoids the warning
      // GLib prints when asked to remove an unknown id.
      if (GSource* s = g_main_context_find_source_by_id(nullptr, timer)) g_source_destroy(s);
    }
    return true;
  }

  // Has no thread check because other threads use it to end a blocking wait; g_main_context_wakeup
  // may be called from any thread. If no wait is in progress, the next one returns without
  // blocking.
  void Wake() override { g_main_context_wakeup(nullptr); }

  void ClipboardSet(const std::string& text) override {
    if (!OnGtkThread()) return;
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
  }

  bool NativeDialogsOnThisThread() const override { return OnGtkThread(); }

  void* NativeWindow(HWND top) override {
    if (!OnGtkThread()) return nullptr;
    auto it = m_natives.find(top);
    return it == m_natives.end() ? nullptr : it->second.window;
  }

  bool ClipboardGet(std::string* text) override {
    if (!OnGtkThread()) return false;
    // This call runs the main loop until the clipboard's owner answers, so event handlers can run
    // in the middle of it. The returned string belongs to us and is freed below.
    gchar* t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!t) return false;
    *text = t;
    g_free(t);
    return true;
  }

 private:
  // Guards the methods that touch m_natives, which is why the map needs no lock of its own. A call
  // from another thread is dropped, not queued for later.
  bool OnGtkThread() const { return std::this_thread::get_id() == m_thread; }

  static HWND HwndOf(gpointer data) { return reinterpret_cast<HWND>(data); }

  // The area shows the whole window, so event coordinates count from the window's top left corner:
  // with the window at (200, 100), an event at (12.7, 5.2) gives (212, 105). A window that is
  // already gone gives (0, 0).
  static POINT ScreenPoint(HWND top, double x, double y) {
    Guard g(Lock());
    Window* w = FindQuiet(top);
    if (!w) return POINT{0, 0};
    return POINT{w->rect.left + static_cast<LONG>(x), w->rect.top + static_cast<LONG>(y)};
  }

  // Builds the widgets and connects the handlers without showing anything. Ownership and modality
  // are read here once, so an owner needs its own native window by this time to be linked.
  Native Create(HWND top, Window* w) {
    Native n;
    // Captionless tool popups, such as drop-down lists, become GTK popups, which the window
    // manager neither decorates nor focuses.
    bool popup = (w->style & WS_POPUP) && !(w->style & WS_CAPTION) && (w->exStyle & WS_EX_TOOLWINDOW);
    n.window = gtk_window_new(popup ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(n.window), w->text.c_str());
    gtk_window_set_resizable(GTK_WINDOW(n.window), FALSE);
    if (w->owner) {
      auto o = m_natives.find(w->owner);
      if (o != m_natives.end()) {
        gtk_window_set_transient_for(GTK_WINDOW(n.window), GTK_WINDOW(o->second.window));
        // A dialog whose owner is disabled (a modal loop) is modal on the desktop too.
        Window* ow = FindQuiet(w->owner);
        if (ow && (ow->style & WS_DISABLED)) gtk_window_set_modal(GTK_WINDOW(n.window), TRUE);
      }
    }
    n.area = gtk_drawing_area_new();
    gtk_widget_set_size_request(n.area, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
    // Drawing areas do not accept focus by default, and gtk_widget_grab_focus would do nothing
    // without this.
    gtk_widget_set_can_focus(n.area, TRUE);
    gtk_widget_add_events(n.area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK |
                                      GDK_SCROLL_MASK);
    gtk_container_add(GTK_CONTAINER(n.window), n.area);
    // Handlers get the HWND, not the Window pointer, and look the window up on each event, so an
    // event that comes after destruction finds nothing instead of freed memory.
    gpointer data = reinterpret_cast<gpointer>(top);
    g_signal_connect(n.area, "draw", G_CALLBACK((+[](GtkWidget*, cairo_t* cr, gpointer d) -> gboolean {
                       // Held while the surface is read, so the window cannot be destroyed halfway
                       // through the copy.
                       Guard g(Lock());
                       Window* win = FindQuiet(HwndOf(d));
                       if (win && win->surface) {
                         cairo_set_source_surface(cr, win->surface->Cairo(), 0, 0);
                         cairo_paint(cr);
                       }
                       return TRUE;
                     })),
                     data);
    g_signal_connect(n.area, "motion-notify-event", G_CALLBACK((+[](GtkWidget*, GdkEventMotion* e, gpointer d) -> gboolean {
                       POINT p = ScreenPoint(HwndOf(d), e->x, e->y);
                       HvpInjectMouseMove(p.x, p.y);
                       return TRUE;
                     })),
                     data);
    auto button = +[](GtkWidget* wdg, GdkEventButton* e, gpointer d) -> gboolean {
      // GDK sends the double and triple press events in addition to an ordinary press for the same
      // click. Passing them on would inject that press twice.
      if (e->button != 1 || e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS) return TRUE;
      if (e->type == GDK_BUTTON_PRESS) gtk_widget_grab_focus(wdg);
      POINT p = ScreenPoint(HwndOf(d), e->x, e->y);
      HvpInjectMouseButton(p.x, p.y, e->type == GDK_BUTTON_PRESS);
      return TRUE;
    };
    g_signal_connect(n.area, "button-press-event", G_CALLBACK(button), data);
    g_signal_connect(n.area, "button-release-event", G_CALLBACK(button), data);
    auto key = +[](GtkWidget*, GdkEventKey* e, gpointer) -> gboolean {
      bool down = e->type == GDK_KEY_PRESS;
      UINT vk = VirtualKey(e->keyval);
      char32_t ch = 0;
      // With Ctrl held, or for control characters, ch stays 0 and HvpInjectKey derives it from the
      // key: Ctrl+C then becomes character 3.
      if (down && !(e->state & GDK_CONTROL_MASK)) {
        gunichar u = gdk_keyval_to_unicode(e->keyval);
        if (u >= 32 && u != 127) ch = u;
      }
      if (!vk && !ch) return TRUE;
      if (!vk) vk = 0xE5;  // a key we have no code for that types a character
      HvpInjectKey(vk, down, ch);
      return TRUE;
    };
    // Connected to the window and not to the area, so keys arrive whichever widget has the GTK
    // focus. The HWND is unused by this handler because HvpInjectKey picks the target from our own
    // focus.
    g_signal_connect(n.window, "key-press-event", G_CALLBACK(key), data);
    g_signal_connect(n.window, "key-release-event", G_CALLBACK(key), data);
    g_signal_connect(n.window, "focus-in-event", G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                       HWND h = HwndOf(d);
                       // A disabled window, such as the owner of a modal dialog, is not activated
                       // when the desktop focuses it.
                       if (IsWindow(h) && GetActiveWindow() != h && IsWindowEnabled(h)) PostMessageA(h, WM_NULL, 0, 0), SetActiveWindow(h);
                       return FALSE;
                     })),
                     data);
    g_signal_connect(n.window, "delete-event", G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                       // Closing is left to the window procedure. Returning TRUE keeps GTK from
                       // destroying the widget itself; that happens in Destroyed, if the program
                       // does destroy the window.
                       PostMessageA(HwndOf(d), WM_CLOSE, 0, 0);
                       return TRUE;
                     })),
                     data);
    g_signal_connect(n.window, "configure-event", G_CALLBACK((+[](GtkWidget*, GdkEventConfigure* e, gpointer d) -> gboolean {
                       // The desktop places the window: our screen coordinates follow it.
                       Guard g(Lock());
                       Window* win = FindQuiet(HwndOf(d));
                       if (win && !win->parent) {
                         int wdt = win->rect.right - win->rect.left, hgt = win->rect.bottom - win->rect.top;
                         // Takes the position and keeps our size: a 300 by 200 window reported at
                         // (50, 40) becomes (50, 40, 350, 240).
                         win->rect = RECT{e->x, e->y, e->x + wdt, e->y + hgt};
                       }
                       return FALSE;
                     })),
                     data);
    return n;
  }

  std::thread::id m_thread;
  std::map<HWND, Native> m_natives;
};

}  // namespace

std::unique_ptr<DisplayBackend> CreateGtkBackend() {
  // gtk_init_check reports a display that cannot be opened, where gtk_init would end the process.
  // The caller gets null in that case.
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkBackend>();
}

}  // namespace hvp::user

// Without GTK the pixels are read back one by one through HvpScreenPixel. With GTK they come from
// the root window, and the PNG and the pixel list are made from the same capture.
bool HvpCaptureScreen(int x, int y, int w, int h, const char* pngPath, std::vector<COLORREF>* pixels) {
  if (!hvp::user::UsingGtkDisplay()) {
    if (!pixels) return false;
    pixels->clear();
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) pixels->push_back(HvpScreenPixel(x + i, y + j));
    return true;
  }
  // Let the desktop draw what is pending first.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  // Waits until the display server has handled the requests sent so far, so that the capture
  // includes them.
  gdk_display_sync(gdk_display_get_default());
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, x, y, w, h);
  if (!pb) return false;
  bool ok = true;
  // A failed save is reported by the return value, but the pixels are still delivered.
  if (pngPath) ok = gdk_pixbuf_save(pb, pngPath, "png", nullptr, nullptr);
  if (pixels) {
    pixels->clear();
    int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* data = gdk_pixbuf_get_pixels(pb);
    for (int j = 0; j < gdk_pixbuf_get_height(pb); ++j)
      for (int i = 0; i < gdk_pixbuf_get_width(pb); ++i) {
        // Rows may be padded and pixels may have 3 or 4 bytes. With 3 channels and a stride of 12,
        // pixel (1, 1) starts at byte 12 + 3 = 15.
        const guchar* p = data + j * stride + i * n;
        pixels->push_back(RGB(p[0], p[1], p[2]));
      }
  }
  g_object_unref(pb);
  return ok;
}
