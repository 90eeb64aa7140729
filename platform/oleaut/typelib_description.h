// Describing a type library in code: plain structs that name types by their type names, a
// writer to our binary form, and a library object built straight from a description.
// Types are resolved by name among the library's own types first, then in its imports (whose
// libraries must be loadable: the standard OLE library always is).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/oleaut/typeinfo.h"

namespace hvp::oleaut {

// A parameter or result type: a base type under `pointers` levels of VT_PTR. A VT_USERDEFINED
// base names its type in `ref` (an enumeration of this library, or an interface).
struct ElemSpec {
  VARTYPE vt = VT_I4;
  int pointers = 0;
  std::string ref;
};

struct ParamSpec {
  std::string name;  // may be empty: the parameter has no name
  ElemSpec type;
  USHORT flags = PARAMFLAG_NONE;
};

struct FuncSpec {
  std::string name;
  MEMBERID memid = 0;
  INVOKEKIND invkind = INVOKE_FUNC;
  std::vector<ParamSpec> params;
  ElemSpec result{VT_HRESULT, 0, {}};
  WORD flags = 0;
  std::string help;
  DWORD helpContext = 0;
};

struct EnumValueSpec {
  std::string name;
  LONG value = 0;
  std::string help;
};

struct ImplSpec {
  std::string name;  // an interface of this library or of an import
  INT flags = 0;
};

struct TypeSpec {
  TYPEKIND kind = TKIND_INTERFACE;
  std::string name;
  GUID guid = GUID_NULL;
  WORD flags = 0;
  WORD majorVersion = 0;
  WORD minorVersion = 0;
  std::string help;
  DWORD helpContext = 0;
  std::vector<FuncSpec> funcs;        // TKIND_INTERFACE: in vtable order after the base's
  std::vector<EnumValueSpec> values;  // TKIND_ENUM
  std::vector<ImplSpec> impls;        // TKIND_INTERFACE: its base; TKIND_COCLASS: its interfaces
};

struct ImportSpec {
  GUID libid = GUID_NULL;
  WORD majorVersion = 0;
  WORD minorVersion = 0;
  std::string name;
};

struct LibrarySpec {
  std::string name;
  GUID libid = GUID_NULL;
  LCID lcid = 0;
  SYSKIND syskind = SYS_WIN32;
  WORD majorVersion = 1;
  WORD minorVersion = 0;
  WORD flags = 0;
  std::string help;
  std::string helpFile;
  DWORD helpContext = 0;
  std::vector<ImportSpec> imports;
  std::vector<TypeSpec> types;
};

// The standard OLE library's import entry (stdole2, 2.0).
ImportSpec StdOleImport();

// The binary form. TYPE_E_UNDEFINEDTYPE for a name that resolves nowhere, TYPE_E_NAMECONFLICT
// for two types of one name, TYPE_E_WRONGTYPEKIND for a base that is no interface, E_INVALIDARG
// for other inconsistencies (a retval that is not the last parameter, an unsupported type...).
HRESULT WriteTypeLib(const LibrarySpec& spec, std::vector<uint8_t>* bytes);
HRESULT WriteTypeLibFile(const LibrarySpec& spec, const std::string& path);
// A library object straight from a description, or from bytes of the binary form (the
// loader's checks and codes apply).
HRESULT CreateTypeLib(const LibrarySpec& spec, ITypeLib** pptlib);
HRESULT LoadTypeLibFromMemory(const uint8_t* data, size_t size, ITypeLib** pptlib);

}  // namespace hvp::oleaut
