// A minimal in-process server: one class, a factory, and the two entry points COM calls.
#include <new>

#include "platform/com/activation.h"
#include "platform/com/class_factory.h"
#include "tests/platform/com/com_test_server.h"

namespace {

// Answers ITestCounter itself and leaves every other interface to CUnknown.
class CTestCounter final : public CUnknown, public ITestCounter {
 public:
  CTestCounter() : CUnknown("Test counter", nullptr) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_ITestCounter) return GetInterface(static_cast<ITestCounter*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT Increment(LONG* value) override {
    if (!value) return E_POINTER;
    *value = ++m_value;
    return S_OK;
  }
  HRESULT ModuleCounts(LONG* objects, LONG* locks) override {
    // Both pointers are checked before either is written, so a failing call changes nothing.
    if (!objects || !locks) return E_POINTER;
    *objects = HvpModuleObjectCount();
    *locks = HvpModuleLockCount();
    return S_OK;
  }

 private:
  LONG m_value = 0;
};

// Static, as class factories of a server module usually are: only LockServer keeps the module.
class CTestFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      // No AddRef here: the factory is a static object whose life does not depend on references.
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed values, as nothing is counted. Release never reports 0 and never deletes.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) CTestCounter;
    if (!object) return E_OUTOFMEMORY;
    // A new object starts at count 0. This temporary reference makes it 1, a successful query
    // makes it 2, and the release below leaves 1 for the caller. If the query fails, that release
    // brings the count to 0 and destroys the object.
    object->NonDelegatingAddRef();
    HRESULT hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    HvpModuleLock(lock != FALSE);
    return S_OK;
  }
};

CTestFactory g_factory;

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // *ppv has already been cleared, so a caller asking for an unknown class gets null with the
  // error.
  if (rclsid != CLSID_TestCounter) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

extern "C" HRESULT DllCanUnloadNow() {
  // Unloading is allowed only when no object lives and no lock is held. References to g_factory
  // appear in neither number.
  return HvpModuleObjectCount() == 0 && HvpModuleLockCount() == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT TestRegisterPlatformClass(REFCLSID clsid, IClassFactory* factory) {
  return CoRegisterPlatformClass(clsid, factory);
}
