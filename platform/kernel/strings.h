// Code-page conversion (the ANSI code page is UTF-8), the C runtime's number and path helpers
// with their Windows widths, and file attributes.
#pragma once
#include <string>
#include <string_view>

#include "platform/core/hresult.h"
#include "platform/core/win_types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_MACCP = 2;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF7 = 65000;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_PRECOMPOSED = 0x00000001;
inline constexpr DWORD MB_COMPOSITE = 0x00000002;
inline constexpr DWORD MB_USEGLYPHCHARS = 0x00000004;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_DISCARDNS = 0x00000010;
inline constexpr DWORD WC_SEPCHARS = 0x00000020;
inline constexpr DWORD WC_DEFAULTCHAR = 0x00000040;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD WC_COMPOSITECHECK = 0x00000200;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// CP_ACP, CP_OEMCP, CP_THREAD_ACP and CP_UTF8 all convert UTF-8; other code pages are
// ERROR_INVALID_PARAMETER. cbMultiByte / cchWideChar -1: the input is null-terminated and the
// terminator is converted and counted. Output size 0: returns the size needed. A short output
// buffer: 0 with ERROR_INSUFFICIENT_BUFFER. Invalid input becomes U+FFFD (one per maximal
// invalid subsequence), or with MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS fails with
// ERROR_NO_UNICODE_TRANSLATION. A zero input length is ERROR_INVALID_PARAMETER. With CP_UTF8,
// flags other than the error flag are ERROR_INVALID_FLAGS, and lpDefaultChar /
// lpUsedDefaultChar must be null (ERROR_INVALID_PARAMETER); with the ANSI code pages they are
// honoured: an unpaired surrogate becomes the default character ("?" when none is given).
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        BOOL* lpUsedDefaultChar);

// Lenient conversions for C++ code (invalid input becomes U+FFFD).
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// The C runtime's LONG (32-bit) conversions. Radix 2..36; radix 10 writes a sign, others write the
// value's 32-bit pattern unsigned. buffer needs 33 characters at most.
char* _ltoa(LONG value, char* buffer, int radix);
char* _itoa(INT value, char* buffer, int radix);
char* _ultoa(ULONG value, char* buffer, int radix);
// atol with a 32-bit result: leading white space, optional sign, decimal digits; out-of-range
// values saturate to LONG's limits. (::atol itself is the C library's 64-bit one.)
LONG atol32(const char* str);

inline constexpr int _MAX_PATH = 260;
inline constexpr int _MAX_DRIVE = 3;
inline constexpr int _MAX_DIR = 256;
inline constexpr int _MAX_FNAME = 256;
inline constexpr int _MAX_EXT = 256;
inline constexpr int MAX_PATH = 260;

// Splits a path into its parts; any output may be null. drive is always empty (no drives);
// dir keeps its trailing separator; ext starts at the last dot of the file name and keeps it.
// Both '/' and '\\' separate, as on Windows. Parts longer than their buffer (_MAX_DIR, ...) are
// cut to the buffer's size minus one.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
// Joins the parts into path (_MAX_PATH characters): a separator '/' is added after dir when
// missing, a dot before ext when missing; drive, when given, is put first.
void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext);

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// FILE_ATTRIBUTE_DIRECTORY for a folder; FILE_ATTRIBUTE_READONLY for a file with no write
// permission bit set; FILE_ATTRIBUTE_NORMAL for a file with neither. Missing: INVALID_FILE_ATTRIBUTES with
// ERROR_FILE_NOT_FOUND (or ERROR_PATH_NOT_FOUND when a folder on the way is missing).
DWORD GetFileAttributesA(LPCSTR lpFileName);
