/*
 * Implements a renderer whose creation runs in two steps, construction and then Init, before the
 * requested interface is handed out.
 */
#include "platform/dshow/null_renderer.h"

#include <new>

CNullRenderer::CNullRenderer() : CBaseRenderer("Null renderer", CLSID_NullRenderer) {}

HRESULT CNullRenderer::CheckMediaType(const CMediaType* pmt) {
  return IsEqualGUID(pmt->majortype, MEDIATYPE_Video) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CNullRenderer::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  // Position 0 already ends the enumeration; this is a success code, unlike the error for a
  // negative position.
  return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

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
  return QueryNewObject(renderer, riid, ppv);
}
