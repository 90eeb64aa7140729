// HRESULT codes and Win32 error codes with their Windows values.
#pragma once
#include "platform/core/win_types.h"

// Only the sign decides, so S_FALSE (1) counts as success just as S_OK does.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// The severity goes to bit 31, the facility starts at bit 16 and the code takes the low 16 bits:
// (1, 4, 0x200) gives 0x80040200. Nothing is masked, so a code above 0xFFFF would spill into the
// facility.
constexpr HRESULT MAKE_HRESULT(uint32_t sev, uint32_t fac, uint32_t code) {
  return static_cast<HRESULT>((sev << 31) | (fac << 16) | code);
}

inline constexpr uint32_t FACILITY_WIN32 = 7;
// Codes in this facility take their meaning from the interface that returns them, so the same
// number can mean different things elsewhere.
inline constexpr uint32_t FACILITY_ITF = 4;
inline constexpr uint32_t FACILITY_DISPATCH = 2;

// Error 2 becomes 0x80070002. Zero stays S_OK, and a value with the top bit set is taken to be an
// HRESULT already and passes unchanged, so converting twice does no harm. A positive value keeps
// only its low 16 bits.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t err) {
  return static_cast<int32_t>(err) <= 0
             ? static_cast<HRESULT>(err)
             : static_cast<HRESULT>((err & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
constexpr uint32_t HRESULT_CODE(HRESULT hr) { return static_cast<uint32_t>(hr) & 0xFFFFu; }
// The mask drops the severity bit: 0x80070005 shifts to 0x8007 and leaves 7, while HRESULT_CODE
// gives 5.
constexpr uint32_t HRESULT_FACILITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 16) & 0x1FFFu; }

// Pastes a u suffix onto its argument, which must therefore be a bare literal. The cast turns the
// top bit into the sign: 0x80004005 becomes -2147467259, which FAILED recognises.
#define HVP_HR(x) static_cast<HRESULT>(x##u)

inline constexpr HRESULT S_OK = 0;
// Passes SUCCEEDED, so code that must tell it from S_OK has to compare the value itself.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = HVP_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = HVP_HR(0x80004002);
inline constexpr HRESULT E_POINTER = HVP_HR(0x80004003);
inline constexpr HRESULT E_ABORT = HVP_HR(0x80004004);
inline constexpr HRESULT E_FAIL = HVP_HR(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = HVP_HR(0x8000FFFF);
// From here to E_INVALIDARG the values are Win32 errors in facility 7: this one equals
// HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED).
inline constexpr HRESULT E_ACCESSDENIED = HVP_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = HVP_HR(0x80070006);
// The low part is 14, ERROR_OUTOFMEMORY. Converting ERROR_NOT_ENOUGH_MEMORY (8) gives 0x80070008,
// which does not compare equal to this.
inline constexpr HRESULT E_OUTOFMEMORY = HVP_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = HVP_HR(0x80070057);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = HVP_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = HVP_HR(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = HVP_HR(0x80040154);
inline constexpr HRESULT REGDB_E_READREGDB = HVP_HR(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = HVP_HR(0x80040151);
inline constexpr HRESULT CO_E_NOTINITIALIZED = HVP_HR(0x800401F0);
inline constexpr HRESULT CO_E_DLLNOTFOUND = HVP_HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = HVP_HR(0x800401F9);
inline constexpr HRESULT CO_E_CLASSSTRING = HVP_HR(0x800401F3);
inline constexpr HRESULT RPC_E_CHANGED_MODE = HVP_HR(0x80010106);
// Storage codes use facility 3, and many reuse the Win32 number: file not found is 0x80030002 here
// but 0x80070002 from HRESULT_FROM_WIN32, so a test for one misses the other.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = HVP_HR(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = HVP_HR(0x80030002);
inline constexpr HRESULT STG_E_ACCESSDENIED = HVP_HR(0x80030005);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = HVP_HR(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = HVP_HR(0x80030009);
inline constexpr HRESULT STG_E_WRITEFAULT = HVP_HR(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = HVP_HR(0x8003001E);
inline constexpr HRESULT STG_E_MEDIUMFULL = HVP_HR(0x80030070);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = HVP_HR(0x80030057);

// DirectShow codes the engine and settings return; the full set lives with the DirectShow layer.
inline constexpr HRESULT VFW_E_NOT_CONNECTED = HVP_HR(0x80040209);
// Shares facility 4 with the class and registration codes above, and is told from them only by its
// low 16 bits.
inline constexpr HRESULT VFW_E_WRONG_STATE = HVP_HR(0x80040227);

// Win32 error codes (GetLastError, registry results).
inline constexpr LONG ERROR_SUCCESS = 0;
// These are plain positive numbers, so SUCCEEDED would accept every failure among them; convert
// with HRESULT_FROM_WIN32 before returning one as an HRESULT. This one would even read as S_FALSE.
inline constexpr LONG ERROR_INVALID_FUNCTION = 1;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr LONG ERROR_BAD_FORMAT = 11;
inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_READ_FAULT = 30;
inline constexpr LONG ERROR_SHARING_VIOLATION = 32;
inline constexpr LONG ERROR_LOCK_VIOLATION = 33;
inline constexpr LONG ERROR_HANDLE_EOF = 38;
inline constexpr LONG ERROR_NOT_SUPPORTED = 50;
inline constexpr LONG ERROR_FILE_EXISTS = 80;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_DISK_FULL = 112;
inline constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr LONG ERROR_INVALID_NAME = 123;
inline constexpr LONG ERROR_MOD_NOT_FOUND = 126;
inline constexpr LONG ERROR_PROC_NOT_FOUND = 127;
inline constexpr LONG ERROR_DIR_NOT_EMPTY = 145;
inline constexpr LONG ERROR_BUSY = 170;
inline constexpr LONG ERROR_ALREADY_EXISTS = 183;
inline constexpr LONG ERROR_FILENAME_EXCED_RANGE = 206;
// Registry queries report a buffer that is too small with this code, where many other Win32 calls
// use ERROR_INSUFFICIENT_BUFFER.
inline constexpr LONG ERROR_MORE_DATA = 234;
// The normal end of an enumeration, such as listing registry keys, and not a fault.
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_BADKEY = 1010;
inline constexpr LONG ERROR_CANTOPEN = 1011;
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_CHILD_MUST_BE_VOLATILE = 1021;
inline constexpr LONG ERROR_TIMEOUT = 1460;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
inline constexpr LONG ERROR_NOACCESS = 998;

// Structured storage, Win32 flags and OLE automation codes used by the COM and kernel layers.
inline constexpr HRESULT STG_E_PATHNOTFOUND = HVP_HR(0x80030003);
// The low part 0x50 is 80, the number of ERROR_FILE_EXISTS.
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = HVP_HR(0x80030050);
inline constexpr HRESULT STG_E_SEEKERROR = HVP_HR(0x80030019);
inline constexpr HRESULT CO_E_ALREADYINITIALIZED = HVP_HR(0x800401F1);
inline constexpr LONG ERROR_INVALID_FLAGS = 1004;
inline constexpr HRESULT STG_E_INVALIDFLAG = HVP_HR(0x800300FF);

// Module resources (FindResource and the type-library loader).
inline constexpr LONG ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
// Converted to an HRESULT, 1813 (0x715) becomes 0x80070715.
inline constexpr LONG ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr LONG ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
