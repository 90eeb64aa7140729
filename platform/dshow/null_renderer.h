// The null renderer (CLSID_NullRenderer): takes any video type, discards every sample, and
// signals EC_COMPLETE after end of stream. In the platform class table.
#pragma once
#include "platform/dshow/base_renderer.h"

// {C1F400A4-3F08-11D3-9F0B-006008039E37}
HVP_DEFINE_GUID(CLSID_NullRenderer, 0xC1F400A4, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);

class CNullRenderer : public CBaseRenderer {
 public:
  // Class-table creation entry; no aggregation.
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv);

 protected:
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;  // proposes none
  HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }

 private:
  CNullRenderer();
};
