// IDXSurface over memory: width x height premultiplied samples, rows packed, and the read and
// read-write sample pointers its locks hand out. Enough for a host to apply a transform to
// pictures. A write through a read-write pointer advances the surface's generation id when the
// pointer is released. Sample pointers never reach outside the locked rectangle: a count that runs
// past the end of the row is cut there, and a row below the rectangle reads and writes nothing.
// Not thread-safe beyond its reference counts (a host uses a surface on one thread at a time).
#pragma once
#include <atomic>
#include <vector>

#include "platform/dxtrans/dxtrans.h"

class CMemorySurface : public IDXSurface {
 public:
  // A new surface of transparent black samples, with one reference; E_INVALIDARG for a zero or
  // too large size, E_OUTOFMEMORY when the samples cannot be allocated.
  static HRESULT Create(ULONG width, ULONG height, CMemorySurface** surface);

  // IUnknown: IUnknown, IDXBaseObject, IDXSurface.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // IDXBaseObject
  HRESULT GetGenerationId(ULONG* pID) override;
  HRESULT IncrementGenerationId(BOOL bRefresh) override;
  HRESULT GetObjectSize(ULONG* pcbSize) override;
  // IDXSurface
  HRESULT GetPixelFormat(GUID* pFormatID, DXSAMPLEFORMATENUM* pSampleFormatEnum) override;
  HRESULT GetBounds(DXBNDS* pBounds) override;
  HRESULT GetStatusFlags(DWORD* pdwStatusFlags) override;
  HRESULT SetStatusFlags(DWORD dwStatusFlags) override;
  // Null bounds lock the whole surface, else discrete bounds inside it (E_INVALIDARG otherwise);
  // riid is IID_IDXARGBReadPtr, or IID_IDXARGBReadWritePtr with DXLOCKF_READWRITE
  // (E_NOINTERFACE otherwise). The time-out is not needed: locks never wait.
  HRESULT LockSurface(const DXBNDS* pBounds, ULONG ulTimeOut, DWORD dwFlags, REFIID riid,
                      void** ppPointer, ULONG* pulGenerationId) override;
  // No DirectDraw and no device contexts here: E_NOTIMPL.
  HRESULT GetDirectDrawSurface(REFIID riid, void** ppSurface) override;
  HRESULT GetColorKey(DXSAMPLE* pColorKey) override;
  HRESULT SetColorKey(DXSAMPLE ColorKey) override;
  HRESULT LockSurfaceDC(const DXBNDS* pBounds, ULONG ulTimeOut, DWORD dwFlags,
                        IDXDCLock** ppDCLock) override;
  HRESULT SetAppData(DWORD_PTR dwAppData) override;
  HRESULT GetAppData(DWORD_PTR* pdwAppData) override;

  ULONG Width() const { return m_width; }
  ULONG Height() const { return m_height; }
  // The samples in place, row y at y x Width(); writing them directly does not move the
  // generation id.
  DXPMSAMPLE* Samples() { return m_samples.data(); }
  void Touch() { ++m_generation; }

 protected:
  CMemorySurface(ULONG width, ULONG height);
  virtual ~CMemorySurface() = default;

 private:
  std::atomic<ULONG> m_ref{1};
  ULONG m_width, m_height;
  std::vector<DXPMSAMPLE> m_samples;
  std::atomic<ULONG> m_generation{1};
  DWORD m_status = 0;
  DXSAMPLE m_colorKey{};
  DWORD_PTR m_appData = 0;
};

// Premultiplies a sample (colour x alpha / 255, rounded) and back (0 where alpha is 0).
DXPMSAMPLE Premultiply(DXSAMPLE s);
DXSAMPLE Unpremultiply(DXPMSAMPLE s);
