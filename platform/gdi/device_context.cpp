// Device contexts, surfaces and the shape drawing calls.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/gdi/gdi_internal.h"

namespace hvp::gdi {
// Paints on cairo image surfaces through DC handles. CreateDc ties a cairo context to a Surface,
// clips and shifts it, and registers the Dc; later calls turn the handle back into a Dc with AsDc
// and refuse one that is not live, until DeleteDc unregisters and frees it. Solid rectangles,
// frames, edges and straight lines all end in Fill, while other shapes build their own cairo
// paths. A measuring DC has no cairo context, so drawing calls still check their arguments but
// paint nothing.
void TrackDc(Dc* dc);
bool UntrackDc(Dc* dc);

void SetSourceColor(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

Surface::Surface(int width, int height, int scale)
    : m_width(std::max(1, width)), m_height(std::max(1, height)), m_scale(scale >= 2 ? 2 : 1) {
  // The bitmap is allocated in device pixels, and the device scale below lets callers keep drawing
  // in logical ones. A request for 0 x 10 at scale 3 becomes 1 x 10 logical at scale 2, so 2 x 20
  // pixels.
  m_surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, m_width * m_scale, m_height * m_scale);
  cairo_surface_set_device_scale(m_surface, m_scale, m_scale);
}

// Drops only this object's reference; a cairo context still open on the surface holds its own.
Surface::~Surface() { cairo_surface_destroy(m_surface); }

// x and y are device pixels, so at scale 2 they run to twice the logical size; outside the bitmap
// the result is CLR_INVALID.
COLORREF Surface::DevicePixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width * m_scale || y >= m_height * m_scale) return CLR_INVALID;
  // Cairo may hold back drawing, so it must be flushed before the bytes are read directly.
  cairo_surface_flush(m_surface);
  const unsigned char* data = cairo_image_surface_get_data(m_surface);
  int stride = cairo_image_surface_get_stride(m_surface);
  uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
  // Cairo keeps red in bits 16 to 23 but COLORREF keeps it lowest: 0x00FF8000 becomes 0x000080FF.
  return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

