// Loadable modules (shared objects). An HMODULE is the loader's handle of a module (the main
// executable included); it stays valid while the module is loaded.
#pragma once
#include "platform/core/hresult.h"
#include "platform/core/win_types.h"

using FARPROC = void (*)();

// An integer id (1 to 65535) where a name is expected: a resource id, or an export ordinal.
inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(id)); }
inline bool IS_INTRESOURCE(LPCSTR p) { return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0; }

// dlopen with immediate binding and local symbols; null with ERROR_MOD_NOT_FOUND on failure.
// Each successful call adds a load reference that FreeLibrary drops.
//
// A name with a '/' is a path (relative ones from the current folder). A bare name ("hhctrl.ocx")
// is looked for as a file in these folders, in order, and the first file found is the one loaded:
//   1. each folder of $HVP_MODULE_PATH (separated by ':'; empty entries are skipped);
//   2. the folder of the module that calls (the module this code is linked into);
//   3. the folder of the program;
//   4. the installed module folder as seen from the program (<bindir>/../lib/<multiarch>/hvp),
//      so an installed program and the installed module find the modules installed beside it;
// and when none holds it, the system's own library search (LD_LIBRARY_PATH, ld.so.cache, ...).
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
BOOL FreeLibrary(HMODULE hLibModule);
// lpProcName is a symbol name, or an ordinal (MAKEINTRESOURCEA(n)) looked up in the module's
// ordinal table (below). Null with ERROR_PROC_NOT_FOUND when the module does not export it.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// Exports by ordinal. A module that exports by ordinal exports one data symbol, HvpOrdinalExports:
// an array of {ordinal, symbol name} ended by an entry of ordinal 0, each name a symbol the module
// itself exports. GetProcAddress(module, MAKEINTRESOURCEA(n)) reads the table of that module
// only (not one of a library it links), takes the first entry of ordinal n and returns the named
// symbol of the module. A module without a table exports no ordinals. Example:
//   HVP_ORDINAL_EXPORTS = {{14, "HtmlHelpA"}, {0, nullptr}};
// (and HvpOrdinalExports in the module's version script, beside the names it lists).
struct HVP_ORDINAL_EXPORT {
  WORD Ordinal;
  const char* Name;
};
constexpr char kHvpOrdinalExportsSymbol[] = "HvpOrdinalExports";
#define HVP_ORDINAL_EXPORTS \
  extern "C" __attribute__((visibility("default"))) const HVP_ORDINAL_EXPORT HvpOrdinalExports[]
template <typename Fn>
Fn GetProcAddressAs(HMODULE hModule, LPCSTR lpProcName) {
  return reinterpret_cast<Fn>(GetProcAddress(hModule, lpProcName));
}

// The absolute path of the module (hModule null: the main executable). Returns the length
// without the terminator; when nSize is too small the path is cut to nSize - 1 characters plus
// the terminator, nSize is returned and the last error is ERROR_INSUFFICIENT_BUFFER. 0 with
// ERROR_INVALID_HANDLE for an unknown handle.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

// lpModuleName null: the main executable; otherwise an already loaded module by path or file
// name, without adding a load reference. Null with ERROR_MOD_NOT_FOUND when not loaded.
HMODULE GetModuleHandleA(LPCSTR lpModuleName);

// The module whose image contains addr (a function or data address); null when none does.
HMODULE HvpModuleOfAddress(const void* addr);
// The module whose code calls this: each module has its own hidden copy of the marker, so the
// answer does not depend on where hvp_kernel's own code was linked.
namespace hvp_module_detail {
__attribute__((visibility("hidden"))) inline const char kModuleMarker = 0;
}
inline HMODULE HvpThisModule() { return HvpModuleOfAddress(&hvp_module_detail::kModuleMarker); }
