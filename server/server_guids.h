// Fixed identifiers that only the module's registration uses.
#pragma once
#include "platform/core/guid.h"

// The filter category "HXMM Video Processors".
// {6C6B4B50-7054-4E21-86E3-092EAA6A1C41}
HVP_DEFINE_GUID(CLSID_HXMMVideoProcessors, 0x6c6b4b50, 0x7054, 0x4e21, 0x86, 0xe3, 0x09, 0x2e, 0xaa, 0x6a,
                0x1c, 0x41);
