/*
 * Manages what a VARIANT owns: it can be set empty, cleared or deep-copied. Copying clears the
 * destination first, so the destination must already be initialised or hold a valid value. Clear
 * and copy share one type check, which refuses an unknown tag before any pointer in the union is
 * touched.
 */
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"

namespace {
// The types a VARIANT may hold by value (VT_VARIANT only by reference).
bool IsSupportedType(VARTYPE vt) {
  // A by-reference tag is judged by its base type: VT_VARIANT (12) falls between VT_I2 (2) and
  // VT_DECIMAL (14) and passes, while VT_EMPTY (0) does not.
  if (vt & VT_BYREF) {
    VARTYPE base = vt & ~VT_BYREF;
    return (base >= VT_I2 && base <= VT_DECIMAL) || (base >= VT_I1 && base <= VT_UINT);
  }
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
    case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}
}  // namespace

void VariantInit(VARIANTARG* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  if (!IsSupportedType(pvarg->vt)) return DISP_E_BADVARTYPE;
  // A VARIANT owns what it holds: clearing it frees the string or drops the reference.
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_UNKNOWN:
      if (pvarg->punkVal) pvarg->punkVal->Release();
      break;
    case VT_DISPATCH:
      if (pvarg->pdispVal) pvarg->pdispVal->Release();
      break;
    // By-reference tags end here too: VT_BYREF | VT_BSTR is not VT_BSTR, so the caller's string is
    // left alone.
    default:
      break;
  }
  pvarg->vt = VT_EMPTY;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  // A self-copy must leave before the clear, which would free the value about to be copied.
  if (pvargDest == pvargSrc) return S_OK;
  if (!IsSupportedType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) return hr;
  if (pvargSrc->vt == VT_BSTR && pvargSrc->bstrVal) {
    // Copying by byte length keeps embedded nulls and odd-sized data.
    BSTR copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                      SysStringByteLen(pvargSrc->bstrVal));
    // The destination was cleared above, so it is left as VT_EMPTY here.
    if (!copy) return E_OUTOFMEMORY;
    *pvargDest = *pvargSrc;
    pvargDest->bstrVal = copy;
    return S_OK;
  }
  *pvargDest = *pvargSrc;
  // Both VARIANTs now point to one object, so each needs its own reference to release.
  if (pvargSrc->vt == VT_UNKNOWN && pvargSrc->punkVal) pvargSrc->punkVal->AddRef();
  if (pvargSrc->vt == VT_DISPATCH && pvargSrc->pdispVal) pvargSrc->pdispVal->AddRef();
  return S_OK;
}
