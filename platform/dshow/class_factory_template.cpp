/*
 * Hands out COM class factories from a table of templates and creates objects through them. A
 * lookup by CLSID yields a factory bound to one table entry, and that factory's CreateInstance
 * calls the entry's creation function. The factory and its lock count use the same module
 * counters, and CountFor assigns each created object to them too.
 */
#include "platform/dshow/class_factory_template.h"

#include <new>

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate, HvpModuleCounts* counts)
    : CUnknown("CClassFactory", nullptr, counts), m_pTemplate(pTemplate), m_pCounts(counts) {}

HRESULT CClassFactory::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IClassFactory)) return GetInterface(static_cast<IClassFactory*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // An aggregated object can only be handed to its outer object as its inner unknown.
  if (pUnkOuter && !IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  CUnknown* obj = m_pTemplate->CreateInstance(pUnkOuter, &hr);
  // Failure arrives in two ways: no object, where a success code left in hr becomes E_OUTOFMEMORY,
  // or an object with a failed hr, which is deleted here because no caller has received it.
  if (!obj) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete obj;
    return hr;
  }
  // Made by the server's code, or by a platform base class for it: the server's object.
  obj->CountFor(m_pCounts);
  return QueryNewObject(obj, riid, ppv);
}

HRESULT CClassFactory::LockServer(BOOL fLock) {
  if (fLock) {
    ++m_pCounts->locks;
  } else {
    --m_pCounts->locks;
  }
  return S_OK;
}

HRESULT HvpDllGetClassObjectFor(HvpModuleCounts* counts, const CFactoryTemplate* templates, int count,
                                REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) return E_NOINTERFACE;
  for (int i = 0; i < count; ++i) {
    if (!templates[i].IsClassID(rclsid)) continue;
    // The factory keeps the entry's address, not a copy, so the table must outlive every factory
    // made from it.
    auto* factory = new (std::nothrow) CClassFactory(&templates[i], counts);
    if (!factory) return E_OUTOFMEMORY;
    return QueryNewObject(factory, riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

void HvpDllInitClasses(const CFactoryTemplate* templates, int count, BOOL bLoading) {
  for (int i = 0; i < count; ++i) {
    if (templates[i].m_lpfnInit) templates[i].m_lpfnInit(bLoading, templates[i].m_ClsID);
  }
}
