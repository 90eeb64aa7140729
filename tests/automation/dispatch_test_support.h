// Helpers for the dispatch tests: the built module's path, lookups of a
// member's FUNCDESC (through base interfaces), and a call by name whose arguments follow the
// FUNCDESC: value parameters from the given inputs, pointer parameters as by-reference buffers.
// The result reads "hr;out1;out2..." with the outputs in parameter order (retval included),
// so that a vtable call printing the same way can be compared with it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/kernel/strings.h"
#include "platform/oleaut/typeinfo.h"
#include "platform/oleaut/variant.h"

namespace hvp::test {

inline std::u16string W(const std::string& s) { return Utf8ToUtf16(s); }

inline std::string Hex(HRESULT hr) {
  std::ostringstream os;
  os << "0x" << std::hex << std::setw(8) << std::setfill('0') << static_cast<uint32_t>(hr);
  return os.str();
}

// The member's name, or with MEMBERID_NIL the type's.
inline std::string Name(ITypeInfo* info, MEMBERID memid) {
  BSTR name = nullptr;
  if (FAILED(info->GetDocumentation(memid, &name, nullptr, nullptr, nullptr))) return {};
  std::string s = Utf8FromBstr(name);
  SysFreeString(name);
  return s;
}

// Each FUNCDESC of the type and of its bases, the bases' first, with the type info that holds it.
struct FuncEntry {
  ComPtr<ITypeInfo> owner;
  FUNCDESC* desc = nullptr;
  ~FuncEntry() {
    if (desc) owner->ReleaseFuncDesc(desc);
  }
};

inline void CollectFuncs(ITypeInfo* info, std::deque<FuncEntry>& out, bool withBases) {
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  const WORD funcs = attr->cFuncs, impls = attr->cImplTypes;
  info->ReleaseTypeAttr(attr);
  if (withBases && impls == 1) {
    HREFTYPE base = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &base), S_OK);
    ComPtr<ITypeInfo> baseInfo;
    ASSERT_EQ(info->GetRefTypeInfo(base, &baseInfo), S_OK);
    if (Name(baseInfo.get(), MEMBERID_NIL) != "IDispatch") CollectFuncs(baseInfo.get(), out, true);
  }
  for (UINT i = 0; i < funcs; ++i) {
    FuncEntry& e = out.emplace_back();
    e.owner = ComPtr<ITypeInfo>(info);
    ASSERT_EQ(info->GetFuncDesc(i, &e.desc), S_OK);
  }
}

// An input for a value parameter, or the buffer handed for a char* parameter.
struct In {
  VARTYPE vt = VT_I4;
  LONGLONG i = 0;
  double d = 0;
  std::string s;
  char* mem = nullptr;
};
inline In L(LONG v) { return {VT_I4, v, 0, {}, nullptr}; }
inline In B(VARIANT_BOOL v) { return {VT_BOOL, v, 0, {}, nullptr}; }
inline In I8(LONGLONG v) { return {VT_I8, v, 0, {}, nullptr}; }
inline In D(double v) { return {VT_R8, 0, v, {}, nullptr}; }
inline In S(std::string v) { return {VT_BSTR, 0, 0, std::move(v), nullptr}; }
inline In Mem(char* p) { return {VT_I1, 0, 0, {}, p}; }

// The printing both sides share.
inline void Print(std::ostream& os, LONG v) { os << v; }
inline void Print(std::ostream& os, SHORT v) { os << v; }
inline void Print(std::ostream& os, LONGLONG v) { os << v; }
inline void Print(std::ostream& os, double v) { os << std::setprecision(17) << v; }
inline void Print(std::ostream& os, BSTR v) { os << (v ? "'" + Utf8FromBstr(v) + "'" : std::string("null")); }
template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
void Print(std::ostream& os, E v) { os << static_cast<LONG>(v); }

inline std::string Outcome(HRESULT hr) { return Hex(hr); }
template <typename... T>
std::string Outcome(HRESULT hr, const T&... outs) {
  std::ostringstream os;
  os << Hex(hr);
  if (SUCCEEDED(hr)) ((os << ';', Print(os, outs)), ...);
  return os.str();
}

// The base type of a pointer parameter as a VARIANT by-reference type.
inline VARTYPE ByrefBase(const TYPEDESC& t) {
  const TYPEDESC& target = *t.lptdesc;
  return target.vt == VT_USERDEFINED ? static_cast<VARTYPE>(VT_I4) : target.vt;  // enumerations travel as VT_I4
}

