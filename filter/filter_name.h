// The filter's name. The INI section, the FilterName property and the pages all take it from here
// (the pages through IHMXFilterName).
#pragma once
#include "interfaces/hmx_filter_name.h"

inline constexpr char kDeinterlaceFilterName[] = "HALO Video Deinterlace Filter (2.0)";
inline constexpr char16_t kDeinterlaceFilterNameW[] = u"HALO Video Deinterlace Filter (2.0)";
