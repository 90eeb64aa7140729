// A picture that windows paint into (a cairo image surface at 1 or 2 device pixels per logical
// pixel), the device contexts opened on it, and PNG output. Used by the window system; painting
// code sees only HDCs.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdi/gdi.h"

typedef struct _cairo_surface cairo_surface_t;

namespace hvp::gdi {

class Surface {
 public:
  // width and height in logical pixels.
  Surface(int width, int height, int scale);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int Scale() const { return m_scale; }
  cairo_surface_t* Cairo() const { return m_surface; }
  // Device pixel (x, y) as COLORREF; CLR_INVALID outside.
  COLORREF DevicePixel(int x, int y) const;
  // The colour at logical (x, y): the top-left device pixel of that logical pixel.
  COLORREF Pixel(int x, int y) const { return DevicePixel(x * m_scale, y * m_scale); }
  // Writes the logical rectangle (clipped to the surface) at device resolution. False when the
  // file cannot be written.
  bool WritePng(const std::string& path, const RECT& logical) const;

 private:
  int m_width;
  int m_height;
  int m_scale;
  cairo_surface_t* m_surface;
};

// A DC drawing on the surface with its origin at (originX, originY) logical pixels and clipped
// to clip (surface coordinates). Freed with DeleteDc.
HDC CreateDc(Surface* surface, int originX, int originY, const RECT& clip);
// A DC for measuring text only (no surface).
HDC CreateMeasureDc();
void DeleteDc(HDC hdc);
// The DC's font when no font was selected.
HFONT DefaultFont();

}  // namespace hvp::gdi
