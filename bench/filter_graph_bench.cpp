// The module's filter in a real graph: 1920x1080 24-bit frames from the stock push source through
// the deinterlace filter to the null renderer, against the same graph without the filter (source
// -> null renderer) and one memcpy of a frame, all measured in each iteration. ratio_override is
// (time per input frame with the filter - time per frame without it) / time of one frame memcpy:
// what the filter adds, in frame copies.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "filter/deinterlace_filter.h"
#include "interfaces/module_guids.h"
#include "platform/com/activation.h"
#include "platform/com/class_factory.h"
#include "platform/dshow/dshow_codes.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/null_renderer.h"
#include "platform/dshow/push_source.h"
#include "platform/kernel/module.h"

#ifdef HVP_MODULE_PATH
namespace {

using Clock = std::chrono::steady_clock;
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;
// Frames per run; the first kWarmFrames are left out of the timing (thread start, first touch of
// freshly committed buffers), so only steady streaming is measured.
constexpr LONGLONG kFrames = 64;
constexpr LONGLONG kWarmFrames = 4;
constexpr LONGLONG kTimedFrames = kFrames - kWarmFrames;
// Frames announced at 1000 fps. The renderer does not wait for sample times; the only use of the
// rate on this path is the filter's pause between the two deliveries of a frame at double rate,
// which a high rate keeps below the cost of a frame's work, so the filter does not wait.
constexpr REFERENCE_TIME kAvgTimePerFrame = 10000;

// The registry the filter reads its settings from is a file of this process, removed at exit.
struct RegistryDir {
  std::filesystem::path dir;
  RegistryDir() {
    std::string t = (std::filesystem::temp_directory_path() / "hvp-graph-bench-XXXXXX").string();
    if (::mkdtemp(t.data())) dir = t;
    if (!dir.empty()) ::setenv("HVP_REGISTRY", (dir / "registry.db").c_str(), 1);
  }
  ~RegistryDir() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

// The filter from the built module through its class factory, referenced once; null on failure.
IBaseFilter* CreateModuleFilter() {
  static HMODULE module = LoadLibraryA(HVP_MODULE_PATH);
  auto get = module ? GetProcAddressAs<DllGetClassObjectFn>(module, "DllGetClassObject") : nullptr;
  if (!get) return nullptr;
  IClassFactory* factory = nullptr;
  if (get(CLSID_HVPDeinterlace, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return nullptr;
  IBaseFilter* filter = nullptr;
  factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  factory->Release();
  return filter;
}

CMediaType Rgb24Type() {
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = kAvgTimePerFrame;
  BITMAPINFOHEADER& bi = vih.bmiHeader;
  bi.biSize = sizeof(BITMAPINFOHEADER);
  bi.biWidth = kWidth;
  bi.biHeight = kHeight;
  bi.biPlanes = 1;
  bi.biBitCount = 24;
  bi.biCompression = BI_RGB;
  bi.biSizeImage = DIBSIZE(bi);
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB24);
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
  mt.SetSampleSize(bi.biSizeImage);
  return mt;
}

IPin* PinOf(IBaseFilter* f, LPCWSTR id) {
  IPin* pin = nullptr;
  f->FindPin(id, &pin);
  if (pin) pin->Release();  // the filter keeps it alive
  return pin;
}

// One graph, source -> [filter ->] null renderer, run from frame 0 as often as asked. The frame
// is filled once; the provider only copies it into the sample, in both graphs alike.
class BenchGraph {
 public:
  BenchGraph(const CMediaType& type, const std::vector<BYTE>& frame, IBaseFilter* filter)
      : m_frame(frame), m_filter(filter) {
    if (CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(&m_graph)) != S_OK ||
        m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control)) != S_OK ||
        m_graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_events)) != S_OK) {
      return;
    }
    PushSourceConfig config;
    config.types = {type};
    config.frameCount = kFrames + 1;  // the provider ends the stream, stamping the end
    config.provider = [this](LONGLONG n, PushFrame& f) {
      if (n == kWarmFrames) m_start = Clock::now();
      if (n >= kFrames) {
        m_end = Clock::now();
        return false;
      }
      const LONG len = std::min<LONG>(static_cast<LONG>(m_frame.size()), f.capacity);
      std::memcpy(f.buffer, m_frame.data(), static_cast<size_t>(len));
      f.length = len;
      return true;
    };
    if (CPushSource::Create(std::move(config), &m_source) != S_OK ||
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                         reinterpret_cast<void**>(&m_renderer)) != S_OK ||
        m_graph->AddFilter(m_source, u"Source") != S_OK || m_graph->AddFilter(m_renderer, u"Null") != S_OK) {
      return;
    }
    IPin* rendererIn = PinOf(m_renderer, u"In");
    if (m_filter) {
      if (m_graph->AddFilter(m_filter, u"Deinterlace") != S_OK ||
          m_graph->ConnectDirect(PinOf(m_source, u"Out"), PinOf(m_filter, u"In"), &type) != S_OK ||
          m_graph->ConnectDirect(PinOf(m_filter, u"Out"), rendererIn, nullptr) != S_OK) {
        return;
      }
    } else if (m_graph->ConnectDirect(PinOf(m_source, u"Out"), rendererIn, &type) != S_OK) {
      return;
    }
    m_ok = PinOf(m_source, u"Out")->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_seeking)) == S_OK;
  }
  ~BenchGraph() {
    if (m_control) m_control->Stop();
    if (m_graph) {
      for (IBaseFilter* f : {m_source, m_filter, m_renderer}) {
        if (f) m_graph->RemoveFilter(f);
      }
    }
    for (IUnknown* u : std::initializer_list<IUnknown*>{m_seeking, m_source, m_renderer, m_events, m_control, m_graph}) {
      if (u) u->Release();
    }
  }
  bool Ok() const { return m_ok; }

  // Streams every frame to EC_COMPLETE; seconds per frame after the warm-up, negative on failure.
  double Run() {
    LONGLONG zero = 0;
    if (m_seeking->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning) != S_OK ||
        m_control->Run() != S_OK) {
      return -1.0;
    }
    LONG code = 0;
    // A guard against a hang only: a run takes well under a second.
    const HRESULT hr = m_events->WaitForCompletion(60000, &code);
    m_control->Stop();
    if (hr != S_OK || code != EC_COMPLETE) return -1.0;
    return std::chrono::duration<double>(m_end - m_start).count() / static_cast<double>(kTimedFrames);
  }

 private:
  const std::vector<BYTE>& m_frame;
  IBaseFilter* m_filter;  // the caller's reference
  IGraphBuilder* m_graph = nullptr;
  IMediaControl* m_control = nullptr;
  IMediaEventEx* m_events = nullptr;
  IBaseFilter* m_source = nullptr;
  IBaseFilter* m_renderer = nullptr;
  IMediaSeeking* m_seeking = nullptr;
  bool m_ok = false;
  // Written on the streaming thread before end of stream; read after EC_COMPLETE.
  Clock::time_point m_start, m_end;
};

