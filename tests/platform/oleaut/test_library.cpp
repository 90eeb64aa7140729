/*
 * Builds the description of a small type library and implements the object that its interfaces
 * describe. Calls through IDispatch are forwarded to the type info given to the constructor, which
 * in turn calls the object's own virtual methods. The functions must therefore be described in the
 * order of those methods. Without type info the object still answers direct calls, but name lookup
 * and Invoke fail. The property methods read and write plain fields, and other methods build their
 * results from the same fields.
 */
#include "tests/platform/oleaut/test_library.h"

#include "platform/com/bstr.h"

namespace hvp::test {

using oleaut::ElemSpec;
using oleaut::FuncSpec;
using oleaut::ParamSpec;
using oleaut::TypeSpec;

namespace {

// pointers is the number of indirections, so T(VT_I4, 1) describes a LONG* and T(VT_I4) a LONG.
ElemSpec T(VARTYPE vt, int pointers = 0, std::string ref = {}) { return {vt, pointers, std::move(ref)}; }
// Refers to the enum by name, so the string must match the name given to that type in the
// description.
ElemSpec Mode(int pointers = 0) { return T(VT_USERDEFINED, pointers, "WidgetMode"); }

// The value comes back through a pointer, so the type passed in must already include that level,
// as in T(VT_I4, 1). The flags add up to 2 + 8 = 10.
FuncSpec Get(const char* name, MEMBERID id, ElemSpec type, WORD flags = 0) {
  FuncSpec f;
  f.name = name;
  f.memid = id;
  f.invkind = INVOKE_PROPERTYGET;
  f.params = {{"pVal", type, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}};
  f.flags = flags;
  f.help = std::string("property ") + name;
  return f;
}
// Takes the same id as the matching Get, and only invkind tells the two apart. The value is passed
// directly, so the type has no pointer level.
FuncSpec Put(const char* name, MEMBERID id, ElemSpec type, WORD flags = 0) {
  FuncSpec f;
  f.name = name;
  f.memid = id;
  f.invkind = INVOKE_PROPERTYPUT;
  f.params = {{"", type, PARAMFLAG_FIN}};
  f.flags = flags;
  f.help = std::string("property ") + name;
  return f;
}
// invkind is left at the default of FuncSpec.
FuncSpec Method(const char* name, MEMBERID id, std::vector<ParamSpec> params) {
  FuncSpec f;
  f.name = name;
  f.memid = id;
  f.params = std::move(params);
  f.help = std::string("method ") + name;
  return f;
}

}  // namespace

// Returned by value, so a caller can change its copy without affecting others.
oleaut::LibrarySpec TestLibrarySpec(LCID lcid) {
  oleaut::LibrarySpec lib;
  lib.name = "TestWidgetLib";
  lib.libid = LIBID_TestLib;
  lib.lcid = lcid;
  lib.syskind = SYS_WIN32;
  lib.majorVersion = 1;
  lib.minorVersion = 0;
  lib.help = "Test Widget Library";
  // Supplies IDispatch, which ITestWidget names as its base below.
  lib.imports = {oleaut::StdOleImport()};

  TypeSpec mode;
  mode.kind = TKIND_ENUM;
  mode.name = "WidgetMode";
  mode.values = {{"MODE_A", 0, {}}, {"MODE_B", 1, {}}, {"MODE_C", 2, "the third"}};

  TypeSpec w;
  w.kind = TKIND_INTERFACE;
  w.name = "ITestWidget";
  w.guid = IID_ITestWidget;
  w.flags = TYPEFLAG_FDISPATCHABLE;
  w.help = "ITestWidget interface";
  w.impls = {{"IDispatch", 0}};
  const USHORT in = PARAMFLAG_FIN, out = PARAMFLAG_FOUT, retval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
  // The position in this list fixes the table slot: function n lies at (7 + n) * 8, after the
  // seven IDispatch slots. Count's getter is at 56 and GetPair, n = 18, at 200. Inserting or
  // moving an entry shifts all that follow.
  w.funcs = {
      Get("Count", 1, T(VT_I4, 1)), Put("Count", 1, T(VT_I4)),
      Get("Ratio", 2, T(VT_R8, 1)), Put("Ratio", 2, T(VT_R8)),
      Get("Title", 3, T(VT_BSTR, 1)), Put("Title", 3, T(VT_BSTR)),
      Get("Flag", 4, T(VT_BOOL, 1)), Put("Flag", 4, T(VT_BOOL)),
      Get("Mode", 5, Mode(1)), Put("Mode", 5, Mode()),
      Get("Secret", 6, T(VT_I4, 1), FUNCFLAG_FHIDDEN), Put("Secret", 6, T(VT_I4), FUNCFLAG_FHIDDEN),
      Method("SetFrame", 7, {{"Index", T(VT_I4), 0}, {"Frame", T(VT_I8), 0}}),
      Method("GetFrame", 8, {{"Index", T(VT_I4), in}, {"pFrame", T(VT_I8, 1), out}}),
      Method("Fill", 9, {{"pMem", T(VT_I1, 1), in}, {"Size", T(VT_I4), in}}),
      Method("Describe", 10, {{"Prefix", T(VT_BSTR), in}, {"pResult", T(VT_BSTR, 1), retval}}),
      Method("Fail", 11, {}),
      Method("Scale", 12, {{"Factor", T(VT_R8), in}, {"Steps", T(VT_I2), in}, {"pOut", T(VT_R8, 1), retval}}),
      Method("GetPair", 13, {{"pFirst", T(VT_I4, 1), 0}, {"pMode", Mode(1), 0}}),
  };

  TypeSpec w2;
  w2.kind = TKIND_INTERFACE;
  w2.name = "ITestWidget2";
  w2.guid = IID_ITestWidget2;
  w2.flags = TYPEFLAG_FDISPATCHABLE;
  // Extra comes right after ITestWidget's last slot because this base is extended, not repeated.
  w2.impls = {{"ITestWidget", 0}};
  w2.funcs = {Get("Extra", 20, T(VT_I4, 1))};

  TypeSpec co;
  co.kind = TKIND_COCLASS;
  co.name = "TestWidget";
  co.guid = CLSID_TestWidget;
  co.flags = TYPEFLAG_FCANCREATE;
  co.help = "Test Widget";
  co.impls = {{"ITestWidget2", IMPLTYPEFLAG_FDEFAULT}, {"ITestWidget", 0}};

  // This order sets the type indices, 0 for the enum up to 3 for the coclass, which callers use to
  // pick types.
  lib.types = {mode, w, w2, co};
  return lib;
}

// The widget keeps its own reference for as long as it lives, and the destructor drops it. Null is
// accepted.
CTestWidget::CTestWidget(ITypeInfo* info) : m_info(info) {
  if (m_info) m_info->AddRef();
}
CTestWidget::~CTestWidget() {
  if (m_info) m_info->Release();
}

HRESULT CTestWidget::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // All four interfaces are served by the same pointer, so comparing identities through IUnknown
  // works.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ITestWidget || riid == IID_ITestWidget2) {
    *ppv = static_cast<ITestWidget2*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CTestWidget::GetTypeInfoCount(UINT* pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = m_info ? 1 : 0;
  return S_OK;
}
HRESULT CTestWidget::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_POINTER;
  *ppTInfo = nullptr;
  if (iTInfo != 0 || !m_info) return DISP_E_BADINDEX;
  // The caller receives a reference of its own and must release it.
  m_info->AddRef();
  *ppTInfo = m_info;
  return S_OK;
}
HRESULT CTestWidget::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  return m_info ? m_info->GetIDsOfNames(rgszNames, cNames, rgDispId) : E_NOTIMPL;
}
HRESULT CTestWidget::Invoke(DISPID id, REFIID riid, LCID, WORD wFlags, DISPPARAMS* p, VARIANT* r,
                            EXCEPINFO* e, UINT* a) {
  // IDispatch reserves this parameter, and it must be IID_NULL.
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!m_info) return E_NOTIMPL;
  // The type info takes an untyped pointer and calls through its table, so the cast must name the
  // interface whose layout is described.
  return m_info->Invoke(static_cast<ITestWidget2*>(this), id, wFlags, p, r, e, a);
}

