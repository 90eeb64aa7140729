#include "platform/oleaut/typelib_objects.h"

#include <cstring>

#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/task_mem.h"
#include "platform/kernel/strings.h"

namespace hvp::oleaut {
namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

HRESULT SetBstr(BSTR* out, const std::string& s, bool nullWhenEmpty) {
  if (!out) return S_OK;
  if (nullWhenEmpty && s.empty()) {
    *out = nullptr;
    return S_OK;
  }
  *out = AllocBstr(s);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Fills the documentation outputs; a null pointer means "not wanted".
HRESULT Document(const std::string& name, const std::string& doc, DWORD ctx,
                 const std::string& helpFile, BSTR* pName, BSTR* pDoc, DWORD* pCtx, BSTR* pFile) {
  if (pName) *pName = nullptr;
  if (pDoc) *pDoc = nullptr;
  if (pFile) *pFile = nullptr;
  if (pCtx) *pCtx = ctx;
  HRESULT hr = SetBstr(pName, name, false);
  if (SUCCEEDED(hr)) hr = SetBstr(pDoc, doc, true);
  if (SUCCEEDED(hr)) hr = SetBstr(pFile, helpFile, true);
  if (FAILED(hr)) {
    if (pName) SysFreeString(*pName), *pName = nullptr;
    if (pDoc) SysFreeString(*pDoc), *pDoc = nullptr;
    if (pFile) SysFreeString(*pFile), *pFile = nullptr;
  }
  return hr;
}

// Writes the stored spelling over the caller's buffer (same length: the names matched).
void WriteSpelling(LPOLESTR buf, const std::string& stored) {
  std::u16string w = Utf8ToUtf16(stored);
  std::memcpy(buf, w.data(), w.size() * sizeof(OLECHAR));
}

void FillTypeDesc(const TlElem& e, TYPEDESC* td, TYPEDESC*& pool) {
  for (int i = 0; i < e.pointers; ++i) {
    td->vt = VT_PTR;
    td->lptdesc = pool++;
    td = td->lptdesc;
  }
  td->vt = e.vt;
  td->lptdesc = nullptr;
  if (e.vt == VT_USERDEFINED) td->hreftype = e.href;
}

constexpr int kMaxChainDepth = 64;

}  // namespace

bool NameEqualsUtf8(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool NameEquals(const std::string& stored, const OLECHAR* name) {
  if (!name) return false;
  return NameEqualsUtf8(stored, Utf16ToUtf8(name));
}

BSTR AllocBstr(const std::string& utf8) { return SysAllocStringFromUtf8(utf8); }

// ---- CTypeInfo ----

const TlType& CTypeInfo::type() const { return m_lib->data().types[m_index]; }
const TlLibrary& CTypeInfo::library() const { return m_lib->data(); }

HRESULT CTypeInfo::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeInfo || riid == IID_HvpTypeInfoImpl) {
    *ppv = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
ULONG CTypeInfo::AddRef() { return m_lib->AddRef(); }
ULONG CTypeInfo::Release() { return m_lib->Release(); }

HRESULT CTypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (!ppTypeAttr) return E_INVALIDARG;
  auto* a = static_cast<TYPEATTR*>(CoTaskMemAlloc(sizeof(TYPEATTR)));
  if (!a) return E_OUTOFMEMORY;
  std::memset(a, 0, sizeof(*a));
  const TlType& t = type();
  a->guid = t.guid;
  a->lcid = library().lcid;
  a->memidConstructor = MEMBERID_NIL;
  a->memidDestructor = MEMBERID_NIL;
  a->typekind = t.kind;
  bool isInterface = t.kind == TKIND_INTERFACE || t.kind == TKIND_DISPATCH;
  a->cbSizeInstance = t.kind == TKIND_ENUM ? 4 : sizeof(void*);
  a->cbAlignment = t.kind == TKIND_ENUM ? 4 : sizeof(void*);
  a->cFuncs = static_cast<WORD>(t.funcs.size());
  a->cVars = static_cast<WORD>(t.vars.size());
  a->cImplTypes = static_cast<WORD>(t.impls.size());
  a->cbSizeVft = isInterface ? t.cbSizeVft : 0;
  a->wTypeFlags = t.flags;
  a->wMajorVerNum = t.majorVersion;
  a->wMinorVerNum = t.minorVersion;
  a->tdescAlias.vt = VT_EMPTY;
  *ppTypeAttr = a;
  return S_OK;
}

HRESULT CTypeInfo::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp) *ppTComp = nullptr;
  return E_NOTIMPL;
}

