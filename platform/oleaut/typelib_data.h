// The resolved form of a type library, shared by the compiler (from a description), the binary
// writer and reader, and the ITypeLib / ITypeInfo objects. Names are UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/oleaut/typelib_description.h"

namespace hvp::oleaut {

inline constexpr HREFTYPE kImportedRefBase = 0x10000;
inline constexpr int kMaxPointerDepth = 4;

struct TlElem {
  VARTYPE vt = VT_EMPTY;  // the base type, under `pointers` levels of VT_PTR
  uint8_t pointers = 0;
  HREFTYPE href = 0;      // VT_USERDEFINED only
};

struct TlParam {
  std::string name;
  TlElem type;
  USHORT flags = 0;
};

struct TlFunc {
  std::string name;
  MEMBERID memid = 0;
  INVOKEKIND invkind = INVOKE_FUNC;
  SHORT oVft = 0;
  TlElem result;
  WORD flags = 0;
  std::string help;
  DWORD helpContext = 0;
  std::vector<TlParam> params;
};

struct TlVar {
  std::string name;
  MEMBERID memid = 0;
  LONG value = 0;
  std::string help;
};

struct TlImpl {
  HREFTYPE href = 0;
  INT flags = 0;
};

struct TlType {
  TYPEKIND kind = TKIND_INTERFACE;
  std::string name;
  GUID guid = GUID_NULL;
  WORD flags = 0;
  WORD majorVersion = 0;
  WORD minorVersion = 0;
  WORD cbSizeVft = 0;
  std::string help;
  DWORD helpContext = 0;
  std::vector<TlFunc> funcs;
  std::vector<TlVar> vars;
  std::vector<TlImpl> impls;
};

struct TlImport {
  GUID libid = GUID_NULL;
  WORD majorVersion = 0;
  WORD minorVersion = 0;
  std::string name;
};

// A type of an imported library, found there by GUID (or by name when it has none).
struct TlImportedRef {
  uint32_t import = 0;
  GUID guid = GUID_NULL;
  std::string name;
};

struct TlLibrary {
  std::string name;
  GUID libid = GUID_NULL;
  LCID lcid = 0;
  SYSKIND syskind = SYS_WIN32;
  WORD majorVersion = 0;
  WORD minorVersion = 0;
  WORD flags = 0;
  std::string help;
  std::string helpFile;
  DWORD helpContext = 0;
  std::vector<TlImport> imports;
  std::vector<TlImportedRef> importedRefs;
  std::vector<TlType> types;
};

// Description -> resolved form (codes as WriteTypeLib).
HRESULT CompileTypeLib(const LibrarySpec& spec, TlLibrary* lib);
// Checks that every reference, type and count of a resolved library is consistent, so that
// the objects never index out of range: TYPE_E_INVALIDSTATE otherwise.
HRESULT ValidateTypeLib(const TlLibrary& lib);
// The binary form and back (the reader validates).
std::vector<uint8_t> SerializeTypeLib(const TlLibrary& lib);
HRESULT ParseTypeLib(const uint8_t* data, size_t size, TlLibrary* lib);
// True when the bytes start like our binary form (magic), whatever follows.
bool LooksLikeTypeLib(const uint8_t* data, size_t size);
// CRC-32 (IEEE) as the binary form's header carries it over the payload.
uint32_t TypeLibChecksum(const uint8_t* data, size_t size);

// The object over a resolved library (one reference).
ITypeLib* NewTypeLibObject(TlLibrary lib);
// The standard OLE library, built once, never freed; a new reference each call.
ITypeLib* StdOleTypeLib();
// The library an import names: the standard one, or a registered one.
HRESULT LoadImportedTypeLib(const TlImport& import, ITypeLib** pptlib);

// ASCII case-insensitive comparison of a stored UTF-8 name with a caller's UTF-16 name.
bool NameEquals(const std::string& stored, const OLECHAR* name);
bool NameEqualsUtf8(const std::string& a, const std::string& b);
BSTR AllocBstr(const std::string& utf8);

}  // namespace hvp::oleaut
