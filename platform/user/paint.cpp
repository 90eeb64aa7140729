// Painting: each top-level window's tree paints into the window's surface, parents before
// children, children from the bottom of the z-order up; the display shows the surface.
#include <algorithm>
#include <atomic>

#include "platform/user/display.h"
#include "platform/user/window_impl.h"

namespace hvp::user {
// Turns a window tree into pixels in the surface held by its top-level window, in two phases.
// Collect first flattens the tree into rectangles and clips under the lock; PaintTree then sends
// each listed window its paint messages outside that guard, lending it a DC through paintDc.
// Invalidation only flags the top-level window and wakes its thread's queue, and PaintPending or
// UpdateWindow paints later on that thread.
std::vector<HWND> TopLevelWindows();

namespace {
// Zero means no override, so the backend's scale applies; HvpSetDisplayScale stores only 1 or 2.
std::atomic<int> g_scale{0};

struct PaintItem {
  // A handle rather than a pointer, because a handler run earlier in the pass may destroy the
  // window.
  HWND hwnd;
  RECT window;  // in the top-level surface's coordinates
  RECT client;
  RECT clip;    // the visible part of the client area
  RECT ncClip;  // the visible part of the whole window
};

// Lists a window before its children, in surface coordinates: with the top-level window at (100,
// 50), a child at (130, 90) on screen gets (30, 40). A hidden window drops its whole subtree.
void Collect(Window* w, POINT topOrigin, RECT parentClip, std::vector<PaintItem>* out) {
  if (!(w->style & WS_VISIBLE)) return;
  RECT sr = ScreenRect(w);
  OffsetRect(&sr, -topOrigin.x, -topOrigin.y);
  RECT c = ClientRectLocal(w);
  OffsetRect(&c, sr.left, sr.top);
  PaintItem item{w->handle, sr, c, {}, {}};
  IntersectRect(&item.ncClip, &sr, &parentClip);
  IntersectRect(&item.clip, &c, &parentClip);
  out->push_back(item);
  // Children are cut to the visible client area, so they cannot draw over the parent's frame, and
  // clips only shrink with depth.
  RECT childClip = item.clip;
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    if (Window* cw = FindQuiet(*it)) Collect(cw, topOrigin, childClip, out);
  }
}

// The surface is replaced when size or scale changes, which frees the old one and its picture; a
// returned pointer is good only until then. Empty windows still get 1 x 1.
gdi::Surface* EnsureSurface(Window* top) {
  int w = std::max<int>(1, top->rect.right - top->rect.left);
  int h = std::max<int>(1, top->rect.bottom - top->rect.top);
  int scale = g_scale.load() ? g_scale.load() : Backend().Scale();
  if (!top->surface || top->surface->Width() != w || top->surface->Height() != h ||
      top->surface->Scale() != scale)
    top->surface = std::make_unique<gdi::Surface>(w, h, scale);
  return top->surface.get();
}

}  // namespace

// An already flagged window returns early, so repeated invalidations cause one wake until
// PaintTree clears the flag.
void MarkNeedsPaint(Window* w) {
  Window* top = TopLevelOf(w);
  if (!top || top->needsPaint) return;
  top->needsPaint = true;
  if (auto q = QueueOf(top->thread)) WakeQueue(q.get());
}

void PaintTree(HWND topHandle) {
  std::vector<PaintItem> items;
  gdi::Surface* surface;
  {
    Guard g(Lock());
    Window* top = FindQuiet(topHandle);
    if (!top || top->parent) return;
    // Cleared before any message goes out, so an invalidation made by a paint handler asks for
    // another pass instead of being lost.
    top->needsPaint = false;
    surface = EnsureSurface(top);
    RECT all{0, 0, surface->Width(), surface->Height()};
    // The whole tree, even when hidden, so a hidden window still renders to a picture.
    DWORD style = top->style;
    // Only the root is forced visible; hidden children are still skipped. The real style returns
    // under the same guard.
    top->style |= WS_VISIBLE;
    Collect(top, POINT{top->rect.left, top->rect.top}, all, &items);
    top->style = style;
  }
  for (const PaintItem& it : items) {
    if (!IsWindow(it.hwnd)) continue;
    HDC nc = gdi::CreateDc(surface, it.window.left, it.window.top, it.ncClip);
    SendMessageA(it.hwnd, WM_NCPAINT, reinterpret_cast<WPARAM>(nc), 0);
    gdi::DeleteDc(nc);
    // The frame was already offered for painting above; only the client part is skipped.
    if (IsRectEmpty(&it.clip)) continue;
    HDC dc = gdi::CreateDc(surface, it.client.left, it.client.top, it.clip);
    {
      Guard g(Lock());
      if (Window* w = FindQuiet(it.hwnd)) {
        SelectObject(dc, FontOf(it.hwnd));
        // BeginPaint picks the DC up from here during WM_PAINT.
        w->paintDc = dc;
      }
    }
    SendMessageA(it.hwnd, WM_PAINT, 0, 0);
    {
      Guard g(Lock());
      // Looked up again because WM_PAINT may have destroyed the window, and reset before the DC is
      // deleted so that BeginPaint cannot hand out a dead one.
      if (Window* w = FindQuiet(it.hwnd)) w->paintDc = nullptr;
    }
    gdi::DeleteDc(dc);
  }
  Guard g(Lock());
  if (FindQuiet(topHandle)) Backend().Presented(topHandle);
}

