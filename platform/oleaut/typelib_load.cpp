// Loading libraries from files, modules, memory and the registry; writing the binary form.
#include <cstdio>
#include <fstream>

#include "platform/com/guid_string.h"
#include "platform/kernel/strings.h"
#include "platform/oleaut/module_resource.h"
#include "platform/oleaut/typelib_data.h"
#include "platform/registry/registry.h"

namespace hvp::oleaut {
namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  return hvp::rsrc::ReadRegularFile(path, bytes);
}

// "path/3" or "path\3" naming no file: the module at path, resource 3.
bool SplitResourceSuffix(const std::string& path, std::string* file, uint32_t* id) {
  size_t sep = path.find_last_of("/\\");
  if (sep == std::string::npos || sep + 1 == path.size() || path.size() - sep > 10) return false;
  uint32_t n = 0;
  for (size_t i = sep + 1; i < path.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return false;
    n = n * 10 + static_cast<uint32_t>(path[i] - '0');
  }
  *file = path.substr(0, sep);
  *id = n;
  return true;
}

bool QueryDefault(HKEY root, const std::string& path, std::string* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char buf[4096];
  DWORD type = 0, size = sizeof buf - 1;
  LONG rc = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  buf[size] = 0;
  *value = buf;  // stops at the stored terminator
  return true;
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

}  // namespace

HRESULT WriteTypeLib(const LibrarySpec& spec, std::vector<uint8_t>* bytes) {
  if (!bytes) return E_POINTER;
  TlLibrary lib;
  HRESULT hr = CompileTypeLib(spec, &lib);
  if (FAILED(hr)) return hr;
  *bytes = SerializeTypeLib(lib);
  return S_OK;
}

HRESULT WriteTypeLibFile(const LibrarySpec& spec, const std::string& path) {
  std::vector<uint8_t> bytes;
  HRESULT hr = WriteTypeLib(spec, &bytes);
  if (FAILED(hr)) return hr;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out ? S_OK : TYPE_E_IOERROR;
}

HRESULT CreateTypeLib(const LibrarySpec& spec, ITypeLib** pptlib) {
  if (!pptlib) return E_POINTER;
  *pptlib = nullptr;
  TlLibrary lib;
  HRESULT hr = CompileTypeLib(spec, &lib);
  if (FAILED(hr)) return hr;
  *pptlib = NewTypeLibObject(std::move(lib));
  return S_OK;
}

HRESULT LoadTypeLibFromMemory(const uint8_t* data, size_t size, ITypeLib** pptlib) {
  if (!pptlib) return E_POINTER;
  *pptlib = nullptr;
  TlLibrary lib;
  HRESULT hr = ParseTypeLib(data, size, &lib);
  if (FAILED(hr)) return hr;
  *pptlib = NewTypeLibObject(std::move(lib));
  return S_OK;
}

}  // namespace hvp::oleaut

using namespace hvp::oleaut;

HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
  if (!pptlib) return E_POINTER;
  *pptlib = nullptr;
  if (!szFile) return E_INVALIDARG;
  std::string path = Utf16ToUtf8(szFile);
  if (NameEqualsUtf8(path, "stdole2.tlb")) {
    *pptlib = StdOleTypeLib();
    return S_OK;
  }
  std::vector<uint8_t> bytes;
  uint32_t resourceId = 1;
  bool suffixed = false;
  if (!ReadFile(path, &bytes)) {
    std::string file;
    if (!SplitResourceSuffix(path, &file, &resourceId) || !ReadFile(file, &bytes))
      return TYPE_E_CANTLOADLIBRARY;
    path = file;
    suffixed = true;
  }
  if (!suffixed && LooksLikeTypeLib(bytes.data(), bytes.size()))
    return LoadTypeLibFromMemory(bytes.data(), bytes.size(), pptlib);
  if (!hvp::rsrc::IsElfImage(bytes.data(), bytes.size())) return TYPE_E_CANTLOADLIBRARY;
  std::vector<uint8_t> resource;
  HRESULT hr = hvp::rsrc::FindModuleResource(path, hvp::rsrc::ResourceId::Str("TYPELIB"),
                                             hvp::rsrc::ResourceId::Int(resourceId), &resource);
  if (FAILED(hr)) return TYPE_E_CANTLOADLIBRARY;
  // The module says it carries a library: bytes that are not one are a damaged library.
  if (!LooksLikeTypeLib(resource.data(), resource.size())) return TYPE_E_INVALIDSTATE;
  return LoadTypeLibFromMemory(resource.data(), resource.size(), pptlib);
}

HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib) {
  if (!pptlib) return E_POINTER;
  *pptlib = nullptr;
  std::string base = "TypeLib\\" + GuidToString(rguid);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, base.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return TYPE_E_LIBNOTREGISTERED;
  int bestMinor = -1;
  std::string bestVersion;
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD len = sizeof name;
    if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    unsigned major = 0, minor = 0;
    char tail = 0;
    if (std::sscanf(name, "%x.%x%c", &major, &minor, &tail) != 2) continue;
    if (major != wVerMajor || minor < wVerMinor || static_cast<int>(minor) <= bestMinor) continue;
    bestMinor = static_cast<int>(minor);
    bestVersion = name;
  }
  RegCloseKey(key);
  if (bestMinor < 0) return TYPE_E_LIBNOTREGISTERED;
  std::string versionKey = base + "\\" + bestVersion + "\\";
  for (LCID l : {lcid, static_cast<LCID>(lcid & 0x3FF), static_cast<LCID>(0)}) {
    for (const char* sys : {"win32", "win64"}) {
      std::string path;
      if (QueryDefault(HKEY_CLASSES_ROOT, versionKey + Hex(l) + "\\" + sys, &path))
        return LoadTypeLib(Utf8ToUtf16(path).c_str(), pptlib);
    }
  }
  return TYPE_E_LIBNOTREGISTERED;
}
