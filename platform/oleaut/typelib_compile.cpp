// Description -> resolved library: names become HREFTYPEs, vtable offsets follow the base chain.
#include <map>
#include <memory>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/oleaut/typelib_data.h"

namespace hvp::oleaut {
namespace {

// Turns a library description that refers to types by name into one that refers to them by number,
// and checks the result. Run copies the header, then compiles the types in order; CompileType
// resolves bases and element types through ResolveName, which calls back into CompileType when it
// needs a local base's vtable size. The calls share the output library, the state of each type and
// the imports opened so far. ValidateTypeLib ends each successful compile and relies on nothing
// but the finished library, so it can also check one built by other means.
struct Resolved {
  HREFTYPE href = 0;
  TYPEKIND kind = TKIND_MAX;
  WORD cbSizeVft = 0;
};


class Compiler {
 public:
  Compiler(const LibrarySpec& spec, TlLibrary* out) : m_spec(spec), m_out(out) {}

  HRESULT Run() {
    TlLibrary& lib = *m_out;
    // Old contents are dropped first. A failure later on returns at once and leaves the library
    // partly filled, so the caller must use it only on success.
    lib = TlLibrary{};
    lib.name = m_spec.name;
    lib.libid = m_spec.libid;
    lib.lcid = m_spec.lcid;
    lib.syskind = m_spec.syskind;
    lib.majorVersion = m_spec.majorVersion;
    lib.minorVersion = m_spec.minorVersion;
    lib.flags = m_spec.flags;
    lib.help = m_spec.help;
    lib.helpFile = m_spec.helpFile;
    lib.helpContext = m_spec.helpContext;
    for (const ImportSpec& imp : m_spec.imports)
      lib.imports.push_back({imp.libid, imp.majorVersion, imp.minorVersion, imp.name});
    m_imports.resize(m_spec.imports.size());
    // A local HREFTYPE is the type's index, and values from kImportedRefBase up mean imported
    // types, so the indexes must stay below it.
    if (m_spec.types.size() >= kImportedRefBase) return E_INVALIDARG;
    // ResolveName stops at the first match, so a second type of the same name could never be
    // referred to.
    for (size_t i = 0; i < m_spec.types.size(); ++i) {
      for (size_t j = 0; j < i; ++j)
        if (NameEqualsUtf8(m_spec.types[i].name, m_spec.types[j].name)) return TYPE_E_NAMECONFLICT;
    }
    // Sized before compiling because types can finish out of order: a base listed after its
    // derived interface is stored first, in its own slot.
    lib.types.resize(m_spec.types.size());
    m_state.assign(m_spec.types.size(), 0);
    for (size_t i = 0; i < m_spec.types.size(); ++i) {
      HRESULT hr = CompileType(i);
      if (FAILED(hr)) return hr;
    }
    return ValidateTypeLib(lib) == S_OK ? S_OK : E_INVALIDARG;
  }

