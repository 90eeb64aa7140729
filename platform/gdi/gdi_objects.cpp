// System colours, brushes, fonts and icons, with the table of live handles.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/never_destroyed.h"

namespace hvp::gdi {
namespace {

// The classic (Windows Standard) scheme.
constexpr std::array<COLORREF, kSysColorCount> kSysColors = {
    RGB(200, 200, 200), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128),
    RGB(192, 192, 192), RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(0, 0, 0),       RGB(255, 255, 255), RGB(192, 192, 192), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255), RGB(192, 192, 192),
    RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),
    RGB(255, 255, 225), RGB(192, 192, 192), RGB(0, 0, 255),     RGB(16, 132, 208),
    RGB(181, 181, 181), RGB(0, 0, 128),     RGB(192, 192, 192)};

// Keeps the objects behind GDI handles: brushes, fonts and icons. A handle is the object's
// address; its maker enters it in one mutex-guarded set, the As functions accept an address only
// if it is in that set and its leading tag fits, and the delete functions take it out before
// freeing. DCs join the same set through TrackDc and UntrackDc. Stock objects are built together
// on first use and refuse deletion. The rectangle helpers and MulDiv at the end hold no state.
struct Registry {
  std::mutex mutex;
  std::unordered_set<const void*> live;
};
// Built on first use, so handles can be tracked whatever the order in which static objects are set
// up.
Registry& Live() {
  static NeverDestroyed<Registry> r;
  return r.get();
}
void Track(const void* p) {
  std::lock_guard lock(Live().mutex);
  Live().live.insert(p);
}
bool Untrack(const void* p) {
  std::lock_guard lock(Live().mutex);
  return Live().live.erase(p) != 0;
}
// Compares the address without reading through it, so any value may be asked about. The lock ends
// with the lookup: callers must not delete an object on one thread while another is using it.
bool IsLive(const void* p) {
  if (!p) return false;
  std::lock_guard lock(Live().mutex);
  return Live().live.count(p) != 0;
}

Brush* MakeBrush(COLORREF c, bool null, bool stock) {
  auto* b = new Brush;
  b->kind = ObjKind::Brush;
  b->color = c;
  b->null = null;
  b->stock = stock;
  Track(b);
  return b;
}

// The constructor must not reach Stock(), which is still initialising at that point; MakeBrush and
// HvpCreatePointFont need only the live set and the text lock. Slots 6 to 16 of stock stay null.
struct StockObjects {
  std::array<Brush*, kSysColorCount> sysBrushes{};
  std::array<HGDIOBJ, 18> stock{};
  StockObjects() {
    for (int i = 0; i < kSysColorCount; ++i) sysBrushes[i] = MakeBrush(kSysColors[i], false, true);
    stock[WHITE_BRUSH] = reinterpret_cast<HGDIOBJ>(MakeBrush(RGB(255, 255, 255), false, true));
    stock[LTGRAY_BRUSH] = reinterpret_cast<HGDIOBJ>(MakeBrush(RGB(192, 192, 192), false, true));
    stock[GRAY_BRUSH] = reinterpret_cast<HGDIOBJ>(MakeBrush(RGB(128, 128, 128), false, true));
    stock[DKGRAY_BRUSH] = reinterpret_cast<HGDIOBJ>(MakeBrush(RGB(64, 64, 64), false, true));
    stock[BLACK_BRUSH] = reinterpret_cast<HGDIOBJ>(MakeBrush(RGB(0, 0, 0), false, true));
    stock[NULL_BRUSH] = reinterpret_cast<HGDIOBJ>(MakeBrush(0, true, true));
    HFONT f = HvpCreatePointFont("MS Sans Serif", 8);
    // MakeFont leaves the flag false; without this, DeleteObject would free the font that every
    // new DC starts with.
    AsFont(f)->stock = true;
    stock[DEFAULT_GUI_FONT] = f;
  }
};
StockObjects& Stock() {
  static NeverDestroyed<StockObjects> s;
  return s.get();
}

}  // namespace

// Liveness is tested first, so the tag is read only from memory known here. Icons and DCs share
// the set, but their leading magic differs from both object kinds and is turned down.
Brush* AsBrush(HGDIOBJ h) {
  auto* o = reinterpret_cast<GdiObject*>(h);
  return IsLive(o) && o->kind == ObjKind::Brush ? static_cast<Brush*>(o) : nullptr;
}
Font* AsFont(HGDIOBJ h) {
  auto* o = reinterpret_cast<GdiObject*>(h);
  return IsLive(o) && o->kind == ObjKind::Font ? static_cast<Font*>(o) : nullptr;
}
Icon* AsIcon(HICON h) {
  auto* i = reinterpret_cast<Icon*>(h);
  return IsLive(i) && i->magic == 0x49434F4E ? i : nullptr;
}
Dc* AsDc(HDC h) {
  auto* d = reinterpret_cast<Dc*>(h);
  return IsLive(d) && d->magic == 0x44435F5F ? d : nullptr;
}
void TrackDc(Dc* dc) { Track(dc); }
bool UntrackDc(Dc* dc) { return Untrack(dc); }

