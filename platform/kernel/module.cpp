#include "platform/kernel/module.h"

#include <dlfcn.h>
#include <link.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/kernel/debug_log.h"
#include "platform/kernel/last_error.h"

// glibc's dlopen handle is the module's link_map, which dladdr1 also reports: that makes the
// handle of a loaded module and the module of an address the same value.

namespace {

link_map* MainMap() {
  static link_map* const main = [] {
    link_map* map = nullptr;
    void* self = dlopen(nullptr, RTLD_LAZY);
    if (self && dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
    return map;
  }();
  return main;
}

struct ModuleQuery {
  const link_map* target = nullptr;
  bool found = false;
  std::string path;
};

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string AbsolutePath(const char* name) {
  if (name[0] == '/') return name;
  char buf[PATH_MAX];
  if (realpath(name, buf)) return buf;
  return name;
}

// dl_iterate_phdr holds the loader's list lock while it calls back, so the module list can be
// walked (and a module's name read) without racing a dlclose on another thread.
int FindModuleLocked(dl_phdr_info*, size_t, void* data) {
  auto* q = static_cast<ModuleQuery*>(data);
  for (const link_map* m = MainMap(); m; m = m->l_next) {
    if (m != q->target) continue;
    q->found = true;
    if (m == MainMap() || !m->l_name || !m->l_name[0]) {
      q->path = ExecutablePath();
    } else {
      q->path = AbsolutePath(m->l_name);
    }
    break;
  }
  return 1;
}

bool ModulePath(HMODULE module, std::string* path) {
  link_map* const main = MainMap();  // initialised outside the loader's lock
  ModuleQuery q;
  q.target = module ? reinterpret_cast<const link_map*>(module) : main;
  dl_iterate_phdr(&FindModuleLocked, &q);
  if (q.found) *path = std::move(q.path);
  return q.found;
}

bool IsLoaded(HMODULE module) {
  std::string ignored;
  return ModulePath(module, &ignored);
}

struct BaseNameQuery {
  const char* name = nullptr;
  const link_map* match = nullptr;
};

int FindByBaseNameLocked(dl_phdr_info*, size_t, void* data) {
  auto* q = static_cast<BaseNameQuery*>(data);
  for (const link_map* m = MainMap(); m; m = m->l_next) {
    if (!m->l_name || !m->l_name[0]) continue;
    const char* slash = std::strrchr(m->l_name, '/');
    const char* base = slash ? slash + 1 : m->l_name;
    if (std::strcmp(base, q->name) == 0) {
      q->match = m;
      break;
    }
  }
  return 1;
}

HVP_LOG_CATEGORY(g_log, "module");

const char* DlError() {
  const char* e = dlerror();
  return e ? e : "no reason given";
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folders a bare module name is looked for in, in order (module.h).
std::vector<std::string> ModuleSearchFolders() {
  std::vector<std::string> folders;
  if (const char* env = std::getenv("HVP_MODULE_PATH")) {
    const std::string list = env;
    size_t start = 0;
    for (;;) {
      const size_t end = list.find(':', start);
      std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!entry.empty()) folders.push_back(std::move(entry));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  std::string path;
  if (HMODULE self = HvpModuleOfAddress(reinterpret_cast<const void*>(&LoadLibraryA));
      self && ModulePath(self, &path)) {
    folders.push_back(FolderOf(path));
  }
  const std::string program = FolderOf(ExecutablePath());
  if (!program.empty()) {
    folders.push_back(program);
#ifdef HVP_MODULE_DIR_FROM_BINDIR
    folders.push_back(program + "/" HVP_MODULE_DIR_FROM_BINDIR);
#endif
  }
  return folders;
}

// A bare name's file in the search folders, or the name itself for the system's search.
std::string ResolveModuleName(const char* name) {
  if (std::strchr(name, '/')) return name;
  for (const std::string& folder : ModuleSearchFolders()) {
    std::string candidate = std::filesystem::path(folder + "/" + name).lexically_normal().string();
    if (IsFile(candidate)) {
      HVP_LOG_DEBUG(g_log, "%s found as %s", name, candidate.c_str());
      return candidate;
    }
  }
  return name;
}

// The ordinal's symbol name in a module's table; the table is bounded by the ordinal range, so
// a table that lacks its end entry is not read without limit.
const char* OrdinalName(const HVP_ORDINAL_EXPORT* table, WORD ordinal) {
  for (size_t i = 0; i < 0x10000 && table[i].Ordinal != 0; ++i) {
    if (table[i].Ordinal == ordinal) return table[i].Name;
  }
  return nullptr;
}

// dlsym on a module handle also finds the symbols of the libraries it links: only a symbol that
// lies in the module itself is the module's own.
void* OwnSymbol(void* handle, const char* name) {
  void* sym = dlsym(handle, name);
  if (!sym || HvpModuleOfAddress(sym) != reinterpret_cast<HMODULE>(handle)) return nullptr;
  return sym;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string file = ResolveModuleName(lpLibFileName);
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    HVP_LOG_WARNING(g_log, "cannot load %s: %s", lpLibFileName, DlError());
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HVP_LOG_DEBUG(g_log, "loaded %s as %p", lpLibFileName, handle);
  return reinterpret_cast<HMODULE>(handle);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  if (!hLibModule || !IsLoaded(hLibModule)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (dlclose(reinterpret_cast<void*>(hLibModule)) != 0) {
    HVP_LOG_WARNING(g_log, "cannot unload %p: %s", static_cast<void*>(hLibModule), DlError());
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  HVP_LOG_DEBUG(g_log, "released %p", static_cast<void*>(hLibModule));
  return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (!lpProcName || (hModule && !IsLoaded(hModule))) {
    SetLastError(hModule ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* handle = reinterpret_cast<void*>(hModule ? hModule : reinterpret_cast<HMODULE>(MainMap()));
  void* sym = nullptr;
  if (IS_INTRESOURCE(lpProcName)) {
    const WORD ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(lpProcName));
    const auto* table = static_cast<const HVP_ORDINAL_EXPORT*>(OwnSymbol(handle, kHvpOrdinalExportsSymbol));
    const char* name = table ? OrdinalName(table, ordinal) : nullptr;
    if (name) sym = OwnSymbol(handle, name);
  } else {
    sym = dlsym(handle, lpProcName);
  }
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::string path;
  if (!ModulePath(hModule, &path)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (nSize == 0 || !lpFilename) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < nSize) {
    std::memcpy(lpFilename, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  std::memcpy(lpFilename, path.data(), nSize - 1);
  lpFilename[nSize - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return reinterpret_cast<HMODULE>(MainMap());
  if (void* handle = dlopen(lpModuleName, RTLD_NOW | RTLD_NOLOAD)) {
    // NOLOAD still counts a reference; dropping it leaves the module as loaded as it was.
    dlclose(handle);
    return reinterpret_cast<HMODULE>(handle);
  }
  if (!std::strchr(lpModuleName, '/')) {
    MainMap();  // initialised outside the loader's lock
    BaseNameQuery q;
    q.name = lpModuleName;
    dl_iterate_phdr(&FindByBaseNameLocked, &q);
    if (q.match) return reinterpret_cast<HMODULE>(const_cast<link_map*>(q.match));
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HMODULE HvpModuleOfAddress(const void* addr) {
  Dl_info info;
  link_map* map = nullptr;
  if (!addr || dladdr1(addr, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) {
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(map);
}
