// Shared pieces of the graph tests of the deinterlace filter: the filter made by the built module
// through its class factory, video types, frames, the engine's expected results, and a fixture
// holding a real graph of the stock source, the filter and the stock sink.
#pragma once
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/field_interpolation.h"
#include "engine/frame_geometry.h"
#include "filter/deinterlace_filter.h"
#include "filter/deinterlace_pins.h"
#include "interfaces/module_guids.h"
#include "platform/com/activation.h"
#include "platform/com/class_factory.h"
#include "platform/dshow/dshow_codes.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/push_source.h"
#include "platform/dshow/sample_sink.h"
#include "platform/kernel/module.h"
#include "platform/registry/registry.h"
#include "settings/registry_store.h"

namespace deint_test {

// Filters load their settings from the registry when made and store them when destroyed, so each
// test program keeps a registry file of its own (test processes run side by side).
inline const bool kRegistryPointed = [] {
  static const std::string path =
      ::testing::TempDir() + "hvp_filter_registry_" + std::to_string(getpid()) + ".db";
  setenv("HVP_REGISTRY", path.c_str(), 1);
  return true;
}();

// No settings left by an earlier filter: the next filter starts from the fallback settings.
inline void ForgetStoredSettings() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey); }

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();

// The built module, loaded once for the process (HVP_MODULE_PATH comes from the build).
inline HMODULE Module() {
  static HMODULE module = LoadLibraryA(HVP_MODULE_PATH);
  return module;
}
inline DllGetClassObjectFn GetClassObject() {
  return GetProcAddressAs<DllGetClassObjectFn>(Module(), "DllGetClassObject");
}
inline DllCanUnloadNowFn CanUnloadNow() {
  return GetProcAddressAs<DllCanUnloadNowFn>(Module(), "DllCanUnloadNow");
}

// A filter made by the module's class factory, referenced once; null on failure. It starts from
// the stored settings, which `fresh` forgets first.
inline IBaseFilter* CreateModuleFilter(bool fresh = true) {
  if (fresh) ForgetStoredSettings();
  DllGetClassObjectFn get = GetClassObject();
  if (!get) return nullptr;
  IClassFactory* factory = nullptr;
  if (get(CLSID_HVPDeinterlace, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) {
    return nullptr;
  }
  IBaseFilter* filter = nullptr;
  factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  factory->Release();
  return filter;
}

// The C++ object behind the module's filter. The module is built from the same sources and flags
// as this test, so the object's layout is the one this code sees; the settings record and the
// engine state are reached this way.
inline CDeinterlaceFilter* FilterObject(IBaseFilter* filter) {
  return static_cast<CDeinterlaceFilter*>(static_cast<CBaseFilter*>(filter));
}

// ---- types ----

enum class Palette { None, Grey, Colour };

inline CMediaType VideoType(LONG width, LONG height, WORD bits, Palette palette = Palette::None,
                            REFERENCE_TIME avg = 333333, const GUID* subtype = nullptr) {
  std::vector<BYTE> block(sizeof(VIDEOINFOHEADER) + (palette == Palette::None ? 0 : 1024), 0);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block.data());
  vih->AvgTimePerFrame = avg;
  BITMAPINFOHEADER& bi = vih->bmiHeader;
  bi.biSize = sizeof(BITMAPINFOHEADER);
  bi.biWidth = width;
  bi.biHeight = height;
  bi.biPlanes = 1;
  bi.biBitCount = bits;
  bi.biCompression = BI_RGB;
  bi.biSizeImage = DIBSIZE(bi);
  if (palette != Palette::None) {
    bi.biClrUsed = 256;
    BYTE* entries = block.data() + sizeof(VIDEOINFOHEADER);
    for (int i = 0; i < 256; ++i) {
      const BYTE v = static_cast<BYTE>(palette == Palette::Grey ? 255 - i : i);
      entries[i * 4 + 0] = v;
      entries[i * 4 + 1] = palette == Palette::Grey ? v : static_cast<BYTE>(i * 3);
      entries[i * 4 + 2] = v;
    }
  }
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  if (subtype) {
    mt.SetSubtype(subtype);
  } else {
    mt.SetSubtype(bits == 24   ? &MEDIASUBTYPE_RGB24
                  : bits == 8  ? &MEDIASUBTYPE_RGB8
                  : bits == 32 ? &MEDIASUBTYPE_RGB32
                               : &MEDIASUBTYPE_RGB565);
  }
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  mt.SetSampleSize(bi.biSizeImage);
  return mt;
}

// ---- frames ----

// Frame n of a stream: pseudo-random bytes, different for every frame (combed enough that the
// detector calls it interlaced).
inline std::vector<BYTE> NoiseFrame(size_t bytes, LONGLONG n) {
  std::vector<BYTE> f(bytes);
  std::mt19937 rng(static_cast<uint32_t>(1000 + n));
  for (BYTE& b : f) b = static_cast<BYTE>(rng());
  return f;
}

