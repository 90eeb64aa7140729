// The hvpdeinterlace element in a GStreamer pipeline against GStreamer's own deinterlace:
//   videotestsrc num-buffers=N ! video/x-raw,format=BGR,1920x1080,interleaved ! ELEMENT ! fakesink
// with ELEMENT identity, hvpdeinterlace and deinterlace method=linear, run back to back in each
// repetition. ratio_override is the time per frame hvpdeinterlace adds over identity divided by
// the time deinterlace adds: fields=top against single rate, fields=all against double rate.
#include <benchmark/benchmark.h>

#if defined(HVP_GST_PLUGIN_DIR)
#include <gst/gst.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kFrames = 100;

struct Gst {
  std::filesystem::path dir;
  Gst() {
    std::string t = (std::filesystem::temp_directory_path() / "hvp-gst-bench-XXXXXX").string();
    if (::mkdtemp(t.data())) dir = t;
    ::setenv("HVP_REGISTRY", (dir / "registry.db").c_str(), 1);
    ::setenv("GST_PLUGIN_PATH", HVP_GST_PLUGIN_DIR, 1);
    ::setenv("GST_REGISTRY", (dir / "gst-registry.bin").c_str(), 1);
    gst_init(nullptr, nullptr);
  }
  ~Gst() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

// Seconds from PLAYING to end of stream; negative when the pipeline fails.
double Run(const std::string& element) {
  const std::string line = "videotestsrc num-buffers=" + std::to_string(kFrames) +
                           " pattern=black ! video/x-raw,format=BGR,width=1920,height=1080,framerate=25/1,"
                           "interlace-mode=interleaved ! " +
                           element + " ! fakesink sync=false";
  GstElement* pipe = gst_parse_launch(line.c_str(), nullptr);
  if (!pipe) return -1;
  GstBus* bus = gst_element_get_bus(pipe);
  const auto t0 = std::chrono::steady_clock::now();
  gst_element_set_state(pipe, GST_STATE_PLAYING);
  GstMessage* m = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND,
                                             static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
  if (m) gst_message_unref(m);
  gst_element_set_state(pipe, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipe);
  return ok ? s : -1;
}

void GstElement(benchmark::State& state, bool doubled) {
  static Gst gst;
  const std::string ours = std::string("hvpdeinterlace reset=true save=false mode=all field=top first-field=top ") +
                           (doubled ? "double-rate=true" : "double-rate=false");
  const std::string theirs = std::string("deinterlace mode=interlaced method=linear fields=") + (doubled ? "all" : "top");
  double base = 0, with = 0, reference = 0;
  for (auto _ : state) {
    const double b = Run("identity"), w = Run(ours), r = Run(theirs);
    if (b < 0 || w < 0 || r < 0) {
      state.SkipWithError("a pipeline failed");
      return;
    }
    base += b;
    with += w;
    reference += r;
  }
  const double n = static_cast<double>(state.iterations()) * kFrames;
  state.counters["identity_ms"] = 1e3 * base / n;
  state.counters["hvpdeinterlace_ms"] = 1e3 * with / n;
  state.counters["deinterlace_ms"] = 1e3 * reference / n;
  state.counters["ratio_override"] = (with - base) / (reference - base);
}

const bool registered = [] {
  // The times that count are taken inside (ratio_override); the names stay bare for bench/run.
  benchmark::RegisterBenchmark("BM_GstElement/1080", GstElement, false)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("BM_GstElement/1080/double", GstElement, true)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  return true;
}();

}  // namespace
#endif
