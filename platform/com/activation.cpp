#include "platform/com/activation.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/guid_string.h"
#include "platform/kernel/debug_log.h"
#include "platform/kernel/module.h"
#include "platform/kernel/never_destroyed.h"
#include "platform/registry/registry.h"

namespace {

HVP_LOG_CATEGORY(g_log, "com");

// ---- apartments: only their counts matter (calls are always direct) ----

struct ThreadCom {
  ULONG inits = 0;
  bool multithreaded = false;
};
// Initial-exec: when the platform library comes in with a dlopen'ed plugin, the counts live in
// the static TLS surplus instead of a block that __tls_get_addr allocates on first use. GCC 12's
// leak checker misreads such a block as an old glibc header whenever it lands 16 bytes into a
// page, and crashes at exit.
[[gnu::tls_model("initial-exec")]] thread_local ThreadCom t_com;
std::atomic<LONG> g_mtaThreads{0};

bool ComUsable() { return t_com.inits > 0 || g_mtaThreads.load() > 0; }

// ---- the platform class table ----

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

struct PlatformTable {
  std::mutex lock;
  std::map<GUID, ComPtr<IClassFactory>, GuidLess> classes;
};

// Never destroyed: factories registered by static initialisers may be used by static
// destructors of other objects, in any order.
PlatformTable& Platform() {
  static NeverDestroyed<PlatformTable> table;
  return table.get();
}

// A factory over a creator function; lives as long as the table keeps it.
class CCreatorFactory final : public IClassFactory {
 public:
  explicit CCreatorFactory(PlatformCreateFn create) : m_create(create) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++m_ref); }
  ULONG Release() override {
    LONG ref = --m_ref;
    if (ref == 0) delete this;
    return static_cast<ULONG>(ref);
  }
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return m_create(pUnkOuter, riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }  // the platform is never unloaded

 private:
  std::atomic<LONG> m_ref{0};
  PlatformCreateFn m_create;
};

ComPtr<IClassFactory> FindPlatformClass(REFCLSID clsid) {
  PlatformTable& table = Platform();
  std::lock_guard<std::mutex> lock(table.lock);
  auto it = table.classes.find(clsid);
  return it == table.classes.end() ? nullptr : it->second;
}

// ---- loaded server modules ----

struct LoadedModule {
  HMODULE handle;
  LPFNGETCLASSOBJECT getClassObject;
  LPFNCANUNLOADNOW canUnloadNow;  // null: the module stays for the life of the process
};

// Held while a module's entry points run, so that no other thread unloads it meanwhile;
// recursive because a module may activate other classes from inside DllGetClassObject.
std::recursive_mutex& ModulesLock() {
  static NeverDestroyed<std::recursive_mutex> lock;
  return lock.get();
}
std::vector<LoadedModule>& Modules() {
  static NeverDestroyed<std::vector<LoadedModule>> modules;
  return modules.get();
}