using InvokeFn = std::function<HRESULT(DISPPARAMS*, VARIANT*)>;

// Calls the member through `invoke` with arguments laid out from its FUNCDESC.
inline std::string CallByDesc(const FUNCDESC& fd, const std::vector<In>& inputs, const InvokeFn& invoke) {
  struct Buffer {
    VARTYPE vt;
    LONGLONG i = 0;
    double d = 0;
    BSTR s = nullptr;
  };
  std::deque<Buffer> buffers;
  std::vector<VARIANT> args;  // call order
  std::vector<int> outputs;   // per parameter: buffer index, -2 retval, -1 none
  size_t next = 0;
  bool retval = false;
  for (SHORT p = 0; p < fd.cParams; ++p) {
    const ELEMDESC& e = fd.lprgelemdescParam[p];
    VARIANT v;
    VariantInit(&v);
    if (e.tdesc.vt == VT_PTR && ByrefBase(e.tdesc) != VT_I1) {
      if (e.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) {
        outputs.push_back(-2);
        retval = true;
        continue;
      }
      Buffer& b = buffers.emplace_back();
      b.vt = ByrefBase(e.tdesc);
      v.vt = static_cast<VARTYPE>(b.vt | VT_BYREF);
      if (b.vt == VT_R8) v.pdblVal = &b.d;
      else if (b.vt == VT_BSTR) v.pbstrVal = &b.s;
      else v.byref = &b.i;  // little-endian: I4, BOOL and I8 all read from the start
      outputs.push_back(static_cast<int>(buffers.size() - 1));
    } else {
      EXPECT_LT(next, inputs.size()) << "too few inputs";
      if (next >= inputs.size()) return "missing input";
      const In& in = inputs[next++];
      if (in.vt == VT_I1) {
        v.vt = VT_I1 | VT_BYREF;
        v.pcVal = in.mem;
      } else {
        v.vt = in.vt;
        switch (in.vt) {
          case VT_I4: v.lVal = static_cast<LONG>(in.i); break;
          case VT_BOOL: v.boolVal = static_cast<VARIANT_BOOL>(in.i); break;
          case VT_I8: v.llVal = in.i; break;
          case VT_R8: v.dblVal = in.d; break;
          case VT_BSTR: v.bstrVal = SysAllocStringFromUtf8(in.s); break;
          default: break;
        }
      }
      outputs.push_back(-1);
    }
    args.push_back(v);
  }
  EXPECT_EQ(next, inputs.size()) << "unused inputs";
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.cArgs = static_cast<UINT>(reversed.size());
  if (fd.invkind == INVOKE_PROPERTYPUT) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = invoke(&params, retval ? &result : nullptr);

  std::ostringstream os;
  os << Hex(hr);
  if (SUCCEEDED(hr)) {
    for (int o : outputs) {
      if (o == -1) continue;
      os << ';';
      if (o == -2) {
        switch (result.vt) {
          case VT_I4: Print(os, result.lVal); break;
          case VT_BOOL: Print(os, result.boolVal); break;
          case VT_I8: Print(os, result.llVal); break;
          case VT_R8: Print(os, result.dblVal); break;
          case VT_BSTR: Print(os, result.bstrVal); break;
          default: os << "vt" << result.vt; break;
        }
        continue;
      }
      const Buffer& b = buffers[static_cast<size_t>(o)];
      switch (b.vt) {
        case VT_I4: Print(os, static_cast<LONG>(b.i)); break;
        case VT_BOOL: Print(os, static_cast<SHORT>(b.i)); break;
        case VT_I8: Print(os, b.i); break;
        case VT_R8: Print(os, b.d); break;
        case VT_BSTR: Print(os, b.s); break;
        default: os << "vt" << b.vt; break;
      }
    }
  }
  VariantClear(&result);
  for (VARIANT& v : args)
    if (v.vt == VT_BSTR) VariantClear(&v);
  for (Buffer& b : buffers) SysFreeString(b.s);
  return os.str();
}

inline WORD DispatchFlags(INVOKEKIND kind) {
  switch (kind) {
    case INVOKE_PROPERTYGET: return DISPATCH_PROPERTYGET;
    case INVOKE_PROPERTYPUT: return DISPATCH_PROPERTYPUT;
    default: return DISPATCH_METHOD;
  }
}

}  // namespace hvp::test
