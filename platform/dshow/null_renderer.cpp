#include "platform/dshow/null_renderer.h"

#include <new>

namespace {
SampleSinkConfig NullRendererConfig() {
  SampleSinkConfig config;
  config.accept = [](const AM_MEDIA_TYPE& mt) { return IsEqualGUID(mt.majortype, MEDIATYPE_Video); };
  config.copyData = false;
  return config;
}
}  // namespace

CNullRenderer::CNullRenderer() : CSampleSink(NullRendererConfig(), "Null renderer", CLSID_NullRenderer) {}

HRESULT CNullRenderer::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* renderer = new (std::nothrow) CNullRenderer();
  if (!renderer) return E_OUTOFMEMORY;
  const HRESULT hr = renderer->Init();
  if (FAILED(hr)) {
    delete renderer;
    return hr;
  }
  renderer->NonDelegatingAddRef();
  const HRESULT qi = renderer->NonDelegatingQueryInterface(riid, ppv);
  renderer->NonDelegatingRelease();
  return qi;
}
