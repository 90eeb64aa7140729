// COM initialisation and activation of in-process classes.
//
// CoCreateInstance / CoGetClassObject look a class up in this order: the platform class table
// (classes the platform itself serves, registered with CoRegisterPlatformClass), then the
// registry: HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, whose default value is the path of
// a module that exports DllGetClassObject. A module is loaded once and kept until
// CoFreeUnusedLibraries finds its DllCanUnloadNow returning S_OK.
//
// As on Windows, activation needs COM initialised on the calling thread, or some thread of the
// process initialised for the multithreaded apartment (CO_E_NOTINITIALIZED otherwise).
// Apartments decide nothing else here: every object is called directly on the caller's thread.
#pragma once
#include <string>

#include "platform/com/class_factory.h"

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// S_OK the first time on a thread, S_FALSE for each nested call (each needs a CoUninitialize),
// RPC_E_CHANGED_MODE when the thread is already in the other apartment kind (not counted).
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
void CoUninitialize();

// Only in-process servers exist: a context without CLSCTX_INPROC_SERVER
// finds nothing (REGDB_E_CLASSNOTREG). Results: REGDB_E_CLASSNOTREG when the class is neither
// in the table nor registered, CO_E_DLLNOTFOUND when the module cannot be loaded,
// CO_E_ERRORINDLL when it lacks DllGetClassObject, otherwise what the module or factory says
// (CLASS_E_CLASSNOTAVAILABLE, CLASS_E_NOAGGREGATION, E_NOINTERFACE...).
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                         LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);
// Unloads each loaded module whose DllCanUnloadNow returns S_OK.
void CoFreeUnusedLibraries();

// The platform class table. The table holds a reference on the factory until revoked.
// Registering a class twice replaces the first factory.
HRESULT CoRegisterPlatformClass(REFCLSID rclsid, IClassFactory* pFactory);
// A factory built over a creator function (outer may be null; aggregation is the creator's call).
using PlatformCreateFn = HRESULT (*)(IUnknown* pUnkOuter, REFIID riid, void** ppv);
HRESULT CoRegisterPlatformCreator(REFCLSID rclsid, PlatformCreateFn create);
// S_OK, or S_FALSE when the class was not in the table.
HRESULT CoRevokePlatformClass(REFCLSID rclsid);

// The module path of a registered class (the InprocServer32 default value); false when the class
// is not registered.
bool CoLookupInprocServer(REFCLSID rclsid, std::string* path);
// Loads (once) the module at path and asks its DllGetClassObject, without any lookup.
HRESULT CoGetClassObjectFromModule(const char* path, REFCLSID rclsid, REFIID riid, LPVOID* ppv);
// Modules currently held by the activation table (for diagnostics and tests).
ULONG CoLoadedModuleCount();