// Loads path at most once; the table keeps exactly one load reference per module.
HRESULT LoadModuleLocked(const char* path, LoadedModule* out) {
  HMODULE handle = LoadLibraryA(path);
  if (!handle) return CO_E_DLLNOTFOUND;
  for (const LoadedModule& m : Modules()) {
    if (m.handle == handle) {
      FreeLibrary(handle);
      *out = m;
      return S_OK;
    }
  }
  auto get = GetProcAddressAs<LPFNGETCLASSOBJECT>(handle, "DllGetClassObject");
  if (!get) {
    HVP_LOG_WARNING(g_log, "%s serves no classes (no DllGetClassObject)", path);
    FreeLibrary(handle);
    return CO_E_ERRORINDLL;
  }
  LoadedModule m{handle, get, GetProcAddressAs<LPFNCANUNLOADNOW>(handle, "DllCanUnloadNow")};
  Modules().push_back(m);
  HVP_LOG_INFO(g_log, "server %s loaded", path);
  *out = m;
  return S_OK;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD dwCoInit) {
  const bool multithreaded = (dwCoInit & COINIT_APARTMENTTHREADED) == 0;
  if (t_com.inits > 0) {
    if (t_com.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
    ++t_com.inits;
    return S_FALSE;
  }
  t_com.inits = 1;
  t_com.multithreaded = multithreaded;
  if (multithreaded) ++g_mtaThreads;
  return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (t_com.inits == 0) return;
  if (--t_com.inits == 0 && t_com.multithreaded) --g_mtaThreads;
}

HRESULT CoRegisterPlatformClass(REFCLSID rclsid, IClassFactory* pFactory) {
  if (!pFactory) return E_INVALIDARG;
  ComPtr<IClassFactory> previous(pFactory);
  {
    // The one replaced is released outside the lock: its last release may run any code.
    PlatformTable& table = Platform();
    std::lock_guard<std::mutex> lock(table.lock);
    table.classes[rclsid].Swap(previous);
  }
  return S_OK;
}

HRESULT CoRegisterPlatformCreator(REFCLSID rclsid, PlatformCreateFn create) {
  if (!create) return E_INVALIDARG;
  auto* factory = new (std::nothrow) CCreatorFactory(create);
  if (!factory) return E_OUTOFMEMORY;
  const ComPtr<IClassFactory> held(factory);
  return CoRegisterPlatformClass(rclsid, factory);
}

HRESULT CoRevokePlatformClass(REFCLSID rclsid) {
  ComPtr<IClassFactory> previous;
  {
    PlatformTable& table = Platform();
    std::lock_guard<std::mutex> lock(table.lock);
    auto it = table.classes.find(rclsid);
    if (it == table.classes.end()) return S_FALSE;
    previous.Swap(it->second);
    table.classes.erase(it);
  }
  return S_OK;
}

bool CoLookupInprocServer(REFCLSID rclsid, std::string* path) {
  std::string keyPath = "CLSID\\" + GuidToString(rclsid) + "\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  LONG rc = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size);
  std::string value;
  if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    value.resize(size);
    rc = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    value.resize(rc == ERROR_SUCCESS ? size : 0);
  }
  RegCloseKey(key);
  while (!value.empty() && value.back() == '\0') value.pop_back();
  if (value.empty()) return false;
  if (path) *path = std::move(value);
  return true;
}

HRESULT CoGetClassObjectFromModule(const char* path, REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!path || !*path) return CO_E_DLLNOTFOUND;
  std::lock_guard<std::recursive_mutex> lock(ModulesLock());
  LoadedModule module;
  HRESULT hr = LoadModuleLocked(path, &module);
  if (FAILED(hr)) return hr;
  hr = module.getClassObject(rclsid, riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  HVP_LOG_DEBUG(g_log, "class %s from %s: 0x%08X", GuidToString(rclsid).c_str(), path, static_cast<unsigned>(hr));
  return hr;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!ComUsable()) return CO_E_NOTINITIALIZED;
  if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  if (ComPtr<IClassFactory> factory = FindPlatformClass(rclsid)) return factory->QueryInterface(riid, ppv);
  std::string path;
  if (!CoLookupInprocServer(rclsid, &path)) {
    HVP_LOG_DEBUG(g_log, "class %s is not registered", GuidToString(rclsid).c_str());
    return REGDB_E_CLASSNOTREG;
  }
  return CoGetClassObjectFromModule(path.c_str(), rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

void CoFreeUnusedLibraries() {
  std::lock_guard<std::recursive_mutex> lock(ModulesLock());
  auto& modules = Modules();
  for (size_t i = 0; i < modules.size();) {
    const LoadedModule& m = modules[i];
    if (m.canUnloadNow && m.canUnloadNow() == S_OK) {
      HVP_LOG_INFO(g_log, "server %p unloaded: no objects left", static_cast<void*>(m.handle));
      FreeLibrary(m.handle);
      modules.erase(modules.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

ULONG CoLoadedModuleCount() {
  std::lock_guard<std::recursive_mutex> lock(ModulesLock());
  return static_cast<ULONG>(Modules().size());
}
