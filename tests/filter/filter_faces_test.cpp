// The faces of the module's filter: which interfaces it answers and with which pointers, that
// every face belongs to the filter's owner (itself, or the object aggregating it), the
// DoubleFrameRate setter inside and outside a graph, and dispatch against the vtable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interfaces/module_guids.h"
#include "interfaces/hmx_common.h"
#include "interfaces/hvp_deinterlace.h"
#include "filter/media_types.h"
#include "platform/com/bstr.h"
#include "platform/com/stream.h"
#include "platform/kernel/strings.h"
#include "tests/filter/deinterlace_graph_support.h"

namespace deint_test {
namespace {

template <typename T>
T* Query(IUnknown* unk, REFIID iid) {
  void* p = nullptr;
  if (unk->QueryInterface(iid, &p) != S_OK) return nullptr;
  return static_cast<T*>(p);
}

IUnknown* IdentityOf(IUnknown* unk) {
  IUnknown* id = Query<IUnknown>(unk, IID_IUnknown);
  if (id) id->Release();
  return id;
}

REFERENCE_TIME AvgTimeOfConnection(IPin* pin) {
  AM_MEDIA_TYPE mt{};
  if (pin->ConnectionMediaType(&mt) != S_OK) return -1;
  const REFERENCE_TIME avg = AvgTimePerFrameOf(mt);
  FreeMediaType(mt);
  return avg;
}

class Faces : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    filter_ = CreateModuleFilter();
    ASSERT_NE(nullptr, filter_);
    object_ = FilterObject(filter_);
  }
  void TearDown() override {
    if (filter_) filter_->Release();
    CoUninitialize();
  }
  IBaseFilter* filter_ = nullptr;
  CDeinterlaceFilter* object_ = nullptr;
};

// ---- interfaces and identities ----

struct Answer {
  const char* name;
  const IID* iid;
  HRESULT expected;
};

TEST_F(Faces, AnswersItsInterfacesAndNothingElse) {
  const Answer answers[] = {
      {"IHMXFilterName", &IID_IHMXFilterName, S_OK},
      {"IHVPDeinterlace", &IID_IHVPDeinterlace, S_OK},
      {"IPersistStream", &IID_IPersistStream, S_OK},
      {"IHMXCommon", &IID_IHMXCommon, S_OK},
      {"IHMXCommon1", &IID_IHMXCommon1, S_OK},
      {"ISpecifyPropertyPages", &IID_ISpecifyPropertyPages, S_OK},
      {"IBaseFilter", &IID_IBaseFilter, S_OK},
      {"IMediaFilter", &IID_IMediaFilter, S_OK},
      {"IPersist", &IID_IPersist, S_OK},
      {"IAMovieSetup", &IID_IAMovieSetup, S_OK},
      {"IUnknown", &IID_IUnknown, S_OK},
      // Automation clients ask for one of the automation interfaces, never IDispatch itself.
      {"IDispatch", &IID_IDispatch, E_NOINTERFACE},
      {"IPin", &IID_IPin, E_NOINTERFACE},
      {"IMediaSeeking", &IID_IMediaSeeking, E_NOINTERFACE},
  };
  IUnknown* identity = IdentityOf(filter_);
  ASSERT_NE(nullptr, identity);
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.name);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(a.expected, filter_->QueryInterface(*a.iid, &p));
    if (a.expected != S_OK) {
      EXPECT_EQ(nullptr, p);
      continue;
    }
    ASSERT_NE(nullptr, p);
    auto* face = static_cast<IUnknown*>(p);
    // Every face leads back to the one object.
    EXPECT_EQ(identity, IdentityOf(face));
    face->Release();
  }
  EXPECT_EQ(E_POINTER, filter_->QueryInterface(IID_IHVPDeinterlace, nullptr));
}

