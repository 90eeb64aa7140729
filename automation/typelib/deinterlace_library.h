// The description of HVPDeinterlaceLib, the type library that the module carries as resource
// TYPELIB 1: one source for the build step that writes the library and for tests that compare it.
#pragma once
#include "platform/oleaut/typelib_description.h"

namespace hvp::automation {

inline constexpr LCID kDeinterlaceLibraryLcid = 0x0409;

oleaut::LibrarySpec DeinterlaceLibrarySpec();

}  // namespace hvp::automation
