// Text through pango: metrics, extents, DrawTextA with mnemonics, disabled text.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>

#include "platform/gdi/gdi_internal.h"

namespace hvp::gdi {
namespace {

// Fixed rendering options: the same pixels on every machine with the same fonts.
const cairo_font_options_t* FontOptions() {
  // Built once by the lambda on the first call and kept until the process ends; NewLayout and
  // MeasureContext pass this same object, so callers must neither change nor destroy it.
  static cairo_font_options_t* options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    // Metric hinting rounds glyph advances to whole pixels, which keeps measured widths in step
    // with painted ones.
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
    return o;
  }();
  return options;
}

// One shared context for measuring without a surface. It gets the same resolution and font options
// that NewLayout sets for painting, so change both places together or measured text will no longer
// fit what is drawn.
PangoContext* MeasureContext() {
  static PangoContext* ctx = [] {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* c = pango_font_map_create_context(map);
    // At 96 dpi a font size given in points comes out as 4/3 as many pixels: 12 points become 16.
    pango_cairo_context_set_resolution(c, 96);
    pango_cairo_context_set_font_options(c, FontOptions());
    // The context holds its own reference to the font map, so the local one can go.
    g_object_unref(map);
    return c;
  }();
  return ctx;
}

// Falls back to DefaultFont when the DC's font handle yields no Font, so callers use the result
// without a null check.
Font* FontOf(Dc* dc) {
  Font* f = AsFont(dc->font);
  return f ? f : AsFont(DefaultFont());
}

// Pango expects valid UTF-8, so bad bytes are replaced here first. A null pointer gives an empty
// string and a negative len means the text ends at its NUL.
std::string ValidUtf8(const char* s, int len) {
  if (!s) return {};
  size_t n = len < 0 ? std::char_traits<char>::length(s) : static_cast<size_t>(len);
  gchar* valid = g_utf8_make_valid(s, static_cast<gssize>(n));
  std::string out(valid);
  g_free(valid);
  return out;
}

}  // namespace

// Builds the layout that both measuring and painting use. The caller owns the result and releases
// it with g_object_unref; the callers here hold TextLock from before this call until they are done
// with it.
PangoLayout* NewLayout(Dc* dc, const char* utf8, int len) {
  PangoLayout* layout;
  if (dc->cr) {
    layout = pango_cairo_create_layout(dc->cr);
    PangoContext* ctx = pango_layout_get_context(layout);
    pango_cairo_context_set_resolution(ctx, 96);
    pango_cairo_context_set_font_options(ctx, FontOptions());
    // The layout was created before the resolution and options were set on its context, so it has
    // to be told to drop anything worked out from the old values.
    pango_layout_context_changed(layout);
  } else {
    layout = pango_layout_new(MeasureContext());
  }
  pango_layout_set_font_description(layout, FontOf(dc)->desc);
  std::string text = ValidUtf8(utf8, len);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  return layout;
}

}  // namespace hvp::gdi

