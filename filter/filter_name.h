// IHMXFilterName: the filter's private one-method interface that names it. The INI section, the
// FilterName property and the pages all take the name from here.
#pragma once
#include "filter/filter_guids.h"
#include "platform/com/unknown.h"

inline constexpr char kDeinterlaceFilterName[] = "HALO Video Deinterlace Filter (2.0)";
inline constexpr char16_t kDeinterlaceFilterNameW[] = u"HALO Video Deinterlace Filter (2.0)";

struct IHMXFilterName : IUnknown {
  // A new BSTR holding the filter's name; the caller frees it. E_POINTER for a null pointer.
  virtual HRESULT GetFilterName(BSTR* name) = 0;
};