HRESULT CTypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
  if (!ppFuncDesc) return E_INVALIDARG;
  *ppFuncDesc = nullptr;
  const TlType& t = type();
  if (index >= t.funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
  const TlFunc& f = t.funcs[index];
  size_t nodes = f.result.pointers;
  for (const TlParam& p : f.params) nodes += p.type.pointers;
  size_t size = sizeof(FUNCDESC) + f.params.size() * sizeof(ELEMDESC) + nodes * sizeof(TYPEDESC);
  auto* block = static_cast<uint8_t*>(CoTaskMemAlloc(size));
  if (!block) return E_OUTOFMEMORY;
  std::memset(block, 0, size);
  auto* fd = reinterpret_cast<FUNCDESC*>(block);
  auto* params = reinterpret_cast<ELEMDESC*>(block + sizeof(FUNCDESC));
  auto* pool = reinterpret_cast<TYPEDESC*>(block + sizeof(FUNCDESC) + f.params.size() * sizeof(ELEMDESC));
  fd->memid = f.memid;
  fd->lprgelemdescParam = f.params.empty() ? nullptr : params;
  fd->funckind = FUNC_PUREVIRTUAL;
  fd->invkind = f.invkind;
  fd->callconv = CC_STDCALL;
  fd->cParams = static_cast<SHORT>(f.params.size());
  fd->oVft = f.oVft;
  FillTypeDesc(f.result, &fd->elemdescFunc.tdesc, pool);
  for (size_t i = 0; i < f.params.size(); ++i) {
    FillTypeDesc(f.params[i].type, &params[i].tdesc, pool);
    params[i].paramdesc.wParamFlags = f.params[i].flags;
    if (f.params[i].flags & PARAMFLAG_FOPT) ++fd->cParamsOpt;
  }
  fd->wFuncFlags = f.flags;
  *ppFuncDesc = fd;
  return S_OK;
}

HRESULT CTypeInfo::GetVarDesc(UINT index, VARDESC** ppVarDesc) {
  if (!ppVarDesc) return E_INVALIDARG;
  *ppVarDesc = nullptr;
  const TlType& t = type();
  if (index >= t.vars.size()) return TYPE_E_ELEMENTNOTFOUND;
  auto* block = static_cast<uint8_t*>(CoTaskMemAlloc(sizeof(VARDESC) + sizeof(VARIANT)));
  if (!block) return E_OUTOFMEMORY;
  std::memset(block, 0, sizeof(VARDESC) + sizeof(VARIANT));
  auto* vd = reinterpret_cast<VARDESC*>(block);
  auto* value = reinterpret_cast<VARIANT*>(block + sizeof(VARDESC));
  value->vt = VT_I4;
  value->lVal = t.vars[index].value;
  vd->memid = t.vars[index].memid;
  vd->lpvarValue = value;
  vd->elemdescVar.tdesc.vt = VT_I4;
  vd->varkind = VAR_CONST;
  *ppVarDesc = vd;
  return S_OK;
}

ComPtr<CTypeInfo> CTypeInfo::Base() {
  const TlType& t = type();
  if ((t.kind != TKIND_INTERFACE && t.kind != TKIND_DISPATCH) || t.impls.empty()) return nullptr;
  ComPtr<ITypeInfo> ti;
  if (FAILED(GetRefTypeInfo(t.impls[0].href, &ti))) return nullptr;
  void* own = nullptr;
  if (FAILED(ti->QueryInterface(IID_HvpTypeInfoImpl, &own))) return nullptr;
  return ComPtr<CTypeInfo>::Attach(static_cast<CTypeInfo*>(static_cast<ITypeInfo*>(own)));  // the query's reference
}

