// Loadable modules (shared objects). An HMODULE is the loader's handle of a module (the main
// executable included); it stays valid while the module is loaded.
#pragma once
#include "platform/core/hresult.h"
#include "platform/core/win_types.h"

using FARPROC = void (*)();

// dlopen with immediate binding and local symbols; null with ERROR_MOD_NOT_FOUND on failure.
// Each successful call adds a load reference that FreeLibrary drops.
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
BOOL FreeLibrary(HMODULE hLibModule);
// Null with ERROR_PROC_NOT_FOUND when the module does not export the name.
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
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
