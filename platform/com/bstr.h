// BSTR: UTF-16 text preceded by its byte length (a 32-bit count) and followed by a null
// character. A null BSTR counts as the empty string everywhere.
#pragma once
#include <string>
#include <string_view>

#include "platform/core/win_types.h"

// Copies a null-terminated string; null in gives null out.
BSTR SysAllocString(const OLECHAR* psz);
// Copies ui characters of pch (which may hold nulls); pch null leaves them uninitialised.
BSTR SysAllocStringLen(const OLECHAR* pch, UINT ui);
// Copies len bytes (psz null leaves them uninitialised); the length prefix counts bytes.
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
// Replaces *pbstr with a copy of psz; FALSE (and *pbstr kept) when memory runs out.
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstr);
// Characters (bytes / 2, rounded down); 0 for null.
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

// Conveniences over the code-page conversion (UTF-8 in, UTF-8 out; invalid input replaced).
BSTR SysAllocStringFromUtf8(std::string_view utf8);
std::string Utf8FromBstr(BSTR bstr);
std::u16string_view BstrView(BSTR bstr);
