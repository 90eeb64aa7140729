// The standard OLE library (stdole2, 2.0) that other libraries import for IUnknown and
// IDispatch. Records it would hold (GUID, DISPPARAMS...) are described as untyped pointers.
#include "platform/oleaut/typelib_data.h"

namespace hvp::oleaut {
namespace {

// Describes the standard OLE library in code, compiles it once, and decides where an imported
// library comes from. StdOleSpec fills a LibrarySpec, CompileTypeLib resolves it, and
// StdOleTypeLib keeps the finished object in a static. LoadImportedTypeLib hands out that object
// for the built-in LIBID and turns to the registry for other libraries.
ParamSpec In(const char* name, VARTYPE vt, int pointers = 0) {
  return {name, {vt, pointers, {}}, PARAMFLAG_FIN};
}
ParamSpec Out(const char* name, VARTYPE vt, int pointers) {
  return {name, {vt, pointers, {}}, PARAMFLAG_FOUT};
}

LibrarySpec StdOleSpec() {
  LibrarySpec lib;
  lib.name = "stdole";
  lib.libid = LIBID_STDOLE2;
  lib.lcid = 0;
  lib.syskind = SYS_WIN32;
  lib.majorVersion = 2;
  lib.minorVersion = 0;
  lib.help = "OLE Automation";

  TypeSpec unk;
  unk.kind = TKIND_INTERFACE;
  unk.name = "IUnknown";
  unk.guid = IID_IUnknown;
  unk.flags = TYPEFLAG_FHIDDEN;
  FuncSpec qi{"QueryInterface", 0x60000000, INVOKE_FUNC,
              {In("riid", VT_VOID, 1), Out("ppvObj", VT_VOID, 2)}, {VT_HRESULT, 0, {}},
              FUNCFLAG_FRESTRICTED, {}, 0};
  FuncSpec addRef{"AddRef", 0x60000001, INVOKE_FUNC, {}, {VT_UI4, 0, {}}, FUNCFLAG_FRESTRICTED, {}, 0};
  FuncSpec release{"Release", 0x60000002, INVOKE_FUNC, {}, {VT_UI4, 0, {}}, FUNCFLAG_FRESTRICTED, {}, 0};
  // The order fixes the vtable: with 8-byte pointers these three land at offsets 0, 8 and 16.
  unk.funcs = {qi, addRef, release};

  TypeSpec disp;
  disp.kind = TKIND_INTERFACE;
  disp.name = "IDispatch";
  disp.guid = IID_IDispatch;
  disp.flags = 0;
  // The base's 24 bytes come first, so GetTypeInfoCount lands at offset 24 and Invoke at 48.
  disp.impls = {{"IUnknown", 0}};
  const WORD r = FUNCFLAG_FRESTRICTED;
  disp.funcs = {
      {"GetTypeInfoCount", 0x60010000, INVOKE_FUNC, {Out("pctinfo", VT_UINT, 1)}, {VT_HRESULT, 0, {}}, r, {}, 0},
      {"GetTypeInfo", 0x60010001, INVOKE_FUNC,
       {In("itinfo", VT_UINT), In("lcid", VT_UI4), Out("pptinfo", VT_VOID, 2)}, {VT_HRESULT, 0, {}}, r, {}, 0},
      {"GetIDsOfNames", 0x60010002, INVOKE_FUNC,
       {In("riid", VT_VOID, 1), In("rgszNames", VT_I1, 2), In("cNames", VT_UINT), In("lcid", VT_UI4),
        Out("rgdispid", VT_I4, 1)},
       {VT_HRESULT, 0, {}}, r, {}, 0},
      {"Invoke", 0x60010003, INVOKE_FUNC,
       {In("dispidMember", VT_I4), In("riid", VT_VOID, 1), In("lcid", VT_UI4), In("wFlags", VT_UI2),
        In("pdispparams", VT_VOID, 1), Out("pvarResult", VT_VARIANT, 1), Out("pexcepinfo", VT_VOID, 1),
        Out("puArgErr", VT_UINT, 1)},
       {VT_HRESULT, 0, {}}, r, {}, 0},
  };
  lib.types = {unk, disp};
  return lib;
}

}  // namespace

ITypeLib* StdOleTypeLib() {
  static ITypeLib* const lib = [] {
    TlLibrary data;
    // The description has no imports, so compiling it cannot reach LoadImportedTypeLib and
    // re-enter this static's initializer, which the language leaves undefined.
    HRESULT hr = CompileTypeLib(StdOleSpec(), &data);
    (void)hr;  // the description is fixed; the library tests check it compiles
    return NewTypeLibObject(std::move(data));
  }();
  // The static holds its pointer until the process ends; this extra reference belongs to the
  // caller, who must release it.
  lib->AddRef();
  return lib;
}

HRESULT LoadImportedTypeLib(const TlImport& import, ITypeLib** pptlib) {
  *pptlib = nullptr;
  // The minor version is not compared, so an import of 2.1 also gets the built-in 2.0.
  if (import.libid == LIBID_STDOLE2 && import.majorVersion == 2) {
    *pptlib = StdOleTypeLib();
    return S_OK;
  }
  return LoadRegTypeLib(import.libid, import.majorVersion, import.minorVersion, 0, pptlib);
}

}  // namespace hvp::oleaut