 private:
  // Looks among the library's own types first, then in the imports in their listed order, so a
  // local name hides an imported one. With needVft false a local type is not compiled, which lets
  // two interfaces take each other as parameters without counting as a cycle.
  HRESULT ResolveName(const std::string& name, Resolved* r, bool needVft) {
    for (size_t i = 0; i < m_spec.types.size(); ++i) {
      if (!NameEqualsUtf8(m_spec.types[i].name, name)) continue;
      r->href = static_cast<HREFTYPE>(i);
      r->kind = m_spec.types[i].kind;
      if (needVft && r->kind == TKIND_INTERFACE) {
        HRESULT hr = CompileType(i);  // a base: its vtable size is needed now
        if (FAILED(hr)) return hr;
        r->cbSizeVft = m_out->types[i].cbSizeVft;
      }
      return S_OK;
    }
    // An import is opened only when a name is not found locally, then kept for later lookups. One
    // that cannot be loaded ends the search, even if a later import has the name.
    for (size_t k = 0; k < m_imports.size(); ++k) {
      if (!m_imports[k]) {
        ComPtr<ITypeLib> handle;
        HRESULT hr = LoadImportedTypeLib(m_out->imports[k], &handle);
        if (FAILED(hr)) return TYPE_E_UNDEFINEDTYPE;
        m_imports[k] = std::move(handle);
      }
      ITypeLib* tl = m_imports[k].get();
      for (UINT i = 0; i < tl->GetTypeInfoCount(); ++i) {
        BSTR tname = nullptr;
        if (FAILED(tl->GetDocumentation(static_cast<INT>(i), &tname, nullptr, nullptr, nullptr)))
          continue;
        bool match = NameEqualsUtf8(Utf8FromBstr(tname), name);
        SysFreeString(tname);
        if (!match) continue;
        ComPtr<ITypeInfo> ti;
        if (FAILED(tl->GetTypeInfo(i, &ti))) return TYPE_E_UNDEFINEDTYPE;
        TYPEATTR* attr = nullptr;
        HRESULT hr = ti->GetTypeAttr(&attr);
        if (FAILED(hr)) return hr;
        // The attributes must be read before ReleaseTypeAttr below gives the block back.
        TlImportedRef ref{static_cast<uint32_t>(k), attr->guid, name};
        r->kind = attr->typekind;
        r->cbSizeVft = attr->cbSizeVft;
        ti->ReleaseTypeAttr(attr);
        auto& refs = m_out->importedRefs;
        size_t idx = 0;
        // Reuses the entry of a type referred to before, so repeated uses share one HREFTYPE. The
        // second distinct imported type gets index 1, hence 0x10001.
        while (idx < refs.size() && !(refs[idx].import == ref.import && refs[idx].guid == ref.guid &&
                                      NameEqualsUtf8(refs[idx].name, ref.name)))
          ++idx;
        if (idx == refs.size()) refs.push_back(ref);
        r->href = kImportedRefBase + static_cast<HREFTYPE>(idx);
        return S_OK;
      }
    }
    return TYPE_E_UNDEFINEDTYPE;
  }

  HRESULT CompileElem(const ElemSpec& spec, TlElem* out) {
    // Checked while still an int, since the narrowing to uint8_t below would turn 256 into 0.
    if (spec.pointers < 0 || spec.pointers > kMaxPointerDepth) return E_INVALIDARG;
    out->vt = spec.vt;
    out->pointers = static_cast<uint8_t>(spec.pointers);
    out->href = 0;
    if (spec.vt == VT_USERDEFINED) {
      Resolved r;
      HRESULT hr = ResolveName(spec.ref, &r, false);
      if (FAILED(hr)) return hr;
      out->href = r.href;
    }
    return S_OK;
  }