// Recursive, so a function that holds it may call another that takes it again.
std::recursive_mutex& TextLock() {
  static NeverDestroyed<std::recursive_mutex> m;
  return m.get();
}

HFONT DefaultFont() { return Stock().stock[DEFAULT_GUI_FONT]; }

}  // namespace hvp::gdi

using namespace hvp::gdi;

// An index out of range gives 0, which is also black, so the result alone does not show the error.
DWORD GetSysColor(int nIndex) {
  if (nIndex < 0 || nIndex >= kSysColorCount) return 0;
  return kSysColors[nIndex];
}

HBRUSH GetSysColorBrush(int nIndex) {
  if (nIndex < 0 || nIndex >= kSysColorCount) return nullptr;
  return reinterpret_cast<HBRUSH>(Stock().sysBrushes[nIndex]);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  // Dropping the top byte keeps a brush colour distinct from the CLR_INVALID that HvpBrushColor
  // returns on failure.
  return reinterpret_cast<HBRUSH>(MakeBrush(color & 0xFFFFFF, false, false));
}

// Null for an index outside 0 to 17 and for a slot that was never filled.
HGDIOBJ GetStockObject(int i) {
  if (i < 0 || i >= static_cast<int>(Stock().stock.size())) return nullptr;
  return Stock().stock[i];
}

COLORREF HvpBrushColor(HBRUSH brush) {
  Brush* b = AsBrush(brush);
  return b && !b->null ? b->color : CLR_INVALID;
}

BOOL DeleteObject(HGDIOBJ ho) {
  auto* o = reinterpret_cast<GdiObject*>(ho);
  // The kind check keeps out live icons and DCs, which have their own delete functions.
  if (!IsLive(o) || (o->kind != ObjKind::Brush && o->kind != ObjKind::Font)) return FALSE;
  if (o->stock) return FALSE;
  // Taken out of the set first, so from here on a lookup of this handle fails while the memory is
  // being freed.
  Untrack(o);
  if (o->kind == ObjKind::Font) {
    auto* f = static_cast<Font*>(o);
    std::lock_guard lock(TextLock());
    pango_font_description_free(f->desc);
    delete f;
  } else {
    delete static_cast<Brush*>(o);
  }
  return TRUE;
}

// Matching ignores case, and null or an empty name gives Sans. A face not listed is returned as
// the caller's own pointer, so the result lives no longer than the argument.
const char* HvpFontFamilyFor(const char* face) {
  static const char* const kSansFaces[] = {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2",
                                           "Microsoft Sans Serif", "Tahoma", "Segoe UI",
                                           "System", "Arial", "Helvetica", ""};
  if (!face) return "Sans";
  for (const char* s : kSansFaces)
    if (strcasecmp(face, s) == 0) return "Sans";
  if (strcasecmp(face, "Courier New") == 0 || strcasecmp(face, "Courier") == 0) return "Monospace";
  if (strcasecmp(face, "Times New Roman") == 0) return "Serif";
  return face;
}

