// RegisterTypeLib / UnRegisterTypeLib over HKEY_CLASSES_ROOT, laid out as Windows does.
#include <cstdio>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/guid_string.h"
#include "platform/kernel/strings.h"
#include "platform/oleaut/typelib_data.h"
#include "platform/registry/registry.h"

namespace {

using hvp::oleaut::NameEqualsUtf8;

// Lower-case hex without prefix or padding: 1033 gives "409", 0 gives "0". Sixteen bytes hold the
// eight digits a uint32_t can need and the terminator.
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

// Both parts are hex, so version 1.10 becomes "1.a". Registering and unregistering build the key
// name here, so a change to the format would leave existing keys unfound.
std::string VersionName(WORD major, WORD minor) { return Hex(major) + "." + Hex(minor); }

// Null for a value outside the four cases. Both entry points test for that before they touch the
// registry.
const char* SysKindName(SYSKIND s) {
  switch (s) {
    case SYS_WIN16: return "win16";
    case SYS_WIN32: return "win32";
    case SYS_MAC: return "mac";
    case SYS_WIN64: return "win64";
  }
  return nullptr;
}

// A null valueName writes the key's default value. Missing parent keys in keyPath are created on
// the way, so callers may start with the deepest key.
bool SetString(const std::string& keyPath, const char* valueName, const std::string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // REG_SZ data counts its terminator, hence the + 1: a five-character string is stored as six
  // bytes.
  LONG rc = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
  // Closed before rc is looked at, so a failed write doesn't leak the handle.
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// Reads a key's default value. A missing key, a type other than REG_SZ or data too long for the
// buffer gives false and leaves *value alone.
bool QueryString(const std::string& keyPath, std::string* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  char buf[4096];
  // One byte is held back because stored data need not end in a null: at the largest size, 4095,
  // the terminator still lands inside buf.
  DWORD type = 0, size = sizeof buf - 1;
  LONG rc = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  buf[size] = 0;
  *value = buf;
  return true;
}

// Subkey names of a key (empty when it does not exist).
std::vector<std::string> SubKeys(const std::string& keyPath) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return names;
  // Runs until the call fails, which is how the end of the list shows. len is set afresh each turn
  // because the call replaces it with the length of the name it returned.
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD len = sizeof name;
    if (RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, len);
  }
  RegCloseKey(key);
  return names;
}

// SubKeys gives an empty list both for a missing key and for one without children; this tells the
// two apart.
bool KeyExists(const std::string& keyPath) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Interfaces that the automation marshaller can serve get Interface keys.
bool IsDispatchable(const TYPEATTR& a) {
  if (a.typekind == TKIND_DISPATCH) return true;
  // A plain interface needs at least one of these flags; without them it gets no Interface key.
  return a.typekind == TKIND_INTERFACE &&
         (a.wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE));
}

// Calls fn(attr, name) for each type that passes IsDispatchable. Registering and unregistering
// share it so that both pick the same interfaces. A type info that can't be read is skipped and
// the walk goes on.
template <typename Fn>
void ForEachDispatchable(ITypeLib* lib, Fn fn) {
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ComPtr<ITypeInfo> ti;
    if (FAILED(lib->GetTypeInfo(i, &ti))) continue;
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(ti->GetTypeAttr(&attr))) {
      if (IsDispatchable(*attr)) {
        BSTR name = nullptr;
        ti->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        // fn gets a reference to an attribute block that is released just below, so it must copy
        // whatever it wants to keep.
        fn(*attr, Utf8FromBstr(name));
        SysFreeString(name);
      }
      ti->ReleaseTypeAttr(attr);
    }
  }
}

