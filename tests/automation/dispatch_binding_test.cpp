// The C++ declarations of the three interfaces and the module's type library cannot disagree:
// every member of the library, invoked by its id and kind on an object that records which vtable
// method ran and with what, lands in the method of its own name with the arguments it was given,
// and the slots follow the declaration order without gaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/hmx_common.h"
#include "interfaces/hvp_deinterlace.h"
#include "tests/automation/dispatch_test_support.h"

namespace hvp::test {
namespace {

// The Arg overloads print one received argument as text, picked by the declared type of the
// recorder's parameter. PlanArguments builds its expected text separately, so the two formats must
// agree: integers and VARIANT_BOOL as signed decimals, strings in single quotes, pointers as a
// bare word.
std::string Arg(LONG v) { return std::to_string(v); }
std::string Arg(VARIANT_BOOL v) { return std::to_string(v); }
std::string Arg(LONGLONG v) { return std::to_string(v); }
// Uses the support header's 17-digit printing instead of std::to_string, so 0.5 reads "0.5".
// PlanArguments calls this same overload for its expected text, which keeps both sides alike.
std::string Arg(double v) {
  std::ostringstream os;
  Print(os, v);
  return os.str();
}
std::string Arg(BSTR v) { return "'" + Utf8FromBstr(v) + "'"; }
std::string Arg(SEGMENT_TIME_FORMAT v) { return std::to_string(static_cast<LONG>(v)); }
std::string Arg(SEGMENT_OPERATION_MODE v) { return std::to_string(static_cast<LONG>(v)); }
// Pointers record only whether they are null, because CallByDesc or the type library picks the
// addresses and a test can't predict them. A BSTR is itself a pointer, but the non-template
// overload above wins for it, so strings passed by value still show their text, while a BSTR* ends
// up here.
template <typename T>
std::string Arg(T* p) { return p ? "ptr" : "null"; }

// Each method records "name(arg,arg...)".
#define HVP_REC(name, params, ...)              \
  HRESULT name params override {                \
    Record(#name, {__VA_ARGS__});               \
    return S_OK;                                \
  }

// Holds the log both recorders write to. CheckInterface clears it before each invocation, so that
// afterwards it holds the calls of one member only.
class CRecorderBase {
 public:
  std::vector<std::string> calls;

 protected:
  // Builds one entry such as "SetSegmentData(1000,1001)"; an empty argument list gives
  // "LoadSettings()". CheckInterface assembles its expected string in the same form, so a change
  // here needs the same change there.
  void Record(const char* name, std::vector<std::string> args) {
    std::string s = std::string(name) + "(";
    for (size_t i = 0; i < args.size(); ++i) s += (i ? "," : "") + args[i];
    calls.push_back(s + ")");
  }
};

// Fills the seven slots of IUnknown and IDispatch so that a recorder can be instantiated. The test
// calls Invoke on the type info, not on the recorder, so these bodies carry no dispatch logic. The
// reference counts are constants because the recorders live on the stack and must not delete
// themselves.
#define HVP_DISPATCH_UNUSED                                                                        \
  HRESULT QueryInterface(REFIID, void** ppv) override {                                           \
    *ppv = nullptr;                                                                                \
    return E_NOINTERFACE;                                                                          \
  }                                                                                                \
  ULONG AddRef() override { return 2; }                                                            \
  ULONG Release() override { return 1; }                                                           \
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }                                   \
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }                      \
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }     \
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {  \
    return E_NOTIMPL;                                                                              \
  }