TEST_F(Faces, PointersAreTheFiltersOwnFaces) {
  auto* deint = Query<IHVPDeinterlace>(filter_, IID_IHVPDeinterlace);
  auto* common = Query<IHMXCommon>(filter_, IID_IHMXCommon);
  auto* common1 = Query<IHMXCommon1>(filter_, IID_IHMXCommon1);
  auto* persist = Query<IPersistStream>(filter_, IID_IPersistStream);
  ASSERT_TRUE(deint && common && common1 && persist);
  EXPECT_EQ(static_cast<IHVPDeinterlace*>(&object_->DeinterlaceFace()), deint);
  EXPECT_EQ(static_cast<IHMXCommon*>(&object_->CommonFace()), common);
  EXPECT_EQ(static_cast<IHMXCommon1*>(common), common1);
  EXPECT_EQ(static_cast<IPersistStream*>(object_), persist);
  // Asked again from another face, the same pointers come back.
  auto* again = Query<IHMXCommon1>(deint, IID_IHMXCommon1);
  EXPECT_EQ(common1, again);
  // The faces count references on the filter: each face's AddRef moves the one count.
  const ULONG a = deint->AddRef();
  const ULONG b = common->AddRef();
  const ULONG c = persist->AddRef();
  EXPECT_EQ(a + 1, b);
  EXPECT_EQ(b + 1, c);
  persist->Release();
  common->Release();
  deint->Release();
  for (IUnknown* f : std::vector<IUnknown*>{again, persist, common1, common, deint}) f->Release();
}

// An object aggregating the filter: the filter's faces answer for it.
class COuter : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner_ ? inner_->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  IUnknown* inner_ = nullptr;
  ULONG refs_ = 1;
};

TEST_F(Faces, AggregatedFacesBelongToTheOuterObject) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, GetClassObject()(CLSID_HVPDeinterlace, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)));
  COuter outer;
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner_)));
  factory->Release();
  ASSERT_NE(nullptr, outer.inner_);

  const Answer faces[] = {{"IHVPDeinterlace", &IID_IHVPDeinterlace, S_OK},
                          {"IHMXCommon", &IID_IHMXCommon, S_OK},
                          {"IHMXCommon1", &IID_IHMXCommon1, S_OK},
                          {"IPersistStream", &IID_IPersistStream, S_OK},
                          {"IHMXFilterName", &IID_IHMXFilterName, S_OK},
                          {"IBaseFilter", &IID_IBaseFilter, S_OK}};
  for (const Answer& a : faces) {
    SCOPED_TRACE(a.name);
    const IID* iid = a.iid;
    void* p = nullptr;
    ASSERT_EQ(S_OK, outer.inner_->QueryInterface(*iid, &p));
    auto* face = static_cast<IUnknown*>(p);
    const ULONG held = outer.refs_;
    EXPECT_GT(held, 1u);  // the reference the query added is the outer object's
    EXPECT_EQ(&outer, IdentityOf(face));
    face->Release();
    EXPECT_EQ(held - 1, outer.refs_);
  }
  outer.inner_->Release();
}

// ---- DoubleFrameRate outside a running graph ----

// A source and a sink for connections made pin to pin.
struct Ends {
  IBaseFilter* source = nullptr;
  CSampleSink* sink = nullptr;
  Collector collector;
  ~Ends() {
    if (sink) sink->Release();
    if (source) source->Release();
  }
  void Make(const CMediaType& type) {
    PushSourceConfig sc;
    sc.types = {type};
    sc.frameCount = 1;
    sc.provider = [](LONGLONG, PushFrame&) { return false; };
    ASSERT_EQ(S_OK, CPushSource::Create(std::move(sc), &source));
    SampleSinkConfig kc;
    kc.accept = AnyVideo;
    kc.onSample = collector.SampleFn();
    ASSERT_EQ(S_OK, CSampleSink::Create(std::move(kc), &sink));
  }
};