// Frame n with every byte of each row the same and rows alike: nothing to comb, judged progressive.
inline std::vector<BYTE> FlatFrame(size_t bytes, LONGLONG n) {
  return std::vector<BYTE>(bytes, static_cast<BYTE>(40 + n));
}

// What the engine makes of one frame, built from the engine functions alone: the work rectangle,
// the kernel (keeping rows of `parity`), and the protected area taken back from the input.
inline std::vector<BYTE> EngineResult(const DeinterlaceSettings& s, const FrameFormat& format,
                                      const std::vector<BYTE>& input, int parity) {
  std::vector<BYTE> out(input.size(), 0);
  const size_t size = static_cast<size_t>(format.Stride) * static_cast<size_t>(FrameRows(format));
  std::memcpy(out.data(), input.data(), size);  // outside the work rectangle: the input
  const WorkRect r = ComputeWorkRect(s, format);
  const ptrdiff_t off = RectOffset(format, r.Left, r.FirstRow);
  const int interpolate = (format.BitCount != 8 || format.GreyPalette == 1) ? 1 : 0;
  if (s.Resize) {
    std::vector<BYTE> scratch(format.ImageSize);
    InterpolateFieldResize(KernelFormatOf(format), r, input.data() + off, out.data() + off, parity,
                           static_cast<int>(format.BitCount / 8), scratch);
  } else {
    InterpolateField(KernelFormatOf(format), r, input.data() + off, out.data() + off, parity,
                     interpolate);
  }
  std::vector<BYTE> saved(format.ImageSize, 0);
  SaveProtectedArea(s, format, input.data(), saved);
  RestoreProtectedArea(s, format, saved, out.data());
  return out;
}

// Equal bytes, or where the first difference is (vectors of frames print too long to read).
inline ::testing::AssertionResult SameBytes(const std::vector<BYTE>& expected,
                                            const std::vector<BYTE>& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
  }
  size_t i = 0;
  while (expected[i] == actual[i]) ++i;
  return ::testing::AssertionFailure() << "first difference at byte " << i << ": expected "
                                       << int(expected[i]) << ", got " << int(actual[i]);
}

// The same with the row padding left out: only the kernels' pixels count where the frame was not
// copied whole.
inline ::testing::AssertionResult SamePixels(const FrameFormat& format,
                                             const std::vector<BYTE>& expected,
                                             const std::vector<BYTE>& actual) {
  if (expected.size() != actual.size()) return SameBytes(expected, actual);
  const size_t rowBytes = static_cast<size_t>(format.Width) * format.BitCount / 8;
  std::vector<BYTE> e, a;
  for (size_t r = 0; r < static_cast<size_t>(FrameRows(format)); ++r) {
    const size_t at = r * format.Stride;
    e.insert(e.end(), expected.begin() + at, expected.begin() + at + rowBytes);
    a.insert(a.end(), actual.begin() + at, actual.begin() + at + rowBytes);
  }
  return SameBytes(e, a);
}

// ---- the sink's side ----

struct Received {
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT timeResult = S_OK;
  HRESULT mediaTimeResult = S_OK;
  LONGLONG mediaStart = 0, mediaStop = 0;
  bool sync = false, preroll = false, discontinuity = false;
  std::vector<BYTE> data;
  bool typeChanged = false;
  CMediaType type;  // the type the sample carried, when typeChanged
};

// What the sink saw, readable from the test thread while the streaming thread adds to it.
class Collector {
 public:
  std::function<void(const SinkSample&)> SampleFn() {
    return [this](const SinkSample& s) {
      std::function<void(const SinkSample&)> hook;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_items.push_back(Received{s.start, s.stop, s.timeResult, s.mediaTimeResult, s.mediaStart, s.mediaStop,
                                   s.syncPoint, s.preroll, s.discontinuity, s.data, s.typeChanged, s.type});
        hook = m_hook;
      }
      m_changed.notify_all();
      if (hook) hook(s);
    };
  }
  std::function<void(const SinkRecord&)> RecordFn() {
    return [this](const SinkRecord& r) {
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_records.push_back(r);
      }
      m_changed.notify_all();
    };
  }
  // Runs on the streaming thread after each sample is recorded.
  void SetHook(std::function<void(const SinkSample&)> hook) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hook = std::move(hook);
  }
  void WaitForSamples(size_t n) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_items.size() >= n; });
  }
  size_t CountRecords(SinkRecord::Kind kind) {
    std::lock_guard<std::mutex> lock(m_lock);
    size_t c = 0;
    for (const SinkRecord& r : m_records) c += r.kind == kind;
    return c;
  }
  void WaitForRecords(SinkRecord::Kind kind, size_t n) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] {
      size_t c = 0;
      for (const SinkRecord& r : m_records) c += r.kind == kind;
      return c >= n;
    });
  }
  std::vector<Received> Items() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_items;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Received> m_items;
  std::vector<SinkRecord> m_records;
  std::function<void(const SinkSample&)> m_hook;
};