// The order of the overrides here doesn't matter, since the slots come from the interface
// declaration, and a signature that differs from it fails to compile because of override. The
// methods leave their output pointers unwritten, so only the recorded call says anything about a
// member, not the values that come back.
class CDeinterlaceRecorder final : public IHVPDeinterlace, public CRecorderBase {
 public:
  HVP_DISPATCH_UNUSED
  HVP_REC(get_Enabled, (VARIANT_BOOL* a), Arg(a))
  HVP_REC(put_Enabled, (VARIANT_BOOL a), Arg(a))
  HVP_REC(get_Even, (VARIANT_BOOL* a), Arg(a))
  HVP_REC(put_Even, (VARIANT_BOOL a), Arg(a))
  HVP_REC(get_Resize, (VARIANT_BOOL* a), Arg(a))
  HVP_REC(put_Resize, (VARIANT_BOOL a), Arg(a))
  HVP_REC(get_IsHALOInputPinConnected, (VARIANT_BOOL* a), Arg(a))
  HVP_REC(get_IsHALOOutputPinConnected, (VARIANT_BOOL* a), Arg(a))
  HVP_REC(get_InWidth, (LONG* a), Arg(a))
  HVP_REC(get_InHeight, (LONG* a), Arg(a))
  HVP_REC(get_OutWidth, (LONG* a), Arg(a))
  HVP_REC(get_OutHeight, (LONG* a), Arg(a))
  HVP_REC(get_InBits, (LONG* a), Arg(a))
  HVP_REC(get_OutBits, (LONG* a), Arg(a))
  HVP_REC(get_DoubleFrameRate, (VARIANT_BOOL* a), Arg(a))
  HVP_REC(put_DoubleFrameRate, (VARIANT_BOOL a), Arg(a))
  HVP_REC(get_StartWithEvenFrame, (VARIANT_BOOL* a), Arg(a))
  HVP_REC(put_StartWithEvenFrame, (VARIANT_BOOL a), Arg(a))
  HVP_REC(get_EnableROI, (VARIANT_BOOL* a), Arg(a))
  HVP_REC(put_EnableROI, (VARIANT_BOOL a), Arg(a))
  HVP_REC(get_ROILeft, (LONG* a), Arg(a))
  HVP_REC(put_ROILeft, (LONG a), Arg(a))
  HVP_REC(get_ROITop, (LONG* a), Arg(a))
  HVP_REC(put_ROITop, (LONG a), Arg(a))
  HVP_REC(get_ROIRight, (LONG* a), Arg(a))
  HVP_REC(put_ROIRight, (LONG a), Arg(a))
  HVP_REC(get_ROIBottom, (LONG* a), Arg(a))
  HVP_REC(put_ROIBottom, (LONG a), Arg(a))
  HVP_REC(get_EnableGlobalPattern, (VARIANT_BOOL* a), Arg(a))
  HVP_REC(put_EnableGlobalPattern, (VARIANT_BOOL a), Arg(a))
  HVP_REC(SetGlobalPattern, (LONG a, LONG b, LONG c, VARIANT_BOOL d), Arg(a), Arg(b), Arg(c), Arg(d))
  HVP_REC(GetGlobalPattern, (LONG* a, LONG* b, LONG* c, VARIANT_BOOL* d), Arg(a), Arg(b), Arg(c), Arg(d))
  HVP_REC(AddSegment, (LONG a), Arg(a))
  HVP_REC(RemoveSegment, (LONG a), Arg(a))
  HVP_REC(SetSegmentData, (LONG a, LONG b), Arg(a), Arg(b))
  HVP_REC(GetSegmentData, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_SegmentsCount, (LONG* a), Arg(a))
  HVP_REC(get_SegmentsTimeFormat, (SEGMENT_TIME_FORMAT* a), Arg(a))
  HVP_REC(put_SegmentsTimeFormat, (SEGMENT_TIME_FORMAT a), Arg(a))
  HVP_REC(GetSegmentStartTime, (LONG a, LONG* b, LONG* c, LONG* d, LONG* e), Arg(a), Arg(b), Arg(c), Arg(d), Arg(e))
  HVP_REC(SetSegmentStartTime, (LONG a, LONG b, LONG c, LONG d, LONG e), Arg(a), Arg(b), Arg(c), Arg(d), Arg(e))
  HVP_REC(GetSegmentStartFrame, (LONG a, LONGLONG* b), Arg(a), Arg(b))
  HVP_REC(SetSegmentStartFrame, (LONG a, LONGLONG b), Arg(a), Arg(b))
  HVP_REC(GetSegmentOperationMode, (LONG a, SEGMENT_OPERATION_MODE* b), Arg(a), Arg(b))
  HVP_REC(SetSegmentOperationMode, (LONG a, SEGMENT_OPERATION_MODE b), Arg(a), Arg(b))
  HVP_REC(GetSegmentPattern, (LONG a, LONG* b, LONG* c, LONG* d, VARIANT_BOOL* e), Arg(a), Arg(b), Arg(c), Arg(d), Arg(e))
  HVP_REC(SetSegmentPattern, (LONG a, LONG b, LONG c, LONG d, VARIANT_BOOL e), Arg(a), Arg(b), Arg(c), Arg(d), Arg(e))
  HVP_REC(get_FrameRate, (double* a), Arg(a))
  HVP_REC(put_FrameRate, (double a), Arg(a))
  HVP_REC(get_EnableProtectedArea, (VARIANT_BOOL* a), Arg(a))
  HVP_REC(put_EnableProtectedArea, (VARIANT_BOOL a), Arg(a))
  HVP_REC(SetProtectedAreaParams, (LONG a, LONG b, LONG c, LONG d), Arg(a), Arg(b), Arg(c), Arg(d))
  HVP_REC(GetProtectedAreaParams, (LONG* a, LONG* b, LONG* c, LONG* d), Arg(a), Arg(b), Arg(c), Arg(d))
  HVP_REC(get_DeinterlaceSettingsImportState, (VARIANT_BOOL* a), Arg(a))
  HVP_REC(put_DeinterlaceSettingsImportState, (VARIANT_BOOL a), Arg(a))
  HVP_REC(get_ROISettingsImportState, (VARIANT_BOOL* a), Arg(a))
  HVP_REC(put_ROISettingsImportState, (VARIANT_BOOL a), Arg(a))
  HVP_REC(get_AutoDeinterlace, (VARIANT_BOOL* a), Arg(a))
  HVP_REC(put_AutoDeinterlace, (VARIANT_BOOL a), Arg(a))
  HRESULT ResetToDefaults() override {
    Record("ResetToDefaults", {});
    return S_OK;
  }
};

