// Fixed identifiers of the automation interfaces and their type library. The type library, the
// registration and the filter's QueryInterface carry the same values.
#pragma once
#include "platform/core/guid.h"

// {C3300FDC-4AED-49D8-BAD0-04D909837C33}
HVP_DEFINE_GUID(IID_IHVPDeinterlace, 0xc3300fdc, 0x4aed, 0x49d8, 0xba, 0xd0, 0x04, 0xd9, 0x09, 0x83,
                0x7c, 0x33);
// {E57DDE12-F484-49C1-BF23-9A35B16426E8}
HVP_DEFINE_GUID(IID_IHMXCommon1, 0xe57dde12, 0xf484, 0x49c1, 0xbf, 0x23, 0x9a, 0x35, 0xb1, 0x64, 0x26,
                0xe8);
// {FD2ED290-F839-46DD-9A26-2AB987979D97}
HVP_DEFINE_GUID(IID_IHMXCommon, 0xfd2ed290, 0xf839, 0x46dd, 0x9a, 0x26, 0x2a, 0xb9, 0x87, 0x97, 0x9d,
                0x97);
// {0D6FACFB-C5FA-408E-B5A1-687F0AEB5509}
HVP_DEFINE_GUID(LIBID_HVPDeinterlaceLib, 0x0d6facfb, 0xc5fa, 0x408e, 0xb5, 0xa1, 0x68, 0x7f, 0x0a,
                0xeb, 0x55, 0x09);