  // 0 = not yet, 1 = in progress (a base cycle), 2 = done.
  HRESULT CompileType(size_t index) {
    if (m_state[index] == 2) return S_OK;
    // If A derives from B and B from A, compiling A marks it 1 and compiles B, whose lookup of A
    // arrives here instead of recursing forever.
    if (m_state[index] == 1) return TYPE_E_CIRCULARTYPE;
    m_state[index] = 1;
    const TypeSpec& spec = m_spec.types[index];
    TlType t;
    t.kind = spec.kind;
    t.name = spec.name;
    t.guid = spec.guid;
    t.flags = spec.flags;
    t.majorVersion = spec.majorVersion;
    t.minorVersion = spec.minorVersion;
    t.help = spec.help;
    t.helpContext = spec.helpContext;
    if (spec.kind != TKIND_INTERFACE && !spec.funcs.empty()) return E_INVALIDARG;
    if (spec.kind != TKIND_ENUM && !spec.values.empty()) return E_INVALIDARG;
    if (spec.kind == TKIND_ENUM && !spec.impls.empty()) return E_INVALIDARG;
    if (spec.kind == TKIND_INTERFACE && spec.impls.size() > 1) return E_INVALIDARG;
    WORD baseVft = 0;
    for (const ImplSpec& impl : spec.impls) {
      Resolved r;
      // Only an interface needs its base compiled now, to place its own functions after the
      // inherited ones.
      HRESULT hr = ResolveName(impl.name, &r, spec.kind == TKIND_INTERFACE);
      if (FAILED(hr)) return hr;
      if (r.kind != TKIND_INTERFACE && r.kind != TKIND_DISPATCH) return TYPE_E_WRONGTYPEKIND;
      t.impls.push_back({r.href, impl.flags});
      // An interface has at most one entry, so this is its base's size. The other kinds have no
      // functions here and do not use the value.
      baseVft = r.cbSizeVft;
    }
    for (size_t i = 0; i < spec.funcs.size(); ++i) {
      const FuncSpec& fs = spec.funcs[i];
      TlFunc f;
      f.name = fs.name;
      f.memid = fs.memid;
      f.invkind = fs.invkind;
      // Own functions follow the inherited slots: on a 24-byte base with 8-byte pointers, the
      // function at i = 2 gets slot 5, offset 40.
      size_t slot = baseVft / sizeof(void*) + i;
      // oVft is a signed 16-bit field, and 0x7FF8 is the largest multiple of 8 it can hold.
      if (slot * sizeof(void*) > 0x7FF8) return E_INVALIDARG;
      f.oVft = static_cast<SHORT>(slot * sizeof(void*));
      f.flags = fs.flags;
      f.help = fs.help;
      f.helpContext = fs.helpContext;
      HRESULT hr = CompileElem(fs.result, &f.result);
      if (FAILED(hr)) return hr;
      for (size_t p = 0; p < fs.params.size(); ++p) {
        const ParamSpec& ps = fs.params[p];
        TlParam param;
        param.name = ps.name;
        param.flags = ps.flags;
        hr = CompileElem(ps.type, &param.type);
        if (FAILED(hr)) return hr;
        // A retval is what the call hands back: the last parameter, written through a pointer.
        if ((ps.flags & PARAMFLAG_FRETVAL) && (p + 1 != fs.params.size() || ps.type.pointers < 1))
          return E_INVALIDARG;
        f.params.push_back(std::move(param));
      }
      t.funcs.push_back(std::move(f));
    }
    if (spec.kind == TKIND_INTERFACE) {
      // Includes the inherited part, so an interface without functions of its own keeps its base's
      // size.
      size_t total = baseVft + spec.funcs.size() * sizeof(void*);
      if (total > 0xFFFF) return E_INVALIDARG;
      t.cbSizeVft = static_cast<WORD>(total);
    }
    for (size_t i = 0; i < spec.values.size(); ++i) {
      const EnumValueSpec& vs = spec.values[i];
      // Member ids are numbered by position: the third value gets 0x40000002. Reordering the
      // values therefore changes their ids.
      t.vars.push_back({vs.name, static_cast<MEMBERID>(0x40000000 + i), vs.value, vs.help});
    }
    m_out->types[index] = std::move(t);
    m_state[index] = 2;
    return S_OK;
  }

  // Held by reference, so the description must outlive the compiler.
  const LibrarySpec& m_spec;
  TlLibrary* m_out;
  std::vector<ComPtr<ITypeLib>> m_imports;
  std::vector<int> m_state;
};

// Pointer and array codes such as VT_PTR and VT_SAFEARRAY are refused; indirection is kept as the
// element's pointer count instead.
bool IsStoredBaseType(VARTYPE vt) {
  switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR:
    case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_VARIANT: case VT_UNKNOWN: case VT_I1:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
    case VT_VOID: case VT_HRESULT: case VT_USERDEFINED: case VT_LPSTR: case VT_LPWSTR:
      return true;
    default:
      return false;
  }
}

// The base is subtracted only from values known to reach it, so the unsigned result cannot wrap.
// For example, 0x10002 needs at least three imported references.
bool ValidRef(const TlLibrary& lib, HREFTYPE href) {
  if (href < kImportedRefBase) return href < lib.types.size();
  return href - kImportedRefBase < lib.importedRefs.size();
}

bool ValidElem(const TlLibrary& lib, const TlElem& e) {
  if (!IsStoredBaseType(e.vt) || e.pointers > kMaxPointerDepth) return false;
  if (e.vt == VT_USERDEFINED) return ValidRef(lib, e.href);
  // A reference is meaningful only with VT_USERDEFINED; CompileElem stores 0 for the rest.
  return e.href == 0;
}

bool IsInterfaceKind(TYPEKIND k) { return k == TKIND_INTERFACE || k == TKIND_DISPATCH; }

}  // namespace

ImportSpec StdOleImport() { return {LIBID_STDOLE2, 2, 0, "stdole"}; }

HRESULT CompileTypeLib(const LibrarySpec& spec, TlLibrary* lib) {
  if (!lib) return E_POINTER;
  Compiler c(spec, lib);
  return c.Run();
}