// Covers the members IHMXCommon declares and those it inherits. Several getters share their name
// with the deinterlace interface but take a pin index first, so their expected text has two
// entries, as in "get_InWidth(1000,ptr)".
class CCommonRecorder final : public IHMXCommon, public CRecorderBase {
 public:
  HVP_DISPATCH_UNUSED
  HVP_REC(get_FilterName, (BSTR* a), Arg(a))
  HVP_REC(ExportSettings, (BSTR a), Arg(a))
  HVP_REC(ImportSettings, (BSTR a), Arg(a))
  HRESULT LoadSettings() override {
    Record("LoadSettings", {});
    return S_OK;
  }
  HRESULT CommitSettings() override {
    Record("CommitSettings", {});
    return S_OK;
  }
  HVP_REC(LoadFromMemory, (char* a), Arg(a))
  HVP_REC(WriteToMemory, (char* a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_FilterState, (LONG* a), Arg(a))
  HVP_REC(get_InputPinsCount, (LONG* a), Arg(a))
  HVP_REC(get_OutputPinsCount, (LONG* a), Arg(a))
  HVP_REC(get_InputPinName, (LONG a, BSTR* b), Arg(a), Arg(b))
  HVP_REC(get_OutputPinName, (LONG a, BSTR* b), Arg(a), Arg(b))
  HVP_REC(get_IsHALOInputPinConnected, (LONG a, VARIANT_BOOL* b), Arg(a), Arg(b))
  HVP_REC(get_IsHALOOutputPinConnected, (LONG a, VARIANT_BOOL* b), Arg(a), Arg(b))
  HVP_REC(get_InputPinStreamType, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_OutputPinStreamType, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_InWidth, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_InHeight, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_OutWidth, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_OutHeight, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_InBits, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_OutBits, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_InChannels, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_OutChannels, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_InBitsPerSample, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_OutBitsPerSample, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_InSamplesPerSec, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_OutSamplesPerSec, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_InputAspectRatioX, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_InputAspectRatioY, (LONG a, LONG* b), Arg(a), Arg(b))
  HVP_REC(get_InputPinStreamSubType, (LONG a, BSTR* b), Arg(a), Arg(b))
};

// Distinct inputs per parameter position, of the parameter's own type, and what the recorder
// prints for each parameter.
void PlanArguments(const FUNCDESC& fd, std::vector<In>& inputs, std::vector<std::string>& printed,
                   std::vector<char>& memory) {
  // Every parameter adds an entry to printed, but only value parameters and char* buffers add one
  // to inputs, in the order CallByDesc consumes them. For SetSegmentStartFrame the inputs are 1000
  // and 10000000001, and the printed list is the same two numbers.
  for (SHORT p = 0; p < fd.cParams; ++p) {
    const TYPEDESC& t = fd.lprgelemdescParam[p].tdesc;
    if (t.vt == VT_PTR) {
      // CallByDesc makes its own buffers for the other pointer types, or uses the result variant
      // for a retval, but takes a char* from the inputs. Without this entry it would stop with
      // "missing input"; an entry for any other pointer would be left over and reported as unused.
      if (t.lptdesc->vt == VT_I1) inputs.push_back(Mem(memory.data()));
      printed.push_back("ptr");
      continue;
    }
    switch (t.vt) {
      // The position is part of the value, so two swapped parameters of the same type change the
      // recorded text.
      case VT_I4: inputs.push_back(L(1000 + p)); break;
      // Gives 1 for a lone flag and 4 for the last parameter of SetGlobalPattern. None of these is
      // VARIANT_TRUE (-1) or VARIANT_FALSE (0), so a conversion to a canonical boolean on the way
      // would show.
      case VT_BOOL: inputs.push_back(B(static_cast<VARIANT_BOOL>(p + 1))); break;
      // Lies beyond the 32-bit range, so an argument cut down to a LONG would not match.
      case VT_I8: inputs.push_back(I8(10000000000LL + p)); break;
      case VT_R8: inputs.push_back(D(0.5 + p)); break;
      case VT_BSTR: inputs.push_back(S("arg" + std::to_string(p))); break;
      // Enumerations are passed as VT_I4. They all get 1, which the recorder prints through its
      // cast to LONG.
      case VT_USERDEFINED: inputs.push_back(L(1)); break;
      default: ADD_FAILURE() << "unexpected parameter type " << t.vt; break;
    }
    // The expected text is taken from the input just added, so it can't drift from the value that
    // is sent. Doubles and strings have fields of their own in In; the remaining types share the
    // integer field.
    const In& in = inputs.back();
    switch (in.vt) {
      case VT_R8: printed.push_back(Arg(in.d)); break;
      case VT_BSTR: printed.push_back("'" + in.s + "'"); break;
      default: printed.push_back(std::to_string(in.i)); break;
    }
  }
}

class BindingTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so the tests can use m_lib
  // without checking it.
  void SetUp() override {
    ASSERT_EQ(LoadTypeLib(W(HVP_DEINTERLACE_MODULE).c_str(), &m_lib), S_OK);
  }
  // Invokes every member of the interface (bases included) on the recorder and checks it.
  template <class Recorder, class Iface>
  void CheckInterface(const IID& iid, Recorder& recorder, Iface* instance, size_t expectMembers) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(m_lib->GetTypeInfoOfGuid(iid, &info), S_OK);
    std::deque<FuncEntry> funcs;
    // Bases come first, so the index in funcs is also the position in the vtable after the seven
    // inherited slots: index 0 belongs at offset 56 with 8-byte pointers. A deque is used because
    // FuncEntry releases its FUNCDESC in the destructor, and a growing vector would copy entries
    // and release them twice. A fatal failure inside CollectFuncs returns only from that function;
    // the size check then stops this one.
    CollectFuncs(info.get(), funcs, true);
    ASSERT_EQ(funcs.size(), expectMembers);
    std::vector<char> memory(16, 0);
    for (size_t i = 0; i < funcs.size(); ++i) {
      const FUNCDESC& fd = *funcs[i].desc;
      const std::string name = Name(funcs[i].owner.get(), fd.memid);
      // After IUnknown's and IDispatch's seven, in declaration order.
      EXPECT_EQ(fd.oVft, static_cast<SHORT>((7 + i) * sizeof(void*))) << name;
      EXPECT_EQ(fd.funckind, FUNC_PUREVIRTUAL) << name;
      std::vector<In> inputs;
      std::vector<std::string> printed;
      PlanArguments(fd, inputs, printed, memory);
      // A property's getter and putter share one name in the library, while the C++ methods carry
      // a prefix. Name "ROILeft" with INVOKE_PROPERTYPUT therefore expects "put_ROILeft(1000)".
      const std::string prefix =
          fd.invkind == INVOKE_PROPERTYGET ? "get_" : fd.invkind == INVOKE_PROPERTYPUT ? "put_" : "";
      std::string expected = prefix + name + "(";
      for (size_t a = 0; a < printed.size(); ++a) expected += (a ? "," : "") + printed[a];
      expected += ")";

      recorder.calls.clear();
      ITypeInfo* owner = info.get();  // the interface's own info dispatches inherited members too
      // ITypeInfo::Invoke calls straight through the vtable of instance, so the recorder's own
      // IDispatch::Invoke stays out of it.
      const std::string outcome = CallByDesc(fd, inputs, [&](DISPPARAMS* params, VARIANT* result) {
        EXCEPINFO excep{};
        UINT argErr = 0;
        return owner->Invoke(instance, fd.memid, DispatchFlags(fd.invkind), params, result, &excep, &argErr);
      });
      // The first ten characters are the HRESULT as CallByDesc prints it. Any output values follow
      // after semicolons and are ignored, as the recorder sets none.
      EXPECT_EQ(outcome.substr(0, 10), "0x00000000") << name << ": " << outcome;
      // Fatal, because the next line reads the first entry. It also catches a member that reached
      // no method or more than one.
      ASSERT_EQ(recorder.calls.size(), 1u) << name;
      EXPECT_EQ(recorder.calls[0], expected);
    }
  }

  ComPtr<ITypeLib> m_lib;
};