HRESULT CTypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
  if (!rgBstrNames || !pcNames) return E_INVALIDARG;
  *pcNames = 0;
  ComPtr<CTypeInfo> cur(this);
  for (int depth = 0; cur && depth < kMaxChainDepth; ++depth) {
    const TlType& t = cur->type();
    std::vector<std::string> names;
    for (const TlFunc& f : t.funcs) {
      if (f.memid != memid) continue;
      names.push_back(f.name);
      for (const TlParam& p : f.params) {
        if (p.name.empty()) break;
        names.push_back(p.name);
      }
      break;
    }
    if (names.empty())
      for (const TlVar& v : t.vars)
        if (v.memid == memid) names.push_back(v.name);
    if (!names.empty()) {
      UINT n = 0;
      for (; n < names.size() && n < cMaxNames; ++n) rgBstrNames[n] = AllocBstr(names[n]);
      *pcNames = n;
      return S_OK;
    }
    cur = cur->Base();
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CTypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
  if (!pRefType) return E_INVALIDARG;
  const TlType& t = type();
  if (index >= t.impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pRefType = t.impls[index].href;
  return S_OK;
}

HRESULT CTypeInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
  if (!pImplTypeFlags) return E_INVALIDARG;
  const TlType& t = type();
  if (index >= t.impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pImplTypeFlags = t.impls[index].flags;
  return S_OK;
}

HRESULT CTypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (!rgszNames || !pMemId) return E_INVALIDARG;
  if (cNames == 0) return S_OK;
  for (UINT i = 0; i < cNames; ++i) pMemId[i] = DISPID_UNKNOWN;
  ComPtr<CTypeInfo> cur(this);
  for (int depth = 0; cur && depth < kMaxChainDepth; ++depth) {
    const TlType& t = cur->type();
    for (const TlFunc& f : t.funcs) {
      if (!NameEquals(f.name, rgszNames[0])) continue;
      pMemId[0] = f.memid;
      // The other names are this member's parameters; their ids are their positions.
      HRESULT hr = S_OK;
      for (UINT i = 1; i < cNames; ++i) {
        bool found = false;
        for (size_t p = 0; p < f.params.size() && !found; ++p) {
          if (!f.params[p].name.empty() && NameEquals(f.params[p].name, rgszNames[i])) {
            pMemId[i] = static_cast<MEMBERID>(p);
            found = true;
          }
        }
        if (!found) hr = DISP_E_UNKNOWNNAME;
      }
      return hr;
    }
    for (const TlVar& v : t.vars) {
      if (!NameEquals(v.name, rgszNames[0])) continue;
      pMemId[0] = v.memid;
      return cNames > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    cur = cur->Base();
  }
  return DISP_E_UNKNOWNNAME;
}

HRESULT CTypeInfo::Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                          VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (!pvInstance || !pDispParams) return E_INVALIDARG;
  if (pDispParams->cArgs && !pDispParams->rgvarg) return E_INVALIDARG;
  if (pDispParams->cNamedArgs > pDispParams->cArgs) return E_INVALIDARG;
  if (pDispParams->cNamedArgs && !pDispParams->rgdispidNamedArgs) return E_INVALIDARG;
  if (type().kind != TKIND_INTERFACE) return TYPE_E_WRONGTYPEKIND;
  ComPtr<CTypeInfo> cur(this);
  for (int depth = 0; cur && depth < kMaxChainDepth; ++depth) {
    for (const TlFunc& f : cur->type().funcs) {
      if (f.memid != memid || !(static_cast<WORD>(f.invkind) & wFlags)) continue;
      return cur->InvokeFunc(f, pvInstance, pDispParams, pVarResult, pExcepInfo, puArgErr);
    }
    cur = cur->Base();
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT CTypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                    DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  const TlType& t = type();
  const std::string& helpFile = library().helpFile;
  if (memid == MEMBERID_NIL)
    return Document(t.name, t.help, t.helpContext, helpFile, pBstrName, pBstrDocString,
                    pdwHelpContext, pBstrHelpFile);
  for (const TlFunc& f : t.funcs)
    if (f.memid == memid)
      return Document(f.name, f.help, f.helpContext, helpFile, pBstrName, pBstrDocString,
                      pdwHelpContext, pBstrHelpFile);
  for (const TlVar& v : t.vars)
    if (v.memid == memid)
      return Document(v.name, v.help, 0, helpFile, pBstrName, pBstrDocString, pdwHelpContext,
                      pBstrHelpFile);
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CTypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName,
                               WORD* pwOrdinal) {
  if (pBstrDllName) *pBstrDllName = nullptr;
  if (pBstrName) *pBstrName = nullptr;
  if (pwOrdinal) *pwOrdinal = 0;
  return TYPE_E_BADMODULEKIND;  // only module types have DLL entries
}

HRESULT CTypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  *ppTInfo = nullptr;
  const TlLibrary& lib = library();
  if (hRefType < kImportedRefBase) {
    if (hRefType >= lib.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    return m_lib->GetTypeInfo(hRefType, ppTInfo);
  }
  if (hRefType - kImportedRefBase >= lib.importedRefs.size()) return TYPE_E_ELEMENTNOTFOUND;
  return m_lib->ImportedTypeInfo(hRefType - kImportedRefBase, ppTInfo);
}

TYPEKIND CTypeInfo::RefKind(HREFTYPE href) {
  ComPtr<ITypeInfo> ti;
  if (FAILED(GetRefTypeInfo(href, &ti))) return TKIND_MAX;
  TYPEATTR* attr = nullptr;
  TYPEKIND kind = TKIND_MAX;
  if (SUCCEEDED(ti->GetTypeAttr(&attr))) {
    kind = attr->typekind;
    ti->ReleaseTypeAttr(attr);
  }
  return kind;
}

HRESULT CTypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, PVOID* ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

HRESULT CTypeInfo::CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) {
  if (!ppvObj) return E_INVALIDARG;
  *ppvObj = nullptr;
  if (type().kind != TKIND_COCLASS) return TYPE_E_WRONGTYPEKIND;
  return CoCreateInstance(type().guid, pUnkOuter, CLSCTX_INPROC_SERVER, riid, ppvObj);
}