TEST_F(Faces, DoubleFrameRateWithoutAGraphIsRefusedOnlyWhenThereIsSomethingToReconnect) {
  auto* deint = Query<IHVPDeinterlace>(filter_, IID_IHVPDeinterlace);
  ASSERT_NE(nullptr, deint);
  VARIANT_BOOL v = 0;
  // No pins yet: stored, nothing to reconnect.
  EXPECT_EQ(S_OK, deint->put_DoubleFrameRate(VARIANT_TRUE));
  EXPECT_EQ(S_OK, deint->get_DoubleFrameRate(&v));
  EXPECT_EQ(VARIANT_TRUE, v);
  // Pins made, none connected.
  ASSERT_NE(nullptr, PinOf(filter_, u"Out"));
  EXPECT_EQ(S_OK, deint->put_DoubleFrameRate(VARIANT_FALSE));
  EXPECT_EQ(S_OK, deint->put_DoubleFrameRate(VARIANT_FALSE));  // unchanged

  // Both pins connected, pin to pin, in no graph: there is a link to remake but no graph to do it.
  const CMediaType type = VideoType(16, 8, 24);
  Ends ends;
  ends.Make(type);
  ASSERT_EQ(S_OK, PinOf(ends.source, u"Out")->Connect(PinOf(filter_, u"In"), &type));
  // Only the input connected: still S_OK.
  EXPECT_EQ(S_OK, deint->put_DoubleFrameRate(VARIANT_TRUE));
  EXPECT_EQ(S_OK, deint->put_DoubleFrameRate(VARIANT_FALSE));
  ASSERT_EQ(S_OK, PinOf(filter_, u"Out")->Connect(ends.sink->InputPin(), nullptr));
  EXPECT_EQ(S_FALSE, deint->put_DoubleFrameRate(VARIANT_TRUE));
  EXPECT_EQ(S_OK, deint->get_DoubleFrameRate(&v));
  EXPECT_EQ(VARIANT_TRUE, v);  // stored all the same
  // The same value again (true never equals the stored 1) tries again.
  EXPECT_EQ(S_FALSE, deint->put_DoubleFrameRate(VARIANT_TRUE));
  // The sink kept its single-rate connection.
  EXPECT_EQ(333333, AvgTimeOfConnection(ends.sink->InputPin()));

  PinOf(filter_, u"In")->Disconnect();  // takes the output link with it
  PinOf(ends.source, u"Out")->Disconnect();
  deint->Release();
}

// ---- DoubleFrameRate in a running graph ----

class RunningFaces : public DeinterlaceGraph {};

TEST_F(RunningFaces, DoubleFrameRateRemakesTheDownstreamLinksAndTheGraphRunsOn) {
  const CMediaType type = VideoType(16, 8, 24);
  BuildChain(type, 1 << 30, [](LONGLONG n) { return NoiseFrame(384, n); }, collector_);
  ASSERT_EQ(S_OK, control_->Run());
  collector_.WaitForSamples(3);
  EXPECT_EQ(333333, AvgTimeOfConnection(sink_->InputPin()));

  auto* deint = Query<IHVPDeinterlace>(filter_, IID_IHVPDeinterlace);
  ASSERT_NE(nullptr, deint);
  struct Step {
    VARIANT_BOOL value;
    REFERENCE_TIME avg;
  };
  for (const Step step : {Step{VARIANT_TRUE, 666666}, Step{VARIANT_FALSE, 333333}}) {
    SCOPED_TRACE(step.avg);
    EXPECT_EQ(S_OK, deint->put_DoubleFrameRate(step.value));
    EXPECT_EQ(step.avg, AvgTimeOfConnection(PinOf(filter_, u"Out")));
    EXPECT_EQ(step.avg, AvgTimeOfConnection(sink_->InputPin()));
    // The input side is not touched.
    EXPECT_EQ(333333, AvgTimeOfConnection(PinOf(filter_, u"In")));
    OAFilterState state = State_Stopped;
    EXPECT_EQ(S_OK, control_->GetState(1000, &state));
    EXPECT_EQ(State_Running, state);
    const size_t before = collector_.Items().size();
    collector_.WaitForSamples(before + 4);
  }
  deint->Release();
}

// ---- dispatch against the vtable ----

std::u16string W(const char* s) { return Utf8ToUtf16(s); }

DISPID DispIdOf(IDispatch* d, const char* name) {
  std::u16string n = W(name);
  LPOLESTR names[] = {n.data()};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(S_OK, d->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) << name;
  return id;
}

// Arguments in call order; the callee takes them reversed.
HRESULT Call(IDispatch* d, const char* name, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                    static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
  UINT argErr = 0;
  return d->Invoke(DispIdOf(d, name), IID_NULL, 0, flags, &params, result, nullptr, &argErr);
}