// Handles are gathered first because painting runs handlers that can change the window list.
// Hidden windows keep their flag and are painted once shown.
bool PaintPending() {
  std::vector<HWND> todo;
  {
    Guard g(Lock());
    DWORD me = GetCurrentThreadId();
    for (HWND h : TopLevelWindows()) {
      Window* w = FindQuiet(h);
      if (w && w->thread == me && w->needsPaint && (w->style & WS_VISIBLE)) todo.push_back(h);
    }
  }
  for (HWND h : todo) PaintTree(h);
  return !todo.empty();
}

}  // namespace hvp::user

using namespace hvp::user;
namespace gdi = hvp::gdi;

BOOL InvalidateRect(HWND hWnd, const RECT*, BOOL) {
  Guard g(Lock());
  if (!hWnd) {
    for (HWND h : TopLevelWindows())
      if (Window* w = FindQuiet(h)) MarkNeedsPaint(w);
    return TRUE;
  }
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  MarkNeedsPaint(w);
  return TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
  HWND top = GetAncestor(hWnd, GA_ROOT);
  if (!top) return FALSE;
  bool needs;
  {
    Guard g(Lock());
    Window* w = FindQuiet(top);
    needs = w && w->needsPaint && w->thread == GetCurrentThreadId();
  }
  if (needs) PaintTree(top);
  return TRUE;
}

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  HDC dc;
  RECT client{};
  {
    Guard g(Lock());
    Window* w = Find(hWnd);
    if (!w) return nullptr;
    dc = w->paintDc;
  }
  if (!dc) dc = GetDC(hWnd);  // painting outside the paint pass: drawn now, kept until the next
  GetClientRect(hWnd, &client);
  *ps = PAINTSTRUCT{};
  ps->hdc = dc;
  // Invalidation ignores its rectangle, so the paint area is the whole client area.
  ps->rcPaint = client;
  ps->fErase = SendMessageA(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  Guard g(Lock());
  Window* w = FindQuiet(hWnd);
  // The paint pass deletes its own DC; one that BeginPaint took from GetDC is deleted here.
  if (w && w->paintDc == ps->hdc) return TRUE;
  gdi::DeleteDc(ps->hdc);
  return TRUE;
}

HDC GetDC(HWND hWnd) {
  Guard g(Lock());
  Window* w = Find(hWnd);
  if (!w) return nullptr;
  Window* top = TopLevelOf(w);
  gdi::Surface* s = EnsureSurface(top);
  RECT sr = ScreenRect(w);
  OffsetRect(&sr, -top->rect.left, -top->rect.top);
  RECT c = ClientRectLocal(w);
  OffsetRect(&c, sr.left, sr.top);
  HDC dc = gdi::CreateDc(s, c.left, c.top, c);
  SelectObject(dc, FontOf(hWnd));
  return dc;
}

int ReleaseDC(HWND, HDC hDC) {
  gdi::DeleteDc(hDC);
  return 1;
}

void HvpSetDisplayScale(int scale) { g_scale = scale >= 2 ? 2 : 1; }

// Paints the whole tree, then crops the picture to the window asked for. Both handles are looked
// up again because painting ran handlers.
bool HvpRenderWindowToPng(HWND hwnd, const char* path) {
  HWND top = GetAncestor(hwnd, GA_ROOT);
  if (!top || !path) return false;
  PaintTree(top);
  Guard g(Lock());
  Window* t = FindQuiet(top);
  Window* w = FindQuiet(hwnd);
  if (!t || !w || !t->surface) return false;
  RECT r = ScreenRect(w);
  OffsetRect(&r, -t->rect.left, -t->rect.top);
  return t->surface->WritePng(path, r);
}

COLORREF HvpScreenPixel(int x, int y) {
  POINT pt{x, y};
  for (HWND h : TopLevelWindows()) {
    bool paint = false;
    {
      Guard g(Lock());
      Window* w = FindQuiet(h);
      if (!w || !(w->style & WS_VISIBLE) || !PtInRect(&w->rect, pt)) continue;
      paint = w->needsPaint || !w->surface;
    }
    if (paint) PaintTree(h);
    Guard g(Lock());
    Window* w = FindQuiet(h);
    if (!w || !w->surface) return CLR_INVALID;
    // The surface starts at the window's corner: screen x 130 in a window at 100 reads column 30.
    return w->surface->Pixel(x - w->rect.left, y - w->rect.top);
  }
  return CLR_INVALID;
}