HRESULT CTypeInfo::GetMops(MEMBERID, BSTR* pBstrMops) {
  if (!pBstrMops) return E_INVALIDARG;
  *pBstrMops = nullptr;  // no marshalling opcodes are kept
  return S_OK;
}

HRESULT CTypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (!ppTLib) return E_INVALIDARG;
  m_lib->AddRef();
  *ppTLib = m_lib;
  if (pIndex) *pIndex = m_index;
  return S_OK;
}

void CTypeInfo::ReleaseTypeAttr(TYPEATTR* pTypeAttr) { CoTaskMemFree(pTypeAttr); }
void CTypeInfo::ReleaseFuncDesc(FUNCDESC* pFuncDesc) { CoTaskMemFree(pFuncDesc); }
void CTypeInfo::ReleaseVarDesc(VARDESC* pVarDesc) { CoTaskMemFree(pVarDesc); }

// ---- CTypeLib ----

CTypeLib::CTypeLib(TlLibrary data) : m_data(std::move(data)) {
  for (UINT i = 0; i < m_data.types.size(); ++i) m_infos.push_back(std::make_unique<CTypeInfo>(this, i));
  m_imports.resize(m_data.imports.size());
}

CTypeLib::~CTypeLib() = default;

HRESULT CTypeLib::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ITypeLib) {
    *ppv = static_cast<ITypeLib*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
ULONG CTypeLib::AddRef() { return ++m_ref; }
ULONG CTypeLib::Release() {
  ULONG n = --m_ref;
  if (n == 0) delete this;
  return n;
}

UINT CTypeLib::GetTypeInfoCount() { return static_cast<UINT>(m_data.types.size()); }

HRESULT CTypeLib::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  *ppTInfo = nullptr;
  if (index >= m_infos.size()) return TYPE_E_ELEMENTNOTFOUND;
  *ppTInfo = m_infos[index].get();
  AddRef();
  return S_OK;
}

HRESULT CTypeLib::GetTypeInfoType(UINT index, TYPEKIND* pTKind) {
  if (!pTKind) return E_INVALIDARG;
  if (index >= m_data.types.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pTKind = m_data.types[index].kind;
  return S_OK;
}

HRESULT CTypeLib::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) {
  if (!ppTinfo) return E_INVALIDARG;
  *ppTinfo = nullptr;
  for (UINT i = 0; i < m_data.types.size(); ++i)
    if (m_data.types[i].guid == guid) return GetTypeInfo(i, ppTinfo);
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CTypeLib::GetLibAttr(TLIBATTR** ppTLibAttr) {
  if (!ppTLibAttr) return E_INVALIDARG;
  auto* a = static_cast<TLIBATTR*>(CoTaskMemAlloc(sizeof(TLIBATTR)));
  if (!a) return E_OUTOFMEMORY;
  std::memset(a, 0, sizeof(*a));
  a->guid = m_data.libid;
  a->lcid = m_data.lcid;
  a->syskind = m_data.syskind;
  a->wMajorVerNum = m_data.majorVersion;
  a->wMinorVerNum = m_data.minorVersion;
  a->wLibFlags = m_data.flags;
  *ppTLibAttr = a;
  return S_OK;
}

HRESULT CTypeLib::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp) *ppTComp = nullptr;
  return E_NOTIMPL;
}

