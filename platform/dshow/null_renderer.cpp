#include "platform/dshow/null_renderer.h"

#include <new>

CNullRenderer::CNullRenderer() : CBaseRenderer("Null renderer", CLSID_NullRenderer) {}

HRESULT CNullRenderer::CheckMediaType(const CMediaType* pmt) {
  return IsEqualGUID(pmt->majortype, MEDIATYPE_Video) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CNullRenderer::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CNullRenderer::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  CNullRenderer* renderer = nullptr;
  const HRESULT hr = FinishCreate(new (std::nothrow) CNullRenderer(), &renderer);
  if (FAILED(hr)) return hr;
  const HRESULT qi = renderer->NonDelegatingQueryInterface(riid, ppv);
  renderer->Release();
  return qi;
}