namespace {
HFONT MakeFont(const char* face, int emPixels, int weight, bool italic) {
  auto* f = new Font;
  f->kind = ObjKind::Font;
  f->face = face ? face : "";
  f->emPixels = emPixels;
  {
    std::lock_guard lock(TextLock());
    f->desc = pango_font_description_new();
    pango_font_description_set_family(f->desc, HvpFontFamilyFor(face));
    // Absolute size is in Pango units per device unit and bypasses the resolution: 11 pixels is
    // stored as 11 x 1024 = 11264.
    pango_font_description_set_absolute_size(f->desc, static_cast<double>(emPixels) * PANGO_SCALE);
    // Pango gets just two weights, split at 600: FW_NORMAL (400) is normal and FW_BOLD (700) is
    // bold.
    pango_font_description_set_weight(f->desc, weight >= 600 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(f->desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  }
  // Registered once complete, so no other thread can find a half-built font through its handle.
  Track(f);
  return reinterpret_cast<HFONT>(f);
}
}  // namespace

HFONT HvpCreatePointFont(const char* face, int points, int weight, bool italic) {
  if (points <= 0) points = 8;
  // A point is 1/72 inch at 96 pixels per inch: 8 points is 10.67, rounded to 11 pixels.
  return MakeFont(face, MulDiv(points, 96, 72), weight, italic);
}

HFONT CreateFontA(int cHeight, int, int, int, int cWeight, DWORD bItalic, DWORD, DWORD, DWORD, DWORD,
                  DWORD, DWORD, DWORD, LPCSTR pszFaceName) {
  // Made negative so the next line takes it as an em height: 0 becomes -11.
  if (cHeight == 0) cHeight = -MulDiv(8, 96, 72);
  if (cHeight < 0) return MakeFont(pszFaceName, -cHeight, cWeight, bItalic != 0);
  // A positive height is the cell height: find the em size whose ascent plus descent fills it.
  HFONT probe = MakeFont(pszFaceName, 100, cWeight, bItalic != 0);
  // Zeroed so that a failed measurement shows up as height 0 below.
  TEXTMETRICA tm{};
  HDC dc = CreateMeasureDc();
  SelectObject(dc, probe);
  GetTextMetricsA(dc, &tm);
  // The DC goes before the probe font it has selected.
  DeleteDc(dc);
  DeleteObject(probe);
  // Scales the 100-pixel probe: if it measured 125 high, a cell height of 20 gives 20 x 100 / 125
  // = 16. Without a measurement the cell height itself serves as em size.
  int em = tm.tmHeight > 0 ? std::max(1, MulDiv(cHeight, 100, tm.tmHeight)) : cHeight;
  return MakeFont(pszFaceName, em, cWeight, bItalic != 0);
}

// Copies the pixels, so the caller keeps its buffer. They must already be premultiplied, as
// nothing is converted.
HICON HvpCreateIconFromArgb(int width, int height, const uint32_t* argb) {
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || !argb) return nullptr;
  auto* icon = new Icon;
  icon->width = width;
  icon->height = height;
  icon->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_flush(icon->surface);
  unsigned char* data = cairo_image_surface_get_data(icon->surface);
  int stride = cairo_image_surface_get_stride(icon->surface);
  // Row by row, because source rows are packed while cairo's stride may include padding.
  for (int y = 0; y < height; ++y) std::memcpy(data + y * stride, argb + y * width, width * 4u);
  // Tells cairo that the pixels changed behind its back, so it drops anything cached from them.
  cairo_surface_mark_dirty(icon->surface);
  Track(icon);
  return reinterpret_cast<HICON>(icon);
}

namespace {
struct PngReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  // All or nothing: a short read fails the decode. pos moves only after this check, so the
  // subtraction cannot wrap.
  if (r->size - r->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

HICON HvpCreateIconFromPng(const uint8_t* data, size_t size) {
  // The PNG signature alone takes 8 bytes.
  if (!data || size < 8) return nullptr;
  PngReader reader{data, size};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(&ReadPng, &reader);
  // Cairo reports failure through a surface in an error state, not a null pointer, so the status
  // has to be asked for.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  auto* icon = new Icon;
  icon->surface = s;
  icon->width = cairo_image_surface_get_width(s);
  icon->height = cairo_image_surface_get_height(s);
  Track(icon);
  return reinterpret_cast<HICON>(icon);
}

SIZE HvpIconSize(HICON h) {
  Icon* icon = AsIcon(h);
  return icon ? SIZE{icon->width, icon->height} : SIZE{0, 0};
}

BOOL DestroyIcon(HICON h) {
  Icon* icon = AsIcon(h);
  if (!icon) return FALSE;
  Untrack(icon);
  cairo_surface_destroy(icon->surface);
  delete icon;
  return TRUE;
}

BOOL SetRect(RECT* r, int l, int t, int rt, int b) {
  if (!r) return FALSE;
  *r = RECT{l, t, rt, b};
  return TRUE;
}
BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
// Negative amounts shrink. Shrinking too far crosses the sides, which IsRectEmpty then reports as
// empty.
BOOL InflateRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
BOOL OffsetRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
// Left and top are inside, right and bottom outside, so adjoining rectangles never both claim a
// point.
BOOL PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL IsRectEmpty(const RECT* r) { return !r || r->left >= r->right || r->top >= r->bottom; }
BOOL IntersectRect(RECT* d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // Worked out in a local, so d may be the same rectangle as a or b. Rectangles that only touch
  // give an empty result, stored as zeros.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *d = r;
  return TRUE;
}
// An empty rectangle adds nothing, whatever its position. If both are empty, d takes b's values
// and the result is FALSE.
BOOL UnionRect(RECT* d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  if (IsRectEmpty(a)) {
    *d = *b;
  } else if (IsRectEmpty(b)) {
    *d = *a;
  } else {
    *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(d);
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right &&
         a->bottom == b->bottom;
}

int MulDiv(int n, int num, int den) {
  // -1 also reports an overflow below, and it can be a true quotient as well.
  if (den == 0) return -1;
  // Rounded half away from zero, as Windows rounds.
  int64_t p = static_cast<int64_t>(n) * num;
  bool negative = (p < 0) != (den < 0);
  int64_t ap = p < 0 ? -p : p;
  int64_t ad = den < 0 ? -static_cast<int64_t>(den) : den;
  // Adding half the divisor to the magnitudes rounds halves away from zero: 5 / 2 is (5 + 1) / 2 =
  // 3, and -5 / 2 gives -3 once the sign returns.
  int64_t q = (ap + ad / 2) / ad;
  if (negative) q = -q;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int>(q);
}