HRESULT CTypeLib::GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                   DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  if (index == -1)
    return Document(m_data.name, m_data.help, m_data.helpContext, m_data.helpFile, pBstrName,
                    pBstrDocString, pdwHelpContext, pBstrHelpFile);
  if (index < 0 || static_cast<size_t>(index) >= m_data.types.size()) return TYPE_E_ELEMENTNOTFOUND;
  const TlType& t = m_data.types[index];
  return Document(t.name, t.help, t.helpContext, m_data.helpFile, pBstrName, pBstrDocString,
                  pdwHelpContext, pBstrHelpFile);
}

HRESULT CTypeLib::IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) {
  if (!szNameBuf || !pfName) return E_INVALIDARG;
  *pfName = FALSE;
  std::string name = Utf16ToUtf8(szNameBuf);
  auto check = [&](const std::string& stored) {
    if (*pfName || !NameEqualsUtf8(stored, name)) return;
    WriteSpelling(szNameBuf, stored);
    *pfName = TRUE;
  };
  for (const TlType& t : m_data.types) {
    check(t.name);
    for (const TlFunc& f : t.funcs) check(f.name);
    for (const TlVar& v : t.vars) check(v.name);
  }
  return S_OK;
}

HRESULT CTypeLib::FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                           USHORT* pcFound) {
  if (!szNameBuf || !ppTInfo || !rgMemId || !pcFound) return E_INVALIDARG;
  std::string name = Utf16ToUtf8(szNameBuf);
  USHORT max = *pcFound;
  USHORT found = 0;
  auto add = [&](UINT index, MEMBERID memid, const std::string& stored) {
    if (found >= max) return;
    if (found == 0) WriteSpelling(szNameBuf, stored);
    GetTypeInfo(index, &ppTInfo[found]);
    rgMemId[found] = memid;
    ++found;
  };
  for (UINT i = 0; i < m_data.types.size(); ++i) {
    const TlType& t = m_data.types[i];
    if (NameEqualsUtf8(t.name, name)) {
      add(i, MEMBERID_NIL, t.name);
      continue;
    }
    // One entry per type, though a property's getter and setter share the name.
    bool inType = false;
    for (const TlFunc& f : t.funcs)
      if (!inType && NameEqualsUtf8(f.name, name)) add(i, f.memid, f.name), inType = true;
    for (const TlVar& v : t.vars)
      if (!inType && NameEqualsUtf8(v.name, name)) add(i, v.memid, v.name), inType = true;
  }
  *pcFound = found;
  return S_OK;
}

void CTypeLib::ReleaseTLibAttr(TLIBATTR* pTLibAttr) { CoTaskMemFree(pTLibAttr); }

HRESULT CTypeLib::ImportedTypeInfo(uint32_t refIndex, ITypeInfo** ppTInfo) {
  *ppTInfo = nullptr;
  if (refIndex >= m_data.importedRefs.size()) return TYPE_E_ELEMENTNOTFOUND;
  const TlImportedRef& ref = m_data.importedRefs[refIndex];
  ComPtr<ITypeLib> lib;
  {
    std::lock_guard<std::mutex> lock(m_importLock);
    if (!m_imports[ref.import]) {
      HRESULT hr = LoadImportedTypeLib(m_data.imports[ref.import], &m_imports[ref.import]);
      if (FAILED(hr)) return hr;
    }
    lib = m_imports[ref.import];
  }
  HRESULT hr = TYPE_E_ELEMENTNOTFOUND;
  if (ref.guid != GUID_NULL) {
    hr = lib->GetTypeInfoOfGuid(ref.guid, ppTInfo);
  } else {
    for (UINT i = 0; i < lib->GetTypeInfoCount() && FAILED(hr); ++i) {
      BSTR name = nullptr;
      if (SUCCEEDED(lib->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr)) &&
          NameEqualsUtf8(Utf8FromBstr(name), ref.name))
        hr = lib->GetTypeInfo(i, ppTInfo);
      SysFreeString(name);
    }
  }
  return hr;
}

ITypeLib* NewTypeLibObject(TlLibrary lib) { return new CTypeLib(std::move(lib)); }

}  // namespace hvp::oleaut
