// IHMXFilterName: the filter's private one-method interface that names it. Declaration only.
#pragma once
#include "interfaces/module_guids.h"
#include "platform/com/unknown.h"

struct IHMXFilterName : IUnknown {
  // A new BSTR holding the filter's name; the caller frees it. E_POINTER for a null pointer.
  virtual HRESULT GetFilterName(BSTR* name) = 0;
};