// Seconds per copy of `src` into `dst`, over as many copies as a run times frames, after one
// untimed copy, as the frames of a run follow their warm-up.
double MemcpySeconds(const std::vector<BYTE>& src, std::vector<BYTE>& dst) {
  std::memcpy(dst.data(), src.data(), src.size());
  benchmark::ClobberMemory();
  const auto t0 = Clock::now();
  for (LONGLONG i = 0; i < kTimedFrames; ++i) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - t0).count() / static_cast<double>(kTimedFrames);
}

void FilterGraph(benchmark::State& state, int32_t doubleRate) {
  static RegistryDir registry;
  if (registry.dir.empty()) {
    state.SkipWithError("no directory for the registry");
    return;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    state.SkipWithError("CoInitializeEx failed");
    return;
  }
  const CMediaType type = Rgb24Type();
  // Noise: combed everywhere, so the filter deinterlaces every frame.
  std::vector<BYTE> frame(reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biSizeImage);
  std::mt19937 rng(1);
  for (BYTE& b : frame) b = static_cast<BYTE>(rng());
  std::vector<BYTE> copy(frame);

  double with = 0.0, without = 0.0, memcpyTime = 0.0;
  bool ok = true;
  {
    // Released after the graphs that use it are torn down.
    struct FilterRef {
      IBaseFilter* p = CreateModuleFilter();
      ~FilterRef() {
        if (p) p->Release();
      }
    } held;
    IBaseFilter* filter = held.p;
    if (filter) {
      // The module is built from the same sources and flags, so the object is the one seen here;
      // the rate is set before connecting, as the output type depends on it.
      static_cast<CDeinterlaceFilter*>(static_cast<CBaseFilter*>(filter))
          ->Settings()
          .Modify([doubleRate](DeinterlaceSettings& s) { s.DoubleFrameRate = doubleRate; });
    }
    BenchGraph withFilter(type, frame, filter);
    BenchGraph plain(type, frame, nullptr);
    if (!filter || !withFilter.Ok() || !plain.Ok()) {
      ok = false;
      state.SkipWithError("the graphs could not be built");
    }
    for (auto _ : state) {
      if (!ok) break;
      const double w = withFilter.Run();
      const double p = plain.Run();
      if (w < 0 || p < 0) {
        ok = false;
        state.SkipWithError("a run did not complete");
        break;
      }
      with += w;
      without += p;
      memcpyTime += MemcpySeconds(frame, copy);
    }
  }
  CoUninitialize();
  if (!ok) return;
  const double n = static_cast<double>(state.iterations());
  state.counters["with_filter_ms"] = 1e3 * with / n;
  state.counters["without_filter_ms"] = 1e3 * without / n;
  state.counters["memcpy_ms"] = 1e3 * memcpyTime / n;
  state.counters["ratio_override"] = (with - without) / memcpyTime;
}

const bool registered = [] {
  // The times that count are taken inside (ratio_override); the names stay bare for bench/run.
  benchmark::RegisterBenchmark("BM_FilterGraph/24", FilterGraph, 0)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_FilterGraph/24/double", FilterGraph, 1)->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
#endif