// Each list's references are checked before anything follows them, and the first broken rule ends
// the check with TYPE_E_INVALIDSTATE.
HRESULT ValidateTypeLib(const TlLibrary& lib) {
  if (lib.syskind < SYS_WIN16 || lib.syskind > SYS_WIN64) return TYPE_E_INVALIDSTATE;
  if (lib.types.size() >= kImportedRefBase || lib.importedRefs.size() >= 0x10000)
    return TYPE_E_INVALIDSTATE;
  for (const TlImportedRef& r : lib.importedRefs)
    if (r.import >= lib.imports.size()) return TYPE_E_INVALIDSTATE;
  for (const TlType& t : lib.types) {
    if (t.kind < TKIND_ENUM || t.kind >= TKIND_MAX) return TYPE_E_INVALIDSTATE;
    if (t.funcs.size() > 0x7FFF || t.vars.size() > 0x7FFF || t.impls.size() > 0x7FFF)
      return TYPE_E_INVALIDSTATE;
    // Wider than the compiler's rule: a dispatch interface may carry functions here, while
    // CompileType accepts them on TKIND_INTERFACE only.
    if (!IsInterfaceKind(t.kind) && !t.funcs.empty()) return TYPE_E_INVALIDSTATE;
    if (t.kind != TKIND_ENUM && !t.vars.empty()) return TYPE_E_INVALIDSTATE;
    if (IsInterfaceKind(t.kind) && t.impls.size() > 1) return TYPE_E_INVALIDSTATE;
    if (t.kind == TKIND_ENUM && !t.impls.empty()) return TYPE_E_INVALIDSTATE;
    if (t.cbSizeVft % sizeof(void*) != 0) return TYPE_E_INVALIDSTATE;
    for (const TlImpl& impl : t.impls) {
      if (!ValidRef(lib, impl.href)) return TYPE_E_INVALIDSTATE;
      // The kind can be looked up only for a local type; an imported reference records just its
      // import, GUID and name.
      if (impl.href < kImportedRefBase && !IsInterfaceKind(lib.types[impl.href].kind))
        return TYPE_E_INVALIDSTATE;
    }
    for (const TlFunc& f : t.funcs) {
      if (f.invkind != INVOKE_FUNC && f.invkind != INVOKE_PROPERTYGET &&
          f.invkind != INVOKE_PROPERTYPUT && f.invkind != INVOKE_PROPERTYPUTREF)
        return TYPE_E_INVALIDSTATE;
      // The slot must lie inside the declared vtable, or Invoke would read past it.
      if (f.oVft < 0 || f.oVft % static_cast<SHORT>(sizeof(void*)) != 0 ||
          static_cast<WORD>(f.oVft) >= t.cbSizeVft)
        return TYPE_E_INVALIDSTATE;
      if (!ValidElem(lib, f.result) || f.params.size() > 0x7FFF) return TYPE_E_INVALIDSTATE;
      for (size_t p = 0; p < f.params.size(); ++p) {
        const TlParam& param = f.params[p];
        if (!ValidElem(lib, param.type)) return TYPE_E_INVALIDSTATE;
        // InvokeFunc looks for the retval in the last parameter alone and writes through it, so a
        // flag elsewhere or on a non-pointer is refused.
        if ((param.flags & PARAMFLAG_FRETVAL) &&
            (p + 1 != f.params.size() || param.type.pointers < 1))
          return TYPE_E_INVALIDSTATE;
      }
    }
  }
  // A local base chain must end: at most one step per type.
  for (size_t i = 0; i < lib.types.size(); ++i) {
    size_t cur = i;
    size_t steps = 0;
    // Indexing by href relies on the ValidRef checks above. The walk ends at a type without a
    // base, a non-interface or an imported base.
    while (!lib.types[cur].impls.empty() && IsInterfaceKind(lib.types[cur].kind)) {
      HREFTYPE base = lib.types[cur].impls[0].href;
      if (base >= kImportedRefBase) break;
      cur = base;
      // Without a cycle, n types allow at most n - 1 steps. Two interfaces deriving from each
      // other reach step 3 and are refused.
      if (++steps > lib.types.size()) return TYPE_E_INVALIDSTATE;
    }
  }
  return S_OK;
}

}  // namespace hvp::oleaut
