/*
 * Turns a frame's size and depth into a memory layout, maps rectangles onto it, and copies pixels
 * between buffers of that layout. Rectangles are first clipped in picture coordinates, then
 * converted to memory rows, so later code can ignore orientation. The protected area takes that
 * path twice: saving copies it from the input to a side buffer, restoring copies it from there to
 * the output. Saving must come first, with the same settings and format, because restoring copies
 * whatever the buffer holds.
 */
#include "engine/frame_geometry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

FrameFormat MakeFrameFormat(LONG width, LONG height, DWORD bitCount, DWORD greyPalette) {
  FrameFormat f;
  f.Width = width;
  f.Height = height;
  f.BitCount = bitCount;
  f.Stride = DibStride(width, bitCount);
  // Widened before negating, so INT32_MIN does not overflow. For 6 x -4 at 24 bits, the stride is
  // 20 and the image size 4 x 20 = 80.
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  f.ImageSize = static_cast<DWORD>(rows * f.Stride);
  f.GreyPalette = greyPalette;
  f.BottomUp = height >= 1 ? VARIANT_TRUE : VARIANT_FALSE;
  return f;
}

LONG FrameRows(const FrameFormat& format) {
  // INT32_MIN has no positive counterpart; no real frame has that many rows.
  if (format.Height == INT32_MIN) return INT32_MAX;
  return format.Height < 0 ? -format.Height : format.Height;
}

// Bottom-up frames store the picture's last row first, so the rectangle's bottom edge gives its
// first memory row: with 480 rows, top 10 and bottom 50 start at row 430.
LONG RectMemoryRow(const FrameFormat& format, LONG top, LONG bottom) {
  if (format.BottomUp == VARIANT_TRUE) {
    return static_cast<LONG>(static_cast<int64_t>(FrameRows(format)) - bottom);
  }
  return top;
}

WorkRect ClipRectToFrame(const FrameFormat& format, LONG left, LONG top, LONG right, LONG bottom) {
  const LONG width = std::max<LONG>(0, format.Width);
  const LONG rows = FrameRows(format);
  const LONG l = std::clamp<LONG>(left, 0, width);
  // Using l as the lower bound keeps the width from going negative, and l <= width keeps the
  // clamp's own bounds in order.
  const LONG r = std::clamp<LONG>(right, l, width);  // inverted becomes empty at l
  const LONG t = std::clamp<LONG>(top, 0, rows);
  const LONG b = std::clamp<LONG>(bottom, t, rows);
  WorkRect rect;
  rect.Left = l;
  rect.Width = r - l;
  rect.Height = b - t;
  rect.FirstRow = RectMemoryRow(format, t, b);
  return rect;
}

WorkRect ComputeWorkRect(const DeinterlaceSettings& settings, const FrameFormat& format) {
  if (settings.EnableROI == VARIANT_TRUE) {
    return ClipRectToFrame(format, settings.ROILeft, settings.ROITop, settings.ROIRight,
                           settings.ROIBottom);
  }
  WorkRect rect;
  rect.Width = format.Width;
  rect.Height = FrameRows(format);
  return rect;
}

ptrdiff_t RectOffset(const FrameFormat& format, LONG left, LONG row) {
  return static_cast<ptrdiff_t>(static_cast<int64_t>(format.BitCount) * left / 8 +
                                static_cast<int64_t>(format.Stride) * row);
}

HRESULT CopyRect(const BYTE* src, LONG srcStride, BYTE* dst, LONG dstStride, LONG width, LONG rows,
                 DWORD bitsPerPixel) {
  if (!src || !dst) return E_POINTER;
  // Pointers and strides are checked before emptiness, so an empty copy can still return an error.
  if (srcStride > dstStride) return E_INVALIDARG;
  if (rows < 1) return S_OK;
  const int64_t rowBytes = static_cast<int64_t>(width) * bitsPerPixel / 8;
  if (rowBytes <= 0) return S_OK;  // an inverted rectangle must not turn into a huge copy
  for (LONG r = 0; r < rows; ++r) {
    std::memcpy(dst, src, static_cast<size_t>(rowBytes));
    src += srcStride;
    dst += dstStride;
  }
  return S_OK;
}

bool CFrameBuffer::Allocate(size_t bytes, bool zeroFill) {
  // The old block goes first, so its contents are lost even if the new allocation fails; the
  // buffer is then empty with size 0.
  Free();
  if (bytes == 0) return true;
  // calloc: a large block comes zeroed from the system, so its pages cost nothing until used.
  m_data.reset(static_cast<BYTE*>(zeroFill ? std::calloc(bytes, 1) : std::malloc(bytes)));
  if (!m_data) return false;
  m_size = bytes;
  return true;
}

void CFrameBuffer::Free() {
  m_data.reset();
  m_size = 0;
}

namespace {

// The protected area clipped to the frame, or an empty rectangle when it is off or cannot be
// copied safely (no frame, or a buffer too small for this format).
WorkRect ProtectedRect(const DeinterlaceSettings& s, const FrameFormat& format, size_t bufferSize) {
  // A whole frame's worth of bytes is required even for a small area, because saved pixels keep
  // the offsets they have in the frame.
  if (s.EnableProtectedArea != VARIANT_TRUE || bufferSize < format.ImageSize) return {};
  return ClipRectToFrame(format, s.ProtectedAreaLeft, s.ProtectedAreaTop, s.ProtectedAreaRight,
                         s.ProtectedAreaBottom);
}

}  // namespace

void SaveProtectedArea(const DeinterlaceSettings& settings, const FrameFormat& format,
                       const BYTE* input, std::span<BYTE> protectedArea) {
  const WorkRect r = ProtectedRect(settings, format, protectedArea.size());
  if (r.Width < 1 || r.Height < 1 || !input) return;
  const ptrdiff_t offset = RectOffset(format, r.Left, r.FirstRow);
  const LONG stride = static_cast<LONG>(format.Stride);
  CopyRect(input + offset, stride, protectedArea.data() + offset, stride, r.Width, r.Height,
           format.BitCount);
}

void RestoreProtectedArea(const DeinterlaceSettings& settings, const FrameFormat& format,
                          std::span<const BYTE> protectedArea, BYTE* output) {
  const WorkRect r = ProtectedRect(settings, format, protectedArea.size());
  if (r.Width < 1 || r.Height < 1 || !output) return;
  // Recomputed exactly as when saving, so each row returns to the place it came from.
  const ptrdiff_t offset = RectOffset(format, r.Left, r.FirstRow);
  const LONG stride = static_cast<LONG>(format.Stride);
  CopyRect(protectedArea.data() + offset, stride, output + offset, stride, r.Width, r.Height,
           format.BitCount);
}
