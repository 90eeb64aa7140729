#include "platform/com/unknown.h"

namespace {
std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};
}  // namespace

LONG HvpModuleObjectCount() { return g_objects.load(); }
LONG HvpModuleLockCount() { return g_locks.load(); }
void HvpModuleLock(bool lock) {
  if (lock) {
    ++g_locks;
  } else {
    --g_locks;
  }
}

CUnknown::CUnknown(const char* name, IUnknown* outer)
    : m_pUnknown(outer ? outer : &m_nonDelegating),
      m_pName(name) {
  ++g_objects;
}

CUnknown::~CUnknown() { --g_objects; }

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
