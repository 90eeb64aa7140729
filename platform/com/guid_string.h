// GUID text form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
#pragma once
#include <string>

#include "platform/core/guid.h"
#include "platform/core/hresult.h"

// Characters in the braced form including the terminator.
inline constexpr int CHARS_IN_GUID = 39;

// Writes the braced form; returns the characters written including the terminator, or 0 (and
// nothing written) when cchMax < 39 or lpsz is null.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// A CoTaskMemAlloc'ed braced string in *lplpsz.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// Parses the braced form (hex digits of either case); anything else is CO_E_CLASSSTRING with
// *pclsid cleared. A null string gives CLSID_NULL.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid);

// The same forms in ANSI text, for registry paths.
std::string GuidToString(REFGUID guid);
bool GuidFromString(const char* text, GUID* guid);
