// IClassFactory, the object every COM class is created through, and the signatures of a module's
// DllGetClassObject / DllCanUnloadNow entry points.
#pragma once
#include "platform/com/unknown.h"

HVP_DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IClassFactory : public IUnknown {
  // outer non-null asks for aggregation: only IID_IUnknown may then be requested.
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  // Keeps the serving module loaded while fLock is TRUE (counted).
  virtual HRESULT LockServer(BOOL fLock) = 0;
};
using LPCLASSFACTORY = IClassFactory*;

using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using LPFNCANUNLOADNOW = HRESULT (*)();
