// Frame geometry: the work rectangle derived from the ROI settings, picture rectangles turned into
// memory rows and byte offsets, rectangle copies, and the protected area's save and restore.
// Every picture rectangle is clipped to the frame where it is turned into memory (ComputeWorkRect,
// SaveProtectedArea, RestoreProtectedArea), so no copy ever leaves the frame buffer.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <span>

#include "engine/frame_format.h"
#include "platform/core/hresult.h"
#include "settings/deinterlace_settings.h"

// Fills a FrameFormat from a bitmap header's width, signed height and bit count.
FrameFormat MakeFrameFormat(LONG width, LONG height, DWORD bitCount, DWORD greyPalette = 0);

// Rows of the frame, whatever its orientation.
LONG FrameRows(const FrameFormat& format);

// First memory row of a picture rectangle with rows top..bottom (bottom exclusive): counted from the
// buffer's start, so on a bottom-up frame it is |Height| - bottom.
LONG RectMemoryRow(const FrameFormat& format, LONG top, LONG bottom);

// A picture rectangle (right and bottom exclusive) clipped to the frame, in memory terms. An empty
// or inverted rectangle gives Width or Height 0, with Left and FirstRow still inside the frame.
WorkRect ClipRectToFrame(const FrameFormat& format, LONG left, LONG top, LONG right, LONG bottom);

// The rectangle the kernels process: the ROI (clipped to the frame) when EnableROI is VARIANT_TRUE,
// else the whole frame.
WorkRect ComputeWorkRect(const DeinterlaceSettings& settings, const FrameFormat& format);

// Byte offset of pixel `left` of memory row `row`: (BitCount x left) / 8 + Stride x row.
ptrdiff_t RectOffset(const FrameFormat& format, LONG left, LONG row);

// Copies `rows` rows of (width x bitsPerPixel) / 8 bytes. E_POINTER for a null pointer,
// E_INVALIDARG when srcStride > dstStride (nothing copied); S_OK otherwise, copying nothing when
// rows < 1 or the row has no bytes.
HRESULT CopyRect(const BYTE* src, LONG srcStride, BYTE* dst, LONG dstStride, LONG width, LONG rows,
                 DWORD bitsPerPixel);

// A frame-sized byte buffer owned by the filter for a streaming run (protected area, scratch).
class CFrameBuffer {
 public:
  // Replaces any previous buffer; false (and empty) when memory runs out.
  bool Allocate(size_t bytes, bool zeroFill);
  void Free();
  BYTE* Data() { return m_data.get(); }
  const BYTE* Data() const { return m_data.get(); }
  size_t Size() const { return m_size; }
  std::span<BYTE> Span() { return {m_data.get(), m_size}; }
  std::span<const BYTE> Span() const { return {m_data.get(), m_size}; }

 private:
  struct FreeBytes {
    void operator()(BYTE* p) const { std::free(p); }
  };
  std::unique_ptr<BYTE[], FreeBytes> m_data;
  size_t m_size = 0;
};

// Copy the protected area (when EnableProtectedArea is VARIANT_TRUE) from the input frame into the
// buffer at the same offset, and back from the buffer into the output frame. The buffer is laid out
// like a frame; one shorter than ImageSize is not touched.
void SaveProtectedArea(const DeinterlaceSettings& settings, const FrameFormat& format,
                       const BYTE* input, std::span<BYTE> protectedArea);
void RestoreProtectedArea(const DeinterlaceSettings& settings, const FrameFormat& format,
                          std::span<const BYTE> protectedArea, BYTE* output);