// A one-shot signal between threads.
class Signal {
 public:
  // Notifies under the lock: the waiter may destroy the signal as soon as it wakes.
  void Set() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_set = true;
    m_cv.notify_all();
  }
  // False only when the guard runs out, which a healthy run never comes near.
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_cv.wait_for(lock, std::chrono::seconds(60), [&] { return m_set; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_set = false;
};

inline IPin* PinOf(IBaseFilter* f, LPCWSTR id) {
  IPin* pin = nullptr;
  f->FindPin(id, &pin);
  if (pin) pin->Release();  // the filter keeps it alive
  return pin;
}

inline bool AnyVideo(const AM_MEDIA_TYPE& t) { return t.majortype == MEDIATYPE_Video; }

// A graph made through CoCreateInstance holding the module's filter.
class DeinterlaceGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGraphBuilder, reinterpret_cast<void**>(&graph_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_)));
    filter_ = CreateModuleFilter();
    ASSERT_NE(nullptr, filter_);
    ASSERT_EQ(S_OK, graph_->AddFilter(filter_, u"Deinterlace"));
    object_ = FilterObject(filter_);
  }
  void TearDown() override {
    if (control_) control_->Stop();
    if (graph_) {
      for (IBaseFilter* f : owned_) graph_->RemoveFilter(f);
      if (filter_) graph_->RemoveFilter(filter_);
    }
    for (IBaseFilter* f : owned_) f->Release();
    if (filter_) filter_->Release();
    if (events_) events_->Release();
    if (control_) control_->Release();
    if (graph_) graph_->Release();
    CoUninitialize();
  }

  // A source of `frames` frames of `type`, each from `make(n)`, added to the graph.
  IBaseFilter* AddSource(const CMediaType& type, LONGLONG frames,
                         std::function<std::vector<BYTE>(LONGLONG)> make, LPCWSTR name = u"Source") {
    PushSourceConfig config;
    config.types = {type};
    config.frameCount = frames;
    config.provider = [frames, make](LONGLONG n, PushFrame& f) {
      if (n >= frames) return false;
      const std::vector<BYTE> data = make(n);
      const LONG len = std::min<LONG>(static_cast<LONG>(data.size()), f.capacity);
      std::memcpy(f.buffer, data.data(), static_cast<size_t>(len));
      f.length = len;
      return true;
    };
    return AddSourceConfig(std::move(config), name);
  }
  IBaseFilter* AddSourceConfig(PushSourceConfig config, LPCWSTR name = u"Source") {
    IBaseFilter* source = nullptr;
    EXPECT_EQ(S_OK, CPushSource::Create(std::move(config), &source));
    if (!source) return nullptr;
    owned_.push_back(source);
    EXPECT_EQ(S_OK, graph_->AddFilter(source, name));
    return source;
  }
  CSampleSink* AddSink(Collector& collector, LPCWSTR name = u"Sink") {
    SampleSinkConfig config;
    config.accept = AnyVideo;
    config.onSample = collector.SampleFn();
    config.onRecord = collector.RecordFn();
    CSampleSink* sink = nullptr;
    EXPECT_EQ(S_OK, CSampleSink::Create(std::move(config), &sink));
    if (!sink) return nullptr;
    owned_.push_back(static_cast<IBaseFilter*>(sink));
    EXPECT_EQ(S_OK, graph_->AddFilter(sink, name));
    return sink;
  }
  // source -> filter -> sink, the source's type given.
  void BuildChain(const CMediaType& type, LONGLONG frames,
                  std::function<std::vector<BYTE>(LONGLONG)> make, Collector& collector) {
    source_ = AddSource(type, frames, std::move(make));
    sink_ = AddSink(collector);
    ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(source_, u"Out"), PinOf(filter_, u"In"), &type));
    ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(filter_, u"Out"), sink_->InputPin(), nullptr));
  }
  LONG RunToCompletion() {
    EXPECT_EQ(S_OK, control_->Run());
    LONG code = 0;
    // A guard against a hang, not a time limit: a healthy run completes in milliseconds.
    EXPECT_EQ(S_OK, events_->WaitForCompletion(60000, &code));
    return code;
  }
  // The events queued so far (codes), without waiting.
  std::vector<LONG> DrainEvents() {
    std::vector<LONG> codes;
    LONG code = 0;
    LONG_PTR a = 0, b = 0;
    while (events_->GetEvent(&code, &a, &b, 0) == S_OK) {
      codes.push_back(code);
      events_->FreeEventParams(code, a, b);
    }
    return codes;
  }
  void ChangeSettings(const std::function<void(DeinterlaceSettings&)>& f) {
    object_->Settings().Modify(f);
  }

  // Outlives the graph's streaming, which TearDown stops.
  Collector collector_;
  IGraphBuilder* graph_ = nullptr;
  IMediaControl* control_ = nullptr;
  IMediaEventEx* events_ = nullptr;
  IBaseFilter* filter_ = nullptr;
  CDeinterlaceFilter* object_ = nullptr;
  IBaseFilter* source_ = nullptr;
  CSampleSink* sink_ = nullptr;
  std::vector<IBaseFilter*> owned_;
};

}  // namespace deint_test
