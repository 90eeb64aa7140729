// Media types: AM_MEDIA_TYPE with its format block in COM task memory, the CMediaType wrapper
// that owns one, the video format structures, and the standard type GUIDs.
#pragma once
#include <cstddef>

#include "platform/com/unknown.h"
#include "platform/core/guid.h"

// Major types.
HVP_DEFINE_GUID(MEDIATYPE_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
HVP_DEFINE_GUID(MEDIATYPE_Audio, 0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
HVP_DEFINE_GUID(MEDIATYPE_Stream, 0xE436EB83, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
HVP_DEFINE_GUID(MEDIATYPE_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

// Subtypes.
HVP_DEFINE_GUID(MEDIASUBTYPE_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
HVP_DEFINE_GUID(MEDIASUBTYPE_RGB1, 0xE436EB78, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
HVP_DEFINE_GUID(MEDIASUBTYPE_RGB4, 0xE436EB79, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
HVP_DEFINE_GUID(MEDIASUBTYPE_RGB8, 0xE436EB7A, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
HVP_DEFINE_GUID(MEDIASUBTYPE_RGB565, 0xE436EB7B, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
HVP_DEFINE_GUID(MEDIASUBTYPE_RGB555, 0xE436EB7C, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
HVP_DEFINE_GUID(MEDIASUBTYPE_RGB24, 0xE436EB7D, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
HVP_DEFINE_GUID(MEDIASUBTYPE_RGB32, 0xE436EB7E, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
HVP_DEFINE_GUID(MEDIASUBTYPE_ARGB32, 0x773C9AC0, 0x3274, 0x11D0, 0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01);
HVP_DEFINE_GUID(MEDIASUBTYPE_YUY2, 0x32595559, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
HVP_DEFINE_GUID(MEDIASUBTYPE_UYVY, 0x59565955, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
HVP_DEFINE_GUID(MEDIASUBTYPE_YV12, 0x32315659, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

// Format types.
HVP_DEFINE_GUID(FORMAT_None, 0x0F6417D6, 0xC318, 0x11D0, 0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
HVP_DEFINE_GUID(FORMAT_VideoInfo, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
HVP_DEFINE_GUID(FORMAT_VideoInfo2, 0xF72A76A0, 0xEB0A, 0x11D0, 0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
HVP_DEFINE_GUID(FORMAT_WaveFormatEx, 0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);

// Time formats (IMediaSeeking).
HVP_DEFINE_GUID(TIME_FORMAT_NONE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
HVP_DEFINE_GUID(TIME_FORMAT_FRAME, 0x7B785570, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);
HVP_DEFINE_GUID(TIME_FORMAT_BYTE, 0x7B785571, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);
HVP_DEFINE_GUID(TIME_FORMAT_SAMPLE, 0x7B785572, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);
HVP_DEFINE_GUID(TIME_FORMAT_FIELD, 0x7B785573, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);
HVP_DEFINE_GUID(TIME_FORMAT_MEDIA_TIME, 0x7B785574, 0x8C82, 0x11CF, 0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6);

// Bitmap compressions.
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // > 0 bottom-up, < 0 top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14 && offsetof(BITMAPINFOHEADER, biClrUsed) == 32);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, rcTarget) == 16 && offsetof(VIDEOINFOHEADER, dwBitRate) == 32);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40 && offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

inline constexpr int iPALETTE_COLORS = 256;
inline constexpr int iMASK_COLORS = 3;
inline constexpr size_t SIZE_PALETTE = iPALETTE_COLORS * sizeof(RGBQUAD);
inline constexpr size_t SIZE_MASKS = iMASK_COLORS * sizeof(DWORD);
inline constexpr size_t SIZE_PREHEADER = offsetof(VIDEOINFOHEADER, bmiHeader);

struct TRUECOLORINFO {
  DWORD dwBitMasks[iMASK_COLORS];
  RGBQUAD bmiColors[iPALETTE_COLORS];
};

// VIDEOINFOHEADER followed by room for a full palette (or the bit masks).
struct VIDEOINFO {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
  union {
    RGBQUAD bmiColors[iPALETTE_COLORS];
    DWORD dwBitMasks[iMASK_COLORS];
    TRUECOLORINFO TrueColorInfo;
  };
};
static_assert(offsetof(VIDEOINFO, bmiHeader) == 48 && offsetof(VIDEOINFO, bmiColors) == 88);
static_assert(sizeof(TRUECOLORINFO) == 1036 && sizeof(VIDEOINFO) == 1128);

// The colour table follows the header at biSize bytes, whatever struct holds it.
inline RGBQUAD* COLORS(VIDEOINFOHEADER* vih) {
  return reinterpret_cast<RGBQUAD*>(reinterpret_cast<BYTE*>(&vih->bmiHeader) + vih->bmiHeader.biSize);
}
inline const RGBQUAD* COLORS(const VIDEOINFOHEADER* vih) {
  return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(&vih->bmiHeader) +
                                          vih->bmiHeader.biSize);
}
inline BITMAPINFOHEADER* HEADER(VIDEOINFOHEADER* vih) { return &vih->bmiHeader; }
inline const BITMAPINFOHEADER* HEADER(const VIDEOINFOHEADER* vih) { return &vih->bmiHeader; }

// Bytes per row (rows padded to 32 bits) and per image.
inline DWORD DIBWIDTHBYTES(const BITMAPINFOHEADER& bi) {
  return static_cast<DWORD>(((static_cast<int64_t>(bi.biWidth) * bi.biBitCount + 31) & ~int64_t{31}) / 8);
}
inline DWORD DIBSIZE(const BITMAPINFOHEADER& bi) {
  int64_t h = bi.biHeight < 0 ? -static_cast<int64_t>(bi.biHeight) : bi.biHeight;
  return static_cast<DWORD>(DIBWIDTHBYTES(bi) * h);
}

// Interlace flags of VIDEOINFOHEADER2.
inline constexpr DWORD AMINTERLACE_IsInterlaced = 0x00000001;
inline constexpr DWORD AMINTERLACE_1FieldPerSample = 0x00000002;
inline constexpr DWORD AMINTERLACE_Field1First = 0x00000004;
inline constexpr DWORD AMINTERLACE_FieldPatternMask = 0x00000030;
inline constexpr DWORD AMINTERLACE_DisplayModeMask = 0x000000C0;

struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  union {
    DWORD dwControlFlags;
    DWORD dwReserved1;
  };
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, dwInterlaceFlags) == 48 && offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;  // holds a reference; released with the format block
  ULONG cbFormat;
  BYTE* pbFormat;  // CoTaskMemAlloc'ed, cbFormat bytes
};
static_assert(sizeof(void*) != 8 || sizeof(AM_MEDIA_TYPE) == 88);
static_assert(offsetof(AM_MEDIA_TYPE, lSampleSize) == 40 && offsetof(AM_MEDIA_TYPE, formattype) == 44);
static_assert(sizeof(void*) != 8 || (offsetof(AM_MEDIA_TYPE, pUnk) == 64 && offsetof(AM_MEDIA_TYPE, cbFormat) == 72 &&
                                     offsetof(AM_MEDIA_TYPE, pbFormat) == 80));

// Frees the format block and releases pUnk; the structure itself stays (cbFormat 0, pointers null).
void FreeMediaType(AM_MEDIA_TYPE& mt);
// FreeMediaType, then CoTaskMemFree of the structure (which CreateMediaType allocated). Null is ignored.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// A deep copy in task memory; null when memory runs out (or pSrc is null).
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Deep copy into *pDest, which must hold no format block of its own; E_OUTOFMEMORY leaves it empty.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pDest, const AM_MEDIA_TYPE* pSrc);

// An AM_MEDIA_TYPE that owns its format block: copies are deep, destruction frees.
class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID* majortype);
  CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr = nullptr);
  CMediaType(const CMediaType& rt, HRESULT* phr = nullptr);
  ~CMediaType();

  CMediaType& operator=(const CMediaType& rt);
  CMediaType& operator=(const AM_MEDIA_TYPE& rt);
  // Same major type, subtype, format type and format bytes.
  bool operator==(const CMediaType& rt) const;
  bool operator!=(const CMediaType& rt) const { return !(*this == rt); }

  // Deep copy; E_OUTOFMEMORY leaves this type empty.
  HRESULT Set(const CMediaType& rt);
  HRESULT Set(const AM_MEDIA_TYPE& rt);

  BOOL IsValid() const;  // a major type is set
  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* p) { majortype = *p; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* p) { subtype = *p; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* p) { formattype = *p; }
  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const;
  // 0 makes the samples variable-sized; any other size fixes them at that size.
  void SetSampleSize(ULONG sz);
  void SetVariableSize();
  void SetTemporalCompression(BOOL bCompressed);

  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // Replaces the format block with a copy of cb bytes; FALSE when memory runs out.
  BOOL SetFormat(const BYTE* pFormat, ULONG cb);
  // A fresh format block of length bytes (contents undefined; previous block freed); null on failure.
  BYTE* AllocFormatBuffer(ULONG length);
  // Resizes the block keeping its leading bytes; null on failure (the old block is kept).
  BYTE* ReallocFormatBuffer(ULONG length);
  void ResetFormatBuffer();
  // Back to the state of a default-constructed type (fixed size 1, no format).
  void InitMediaType();

  // True when every field that *pPartial sets (non-null GUIDs, a non-empty format) equals this type's.
  BOOL MatchesPartial(const CMediaType* pPartial) const;
  BOOL IsPartiallySpecified() const;
};