using namespace hvp::gdi;

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA* tm) {
  Dc* dc = AsDc(hdc);
  if (!dc || !tm) return FALSE;
  std::lock_guard lock(TextLock());
  Font* f = FontOf(dc);
  PangoFontMetrics* m = pango_context_get_metrics(MeasureContext(), f->desc, nullptr);
  // Pango units are 1024 to a pixel. Rounding up keeps the line tall enough: an ascent of 12400
  // units is 12.1 pixels and becomes 13.
  int ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(m));
  int descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(m));
  *tm = TEXTMETRICA{};
  tm->tmAscent = ascent;
  tm->tmDescent = descent;
  tm->tmHeight = ascent + descent;
  // The part of the line height beyond the em size: height 16 with an em of 13 gives 3. Clamped
  // for fonts whose line is shorter than their em.
  tm->tmInternalLeading = std::max(0, tm->tmHeight - f->emPixels);
  tm->tmAveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m));
  // An estimate from the average width, not a measured maximum.
  tm->tmMaxCharWidth = tm->tmAveCharWidth * 2;
  tm->tmWeight = pango_font_description_get_weight(f->desc) >= PANGO_WEIGHT_BOLD ? FW_BOLD : FW_NORMAL;
  pango_font_metrics_unref(m);
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR s, int c, SIZE* size) {
  Dc* dc = AsDc(hdc);
  if (!dc || !size || (!s && c > 0) || c < 0) return FALSE;
  // GetTextMetricsA below takes TextLock again on the same thread, so that lock must stay
  // re-entrant.
  std::lock_guard lock(TextLock());
  PangoLayout* layout = NewLayout(dc, s ? s : "", c);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  TEXTMETRICA tm{};
  // The height comes from the font rather than the layout, so it does not depend on the
  // characters; an empty string has width 0 and a full line height.
  GetTextMetricsA(hdc, &tm);
  *size = SIZE{w, tm.tmHeight};
  return TRUE;
}

SIZE HvpFontBaseUnits(HFONT font) {
  HDC dc = CreateMeasureDc();
  if (font) SelectObject(dc, font);
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE sz{};
  GetTextExtentPoint32A(dc, kLetters, 52, &sz);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  DeleteDc(dc);
  // Average width of the 52 letters, rounded to nearest: a total of 338 gives 338 / 26 = 13, then
  // (13 + 1) / 2 = 7 for an average of 6.5.
  return SIZE{(sz.cx / 26 + 1) / 2, tm.tmHeight};
}

namespace {

struct Prepared {
  std::string text;
  int mnemonic = -1;  // byte offset of the underlined character
};

// Removes mnemonic markers: "&File" becomes "File" with mnemonic 0, and "a&&b" becomes "a&b" with
// none. Only the first marker sets the mnemonic, later ones are just removed, and a lone '&' at
// the end is dropped.
Prepared StripPrefix(const std::string& in, bool noPrefix) {
  Prepared p;
  if (noPrefix) {
    p.text = in;
    return p;
  }
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '&' && i + 1 < in.size()) {
      ++i;
      // The size before the append is the offset the marked character will have in the stripped
      // text.
      if (in[i] != '&' && p.mnemonic < 0) p.mnemonic = static_cast<int>(p.text.size());
    } else if (in[i] == '&') {
      continue;
    }
    p.text += in[i];
  }
  return p;
}