VARIANT Long(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
VARIANT Bool(VARIANT_BOOL v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BOOL;
  x.boolVal = v;
  return x;
}

TEST_F(Faces, DispatchAndVtableAgree) {
  auto* deint = Query<IHVPDeinterlace>(filter_, IID_IHVPDeinterlace);
  auto* common = Query<IHMXCommon>(filter_, IID_IHMXCommon);
  ASSERT_TRUE(deint && common);

  // Put through Invoke, read through the vtable.
  ASSERT_EQ(S_OK, Call(deint, "Even", DISPATCH_PROPERTYPUT, {Bool(VARIANT_TRUE)}, nullptr));
  VARIANT_BOOL even = 0;
  EXPECT_EQ(S_OK, deint->get_Even(&even));
  EXPECT_EQ(VARIANT_TRUE, even);
  ASSERT_EQ(S_OK, Call(deint, "SetGlobalPattern", DISPATCH_METHOD,
                       {Long(3), Long(4), Long(5), Bool(VARIANT_FALSE)}, nullptr));
  LONG pre = 0, none = 0, deintFrames = 0;
  VARIANT_BOOL deintPre = VARIANT_TRUE;
  EXPECT_EQ(S_OK, deint->GetGlobalPattern(&pre, &none, &deintFrames, &deintPre));
  EXPECT_EQ((std::vector<LONG>{3, 4, 5, VARIANT_FALSE}), (std::vector<LONG>{pre, none, deintFrames, deintPre}));
  // A refusal is the same code both ways, and changes nothing.
  EXPECT_EQ(E_INVALIDARG, Call(deint, "SegmentsTimeFormat", DISPATCH_PROPERTYPUT, {Long(7)}, nullptr));
  EXPECT_EQ(E_INVALIDARG, deint->put_SegmentsTimeFormat(static_cast<SEGMENT_TIME_FORMAT>(7)));

  // Put through the vtable, read through Invoke.
  ASSERT_EQ(S_OK, deint->put_ROIRight(321));
  VARIANT r;
  VariantInit(&r);
  ASSERT_EQ(S_OK, Call(deint, "ROIRight", DISPATCH_PROPERTYGET, {}, &r));
  EXPECT_EQ(VT_I4, r.vt);
  EXPECT_EQ(321, r.lVal);
  ASSERT_EQ(S_OK, deint->AddSegment(0));
  // The library gives SegmentsCount's out parameter no retval mark: it is passed by reference.
  LONG count = -1;
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_I4;
  byRef.plVal = &count;
  ASSERT_EQ(S_OK, Call(deint, "SegmentsCount", DISPATCH_PROPERTYGET, {byRef}, nullptr));
  EXPECT_EQ(1, count);

  // IHMXCommon reads the filter itself: its name and its pins. The names are [out] parameters
  // in the library (not return values), so they come back through a by-reference BSTR.
  struct Named {
    const char* member;
    std::vector<VARIANT> args;
    std::u16string expected;
  };
  const Named names[] = {{"FilterName", {}, u"HALO Video Deinterlace Filter (2.0)"},
                         {"InputPinName", {Long(0)}, u"XForm In"},
                         {"OutputPinName", {Long(0)}, u"XForm Out"}};
  BSTR viaVtable[3] = {};
  ASSERT_EQ(S_OK, common->get_FilterName(&viaVtable[0]));
  ASSERT_EQ(S_OK, common->get_InputPinName(0, &viaVtable[1]));
  ASSERT_EQ(S_OK, common->get_OutputPinName(0, &viaVtable[2]));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i].member);
    BSTR out = nullptr;
    VARIANT outArg;
    VariantInit(&outArg);
    outArg.vt = VT_BYREF | VT_BSTR;
    outArg.pbstrVal = &out;
    std::vector<VARIANT> args = names[i].args;
    args.push_back(outArg);
    ASSERT_EQ(S_OK, Call(common, names[i].member, DISPATCH_PROPERTYGET, args, nullptr));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(names[i].expected, std::u16string(out, SysStringLen(out)));
    EXPECT_EQ(names[i].expected, std::u16string(viaVtable[i], SysStringLen(viaVtable[i])));
    SysFreeString(out);
    SysFreeString(viaVtable[i]);
  }
  LONG state = -1;
  EXPECT_EQ(S_OK, common->get_FilterState(&state));
  ASSERT_EQ(S_OK, Call(common, "FilterState", DISPATCH_PROPERTYGET, {}, &r));
  EXPECT_EQ(state, r.lVal);
  EXPECT_EQ(State_Stopped, state);
  // Pins exist once asked for; unconnected they report false both ways.
  ASSERT_NE(nullptr, PinOf(filter_, u"In"));
  VARIANT_BOOL connected = VARIANT_TRUE;
  EXPECT_EQ(S_OK, deint->get_IsHALOInputPinConnected(&connected));
  EXPECT_EQ(VARIANT_FALSE, connected);
  ASSERT_EQ(S_OK, Call(deint, "IsHALOInputPinConnected", DISPATCH_PROPERTYGET, {}, &r));
  EXPECT_EQ(VARIANT_FALSE, r.boolVal);

  common->Release();
  deint->Release();
}

}  // namespace
}  // namespace deint_test