HRESULT CTestWidget::get_Count(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = count;
  return S_OK;
}
HRESULT CTestWidget::put_Count(LONG v) {
  // Checked before the assignment, so a refused value leaves the old count in place.
  if (v < 0) return E_INVALIDARG;
  count = v;
  return S_OK;
}
HRESULT CTestWidget::get_Ratio(double* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = ratio;
  return S_OK;
}
HRESULT CTestWidget::put_Ratio(double v) {
  ratio = v;
  return S_OK;
}
HRESULT CTestWidget::get_Title(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = SysAllocStringLen(title.data(), static_cast<UINT>(title.size()));
  return S_OK;
}
HRESULT CTestWidget::put_Title(BSTR v) {
  // Copies the text, so the caller keeps ownership of its BSTR.
  title = std::u16string(BstrView(v));
  return S_OK;
}
HRESULT CTestWidget::get_Flag(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = flag;
  return S_OK;
}
HRESULT CTestWidget::put_Flag(VARIANT_BOOL v) {
  flag = v;
  return S_OK;
}
HRESULT CTestWidget::get_Mode(WidgetMode* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = mode;
  return S_OK;
}
HRESULT CTestWidget::put_Mode(WidgetMode v) {
  if (v < MODE_A || v > MODE_C) return E_INVALIDARG;
  mode = v;
  return S_OK;
}
HRESULT CTestWidget::get_Secret(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = secret;
  return S_OK;
}
HRESULT CTestWidget::put_Secret(LONG v) {
  secret = v;
  return S_OK;
}
HRESULT CTestWidget::SetFrame(LONG Index, LONGLONG Frame) {
  frameIndex = Index;
  frame = Frame;
  return S_OK;
}
HRESULT CTestWidget::GetFrame(LONG Index, LONGLONG* pFrame) {
  if (!pFrame) return E_POINTER;
  // Only the most recent SetFrame is remembered, so any other index is refused.
  if (Index != frameIndex) return E_INVALIDARG;
  *pFrame = frame;
  return S_OK;
}
HRESULT CTestWidget::Fill(char* pMem, LONG Size) {
  if (!pMem) return E_POINTER;
  // Writes a run of letters that starts at count and wraps after z. With count 2, byte 0 is 'c'
  // and byte 24 is 'a'. No terminator is added, and a Size of zero or less writes nothing.
  for (LONG i = 0; i < Size; ++i) pMem[i] = static_cast<char>('a' + (i + count) % 26);
  return S_OK;
}
HRESULT CTestWidget::Describe(BSTR Prefix, BSTR* pResult) {
  if (!pResult) return E_POINTER;
  // Prefix "x" and title "abc" give "x:abc". The new string belongs to the caller.
  std::u16string s = std::u16string(BstrView(Prefix)) + u":" + title;
  *pResult = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  return S_OK;
}
HRESULT CTestWidget::Fail() { return E_INVALIDARG; }
HRESULT CTestWidget::Scale(double Factor, SHORT Steps, double* pOut) {
  if (!pOut) return E_POINTER;
  *pOut = Factor * Steps;
  return S_OK;
}
HRESULT CTestWidget::GetPair(LONG* pFirst, WidgetMode* pMode) {
  // Either pointer may be null here and is then skipped, unlike the getters, which answer
  // E_POINTER.
  if (pFirst) *pFirst = count;
  if (pMode) *pMode = mode;
  return S_OK;
}
HRESULT CTestWidget::get_Extra(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = count * 2;
  return S_OK;
}

}  // namespace hvp::test