// Shared by the three drawing calls below: strips the prefix, lays out, then either reports the
// size (DT_CALCRECT) or paints. Returns the text height in both cases; colour counts only when
// colourSet is true.
int DrawTextCore(Dc* dc, const char* s, int len, RECT* rc, UINT format, bool colourSet, COLORREF colour) {
  std::string raw = s ? std::string(s, len < 0 ? std::char_traits<char>::length(s) : static_cast<size_t>(len)) : "";
  Prepared p = StripPrefix(raw, (format & DT_NOPREFIX) != 0);
  std::lock_guard lock(TextLock());
  PangoLayout* layout = NewLayout(dc, p.text.c_str(), static_cast<int>(p.text.size()));
  if (p.mnemonic >= 0 && !(format & DT_HIDEPREFIX)) {
    PangoAttrList* attrs = pango_attr_list_new();
    PangoAttribute* u = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    u->start_index = static_cast<guint>(p.mnemonic);
    const char* at = p.text.c_str() + p.mnemonic;
    // Pango attribute ranges are in bytes, so the underline must span the whole UTF-8 character,
    // which may be several bytes.
    u->end_index = static_cast<guint>(g_utf8_next_char(at) - p.text.c_str());
    pango_attr_list_insert(attrs, u);
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  int width = rc->right - rc->left;
  bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
  if (wrap) {
    // Pango reads a negative width as no wrapping, so an empty or inverted rectangle still wraps
    // at one pixel.
    pango_layout_set_width(layout, std::max(1, width) * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  }
  if (format & DT_SINGLELINE) pango_layout_set_single_paragraph_mode(layout, TRUE);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  TEXTMETRICA tm{};
  GetTextMetricsA(reinterpret_cast<HDC>(dc), &tm);
  // Empty text counts as one line of the font.
  if (p.text.empty()) th = tm.tmHeight;
  // Only right and bottom change; the top-left corner stays as the anchor and nothing is painted.
  if (format & DT_CALCRECT) {
    rc->right = rc->left + (wrap ? std::min(tw, std::max(width, tw)) : tw);
    rc->bottom = rc->top + th;
    g_object_unref(layout);
    return th;
  }
  int x = rc->left, y = rc->top;
  // Wrapped lines are aligned by pango within the layout width; unwrapped text is moved as a
  // block. With left 100, width 100 and text 40 wide, x is 130.
  if (format & DT_CENTER) {
    if (wrap) pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    else x = rc->left + (width - tw) / 2;
  } else if (format & DT_RIGHT) {
    if (wrap) pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
    else x = rc->right - tw;
  }
  // Vertical placement applies to single-line text only; other text starts at the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rc->top + (rc->bottom - rc->top - th) / 2;
    else if (format & DT_BOTTOM) y = rc->bottom - th;
  }
  // A measuring DC has no cairo context: it skips the painting but still gets the height.
  if (dc->cr) {
    cairo_save(dc->cr);
    if (!(format & DT_NOCLIP)) {
      cairo_rectangle(dc->cr, rc->left, rc->top, width, rc->bottom - rc->top);
      cairo_clip(dc->cr);
    }
    // The background goes down before the glyphs, across the full width for wrapped text and
    // otherwise just behind the text.
    if (dc->bkMode == OPAQUE) {
      SetSourceColor(dc->cr, dc->bk);
      cairo_rectangle(dc->cr, wrap ? rc->left : x, y, wrap ? width : tw, th);
      cairo_fill(dc->cr);
    }
    SetSourceColor(dc->cr, colourSet ? colour : dc->text);
    cairo_move_to(dc->cr, x, y);
    pango_cairo_show_layout(dc->cr, layout);
    cairo_restore(dc->cr);
  }
  g_object_unref(layout);
  return th;
}

}  // namespace

int DrawTextA(HDC hdc, LPCSTR text, int cch, RECT* rc, UINT format) {
  Dc* dc = AsDc(hdc);
  if (!dc || !rc) return 0;
  return DrawTextCore(dc, text, cch, rc, format, false, 0);
}

// Draws an embossed look: a highlight copy one pixel down and right, then the shadow-coloured text
// over it. The caller's rectangle is used for the second pass, whose height is returned.
int HvpDrawDisabledText(HDC hdc, LPCSTR text, RECT* rc, UINT format) {
  Dc* dc = AsDc(hdc);
  if (!dc || !rc) return 0;
  int mode = dc->bkMode;
  RECT shifted = *rc;
  OffsetRect(&shifted, 1, 1);
  DrawTextCore(dc, text, -1, &shifted, format, true, GetSysColor(COLOR_BTNHIGHLIGHT));
  // An opaque second pass would paint its background over the highlight; the DC's own mode is put
  // back afterwards.
  dc->bkMode = TRANSPARENT;
  int h = DrawTextCore(dc, text, -1, rc, format, true, GetSysColor(COLOR_BTNSHADOW));
  dc->bkMode = mode;
  return h;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR s, int c) {
  Dc* dc = AsDc(hdc);
  if (!dc) return FALSE;
  // The size is arbitrary: with left and top alignment and DT_NOCLIP only the corner (x, y)
  // matters. DT_NOPREFIX keeps '&' as a literal character.
  RECT rc{x, y, x + 10000, y + 10000};
  DrawTextCore(dc, s, c, &rc, DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE, false, 0);
  return TRUE;
}
