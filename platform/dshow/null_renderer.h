// The null renderer (CLSID_NullRenderer): takes any video type, discards every sample, and
// signals EC_COMPLETE after end of stream. In the platform class table.
#pragma once
#include "platform/dshow/sample_sink.h"

// {C1F400A4-3F08-11D3-9F0B-006008039E37}
HVP_DEFINE_GUID(CLSID_NullRenderer, 0xC1F400A4, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);

class CNullRenderer : public CSampleSink {
 public:
  // Class-table creation entry; no aggregation.
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv);

 private:
  CNullRenderer();
};
