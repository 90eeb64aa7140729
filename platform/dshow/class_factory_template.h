// COM server plumbing over a module's table of factory templates: CClassFactory creates the
// objects of one template, and the Hvp* functions are what a module's exported DllGetClassObject /
// DllCanUnloadNow call with its table.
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
  explicit CClassFactory(const CFactoryTemplate* pTemplate);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // With an outer unknown only IID_IUnknown may be asked for (else E_NOINTERFACE). An object
  // whose construction left a failure is destroyed and the failure returned.
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
  HRESULT LockServer(BOOL fLock) override;

 private:
  const CFactoryTemplate* m_pTemplate;
};

// A factory for a CLSID of the table, asked for IClassFactory or IUnknown (else E_NOINTERFACE);
// CLASS_E_CLASSNOTAVAILABLE for a CLSID the table does not list.
HRESULT HvpDllGetClassObject(const CFactoryTemplate* templates, int count, REFCLSID rclsid, REFIID riid,
                             void** ppv);
// S_OK only when no factory lock is held and no object of the module is alive.
HRESULT HvpDllCanUnloadNow();
// Runs the templates' init routines (module load: TRUE, unload: FALSE).
void HvpDllInitClasses(const CFactoryTemplate* templates, int count, BOOL bLoading);
