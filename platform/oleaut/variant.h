// VARIANT helpers. VariantInit / VariantClear / VariantCopy are the COM layer's (dispatch.h);
// this adds the coercions that dispatch needs.
//
// VariantChangeType(Ex) converts between VT_EMPTY, VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4, VT_UI4,
// VT_INT, VT_UINT, VT_I8, VT_UI8, VT_R4, VT_R8, VT_BOOL and VT_BSTR (a VT_BYREF source is read
// through its pointer), as Windows does for the en-US locale:
// - numbers to integers round half to even; out of the target's range is DISP_E_OVERFLOW;
// - VT_BOOL is -1 / 0 as a number; a number is true when not 0;
// - strings to numbers: optional blanks, sign, digits with an optional '.' fraction and an
//   optional exponent; anything else is DISP_E_TYPEMISMATCH. "True" / "False" (any case) and
//   numbers convert to VT_BOOL;
// - numbers to strings: integers in decimal, doubles with up to 15 significant digits ("2.5",
//   "1E+20"), floats 7; VT_BOOL gives "-1" / "0", or "True" / "False" with VARIANT_ALPHABOOL;
// - VT_EMPTY is 0, "" or false; VT_NULL, VT_ERROR and interfaces convert to nothing else
//   (DISP_E_TYPEMISMATCH); a target type outside the list is DISP_E_BADVARTYPE.
// The destination may be the source. On failure the destination is left as it was.
#pragma once
#include "platform/com/dispatch.h"

inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;
inline constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
inline constexpr USHORT VARIANT_LOCALBOOL = 0x10;

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt);
// The locale is not used: conversions follow en-US.
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                            USHORT wFlags, VARTYPE vt);
// VariantCopy, but a VT_BYREF source is copied as the value it points at.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
