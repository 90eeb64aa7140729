// DirectX Transform types and interfaces: samples, bounds, surfaces and their sample pointers, and
// the transform itself, in their standard slot order and with their standard GUIDs.
#pragma once
#include "platform/com/unknown.h"
#include "platform/core/guid.h"
#include "platform/core/hresult.h"
#include "platform/core/win_types.h"

// A sample: blue, green, red, alpha. DXPMSAMPLE holds colour premultiplied by alpha.
struct DXSAMPLE {
  BYTE Blue, Green, Red, Alpha;
};
struct DXPMSAMPLE {
  BYTE Blue, Green, Red, Alpha;
};
using DXBASESAMPLE = DXSAMPLE;
static_assert(sizeof(DXSAMPLE) == 4 && sizeof(DXPMSAMPLE) == 4);

enum DXBNDTYPE : int32_t {
  DXBT_DISCRETE = 0,
  DXBT_DISCRETE64 = 1,
  DXBT_CONTINUOUS = 2,
  DXBT_CONTINUOUS64 = 3,
};
// Dimension indices of a bounds' four ranges.
enum DXBNDID : int32_t { DXB_X = 0, DXB_Y = 1, DXB_Z = 2, DXB_T = 3 };

struct DXDBND {
  LONG Min, Max;
};
struct DXD64BND {
  LONGLONG Min, Max;
};
struct DXCBND {
  float Min, Max;
};
struct DXC64BND {
  double Min, Max;
};
// Four ranges (x, y, z, t); eType says which member of the union holds them. Min is inclusive,
// Max exclusive.
struct DXBNDS {
  DXBNDTYPE eType;
  union {
    DXDBND D[4];
    DXD64BND LD[4];
    DXCBND C[4];
    DXC64BND LC[4];
  } u;
};
static_assert(sizeof(DXBNDS) == 72);

struct DXVEC {
  DXBNDTYPE eType;
  union {
    LONG D[4];
    LONGLONG LD[4];
    float C[4];
    double LC[4];
  } u;
};

enum DXSAMPLEFORMATENUM : int32_t {
  DXPF_FLAGSMASK = static_cast<int32_t>(0xFFFF0000),
  DXPF_NONPREMULT = 0x00010000,
  DXPF_TRANSPARENCY = 0x00020000,
  DXPF_TRANSLUCENCY = 0x00040000,
  DXPF_NONSTANDARD = 0,
  DXPF_PMARGB32 = 1 | DXPF_TRANSPARENCY | DXPF_TRANSLUCENCY,
};

// LockSurface flags.
inline constexpr DWORD DXLOCKF_READ = 0;
inline constexpr DWORD DXLOCKF_READWRITE = 1 << 0;
inline constexpr DWORD DXLOCKF_EXISTINGINFOONLY = 1 << 1;
inline constexpr DWORD DXLOCKF_WANTRUNINFO = 1 << 2;
inline constexpr DWORD DXLOCKF_NONPREMULT = 1 << 16;
// GetInOutInfo flags.
inline constexpr DWORD DXINOUTF_OPTIONAL = 1 << 0;
// A lock that waits as long as it takes.
inline constexpr ULONG DX_INFINITE = 0xFFFFFFFF;

struct DXRECT {
  LONG left, top, right, bottom;
};
struct DXPOINT {
  LONG x, y;
};

// What a sample pointer reports of the memory under it.
struct DXNATIVETYPEINFO {
  BYTE* pCurrentData;
  BYTE* pFirstByte;
  LONG lPitch;
  DWORD dwColorKey;
};
// A run of samples of one kind along a row (opaque, transparent, translucent).
enum DXRUNTYPE : int32_t { DXRUNTYPE_CLEAR = 0, DXRUNTYPE_OPAQUE = 1, DXRUNTYPE_TRANS = 2 };
struct DXRUNINFO {
  ULONG Bitfields;  // type in the low 2 bits, count above
};
struct DXPACKEDRECTDESC {
  DXBASESAMPLE* pSamples;
  BOOL bPremult;
  DXRECT rect;
  LONG lRowPadding;
};
struct DXOVERSAMPLEDESC {
  DXPOINT p;
  DXPMSAMPLE Color;
};

HVP_DEFINE_GUID(IID_IDXBaseObject, 0x17B59B2B, 0x9CC8, 0x11D1, 0x90, 0x53, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D);
HVP_DEFINE_GUID(IID_IDXTransform, 0x30A5FB78, 0xE11F, 0x11D1, 0x90, 0x64, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D);
HVP_DEFINE_GUID(IID_IDXSurface, 0xB39FD73F, 0xE139, 0x11D1, 0x90, 0x65, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D);
HVP_DEFINE_GUID(IID_IDXARGBReadPtr, 0xEAAAC2D6, 0xC290, 0x11D1, 0x90, 0x5D, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D);
HVP_DEFINE_GUID(IID_IDXARGBReadWritePtr, 0xEAAAC2D7, 0xC290, 0x11D1, 0x90, 0x5D, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0x9D);
// The pixel format of 32-bit ARGB (as DirectShow's MEDIASUBTYPE_ARGB32).
HVP_DEFINE_GUID(DXTRANS_PIXELFORMAT_ARGB32, 0x773C9AC0, 0x3274, 0x11D0, 0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01);

