// The settings stores at 1,000 and 65,536 segments: INI import and export, registry commit and
// load. Each reports ratio_override = (time per segment at 65,536) / (time per segment at 1,000),
// which stays near 1 while every store is linear in the segment count.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "automation/deinterlace_face.h"
#include "platform/registry/registry_test_support.h"
#include "settings/ini_store.h"
#include "settings/registry_store.h"

namespace {

// Stands in for a filter with no pins, so the settings can be exercised without a media graph;
// each query gets a fixed answer, and the frame size is always 1920x1080.
class BenchHost : public CDeinterlaceHost {
 public:
  LONG FrameWidth() override { return 1920; }
  LONG FrameHeight() override { return 1080; }
  bool InputPinExists() override { return false; }
  bool OutputPinExists() override { return false; }
  bool InputPinConnected() override { return false; }
  bool OutputPinConnected() override { return false; }
  bool InputFormat(DeinterlaceConnectionFormat*) override { return false; }
  bool OutputFormat(DeinterlaceConnectionFormat*) override { return false; }
  LONG GetGraphState() override { return 0; }
  HRESULT ReconnectForDoubleRate(bool) override { return S_FALSE; }
  HRESULT GetFilterName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetInputPinName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetOutputPinName(BSTR*) override { return E_NOTIMPL; }
};

// Settings with their automation face, as a filter holds them.
struct Settings : IUnknown {
  // Members are initialised in declaration order, so settings and host must stay above face, whose
  // initialiser takes both.
  SharedSettings settings;
  BenchHost host;
  CHVPDeinterlaceFace face{this, settings, host};
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The count is a constant because lifetime belongs to the owning unique_ptr; Release never
  // deletes the object.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  explicit Settings(int segments = 0) {
    for (int i = 0; i < segments; ++i) {
      // Each segment gets its index as data and a mode cycling through 0, 1 and 2; segment 4, for
      // example, holds data 4 and mode 1.
      face.AddSegment(-1);
      face.SetSegmentData(i, i);
      face.SetSegmentOperationMode(i, static_cast<SEGMENT_OPERATION_MODE>(i % 3));
    }
  }
};

// A folder of the benchmark's own, with the registry pointed into it.
const std::string& Folder() {
  static const std::string folder = [] {
    // mkdtemp replaces the X characters in place, so this has to be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/hvp-stores-bench-XXXXXX";
    std::string path = mkdtemp(pattern);
    setenv("HVP_REGISTRY", (path + "/registry.db").c_str(), 1);
    HvpRegistryReset();
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return path;
  }();
  return folder;
}

// Export and import share this section name, so an import finds what the export before it wrote.
constexpr char kSection[] = "HALO Video Deinterlace Filter (2.0)";

using Clock = std::chrono::steady_clock;

// Seconds that measured(n) takes, after prepare(n); the least of `runs` (as many at each size).
double Time(int n, int runs, const std::function<void(int)>& prepare,
            const std::function<void(int)>& measured) {
  // Starts above any real duration so that the first run replaces it. Taking the minimum discards
  // runs slowed by other activity on the machine.
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    prepare(n);
    const auto start = Clock::now();
    measured(n);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void Scale(benchmark::State& state, const std::function<void(int)>& prepare,
           const std::function<void(int)>& measured) {
  // Called for its side effect: HVP_REGISTRY must point into the temporary folder before a store
  // is first used.
  Folder();
  for (auto _ : state) {
    // If 1,000 segments take 2 ms and 65,536 take 131.072 ms, both come to 2,000 ns per segment
    // and the ratio is 1; quadratic cost would push it to about 65.5.
    const double small = Time(1000, 3, prepare, measured) / 1000;
    const double large = Time(65536, 3, prepare, measured) / 65536;
    state.SetIterationTime(large * 65536);
    state.counters["ratio_override"] = large / small;
    state.counters["ns_per_segment_1000"] = small * 1e9;
    state.counters["ns_per_segment_65536"] = large * 1e9;
  }
}

std::string IniPath() { return Folder() + "/settings.ini"; }

// Shared by the prepare and measured callbacks, which receive only the segment count.
std::unique_ptr<Settings> g_source;
std::unique_ptr<Settings> g_target;

void Source(int n) {
  // Building 65,536 segments is slow, so the source is rebuilt only when the size changes, not for
  // each of the three runs.
  if (!g_source || g_source->settings.Segments().Count() != n) {
    g_source = std::make_unique<Settings>(n);
  }
}

void IniExport(benchmark::State& state) {
  Scale(
      state,
      [](int n) {
        Source(n);
        // Writing the file once beforehand means the timed export always meets an existing file.
        ExportSettingsToIni(g_source->settings, kSection, IniPath().c_str());
      },
      [](int) {
        if (ExportSettingsToIni(g_source->settings, kSection, IniPath().c_str()) != S_OK) std::abort();
      });
}

void IniImport(benchmark::State& state) {
  Scale(
      state,
      [](int n) {
        Source(n);
        ExportSettingsToIni(g_source->settings, kSection, IniPath().c_str());
        // A new target for every run keeps segments from an earlier import out of the count check,
        // and its construction stays outside the timed part.
        g_target = std::make_unique<Settings>();
      },
      [](int n) {
        // A failed or partial import could finish early and pass for a fast one, so it ends the
        // process instead.
        if (ImportSettingsFromIni(&g_target->face, kSection, IniPath().c_str()) != S_OK ||
            g_target->settings.Segments().Count() != n)
          std::abort();
      });
}

void RegistryCommit(benchmark::State& state) {
  Scale(
      state,
      [](int n) {
        Source(n);
        // An untimed commit first, so the timed one always follows a commit of the same settings.
        CommitSettingsToRegistry(g_source->settings);
      },
      [](int) { CommitSettingsToRegistry(g_source->settings); });
}

void RegistryLoad(benchmark::State& state) {
  Scale(
      state,
      [](int n) {
        Source(n);
        CommitSettingsToRegistry(g_source->settings);
        g_target = std::make_unique<Settings>();
      },
      [](int n) {
        if (LoadSettingsFromRegistry(g_target->settings, &g_target->face) != S_OK ||
            g_target->settings.Segments().Count() != n)
          std::abort();
      });
}

// The initialiser runs before main, which is how the benchmarks get registered; the value itself
// is never read.
[[maybe_unused]] const bool registered = [] {
  for (auto [name, fn] : {std::pair{"BM_SegmentsScale/ini_import", &IniImport},
                          std::pair{"BM_SegmentsScale/ini_export", &IniExport},
                          std::pair{"BM_SegmentsScale/registry_commit", &RegistryCommit},
                          std::pair{"BM_SegmentsScale/registry_load", &RegistryLoad}}) {
    benchmark::RegisterBenchmark(name, fn)
        ->Iterations(1)
        ->Repetitions(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
