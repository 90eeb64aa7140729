/*
 * Reads the format block of a media type: it decides which RGB types the input takes and derives
 * the frame geometry, palette and frame rate. Each read is first checked against cbFormat, and a
 * block that is too short or of the wrong kind yields null, zero or a default result.
 */
#include "filter/media_types.h"

#include <cstdint>
#include <cstring>

#include "platform/dshow/dshow_codes.h"

namespace {

constexpr uint64_t kBitmapHeaderOffset = 48;  // rcSource .. AvgTimePerFrame precede bmiHeader

bool IsVideoInfo(const AM_MEDIA_TYPE& type) {
  return type.formattype == FORMAT_VideoInfo && type.pbFormat != nullptr &&
         type.cbFormat >= kVideoInfoHeaderBytes;
}

}  // namespace

const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& type) {
  if (!IsVideoInfo(type)) return nullptr;
  return &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
}

// A palette cut short by the end of the block counts as not grey. biClrUsed 0 stands for the full
// table: 8 bits mean 256 entries, so with a 40-byte header the block must reach 48 + 40 + 1024 =
// 1112 bytes.
bool IsGreyPalette(const AM_MEDIA_TYPE& type) {
  const BITMAPINFOHEADER* bmi = VideoBitmapHeader(type);
  if (!bmi) return false;
  uint64_t entries = bmi->biClrUsed;
  if (bmi->biBitCount >= 9) {
    entries = 0;
  } else if (entries == 0) {
    entries = uint64_t{1} << bmi->biBitCount;
  }
  if (entries == 0) return false;
  const uint64_t first = kBitmapHeaderOffset + bmi->biSize;
  if (first + entries * 4 > type.cbFormat) return false;
  const BYTE* p = type.pbFormat + first;
  for (uint64_t i = 0; i < entries; ++i, p += 4) {
    if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

HRESULT CheckVideoInputType(const AM_MEDIA_TYPE* type) {
  if (!type || type->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER* bmi = VideoBitmapHeader(*type);
  if (!bmi || bmi->biCompression != BI_RGB) return VFW_E_TYPE_NOT_ACCEPTED;
  if (type->subtype == MEDIASUBTYPE_RGB24 && bmi->biBitCount == 24) return S_OK;
  if (type->subtype == MEDIASUBTYPE_RGB8 && bmi->biBitCount == 8 && IsGreyPalette(*type)) {
    return S_OK;
  }
  return VFW_E_TYPE_NOT_ACCEPTED;
}

FrameFormat FrameFormatFromType(const AM_MEDIA_TYPE& type) {
  FrameFormat f;
  const BITMAPINFOHEADER* bmi = VideoBitmapHeader(type);
  if (!bmi) return f;
  f.Width = bmi->biWidth;
  f.Height = bmi->biHeight;
  f.BitCount = bmi->biBitCount;
  f.Stride = DibStride(f.Width, f.BitCount);
  // A negative height means top-down rows: -480 gives 480 here. Widening first keeps the lowest
  // LONG from overflowing when negated.
  const uint64_t rows = f.Height < 0 ? uint64_t{0} - static_cast<int64_t>(f.Height)
                                     : static_cast<uint64_t>(f.Height);
  f.ImageSize = static_cast<DWORD>(rows * f.Stride);
  f.GreyPalette = IsGreyPalette(type) ? 1 : 0;
  f.BottomUp = f.Height >= 1 ? VARIANT_TRUE : VARIANT_FALSE;
  return f;
}

void CapturePalette(const AM_MEDIA_TYPE& type, DetectionColourTable& table) {
  std::memset(&table, 0, sizeof(table));
  const BITMAPINFOHEADER* bmi = VideoBitmapHeader(type);
  if (!bmi) return;
  const uint64_t first = kBitmapHeaderOffset + bmi->biSize;
  // biClrUsed is not consulted. With a 40-byte header and a 152-byte block, entries start at 88,
  // so 16 are copied and the rest stay zero.
  for (uint64_t i = 0; i < 256; ++i) {
    const uint64_t at = first + i * 4;
    if (at + 4 > type.cbFormat) break;
    std::memcpy(table.Entries[i], type.pbFormat + at, 4);
  }
}

REFERENCE_TIME AvgTimePerFrameOf(const AM_MEDIA_TYPE& type) {
  // The length is checked but not the format type.
  if (!type.pbFormat || type.cbFormat < kAvgTimePerFrameOffset + sizeof(REFERENCE_TIME)) return 0;
  REFERENCE_TIME t;
  std::memcpy(&t, type.pbFormat + kAvgTimePerFrameOffset, sizeof(t));
  return t;
}

double FrameRateFromAvgTime(REFERENCE_TIME avgTimePerFrame) {
  // Times are in 100 ns units: 400000 gives 25.0 frames per second.
  return avgTimePerFrame == 0 ? 0.0 : 10000000.0 / static_cast<double>(avgTimePerFrame);
}

// Each axis is judged by its far edge alone. In a 720-wide frame, ROIRight 800 resets the columns
// to 0..720 and leaves the rows as they were.
void FitRoiToFrame(DeinterlaceSettings& settings, LONG width, LONG height) {
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  if (settings.ROIRight > width) {
    settings.ROILeft = 0;
    settings.ROIRight = width;
  }
  if (settings.ROIBottom > rows) {
    settings.ROITop = 0;
    settings.ROIBottom = static_cast<LONG>(rows);
  }
}
