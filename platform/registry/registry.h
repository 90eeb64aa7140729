// The Win32 registry (ANSI calls) over one SQLite database file shared by every process of the
// user: $HVP_REGISTRY when set, else ${XDG_DATA_HOME:-$HOME/.local/share}/hvp/registry.db (the
// folder is created when missing). The path is read at the first call. Each call is one short
// transaction, so several processes and threads may use the store at once; a transaction
// (CreateTransaction) makes the calls through its handles one transaction, seen whole or not at
// all by every other process, after any kill. A committed write is on disk (synchronous=FULL).
//
// Behaviour, as on Windows unless noted:
// - Results are Win32 error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...).
// - Key paths are relative to the handle, levels separated by backslashes; an empty component
//   (leading or doubled backslash) is ERROR_BAD_PATHNAME, one trailing backslash is ignored.
// - Key and value names are case-insensitive and case-preserving; case folding is ASCII only
//   (bytes >= 0x80 compare exactly). A null or empty value name is the key's default value.
// - Values keep exactly the bytes written, whatever their type says.
// - Subkeys enumerate in name order (ASCII-uppercased, bytewise), values in creation order;
//   overwriting a value keeps its place and its original name spelling.
// - A handle opened with KEY_READ refuses writes with ERROR_ACCESS_DENIED; a handle whose key was
//   deleted gives ERROR_KEY_DELETED; an unknown handle gives ERROR_INVALID_HANDLE.
// - Keys carry no class and no last-write time: those outputs are empty / zero.
// - Windows' limits: a key name (one level) of at most 255 characters, keys at most 512 levels
//   below their root, value names of at most 16,383 characters (characters counted as UTF-16
//   units); beyond them ERROR_INVALID_PARAMETER. A store whose keys form a cycle is damage:
//   ERROR_REGISTRY_CORRUPT.
// - Enumerating a key by ascending indexes costs the same per call however large the key is.
// - A store in a folder this process cannot write is read as it is; one whose write-ahead log
//   holds changes that only a writer can merge (a writer died, its -shm file is gone) is refused
//   with ERROR_CANTREAD rather than read stale.
// - A store that cannot be written (read-only file or folder) refuses writes with
//   ERROR_ACCESS_DENIED and still serves reads; a file that is not a registry store is never
//   modified and every call gives ERROR_BADDB.
// - HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
#pragma once
#include "platform/core/guid.h"
#include "platform/core/hresult.h"
#include "platform/core/win_types.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

// Predefined keys, with their Windows values (sign-extended as on 64-bit Windows).
inline HKEY const HKEY_CLASSES_ROOT =
    reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000000u)));
inline HKEY const HKEY_CURRENT_USER =
    reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000001u)));
inline HKEY const HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002u)));

// Access rights.
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM WRITE_DAC = 0x00040000;
inline constexpr REGSAM WRITE_OWNER = 0x00080000;
inline constexpr REGSAM SYNCHRONIZE = 0x00100000;
inline constexpr REGSAM STANDARD_RIGHTS_READ = READ_CONTROL;
inline constexpr REGSAM STANDARD_RIGHTS_WRITE = READ_CONTROL;
inline constexpr REGSAM STANDARD_RIGHTS_ALL = 0x001F0000;
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ =
    (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_WRITE =
    (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_ALL_ACCESS =
    (STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
     KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &
    ~SYNCHRONIZE;

// Options and dispositions of RegCreateKeyExA. Every key persists; REG_OPTION_VOLATILE is refused
// with ERROR_INVALID_PARAMETER.
inline constexpr DWORD REG_OPTION_RESERVED = 0x0;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0;
inline constexpr DWORD REG_OPTION_VOLATILE = 0x1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Value types. The store keeps any type number as given.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;
inline constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

inline constexpr LONG ERROR_TRANSACTION_NOT_ACTIVE = 6701;
inline constexpr LONG ERROR_TRANSACTIONAL_CONFLICT = 6800;
inline constexpr DWORD kMaxKeyNameChars = 255;
inline constexpr DWORD kMaxValueNameChars = 16383;
inline constexpr DWORD kMaxKeyDepth = 512;

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes,
                     PHKEY phkResult, LPDWORD lpdwDisposition);
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   PHKEY phkResult);
LONG RegCloseKey(HKEY hKey);

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);
// Null lpData with lpcbData: the size only. A short buffer: ERROR_MORE_DATA and *lpcbData = size.
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData);
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);

// Refuses a key that has subkeys (ERROR_ACCESS_DENIED). An empty lpSubKey deletes hKey's own key.
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
// Deletes the subkey with everything below it; a null or empty lpSubKey empties hKey's key
// (values and subkeys) but keeps it.
LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);

// *lpcchName: in, the buffer's size in chars; out, the name's length without the terminator
// (also set, to the length needed, on ERROR_MORE_DATA).
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);

// Transactions, in the shape of the kernel transaction manager's: a handle that the *Transacted
// calls take. Every call through a key handle opened with one (and through handles opened from
// such a handle) belongs to it; each call is still atomic on its own within it. Reads inside see
// one snapshot of the store plus the transaction's own writes; the first write takes the store's
// write lock until the end (another process's transaction waits for it). Only the first
// parameter that Windows gives meaning here is kept; the others are accepted and ignored.
// INVALID_HANDLE_VALUE with GetLastError() on failure.
HANDLE CreateTransaction(SECURITY_ATTRIBUTES* lpTransactionAttributes, GUID* UOW,
                         DWORD CreateOptions, DWORD IsolationLevel, DWORD IsolationFlags,
                         DWORD Timeout, LPWSTR Description);
// FALSE with GetLastError(): ERROR_INVALID_HANDLE, ERROR_TRANSACTION_NOT_ACTIVE (already
// committed or rolled back), or the store's failure (the transaction is then rolled back).
BOOL CommitTransaction(HANDLE TransactionHandle);
BOOL RollbackTransaction(HANDLE TransactionHandle);
// CloseHandle(TransactionHandle) rolls back a transaction still active and frees the handle.
// Calls through key handles of a finished transaction give ERROR_TRANSACTION_NOT_ACTIVE.

LONG RegCreateKeyTransactedA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                             DWORD dwOptions, REGSAM samDesired,
                             const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                             LPDWORD lpdwDisposition, HANDLE hTransaction,
                             PVOID pExtendedParemeter);
LONG RegOpenKeyTransactedA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                           PHKEY phkResult, HANDLE hTransaction, PVOID pExtendedParameter);
// As RegDeleteKeyA (samDesired and Reserved are ignored).
LONG RegDeleteKeyTransactedA(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, DWORD Reserved,
                             HANDLE hTransaction, PVOID pExtendedParameter);