bool Surface::WritePng(const std::string& path, const RECT& logical) const {
  RECT whole{0, 0, m_width, m_height};
  RECT r{};
  // Crops to the surface, and fails when nothing is left. On a 100 x 50 surface at scale 2, {10,
  // 10, 200, 30} becomes {10, 10, 100, 30}, written as 180 x 40 pixels.
  if (!IntersectRect(&r, &logical, &whole)) return false;
  int w = (r.right - r.left) * m_scale;
  int h = (r.bottom - r.top) * m_scale;
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(out);
  // The source is device-scaled: at scale s on the output, one logical unit is s pixels 1:1.
  cairo_scale(cr, m_scale, m_scale);
  // Must follow the scale call: cairo fixes the source's position with the transform in force at
  // this moment, so the offsets count as logical units.
  cairo_set_source_surface(cr, m_surface, -r.left, -r.top);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(out, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  return ok;
}

// clip is in the surface's logical coordinates, not relative to the origin. Without a surface the
// DC can only measure. The caller releases the handle with DeleteDc.
HDC CreateDc(Surface* surface, int originX, int originY, const RECT& clip) {
  auto* dc = new Dc;
  dc->surface = surface;
  dc->ox = originX;
  dc->oy = originY;
  dc->font = DefaultFont();
  dc->brush = GetStockObject(WHITE_BRUSH);
  if (surface) {
    dc->cr = cairo_create(surface->Cairo());
    cairo_rectangle(dc->cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    // The clip is set before the translation; the other way round it would move with the origin.
    // With origin (20, 10), a later draw at (0, 0) lands on (20, 10) of the surface.
    cairo_clip(dc->cr);
    cairo_translate(dc->cr, originX, originY);
  }
  TrackDc(dc);
  return reinterpret_cast<HDC>(dc);
}

HDC CreateMeasureDc() { return CreateDc(nullptr, 0, 0, RECT{0, 0, 0, 0}); }

void DeleteDc(HDC hdc) {
  Dc* dc = AsDc(hdc);
  if (!dc) return;
  // Unregistered before it is freed, so AsDc never accepts a handle to freed memory.
  UntrackDc(dc);
  if (dc->cr) cairo_destroy(dc->cr);
  delete dc;
}

}  // namespace hvp::gdi

using namespace hvp::gdi;

// The object's kind picks the slot, and the previous object of that same kind is returned so the
// caller can put it back. The DC only stores the handle; it does not own the object.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  Dc* dc = AsDc(hdc);
  if (!dc) return nullptr;
  if (AsFont(h)) {
    HGDIOBJ old = dc->font;
    dc->font = h;
    return old;
  }
  if (AsBrush(h)) {
    HGDIOBJ old = dc->brush;
    dc->brush = h;
    return old;
  }
  return nullptr;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  Dc* dc = AsDc(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->text;
  // Keeping 24 bits means a stored colour can never equal CLR_INVALID, so that return value always
  // signals a bad handle.
  dc->text = color & 0xFFFFFF;
  return old;
}
COLORREF GetTextColor(HDC hdc) {
  Dc* dc = AsDc(hdc);
  return dc ? dc->text : CLR_INVALID;
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  Dc* dc = AsDc(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->bk;
  dc->bk = color & 0xFFFFFF;
  return old;
}
COLORREF GetBkColor(HDC hdc) {
  Dc* dc = AsDc(hdc);
  return dc ? dc->bk : CLR_INVALID;
}
// 0 is not a valid mode, so it marks a bad handle or an unknown mode, and the DC is then left
// unchanged.
int SetBkMode(HDC hdc, int mode) {
  Dc* dc = AsDc(hdc);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}
int GetBkMode(HDC hdc) {
  Dc* dc = AsDc(hdc);
  return dc ? dc->bkMode : 0;
}

namespace {
// Right and bottom are exclusive. Whole logical coordinates fall on device pixel edges at scale 1
// and 2, so the sides stay sharp. Empty or reversed rectangles draw nothing.
void Fill(Dc* dc, int l, int t, int r, int b, COLORREF c) {
  if (!dc->cr || r <= l || b <= t) return;
  SetSourceColor(dc->cr, c);
  cairo_rectangle(dc->cr, l, t, r - l, b - t);
  cairo_fill(dc->cr);
}
}  // namespace

int FillRect(HDC hDC, const RECT* rc, HBRUSH hbr) {
  Dc* dc = AsDc(hDC);
  // A system colour index + 1 stands for that colour's brush, as on Windows.
  if (reinterpret_cast<uintptr_t>(hbr) > 0 && reinterpret_cast<uintptr_t>(hbr) <= kSysColorCount)
    hbr = GetSysColorBrush(static_cast<int>(reinterpret_cast<uintptr_t>(hbr)) - 1);
  Brush* b = AsBrush(hbr);
  if (!dc || !rc || !b) return 0;
  // A null brush counts as success but leaves the pixels alone.
  if (!b->null) Fill(dc, rc->left, rc->top, rc->right, rc->bottom, b->color);
  return 1;
}

int FrameRect(HDC hDC, const RECT* rc, HBRUSH hbr) {
  Dc* dc = AsDc(hDC);
  Brush* b = AsBrush(hbr);
  if (!dc || !rc || !b) return 0;
  if (b->null || IsRectEmpty(rc)) return 1;
  // Four strips one pixel thick, all inside the rectangle: for {0, 0, 10, 10} the right one covers
  // x = 9. The corners are painted twice, which does not show in a solid colour.
  Fill(dc, rc->left, rc->top, rc->right, rc->top + 1, b->color);
  Fill(dc, rc->left, rc->bottom - 1, rc->right, rc->bottom, b->color);
  Fill(dc, rc->left, rc->top, rc->left + 1, rc->bottom, b->color);
  Fill(dc, rc->right - 1, rc->top, rc->right, rc->bottom, b->color);
  return 1;
}

BOOL DrawFocusRect(HDC hDC, const RECT* rc) {
  Dc* dc = AsDc(hDC);
  if (!dc || !rc) return FALSE;
  if (!dc->cr) return TRUE;
  // Dotted: every other pixel inverted along the border.
  cairo_save(dc->cr);
  // Difference with white turns each channel v into 255 - v, so drawing the same rectangle again
  // erases it.
  cairo_set_operator(dc->cr, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(dc->cr, 1, 1, 1);
  for (int x = rc->left; x < rc->right; x += 2) {
    cairo_rectangle(dc->cr, x, rc->top, 1, 1);
    cairo_rectangle(dc->cr, x, rc->bottom - 1, 1, 1);
  }
  // Starts two below the top and stops short of the bottom row, as the loop above already covers
  // those rows.
  for (int y = rc->top + 2; y < rc->bottom - 1; y += 2) {
    cairo_rectangle(dc->cr, rc->left, y, 1, 1);
    cairo_rectangle(dc->cr, rc->right - 1, y, 1, 1);
  }
  // One fill for the whole path: where squares coincide, as in a rectangle one pixel high, the
  // pixel is inverted once and not turned back.
  cairo_fill(dc->cr);
  cairo_restore(dc->cr);
  return TRUE;
}

// Vertical and horizontal lines are one-pixel fills that leave out the larger end: y from 2 to 5
// paints rows 2, 3 and 4, and equal end points paint nothing.
BOOL HvpDrawLine(HDC hdc, int x0, int y0, int x1, int y1, COLORREF color) {
  Dc* dc = AsDc(hdc);
  if (!dc) return FALSE;
  if (x0 == x1) {
    Fill(dc, x0, std::min(y0, y1), x0 + 1, std::max(y0, y1), color);
  } else if (y0 == y1) {
    Fill(dc, std::min(x0, x1), y0, std::max(x0, x1), y0 + 1, color);
  } else if (dc->cr) {
    SetSourceColor(dc->cr, color);
    cairo_set_line_width(dc->cr, 1);
    // The half-pixel shift runs a slanted line through pixel centres.
    cairo_move_to(dc->cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(dc->cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(dc->cr);
  }
  return TRUE;
}

BOOL HvpFillEllipse(HDC hdc, const RECT* rc, COLORREF color) {
  Dc* dc = AsDc(hdc);
  if (!dc || !rc) return FALSE;
  // An empty rectangle must leave here, since a zero scale below would put the cairo context into
  // an error state.
  if (!dc->cr || IsRectEmpty(rc)) return TRUE;
  double w = rc->right - rc->left, h = rc->bottom - rc->top;
  cairo_save(dc->cr);
  cairo_translate(dc->cr, rc->left + w / 2, rc->top + h / 2);
  cairo_scale(dc->cr, w / 2, h / 2);
  cairo_arc(dc->cr, 0, 0, 1, 0, 2 * M_PI);
  // Cairo's save and restore do not cover the path, so the unit circle stays as the stretched
  // ellipse: {0, 0, 12, 8} gives centre (6, 4) and radii 6 and 4.
  cairo_restore(dc->cr);
  SetSourceColor(dc->cr, color);
  cairo_fill(dc->cr);
  return TRUE;
}

BOOL HvpFillPolygon(HDC hdc, const POINT* pts, int n, COLORREF color) {
  Dc* dc = AsDc(hdc);
  if (!dc || !pts || n < 3) return FALSE;
  if (!dc->cr) return TRUE;
  cairo_move_to(dc->cr, pts[0].x, pts[0].y);
  for (int i = 1; i < n; ++i) cairo_line_to(dc->cr, pts[i].x, pts[i].y);
  cairo_close_path(dc->cr);
  SetSourceColor(dc->cr, color);
  cairo_fill(dc->cr);
  return TRUE;
}

BOOL DrawEdge(HDC hdc, RECT* qrc, UINT edge, UINT flags) {
  Dc* dc = AsDc(hdc);
  if (!dc || !qrc) return FALSE;
  RECT r = *qrc;
  // Outer then inner ring: top-left and bottom-right colours of each kind of edge.
  struct Ring {
    UINT raised, sunken;
    int raisedTL, raisedBR, sunkenTL, sunkenBR;
  };
  const Ring rings[2] = {
      {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
      {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT}};
  for (const Ring& ring : rings) {
    // -1 means this ring is not requested; 0 would not do, as it is a valid colour index.
    int tl = -1, br = -1;
    if (edge & ring.raised) {
      tl = ring.raisedTL;
      br = ring.raisedBR;
    } else if (edge & ring.sunken) {
      tl = ring.sunkenTL;
      br = ring.sunkenBR;
    }
    if (tl < 0) continue;
    if (flags & BF_TOP) Fill(dc, r.left, r.top, r.right, r.top + 1, GetSysColor(tl));
    if (flags & BF_LEFT) Fill(dc, r.left, r.top, r.left + 1, r.bottom, GetSysColor(tl));
    // Bottom and right are painted after top and left, so they own the two corners they share with
    // them.
    if (flags & BF_BOTTOM) Fill(dc, r.left, r.bottom - 1, r.right, r.bottom, GetSysColor(br));
    if (flags & BF_RIGHT) Fill(dc, r.right - 1, r.top, r.right, r.bottom, GetSysColor(br));
    // Only a drawn ring shrinks the rectangle, so an inner ring alone sits on the outer border.
    // EDGE_RAISED with BF_RECT and BF_ADJUST turns {0, 0, 10, 10} into {2, 2, 8, 8}.
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_BOTTOM) --r.bottom;
    if (flags & BF_RIGHT) --r.right;
  }
  if (flags & BF_MIDDLE) Fill(dc, r.left, r.top, r.right, r.bottom, GetSysColor(COLOR_BTNFACE));
  if (flags & BF_ADJUST) *qrc = r;
  return TRUE;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON hIcon, int cx, int cy, UINT, HBRUSH, UINT) {
  Dc* dc = AsDc(hdc);
  Icon* icon = AsIcon(hIcon);
  if (!dc || !icon) return FALSE;
  if (!dc->cr) return TRUE;
  // A size of zero or less means the icon's own size; 32 for a 16-pixel icon gives a scale of 2.
  if (cx <= 0) cx = icon->width;
  if (cy <= 0) cy = icon->height;
  cairo_save(dc->cr);
  cairo_translate(dc->cr, x, y);
  cairo_scale(dc->cr, static_cast<double>(cx) / icon->width, static_cast<double>(cy) / icon->height);
  cairo_set_source_surface(dc->cr, icon->surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(dc->cr), CAIRO_FILTER_GOOD);
  cairo_paint(dc->cr);
  cairo_restore(dc->cr);
  return TRUE;
}
