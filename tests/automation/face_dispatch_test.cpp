// The faces' IDispatch: every member of the three interfaces called by name (GetIDsOfNames +
// Invoke) gives what the vtable call gives on an identical filter, with the same effect on the
// settings; the type information is cached per face, loaded once, released with the face; a
// module without the library fails dispatch with the loader's code while the vtable works.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/kernel/module.h"
#include "tests/automation/dispatch_test_support.h"
#include "tests/automation/face_test_support.h"

namespace hvp::test {
namespace {

// A filter with both pins connected (640x480 in, 1280x480 out) whose faces dispatch through
// the built module's library.
struct Side {
  CTestFilter f;
  // Target of WriteToMemory and source of LoadFromMemory. Each side has its own buffer, so one
  // side can't load what the other wrote.
  std::vector<char> mem = std::vector<char>(4096, 0);
  // Input and output differ in width and in bits, so a getter that reads the wrong pin gives a
  // different number. Each face gets the module path separately, because each loads and caches its
  // own type information, and it must be set before the first dispatch call.
  Side() {
    f.host.width = 640;
    f.host.height = 480;
    f.host.inputExists = f.host.outputExists = f.host.inputConnected = f.host.outputConnected = true;
    f.host.input = {640, 480, 24};
    f.host.output = {1280, 480, 32};
    f.deinterlace.SetTypeLibraryModule(HVP_DEINTERLACE_MODULE);
    f.common.SetTypeLibraryModule(HVP_DEINTERLACE_MODULE);
  }
};

// Flattens the settings, the segments and the reconnect count into one line, so that two filters
// can be compared with a single string check. This catches a call that returns the right code but
// stores something else. A new settings field is compared only once it is added here.
std::string State(Side& s) {
  const DeinterlaceSettings v = s.f.settings.Get();
  std::ostringstream os;
  os << v.Enabled << ' ' << v.Even << ' ' << v.Resize << ' ' << v.DoubleFrameRate << ' ' << v.StartWithEvenFrame
     << ' ' << v.EnableROI << ' ' << v.ROILeft << ' ' << v.ROIRight << ' ' << v.ROITop << ' ' << v.ROIBottom << ' '
     << v.FrameRate << ' ' << v.DeintPreamble << ' ' << v.PreambleFrames << ' ' << v.NoDeinterlaceFrames << ' '
     << v.DeinterlaceFrames << ' ' << v.EnableGlobalPattern << ' ' << v.SegmentsTimeFormat << ' '
     << v.DeinterlaceSettingsImportState << ' ' << v.ROISettingsImportState << ' ' << v.EnableProtectedArea << ' '
     << v.ProtectedAreaLeft << ' ' << v.ProtectedAreaRight << ' ' << v.ProtectedAreaTop << ' '
     << v.ProtectedAreaBottom << ' ' << v.AutoDeinterlace << " |";
  for (const SegmentData& g : s.f.settings.Segments().Snapshot())
    os << " [" << g.Index << ' ' << g.Hours << ':' << g.Minutes << ':' << g.Seconds << '.' << g.MilliSeconds << ' '
       << g.StartFrame << ' ' << g.StartTimeMs << ' ' << g.Data << ' ' << g.DeintPreamble << ' ' << g.PreambleFrames
       << ' ' << g.IgnoreFrames << ' ' << g.DeinterlaceFrames << ' ' << g.OperationMode << ']';
  // Only the number of reconnects is compared, not what each one carried.
  os << " | reconnects " << s.f.host.reconnects.size();
  return os.str();
}

enum Face { kDeint, kCommon };
// One operation written twice: inputs feeds the call by name, vtable makes the direct call. The
// two must spell the same arguments, or the comparison fails for a reason that has nothing to do
// with dispatch. inputs receives the Side because a memory argument has to point into the buffer
// of the filter being called.
struct Op {
  Face face;
  const char* name;
  INVOKEKIND kind;
  std::function<std::vector<In>(Side&)> inputs;
  std::function<std::string(Side&)> vtable;
};

// Wraps a fixed argument list that doesn't depend on the Side. The list is captured by value and
// copied out on each call.
std::function<std::vector<In>(Side&)> Ins(std::vector<In> in) {
  return [in](Side&) { return in; };
}
// Also fits methods that have output parameters only, since CallByDesc creates the buffers for
// those itself.
const auto kNoInputs = Ins({});

// Prints the string before freeing it. A failed call leaves the caller's null in place, and
// SysFreeString accepts null.
std::string Owned(HRESULT hr, BSTR& b) {
  std::string s = Outcome(hr, b);
  SysFreeString(b);
  return s;
}

// The stringized name has no get_ prefix, because that is how the library names the property. The
// lambda's text has the form "hr;value", which CallByDesc also produces, and a failed call prints
// the code alone on both sides.
#define D_GET(T, N) \
  Op{kDeint, #N, INVOKE_PROPERTYGET, kNoInputs, [](Side& s) { T v{}; HRESULT hr = s.f.deinterlace.get_##N(&v); return Outcome(hr, v); }}
// The value is given twice, as the dispatch input and as the plain argument of the vtable call,
// and the two must match. The lambda captures nothing, so value has to be a literal or another
// constant expression.
#define D_PUT(T, N, in, value) \
  Op{kDeint, #N, INVOKE_PROPERTYPUT, Ins({in}), [](Side& s) { return Outcome(s.f.deinterlace.put_##N(static_cast<T>(value))); }}
#define C_GET(N) \
  Op{kCommon, #N, INVOKE_PROPERTYGET, kNoInputs, [](Side& s) { LONG v{}; HRESULT hr = s.f.common.get_##N(&v); return Outcome(hr, v); }}
// A property getter with an argument: the pin index goes in as an input and only the value comes
// back. As in D_PUT, pin must be a constant.
#define C_PIN(T, N, pin) \
  Op{kCommon, #N, INVOKE_PROPERTYGET, Ins({L(pin)}), [](Side& s) { T v{}; HRESULT hr = s.f.common.get_##N(pin, &v); return Outcome(hr, v); }}
// Separate from C_PIN because the returned string belongs to the caller, and Owned frees it after
// printing. On the dispatch side CallByDesc does the freeing.
#define C_PIN_BSTR(N, pin) \
  Op{kCommon, #N, INVOKE_PROPERTYGET, Ins({L(pin)}), [](Side& s) { BSTR v = nullptr; HRESULT hr = s.f.common.get_##N(pin, &v); return Owned(hr, v); }}

// The order of the table matters: the operations run in sequence on the same two filters and build
// on each other. Segments are added before they are edited, and the memory block and the ini file
// are written before they are read. No particular return code is asserted, so rejected values are
// useful entries too; both paths only have to agree. Names must use the library's exact spelling,
// because the coverage check compares them as strings.
std::vector<Op> Operations(const std::string& iniPath) {
  return {
      D_PUT(VARIANT_BOOL, Enabled, B(0), 0), D_GET(VARIANT_BOOL, Enabled),
      D_PUT(VARIANT_BOOL, Even, B(1), 1), D_GET(VARIANT_BOOL, Even),
      D_PUT(VARIANT_BOOL, Resize, B(-1), -1), D_GET(VARIANT_BOOL, Resize),
      D_GET(VARIANT_BOOL, IsHALOInputPinConnected), D_GET(VARIANT_BOOL, IsHALOOutputPinConnected),
      D_GET(LONG, InWidth), D_GET(LONG, InHeight), D_GET(LONG, OutWidth), D_GET(LONG, OutHeight),
      D_GET(LONG, InBits), D_GET(LONG, OutBits),
      D_PUT(VARIANT_BOOL, DoubleFrameRate, B(-1), -1), D_GET(VARIANT_BOOL, DoubleFrameRate),
      D_PUT(VARIANT_BOOL, DoubleFrameRate, B(1), 1),
      D_PUT(VARIANT_BOOL, StartWithEvenFrame, B(1), 1), D_GET(VARIANT_BOOL, StartWithEvenFrame),
      D_PUT(VARIANT_BOOL, EnableROI, B(1), 1), D_GET(VARIANT_BOOL, EnableROI),
      D_PUT(LONG, ROIRight, L(2000), 2000), D_GET(LONG, ROIRight),
      D_PUT(LONG, ROILeft, L(700), 700), D_GET(LONG, ROILeft),
      D_PUT(LONG, ROIBottom, L(-5), -5), D_GET(LONG, ROIBottom),
      D_PUT(LONG, ROITop, L(3), 3), D_GET(LONG, ROITop),
      D_PUT(VARIANT_BOOL, EnableGlobalPattern, B(1), 1), D_GET(VARIANT_BOOL, EnableGlobalPattern),
      Op{kDeint, "SetGlobalPattern", INVOKE_FUNC, Ins({L(2), L(3), L(4), B(0)}),
         [](Side& s) { return Outcome(s.f.deinterlace.SetGlobalPattern(2, 3, 4, 0)); }},
      Op{kDeint, "GetGlobalPattern", INVOKE_FUNC, kNoInputs, [](Side& s) {
           // The variables start at zero, as the buffers in CallByDesc do, so an output the method
           // leaves alone prints the same on both sides. They must be handed to Outcome in
           // parameter order, which is the order CallByDesc prints.
           LONG a{}, b{}, c{};
           VARIANT_BOOL d{};
           HRESULT hr = s.f.deinterlace.GetGlobalPattern(&a, &b, &c, &d);
           return Outcome(hr, a, b, c, d);
         }},
      Op{kDeint, "AddSegment", INVOKE_FUNC, Ins({L(-1)}), [](Side& s) { return Outcome(s.f.deinterlace.AddSegment(-1)); }},
      Op{kDeint, "AddSegment", INVOKE_FUNC, Ins({L(-1)}), [](Side& s) { return Outcome(s.f.deinterlace.AddSegment(-1)); }},
      Op{kDeint, "AddSegment", INVOKE_FUNC, Ins({L(0)}), [](Side& s) { return Outcome(s.f.deinterlace.AddSegment(0)); }},
      Op{kDeint, "RemoveSegment", INVOKE_FUNC, Ins({L(3)}), [](Side& s) { return Outcome(s.f.deinterlace.RemoveSegment(3)); }},
      Op{kDeint, "RemoveSegment", INVOKE_FUNC, Ins({L(2)}), [](Side& s) { return Outcome(s.f.deinterlace.RemoveSegment(2)); }},
      Op{kDeint, "SetSegmentData", INVOKE_FUNC, Ins({L(0), L(77)}),
         [](Side& s) { return Outcome(s.f.deinterlace.SetSegmentData(0, 77)); }},
      Op{kDeint, "GetSegmentData", INVOKE_FUNC, Ins({L(0)}), [](Side& s) {
           LONG v{};
           HRESULT hr = s.f.deinterlace.GetSegmentData(0, &v);
           return Outcome(hr, v);
         }},
      Op{kDeint, "GetSegmentData", INVOKE_FUNC, Ins({L(2)}), [](Side& s) {
           LONG v{};
           HRESULT hr = s.f.deinterlace.GetSegmentData(2, &v);
           return Outcome(hr, v);
         }},
      D_GET(LONG, SegmentsCount),
      D_PUT(SEGMENT_TIME_FORMAT, SegmentsTimeFormat, L(0), 0), D_PUT(SEGMENT_TIME_FORMAT, SegmentsTimeFormat, L(5), 5),
      D_GET(SEGMENT_TIME_FORMAT, SegmentsTimeFormat),
      Op{kDeint, "SetSegmentStartTime", INVOKE_FUNC, Ins({L(0), L(1), L(2), L(3), L(4)}),
         [](Side& s) { return Outcome(s.f.deinterlace.SetSegmentStartTime(0, 1, 2, 3, 4)); }},
      Op{kDeint, "SetSegmentStartTime", INVOKE_FUNC, Ins({L(0), L(1), L(60), L(3), L(4)}),
         [](Side& s) { return Outcome(s.f.deinterlace.SetSegmentStartTime(0, 1, 60, 3, 4)); }},
      Op{kDeint, "GetSegmentStartTime", INVOKE_FUNC, Ins({L(0)}), [](Side& s) {
           LONG a{}, b{}, c{}, d{};
           HRESULT hr = s.f.deinterlace.GetSegmentStartTime(0, &a, &b, &c, &d);
           return Outcome(hr, a, b, c, d);
         }},
      Op{kDeint, "SetSegmentStartFrame", INVOKE_FUNC, Ins({L(1), I8(107999999)}),
         [](Side& s) { return Outcome(s.f.deinterlace.SetSegmentStartFrame(1, 107999999)); }},
      Op{kDeint, "SetSegmentStartFrame", INVOKE_FUNC, Ins({L(1), I8(108000000)}),
         [](Side& s) { return Outcome(s.f.deinterlace.SetSegmentStartFrame(1, 108000000)); }},
      Op{kDeint, "GetSegmentStartFrame", INVOKE_FUNC, Ins({L(1)}), [](Side& s) {
           // Must be a LONGLONG to match the VT_I8 buffer that CallByDesc supplies for this
           // parameter.
           LONGLONG v{};
           HRESULT hr = s.f.deinterlace.GetSegmentStartFrame(1, &v);
           return Outcome(hr, v);
         }},
      Op{kDeint, "SetSegmentOperationMode", INVOKE_FUNC, Ins({L(0), L(2)}),
         [](Side& s) { return Outcome(s.f.deinterlace.SetSegmentOperationMode(0, MODE_DEINTERLACE_PATTERN)); }},
      Op{kDeint, "SetSegmentOperationMode", INVOKE_FUNC, Ins({L(0), L(3)}),
         [](Side& s) { return Outcome(s.f.deinterlace.SetSegmentOperationMode(0, static_cast<SEGMENT_OPERATION_MODE>(3))); }},
      Op{kDeint, "GetSegmentOperationMode", INVOKE_FUNC, Ins({L(0)}), [](Side& s) {
           // Printed as a LONG by the enum overload of Print, matching CallByDesc, which treats a
           // pointer to an enumeration as a pointer to VT_I4.
           SEGMENT_OPERATION_MODE v{};
           HRESULT hr = s.f.deinterlace.GetSegmentOperationMode(0, &v);
           return Outcome(hr, v);
         }},
      Op{kDeint, "SetSegmentPattern", INVOKE_FUNC, Ins({L(1), L(5), L(6), L(7), B(-1)}),
         [](Side& s) { return Outcome(s.f.deinterlace.SetSegmentPattern(1, 5, 6, 7, -1)); }},
      Op{kDeint, "GetSegmentPattern", INVOKE_FUNC, Ins({L(1)}), [](Side& s) {
           LONG a{}, b{}, c{};
           VARIANT_BOOL d{};
           HRESULT hr = s.f.deinterlace.GetSegmentPattern(1, &a, &b, &c, &d);
           return Outcome(hr, a, b, c, d);
         }},
      D_PUT(double, FrameRate, D(25.0), 25.0), D_PUT(double, FrameRate, D(-25.0), -25.0), D_GET(double, FrameRate),
      D_PUT(VARIANT_BOOL, EnableProtectedArea, B(1), 1), D_PUT(VARIANT_BOOL, EnableProtectedArea, B(-1), -1),
      D_GET(VARIANT_BOOL, EnableProtectedArea),
      Op{kDeint, "SetProtectedAreaParams", INVOKE_FUNC, Ins({L(-1), L(2000), L(-1), L(-1)}),
         [](Side& s) { return Outcome(s.f.deinterlace.SetProtectedAreaParams(-1, 2000, -1, -1)); }},
      Op{kDeint, "GetProtectedAreaParams", INVOKE_FUNC, kNoInputs, [](Side& s) {
           LONG a{}, b{}, c{}, d{};
           HRESULT hr = s.f.deinterlace.GetProtectedAreaParams(&a, &b, &c, &d);
           return Outcome(hr, a, b, c, d);
         }},
      D_PUT(VARIANT_BOOL, DeinterlaceSettingsImportState, B(1), 1), D_GET(VARIANT_BOOL, DeinterlaceSettingsImportState),
      D_PUT(VARIANT_BOOL, ROISettingsImportState, B(1), 1), D_GET(VARIANT_BOOL, ROISettingsImportState),
      D_PUT(VARIANT_BOOL, AutoDeinterlace, B(2), 2), D_GET(VARIANT_BOOL, AutoDeinterlace),

      Op{kCommon, "FilterName", INVOKE_PROPERTYGET, kNoInputs, [](Side& s) {
           BSTR v = nullptr;
           HRESULT hr = s.f.common.get_FilterName(&v);
           return Owned(hr, v);
         }},
      Op{kCommon, "WriteToMemory", INVOKE_FUNC, [](Side& s) { return std::vector<In>{Mem(s.mem.data())}; },
         [](Side& s) {
           // The call is not told how large the buffer is, so the 4096 bytes in Side must be
           // enough for whatever is written. The bytes themselves are not compared. Their effect
           // shows later: after ResetToDefaults, a LoadFromMemory that got the wrong pointer would
           // leave the two sides in different states.
           LONG v{};
           HRESULT hr = s.f.common.WriteToMemory(s.mem.data(), &v);
           return Outcome(hr, v);
         }},
      Op{kDeint, "ResetToDefaults", INVOKE_FUNC, kNoInputs, [](Side& s) { return Outcome(s.f.deinterlace.ResetToDefaults()); }},
      Op{kCommon, "LoadFromMemory", INVOKE_FUNC, [](Side& s) { return std::vector<In>{Mem(s.mem.data())}; },
         [](Side& s) { return Outcome(s.f.common.LoadFromMemory(s.mem.data())); }},
      C_GET(FilterState), C_GET(InputPinsCount), C_GET(OutputPinsCount),
      C_PIN_BSTR(InputPinName, 0), C_PIN_BSTR(InputPinName, 1), C_PIN_BSTR(OutputPinName, 0),
      C_PIN(VARIANT_BOOL, IsHALOInputPinConnected, 0), C_PIN(VARIANT_BOOL, IsHALOOutputPinConnected, 0),
      C_PIN(VARIANT_BOOL, IsHALOOutputPinConnected, 1),
      C_PIN(LONG, InputPinStreamType, 0), C_PIN(LONG, OutputPinStreamType, 0),
      C_PIN(LONG, InWidth, 0), C_PIN(LONG, InHeight, 0), C_PIN(LONG, OutWidth, 0), C_PIN(LONG, OutHeight, 0),
      C_PIN(LONG, InBits, 0), C_PIN(LONG, OutBits, 0), C_PIN(LONG, OutBits, 1),
      C_PIN(LONG, InChannels, 0), C_PIN(LONG, OutChannels, 0), C_PIN(LONG, InBitsPerSample, 0),
      C_PIN(LONG, OutBitsPerSample, 0), C_PIN(LONG, InSamplesPerSec, 0), C_PIN(LONG, OutSamplesPerSec, 0),
      C_PIN(LONG, InputAspectRatioX, 0), C_PIN(LONG, InputAspectRatioY, 0), C_PIN_BSTR(InputPinStreamSubType, 0),
      Op{kCommon, "ExportSettings", INVOKE_FUNC, Ins({S(iniPath)}), [iniPath](Side& s) {
           // The path is captured by value because iniPath refers to a temporary of the caller's
           // loop header, which may be gone before this lambda runs. Both sides use the same path,
           // so by the time ImportSettings runs, each of them has already exported to it.
           BSTR name = SysAllocStringFromUtf8(iniPath);
           HRESULT hr = s.f.common.ExportSettings(name);
           SysFreeString(name);
           return Outcome(hr);
         }},
      Op{kDeint, "ResetToDefaults", INVOKE_FUNC, kNoInputs, [](Side& s) { return Outcome(s.f.deinterlace.ResetToDefaults()); }},
      Op{kCommon, "ImportSettings", INVOKE_FUNC, Ins({S(iniPath)}), [iniPath](Side& s) {
           // An input BSTR stays the caller's property, so it is freed here whether or not the
           // import succeeded.
           BSTR name = SysAllocStringFromUtf8(iniPath);
           HRESULT hr = s.f.common.ImportSettings(name);
           SysFreeString(name);
           return Outcome(hr);
         }},
      Op{kCommon, "CommitSettings", INVOKE_FUNC, kNoInputs, [](Side& s) { return Outcome(s.f.common.CommitSettings()); }},
      Op{kCommon, "LoadSettings", INVOKE_FUNC, kNoInputs, [](Side& s) { return Outcome(s.f.common.LoadSettings()); }},
  };
}

// The faces are separate objects, each with its own IDispatch. The pointer is borrowed without
// AddRef and is good only while the Side lives.
IDispatch* Dispatch(Side& s, Face face) {
  return face == kDeint ? static_cast<IDispatch*>(&s.f.deinterlace) : static_cast<IDispatch*>(&s.f.common);
}

// Resolves the name to an id, finds the matching FUNCDESC in the face's own type information, and
// lets CallByDesc lay out the arguments from it. The checks here are not fatal ones, since those
// need a function returning void.
std::string CallByName(Side& s, const Op& op, std::set<std::tuple<int, std::string, int>>& covered) {
  IDispatch* d = Dispatch(s, op.face);
  std::u16string name = W(op.name);
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0x0409, &id), S_OK) << op.name;
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(d->GetTypeInfo(0, 0x0409, &info), S_OK);
  std::deque<FuncEntry> funcs;
  CollectFuncs(info.get(), funcs, true);
  for (const FuncEntry& e : funcs) {
    // The id alone is not enough: a property's getter and putter share it and differ only in
    // invkind.
    if (e.desc->memid != id || e.desc->invkind != op.kind) continue;
    // Noted before the call, so the set says which members were tried. Whether the results agree
    // is checked by the test itself.
    covered.insert({op.face, op.name, op.kind});
    return CallByDesc(*e.desc, op.inputs(s), [&](DISPPARAMS* params, VARIANT* result) {
      EXCEPINFO excep{};
      UINT argErr = 0;
      HRESULT hr = d->Invoke(id, IID_NULL, 0x0409, DispatchFlags(op.kind), params, result, &excep, &argErr);
      // The strings in EXCEPINFO belong to the caller once Invoke returns. They are still null if
      // nothing was raised, which SysFreeString accepts.
      SysFreeString(excep.bstrSource);
      SysFreeString(excep.bstrDescription);
      SysFreeString(excep.bstrHelpFile);
      // A member's failure comes back as an exception carrying the member's own code.
      return hr == DISP_E_EXCEPTION ? excep.scode : hr;
    });
  }
  ADD_FAILURE() << op.name << " has no member of that kind";
  return {};
}

// Two filters built alike go through the table in step, one by name and the other through the
// vtable. Comparing outcome and state after each operation names the first one that diverges;
// later mismatches may only be consequences of it.
TEST(FaceDispatch, EveryMemberByNameMatchesTheVtableCall) {
  CTempDir dir;
  UseTempRegistry(dir);
  Side byName, byVtable;
  std::set<std::tuple<int, std::string, int>> covered;
  for (const Op& op : Operations(dir.Path("settings.ini"))) {
    const std::string named = CallByName(byName, op, covered);
    const std::string direct = op.vtable(byVtable);
    EXPECT_EQ(named, direct) << op.name;
    EXPECT_EQ(State(byName), State(byVtable)) << "after " << op.name;
  }
  // Every member of both faces' type information was called.
  std::set<std::tuple<int, std::string, int>> all;
  // This set comes from the type information and not from the table, so a member added to the
  // library without an operation makes the comparison below fail.
  for (Face face : {kDeint, kCommon}) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(Dispatch(byName, face)->GetTypeInfo(0, 0, &info), S_OK);
    std::deque<FuncEntry> funcs;
    CollectFuncs(info.get(), funcs, true);
    for (const FuncEntry& e : funcs) all.insert({face, Name(e.owner.get(), e.desc->memid), e.desc->invkind});
  }
  // 60 members of the deinterlace face plus 31 of the common one. The kind is part of the key, so
  // a getter and its putter count as two, while repeated operations such as the three AddSegment
  // calls count once.
  EXPECT_EQ(all.size(), 91u);
  EXPECT_EQ(covered, all);
  EXPECT_EQ(byName.f.refs, 1);  // dispatch kept no references to the filter
}

// Both faces, with the interface each one's type information describes.
struct FaceCase {
  Face face;
  const IID* iid;
  DISPID getter;  // a property without arguments
};
class EachFace : public ::testing::TestWithParam<FaceCase> {};

TEST_P(EachFace, TypeInfoCountIndexAndInterface) {
  Side s;
  IDispatch* d = Dispatch(s, GetParam().face);
  // Starts at a value other than the expected 1, so the check proves that the call wrote it.
  UINT count = 7;
  EXPECT_EQ(d->GetTypeInfoCount(nullptr), E_POINTER);
  EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(d->GetTypeInfo(0, 0, nullptr), E_POINTER);
  // A non-null value that is never dereferenced. It shows that a failing GetTypeInfo clears its
  // output, which callers holding a smart pointer depend on.
  ITypeInfo* bad = reinterpret_cast<ITypeInfo*>(&count);
  EXPECT_EQ(d->GetTypeInfo(1, 0, &bad), DISP_E_BADINDEX);
  EXPECT_EQ(bad, nullptr);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(d->GetTypeInfo(0, 0x0409, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, *GetParam().iid);
  info->ReleaseTypeAttr(attr);
  // Asked for with another locale than the first time, yet the same object must come back, so the
  // cache does not depend on the locale.
  ComPtr<ITypeInfo> again;
  ASSERT_EQ(d->GetTypeInfo(0, 0, &again), S_OK);
  EXPECT_EQ(again.get(), info.get());
}

TEST_P(EachFace, InvokeWithAnInterfaceIdIsRefused) {
  Side s;
  IDispatch* d = Dispatch(s, GetParam().face);
  DISPPARAMS none{};
  VARIANT result;
  VariantInit(&result);
  // The interface id argument of Invoke is reserved and must be IID_NULL. The same call succeeds
  // below with only that argument changed, so nothing else can be the reason for the refusal.
  EXPECT_EQ(d->Invoke(GetParam().getter, *GetParam().iid, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(result.vt, VT_EMPTY);
  EXPECT_EQ(d->Invoke(GetParam().getter, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, GetParam().face == kDeint ? 640 : 1);
}

// One load per face: with the library file gone, the cached type information still serves.
TEST_P(EachFace, SecondTypeInfoIsTheCachedOneWithoutLoadingAgain) {
  // Works on a private copy, because the test deletes the library file and the other tests still
  // need the built module.
  CTempDir dir;
  const std::string copy = dir.Path("HVPDeitr2.so");
  std::filesystem::copy_file(HVP_DEINTERLACE_MODULE, copy);
  Side s;
  s.f.deinterlace.SetTypeLibraryModule(copy);
  s.f.common.SetTypeLibraryModule(copy);
  IDispatch* d = Dispatch(s, GetParam().face);
  ComPtr<ITypeInfo> first, second;
  ASSERT_EQ(d->GetTypeInfo(0, 0, &first), S_OK);
  // Removed between the two requests, so the second can be answered only from what the face
  // already holds.
  std::filesystem::remove(copy);
  ASSERT_EQ(d->GetTypeInfo(0, 0, &second), S_OK);
  EXPECT_EQ(first.get(), second.get());
  std::u16string name = W(GetParam().face == kDeint ? "InWidth" : "OutputPinsCount");
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);

  Side fresh;  // a face that never loaded sees the file gone
  fresh.f.deinterlace.SetTypeLibraryModule(copy);
  fresh.f.common.SetTypeLibraryModule(copy);
  // The counterpart to the checks above: it proves that a load from this path really fails now,
  // and so that the earlier success came from the cache.
  ComPtr<ITypeInfo> none;
  EXPECT_EQ(Dispatch(fresh, GetParam().face)->GetTypeInfo(0, 0, &none), TYPE_E_CANTLOADLIBRARY);
}

TEST_P(EachFace, CachedTypeInfoIsReleasedWithTheFace) {
  ComPtr<ITypeInfo> info;
  ULONG withFace = 0, withoutFace = 0;
  {
    Side s;
    ASSERT_EQ(Dispatch(s, GetParam().face)->GetTypeInfo(0, 0, &info), S_OK);
    // Release returns the remaining count, so AddRef followed by Release reads the current count
    // without changing it. The Side is still alive here, and its cached reference is included.
    info->AddRef();
    withFace = info->Release();
  }
  info->AddRef();
  withoutFace = info->Release();
  // Only the difference is checked, because other holders may add to the absolute count. If
  // withFace reads 2, the destroyed face must leave 1.
  EXPECT_EQ(withoutFace + 1, withFace);
}

// Without the library (the test program itself, which the default path names, or a module with
// no resources) dispatch fails with the loader's own code; the vtable is untouched.
TEST_P(EachFace, ModuleWithoutTheLibraryFailsDispatchOnly) {
  for (const char* module : {"", HVP_PLAIN_MODULE}) {
    std::string path = module;
    // LoadTypeLib needs a real file name, so the empty path is replaced by that of the running
    // program. The faces below still get the empty string and have to find the module themselves.
    if (path.empty()) {
      char self[260] = {};
      ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
      path = self;
    }
    ComPtr<ITypeLib> lib;
    // The expected code is taken from the loader instead of being written down, so each module may
    // fail in its own way. The fatal check after it makes sure there is a failure to compare with.
    const HRESULT loader = LoadTypeLib(W(path).c_str(), &lib);
    ASSERT_TRUE(FAILED(loader)) << path;

    Side s;
    s.f.deinterlace.SetTypeLibraryModule(module);  // "" is the module holding the face: this program
    s.f.common.SetTypeLibraryModule(module);
    IDispatch* d = Dispatch(s, GetParam().face);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(d->GetTypeInfo(0, 0, &info), loader) << path;
    EXPECT_FALSE(info);
    std::u16string name = W("InWidth");
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), loader);
    DISPPARAMS none{};
    // The id and the empty argument list are valid for this getter, so the loader's code can come
    // only from the absent library.
    EXPECT_EQ(d->Invoke(GetParam().getter, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr), loader);
    UINT count = 0;
    EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);

    // Both faces are read through the vtable whichever one is under test: 640 is the input width
    // set by Side and 1280 the output width.
    LONG width = 0;
    EXPECT_EQ(s.f.deinterlace.get_InWidth(&width), S_OK);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(s.f.common.get_OutWidth(0, &width), S_OK);
    EXPECT_EQ(width, 1280);
  }
}

// Runs each TEST_P once per face. The getter ids must name properties that take no arguments and
// return a LONG, because InvokeWithAnInterfaceIdIsRefused expects 640 from the first and 1 from
// the second. The last argument turns the face into a readable suffix for the test name.
INSTANTIATE_TEST_SUITE_P(Faces, EachFace,
                         ::testing::Values(FaceCase{kDeint, &IID_IHVPDeinterlace, 6}, FaceCase{kCommon, &IID_IHMXCommon, 9}),
                         [](const auto& info) { return std::string(info.param.face == kDeint ? "Deinterlace" : "Common"); });

TEST(FaceDispatch, NamesResolveToTheirIdsHiddenOnesIncluded) {
  Side s;
  // Clients may store these ids, so they are pinned as numbers here. FrameRate appears in two
  // spellings with the same id, because the lookup ignores case.
  const std::pair<Face, std::pair<const char*, DISPID>> cases[] = {
      {kDeint, {"FrameRate", 36}},   {kDeint, {"framerate", 36}}, {kDeint, {"ROISettingsImportState", 41}},
      {kDeint, {"AddSegment", 22}},  {kCommon, {"FilterName", 1}}, {kCommon, {"OutSamplesPerSec", 28}},
      {kCommon, {"InputPinStreamSubType", 31}},
  };
  for (const auto& [face, c] : cases) {
    std::u16string name = W(c.first);
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(Dispatch(s, face)->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << c.first;
    EXPECT_EQ(id, c.second) << c.first;
  }
  // The name exists, but only on the common face. Asking the deinterlace face for it shows that
  // each face resolves names in its own interface alone.
  std::u16string unknown = W("FilterName");
  LPOLESTR names[] = {unknown.data()};
  DISPID id = 0;
  EXPECT_EQ(Dispatch(s, kDeint)->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
}

}  // namespace
}  // namespace hvp::test
