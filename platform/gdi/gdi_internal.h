// Objects behind the GDI handles, shared by the files of this folder.
#pragma once
#include <mutex>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"

typedef struct _cairo cairo_t;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoLayout PangoLayout;

namespace hvp::gdi {

enum class ObjKind : uint32_t { Brush = 0x42525348, Font = 0x464F4E54 };

struct GdiObject {
  ObjKind kind;
  bool stock = false;
};
struct Brush : GdiObject {
  COLORREF color = 0;
  bool null = false;
};
struct Font : GdiObject {
  std::string face;
  PangoFontDescription* desc = nullptr;
  int emPixels = 0;
};
struct Icon {
  uint32_t magic = 0x49434F4E;
  cairo_surface_t* surface = nullptr;
  int width = 0;
  int height = 0;
};
struct Dc {
  uint32_t magic = 0x44435F5F;
  cairo_t* cr = nullptr;  // null: measuring only
  Surface* surface = nullptr;
  int ox = 0;
  int oy = 0;
  COLORREF text = 0;
  COLORREF bk = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  HFONT font = nullptr;
  HBRUSH brush = nullptr;
};

// Live-object checks: a handle that was never made here, or was deleted, is refused.
Brush* AsBrush(HGDIOBJ h);
Font* AsFont(HGDIOBJ h);
Dc* AsDc(HDC h);
Icon* AsIcon(HICON h);
// Pango is not safe for several threads on one font map; text goes through this lock.
std::recursive_mutex& TextLock();
// The layout for text in the DC's font (caller unrefs it, holding TextLock()).
PangoLayout* NewLayout(Dc* dc, const char* utf8, int len);
void SetSourceColor(cairo_t* cr, COLORREF c);

}  // namespace hvp::gdi
