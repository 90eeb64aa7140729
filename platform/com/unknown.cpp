#include "platform/com/unknown.h"

CUnknown::CUnknown(const char* name, IUnknown* outer, HvpModuleCounts* counts)
    : m_pUnknown(outer ? outer : &m_nonDelegating),
      m_pName(name),
      m_pCounts(counts) {
  ++counts->objects;
}

CUnknown::~CUnknown() { --m_pCounts.load()->objects; }

void CUnknown::CountFor(HvpModuleCounts* counts) {
  // The new binary counts the object before the old one lets it go: neither sees a gap.
  ++counts->objects;
  --m_pCounts.exchange(counts)->objects;
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown)) {
    // The non-delegating face is what an aggregator holds as the inner unknown.
    return GetInterface(&m_nonDelegating, ppv);
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CUnknown::NonDelegatingRelease() {
  LONG ref = --m_cRef;
  if (ref == 0) {
    // Guard against a release from the destructor re-entering this path.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(ref);
}

HRESULT GetInterface(IUnknown* unk, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = unk;
  unk->AddRef();
  return S_OK;
}

HRESULT QueryNewObject(INonDelegatingUnknown* object, REFIID riid, void** ppv) {
  object->NonDelegatingAddRef();
  const HRESULT hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();  // the creation reference: *ppv holds the object now, or nothing does
  return hr;
}