std::string FolderOf(const std::string& path) {
  size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

}  // namespace

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  if (!ptlib || !szFullPath) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = ptlib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  // Copied by value so that the block can go back to the library at once; the early returns below
  // then have nothing to release.
  TLIBATTR la = *attr;
  ptlib->ReleaseTLibAttr(attr);
  const char* sys = SysKindName(la.syskind);
  if (!sys) return TYPE_E_INVALIDSTATE;
  BSTR name = nullptr, doc = nullptr;
  // Index -1 asks for the library's own name and description instead of those of one of its types.
  hr = ptlib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  std::string libName = Utf8FromBstr(name), libDoc = Utf8FromBstr(doc);
  SysFreeString(name);
  SysFreeString(doc);

  std::string path = Utf16ToUtf8(szFullPath);
  // Without a help directory the library's own folder is used: "C:\libs\a.tlb" gives "C:\libs".
  std::string helpDir = szHelpDir ? Utf16ToUtf8(szHelpDir) : FolderOf(path);
  std::string libid = GuidToString(la.guid);
  std::string version = VersionName(la.wMajorVerNum, la.wMinorVerNum);
  std::string key = "TypeLib\\" + libid + "\\" + version;
  // The chain stops at the first write that fails. A 32-bit library of version 1.0 with locale 0
  // has its path stored under TypeLib\{libid}\1.0\0\win32.
  bool ok = SetString(key, nullptr, libDoc.empty() ? libName : libDoc) &&
            SetString(key + "\\" + Hex(la.lcid) + "\\" + sys, nullptr, path) &&
            SetString(key + "\\FLAGS", nullptr, std::to_string(la.wLibFlags)) &&
            SetString(key + "\\HELPDIR", nullptr, helpDir);
  ForEachDispatchable(ptlib, [&](const TYPEATTR& a, const std::string& typeName) {
    std::string ikey = "Interface\\" + GuidToString(a.guid);
    std::string ps = GuidToString(a.typekind == TKIND_DISPATCH ? CLSID_PSDispatch : CLSID_PSOAInterface);
    // Once ok is false the remaining types write nothing, so a single failure anywhere decides the
    // result.
    ok = ok && SetString(ikey, nullptr, typeName) && SetString(ikey + "\\ProxyStubClsid", nullptr, ps) &&
         SetString(ikey + "\\ProxyStubClsid32", nullptr, ps) &&
         SetString(ikey + "\\TypeLib", nullptr, libid) &&
         SetString(ikey + "\\TypeLib", "Version", version);
  });
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

// Works from the leaf upwards: the system key goes first, then the locale, version and library
// keys, each only when nothing else needs it. The path has to be read before that, since it leads
// to the library whose types name the Interface keys.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
  const char* sys = SysKindName(syskind);
  if (!sys) return E_INVALIDARG;
  std::string libid = GuidToString(libID);
  std::string libKey = "TypeLib\\" + libid;
  std::string versionKey = libKey + "\\" + VersionName(wVerMajor, wVerMinor);
  std::string lcidKey = versionKey + "\\" + Hex(lcid);
  std::string sysKey = lcidKey + "\\" + sys;
  std::string path;
  if (!QueryString(sysKey, &path)) return TYPE_E_REGISTRYACCESS;

  // The interface keys are found from the library itself; they go only where they name it.
  ComPtr<ITypeLib> lib;
  // A library that no longer loads doesn't stop the removal; its Interface keys are just left in
  // place.
  if (SUCCEEDED(LoadTypeLib(Utf8ToUtf16(path).c_str(), &lib))) {
    ForEachDispatchable(lib.get(), [&](const TYPEATTR& a, const std::string&) {
      std::string ikey = "Interface\\" + GuidToString(a.guid);
      std::string owner;
      if (QueryString(ikey + "\\TypeLib", &owner) && NameEqualsUtf8(owner, libid))
        RegDeleteTreeA(HKEY_CLASSES_ROOT, ikey.c_str());
    });
  }
  if (RegDeleteTreeA(HKEY_CLASSES_ROOT, sysKey.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
  // Another system, such as win64 beside win32, keeps the locale key.
  if (SubKeys(lcidKey).empty()) RegDeleteKeyA(HKEY_CLASSES_ROOT, lcidKey.c_str());
  bool localeLeft = false;
  // FLAGS and HELPDIR belong to the version and don't count as locales. With "0", "FLAGS" and
  // "HELPDIR" the version stays; with only the last two its whole tree goes.
  for (const std::string& sub : SubKeys(versionKey))
    if (!NameEqualsUtf8(sub, "FLAGS") && !NameEqualsUtf8(sub, "HELPDIR")) localeLeft = true;
  if (!localeLeft) RegDeleteTreeA(HKEY_CLASSES_ROOT, versionKey.c_str());
  // Other registered versions of the library show up as subkeys and keep its key.
  if (KeyExists(libKey) && SubKeys(libKey).empty()) RegDeleteKeyA(HKEY_CLASSES_ROOT, libKey.c_str());
  return S_OK;
}
