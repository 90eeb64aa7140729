// The Win32 profile (INI file) calls, on real files, with Windows' results and error codes.
// Unlike Windows, a file name without a folder is not looked up in a Windows folder: every relative
// path is relative to the current directory.
//
// Reads: section and key names compare case-insensitively (ASCII); blanks around names and values
// are ignored; a value's matching surrounding quotes (" or ') are removed. The first of duplicate
// sections and the first of duplicate keys in it are the ones read and written. Lines starting with
// ';' or '#' are comments. A missing or unreadable file reads as an empty one. CR, LF and CR LF
// all end a line. A file is parsed once while it stays unchanged.
// Writes keep every other line of the file byte for byte; new lines take the file's line ending.
#pragma once
#include "platform/core/win_types.h"

// Copies the value of app/key, or the default (null is ""; its trailing blanks are dropped) when the
// key is missing, into out and returns the characters copied without the terminator, truncated to
// size - 1. A null app lists the section names and a null key the key names of app: each name
// null-terminated and the list ending with an extra null; a list that does not fit is cut, closed
// with two nulls, and the result is size - 2. Last error: ERROR_SUCCESS when the value (or the
// file, for a list) was found, else ERROR_FILE_NOT_FOUND. A null out or a size of 0 copies nothing
// and returns 0.
DWORD GetPrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR def, LPSTR out, DWORD size,
                               LPCSTR file);

// Sets app/key to value: in place for an existing key, after the last key of an existing section,
// or in a new section at the end of the file (created when missing). A null value deletes the key
// (every duplicate in the section), a null key deletes the section (every duplicate). Atomic and
// safe against concurrent writers in other threads and processes. FALSE with GetLastError() on
// failure (ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND, ERROR_DISK_FULL, ...; ERROR_INVALID_PARAMETER
// for a null app or file, or a name or value holding a line break), leaving the file as it was.
BOOL WritePrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR value, LPCSTR file);

// The value of app/key as an integer: leading blanks, an optional sign, then decimal digits or
// "0x" and hex digits, up to the first other character, wrapping modulo 2^32 (so "-1" gives
// 0xFFFFFFFF). A present value without digits gives 0; the default comes back only when the key
// is missing or its value empty (as Windows, which cannot tell the two apart).
UINT GetPrivateProfileIntA(LPCSTR app, LPCSTR key, INT def, LPCSTR file);
