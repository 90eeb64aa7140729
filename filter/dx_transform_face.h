// The filter's DirectX transform face (IDXTransform, IDXBaseObject): one input surface, one output
// surface; Execute unpacks the input into premultiplied samples, runs a field kernel over them in
// place and packs the result into the output. Its IUnknown is the filter's.
//
// The face gives the kernel its own geometry (the whole W x H buffer, rows of W x 4 bytes, 32 bits
// per sample) and its own scratch, and never writes the filter's frame format, so a face call and
// DirectShow streaming on the same filter do not disturb each other. The face's own state (held
// surfaces, generation ids) is for one host thread at a time.
#pragma once
#include <functional>

#include "platform/com/com_ptr.h"
#include "platform/dxtrans/dxtrans.h"

// What Execute reads from the filter: the settings it uses and the DirectShow side's bit count and
// grey-palette flag (0 before any connection), which pick the kernel.
struct DXTransformInputs {
  bool Even = false;
  bool Resize = false;
  DWORD BitCount = 0;
  DWORD GreyPalette = 0;
};

class CDXTransformFace final : public IDXTransform {
 public:
  CDXTransformFace(IUnknown* owner, std::function<DXTransformInputs()> inputs);
  ~CDXTransformFace();
  CDXTransformFace(const CDXTransformFace&) = delete;
  CDXTransformFace& operator=(const CDXTransformFace&) = delete;

  // IUnknown: the filter's.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return m_owner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return m_owner->AddRef(); }
  ULONG Release() override { return m_owner->Release(); }

  // IDXBaseObject
  HRESULT GetGenerationId(ULONG* pID) override;
  HRESULT IncrementGenerationId(BOOL bRefresh) override;
  HRESULT GetObjectSize(ULONG* pcbSize) override;

  // IDXTransform
  HRESULT Setup(IUnknown* const* punkInputs, ULONG ulNumInputs, IUnknown* const* punkOutputs,
                ULONG ulNumOutputs, DWORD dwFlags) override;
  HRESULT Execute(const GUID* pRequestID, const DXBNDS* pClipBnds, const DXVEC* pPlacement) override;
  HRESULT MapBoundsIn2Out(const DXBNDS*, ULONG, ULONG, DXBNDS*) override { return E_NOTIMPL; }
  HRESULT MapBoundsOut2In(ULONG, const DXBNDS*, ULONG, DXBNDS*) override { return E_NOTIMPL; }
  HRESULT SetMiscFlags(DWORD dwMiscFlags) override;
  HRESULT GetMiscFlags(DWORD* pdwMiscFlags) override;
  HRESULT GetInOutInfo(BOOL bIsOutput, ULONG ulIndex, DWORD* pdwFlags, GUID* pIDs, ULONG* pcIDs,
                       IUnknown** ppUnkCurrentObject) override;
  HRESULT SetQuality(float) override { return E_NOTIMPL; }
  HRESULT GetQuality(float*) override { return E_NOTIMPL; }

  // What Execute runs between the locks: rows of `in` to premultiplied samples, the kernel, rows
  // packed into `out`. E_OUTOFMEMORY, with `out` untouched, when the buffers cannot be had.
  HRESULT ProcessSurfaceRows(IDXARGBReadPtr* in, IDXARGBReadWritePtr* out, ULONG width,
                             ULONG height);

 private:
  void ReleaseSurfaces();

  IUnknown* m_owner;
  std::function<DXTransformInputs()> m_inputs;
  ComPtr<IDXSurface> m_input;
  ComPtr<IDXSurface> m_output;
  ULONG m_generation = 1;
  ULONG m_inputGeneration = 1;
};