struct IDXBaseObject : public IUnknown {
  virtual HRESULT GetGenerationId(ULONG* pID) = 0;
  virtual HRESULT IncrementGenerationId(BOOL bRefresh) = 0;
  virtual HRESULT GetObjectSize(ULONG* pcbSize) = 0;
};

struct IDXTransform : public IDXBaseObject {
  virtual HRESULT Setup(IUnknown* const* punkInputs, ULONG ulNumInputs, IUnknown* const* punkOutputs,
                        ULONG ulNumOutputs, DWORD dwFlags) = 0;
  virtual HRESULT Execute(const GUID* pRequestID, const DXBNDS* pClipBnds,
                          const DXVEC* pPlacement) = 0;
  virtual HRESULT MapBoundsIn2Out(const DXBNDS* pInBounds, ULONG ulNumInBnds, ULONG ulOutIndex,
                                  DXBNDS* pOutBounds) = 0;
  virtual HRESULT MapBoundsOut2In(ULONG ulOutIndex, const DXBNDS* pOutBounds, ULONG ulInIndex,
                                  DXBNDS* pInBounds) = 0;
  virtual HRESULT SetMiscFlags(DWORD dwMiscFlags) = 0;
  virtual HRESULT GetMiscFlags(DWORD* pdwMiscFlags) = 0;
  virtual HRESULT GetInOutInfo(BOOL bIsOutput, ULONG ulIndex, DWORD* pdwFlags, GUID* pIDs,
                               ULONG* pcIDs, IUnknown** ppUnkCurrentObject) = 0;
  virtual HRESULT SetQuality(float fQuality) = 0;
  virtual HRESULT GetQuality(float* fQuality) = 0;
};

struct IDXSurface;

// A position on a locked surface and the samples from it on; Move and the unpacks that move
// advance along the current row.
struct IDXARGBReadPtr : public IUnknown {
  virtual HRESULT GetSurface(REFIID riid, void** ppSurface) = 0;
  virtual DXSAMPLEFORMATENUM GetNativeType(DXNATIVETYPEINFO* pInfo) = 0;
  virtual void Move(LONG cSamples) = 0;
  virtual void MoveToRow(ULONG y) = 0;
  virtual void MoveToXY(ULONG x, ULONG y) = 0;
  virtual ULONG MoveAndGetRunInfo(ULONG Row, const DXRUNINFO** ppInfo) = 0;
  virtual DXSAMPLE* Unpack(DXSAMPLE* pSamples, ULONG cSamples, BOOL bMove) = 0;
  virtual DXPMSAMPLE* UnpackPremult(DXPMSAMPLE* pSamples, ULONG cSamples, BOOL bMove) = 0;
  virtual void UnpackRect(const DXPACKEDRECTDESC* pRectDesc) = 0;
};

struct IDXARGBReadWritePtr : public IDXARGBReadPtr {
  virtual void PackAndMove(const DXSAMPLE* pSamples, ULONG cSamples) = 0;
  virtual void PackPremultAndMove(const DXPMSAMPLE* pSamples, ULONG cSamples) = 0;
  virtual void PackRect(const DXPACKEDRECTDESC* pRectDesc) = 0;
  virtual void CopyAndMoveBoth(DXBASESAMPLE* pScratchBuffer, IDXARGBReadPtr* pSrc, ULONG cSamples,
                               BOOL bIsOpaque) = 0;
  virtual void CopyRect(DXBASESAMPLE* pScratchBuffer, const DXRECT* pDestRect,
                        IDXARGBReadPtr* pSrc, const DXPOINT* pSrcOrigin, BOOL bIsOpaque) = 0;
  virtual void FillAndMove(DXBASESAMPLE* pScratchBuffer, DXPMSAMPLE SampVal, ULONG cSamples,
                           BOOL bDoOver) = 0;
  virtual void FillRect(const DXRECT* pRect, DXPMSAMPLE SampVal, BOOL bDoOver) = 0;
  virtual void OverSample(const DXOVERSAMPLEDESC* pOverDesc) = 0;
  virtual void OverArrayAndMove(DXBASESAMPLE* pScratchBuffer, const DXPMSAMPLE* pSrc,
                                ULONG cSamples) = 0;
};

struct IDXDCLock;

struct IDXSurface : public IDXBaseObject {
  virtual HRESULT GetPixelFormat(GUID* pFormatID, DXSAMPLEFORMATENUM* pSampleFormatEnum) = 0;
  virtual HRESULT GetBounds(DXBNDS* pBounds) = 0;
  virtual HRESULT GetStatusFlags(DWORD* pdwStatusFlags) = 0;
  virtual HRESULT SetStatusFlags(DWORD dwStatusFlags) = 0;
  virtual HRESULT LockSurface(const DXBNDS* pBounds, ULONG ulTimeOut, DWORD dwFlags, REFIID riid,
                              void** ppPointer, ULONG* pulGenerationId) = 0;
  virtual HRESULT GetDirectDrawSurface(REFIID riid, void** ppSurface) = 0;
  virtual HRESULT GetColorKey(DXSAMPLE* pColorKey) = 0;
  virtual HRESULT SetColorKey(DXSAMPLE ColorKey) = 0;
  virtual HRESULT LockSurfaceDC(const DXBNDS* pBounds, ULONG ulTimeOut, DWORD dwFlags,
                                IDXDCLock** ppDCLock) = 0;
  virtual HRESULT SetAppData(DWORD_PTR dwAppData) = 0;
  virtual HRESULT GetAppData(DWORD_PTR* pdwAppData) = 0;
};
