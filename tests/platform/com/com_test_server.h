// The class served by the test server module, shared by the module and the tests that load it.
#pragma once
#include "platform/com/class_factory.h"
#include "platform/com/unknown.h"

// {6A1E1F40-3B2C-4D5E-9F60-7A8B9CADBEEF}
HVP_DEFINE_GUID(CLSID_TestCounter, 0x6a1e1f40, 0x3b2c, 0x4d5e, 0x9f, 0x60, 0x7a, 0x8b, 0x9c, 0xad, 0xbe, 0xef);
// {6A1E1F41-3B2C-4D5E-9F60-7A8B9CADBEEF}
HVP_DEFINE_GUID(IID_ITestCounter, 0x6a1e1f41, 0x3b2c, 0x4d5e, 0x9f, 0x60, 0x7a, 0x8b, 0x9c, 0xad, 0xbe, 0xef);

struct ITestCounter : public IUnknown {
  virtual HRESULT Increment(LONG* value) = 0;
  // The live-object and lock counts of the module that serves the object.
  virtual HRESULT ModuleCounts(LONG* objects, LONG* locks) = 0;
};

// Exported by the test server module: registers factory in the platform class table, from the
// module's code (the table is the process's one, in libhvp_platform.so).
using TestRegisterPlatformClassFn = HRESULT (*)(REFCLSID clsid, IClassFactory* factory);