TEST_F(BindingTest, EveryDeinterlaceMemberLandsInItsOwnSlot) {
  CDeinterlaceRecorder recorder;
  // Invoke takes an untyped pointer, so the cast must supply the interface's own subobject; the
  // recorder has a second base beside it. The count of 60 takes a property's getter and putter as
  // two members.
  CheckInterface(IID_IHVPDeinterlace, recorder, static_cast<IHVPDeinterlace*>(&recorder), 60);
}

TEST_F(BindingTest, EveryCommonMemberLandsInItsOwnSlotThroughIHMXCommon) {
  CCommonRecorder recorder;
  // The walk through the bases makes this 31, which is the 28 members of IHMXCommon1 and the 3
  // that IHMXCommon adds.
  CheckInterface(IID_IHMXCommon, recorder, static_cast<IHMXCommon*>(&recorder), 31);
}

TEST_F(BindingTest, FunctionCountsPerInterface) {
  // cFuncs counts only what an interface declares itself, hence 3 for IHMXCommon here. The check
  // on it is not fatal, so the TYPEATTR is released even after a mismatch.
  for (auto [iid, count] : {std::pair{&IID_IHVPDeinterlace, 60}, {&IID_IHMXCommon1, 28}, {&IID_IHMXCommon, 3}}) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(m_lib->GetTypeInfoOfGuid(*iid, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->cFuncs, count);
    info->ReleaseTypeAttr(attr);
  }
}

}  // namespace
}  // namespace hvp::test
