// COM server plumbing over a module's table of factory templates: CClassFactory creates the
// objects of one template, and the Hvp* functions are what a module's exported DllGetClassObject /
// DllCanUnloadNow call with its table. The factories, their locks and the objects they make count
// for the module that calls HvpDllGetClassObject (HvpModuleCounts).
#pragma once
#include "platform/com/class_factory.h"
#include "platform/com/unknown.h"
#include "platform/dshow/interfaces.h"

// Creates an object (aggregated by pUnkOuter when given); stores a failure in *phr.
using LPFNNewCOMObject = CUnknown* (*)(IUnknown* pUnkOuter, HRESULT* phr);
// Called when the module loads (TRUE) and unloads (FALSE).
using LPFNInitRoutine = void (*)(BOOL bLoading, const CLSID* rclsid);

struct CFactoryTemplate {
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

  BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
  CUnknown* CreateInstance(IUnknown* pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

class CClassFactory : public CUnknown, public IClassFactory {
 public:
  // The factory, its locks and its objects count for counts' binary.
  CClassFactory(const CFactoryTemplate* pTemplate, HvpModuleCounts* counts);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // With an outer unknown only IID_IUnknown may be asked for (else E_NOINTERFACE). An object
  // whose construction left a failure is destroyed and the failure returned.
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL fLock) override;

 private:
  const CFactoryTemplate* m_pTemplate;
  HvpModuleCounts* const m_pCounts;
};

// A factory for a CLSID of the table, asked for IClassFactory or IUnknown (else E_NOINTERFACE);
// CLASS_E_CLASSNOTAVAILABLE for a CLSID the table does not list. Counted for counts' binary.
HRESULT HvpDllGetClassObjectFor(HvpModuleCounts* counts, const CFactoryTemplate* templates, int count,
                                REFCLSID rclsid, REFIID riid, void** ppv);
// The same, counted for the calling binary.
HVP_PER_BINARY inline HRESULT HvpDllGetClassObject(const CFactoryTemplate* templates, int count, REFCLSID rclsid,
                                                   REFIID riid, void** ppv) {
  return HvpDllGetClassObjectFor(HvpThisModuleCounts(), templates, count, rclsid, riid, ppv);
}
// S_OK only when no factory lock is held and no object of the calling binary is alive.
HVP_PER_BINARY inline HRESULT HvpDllCanUnloadNow() {
  return (HvpModuleLockCount() == 0 && HvpModuleObjectCount() == 0) ? S_OK : S_FALSE;
}
// Runs the templates' init routines (module load: TRUE, unload: FALSE).
void HvpDllInitClasses(const CFactoryTemplate* templates, int count, BOOL bLoading);
