// The kernels on 1080p frames, against one memcpy of the same frame as the baseline that bench/run
// divides by. One family: every kernel is timed at the level in force (BM_<kernel>/...) and at each
// level this CPU runs (BM_<kernel>_scalar/..., _sse2, _avx2), so the gain of each level shows.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/field_interpolation.h"
#include "engine/frame_geometry.h"
#include "engine/interlace_detector.h"

namespace {

struct BenchFrame {
  FrameFormat format;
  WorkRect rect;
  std::vector<BYTE> src, dst, scratch;
  BenchFrame(LONG width, LONG height, DWORD bits) : format(MakeFrameFormat(width, height, bits)) {
    rect = {0, 0, width, height};
    src.resize(format.ImageSize);
    dst.resize(format.ImageSize);
    scratch.resize(format.ImageSize);
    std::mt19937 rng(1);
    for (auto& b : src) b = static_cast<BYTE>(rng());
    std::memcpy(dst.data(), src.data(), dst.size());
  }
};

// A progressive frame for the comb detector: a smooth gradient with low-amplitude noise (levels 37
// to 190), so every position fails its first test and the whole frame is read.
struct DetectorFrame {
  FrameFormat format;
  std::vector<BYTE> bytes;
  DetectionColourTable grey{};
  explicit DetectorFrame(DWORD bits) {
    format.Width = 1920;
    format.Height = 1080;
    format.BitCount = bits;
    format.Stride = DibStride(format.Width, bits);
    format.ImageSize = format.Stride * static_cast<DWORD>(format.Height);
    format.GreyPalette = bits == 8 ? 1 : 0;
    bytes.resize(format.ImageSize);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-3, 3);
    const DWORD bytesPerPixel = bits / 8;
    for (LONG r = 0; r < format.Height; ++r) {
      for (DWORD i = 0; i < static_cast<DWORD>(format.Width) * bytesPerPixel; ++i) {
        const int level = 40 + (r / 16) + static_cast<int>(i / bytesPerPixel) / 24 + noise(rng);
        bytes[r * format.Stride + i] = static_cast<BYTE>(level);
      }
    }
    // The grey colour table an 8-bit input brings: entry i is grey level i.
    for (int i = 0; i < 256; ++i)
      grey.Entries[i][0] = grey.Entries[i][1] = grey.Entries[i][2] = BYTE(i);
  }
  const DetectionColourTable* table() const { return format.BitCount == 8 ? &grey : nullptr; }
};

void SetBytes(benchmark::State& state, DWORD imageSize) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * imageSize);
}

// No level: the dispatched entry point.
using Level = std::optional<CpuLevel>;

void Memcpy(benchmark::State& state, DWORD bits) {
  BenchFrame f(1920, 1080, bits);
  for (auto _ : state) {
    std::memcpy(f.dst.data(), f.src.data(), f.format.ImageSize);
    benchmark::ClobberMemory();
  }
  SetBytes(state, f.format.ImageSize);
}

void Field(benchmark::State& state, Level level, DWORD bits, bool inPlace) {
  BenchFrame f(1920, 1080, bits);
  const KernelFormat kf = KernelFormatOf(f.format);
  BYTE* dst = inPlace ? f.src.data() : f.dst.data();
  for (auto _ : state) {
    if (level) InterpolateFieldAt(*level, kf, f.rect, f.src.data(), dst, 0, 1);
    else InterpolateField(kf, f.rect, f.src.data(), dst, 0, 1);
    benchmark::ClobberMemory();
  }
  SetBytes(state, f.format.ImageSize);
}

void Resize(benchmark::State& state, Level level, LONG height) {
  BenchFrame f(1920, height, 24);
  const KernelFormat kf = KernelFormatOf(f.format);
  for (auto _ : state) {
    if (level) {
      InterpolateFieldResizeAt(*level, kf, f.rect, f.src.data(), f.dst.data(), 0, 3, f.scratch);
    } else {
      InterpolateFieldResize(kf, f.rect, f.src.data(), f.dst.data(), 0, 3, f.scratch);
    }
    benchmark::ClobberMemory();
  }
  SetBytes(state, f.format.ImageSize);
}

void Detect(benchmark::State& state, Level level, DWORD bits) {
  const DetectorFrame f(bits);
  const auto run = [&] {
    return level ? IsInterlacedAt(*level, f.format, f.bytes.data(), f.table())
                 : IsInterlaced(f.format, f.bytes.data(), f.table());
  };
  if (run()) {
    state.SkipWithError("the benchmark frame should be progressive");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run());
  SetBytes(state, f.format.ImageSize);
  state.SetLabel(CpuLevelName(level ? *level : ActiveCpuLevel()));
}

// One kernel of the family: its name before the level, the part after it (the bit depth first,
// which bench/run reads to find the baseline), and how to run it at a level.
struct KernelCase {
  std::string name;
  std::string args;
  std::function<void(benchmark::State&, Level)> run;
};

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_Memcpy/24", Memcpy, 24u);
  benchmark::RegisterBenchmark("BM_Memcpy/8", Memcpy, 8u);
  const KernelCase cases[] = {
      {"BM_InterpolateField", "/24", [](auto& s, Level l) { Field(s, l, 24, false); }},
      {"BM_InterpolateField", "/8", [](auto& s, Level l) { Field(s, l, 8, false); }},
      {"BM_InterpolateFieldInPlace", "/24", [](auto& s, Level l) { Field(s, l, 24, true); }},
      {"BM_InterpolateFieldResize", "/24", [](auto& s, Level l) { Resize(s, l, 1080); }},
      {"BM_InterpolateFieldResize", "/24/odd", [](auto& s, Level l) { Resize(s, l, 1081); }},
      {"BM_IsInterlaced", "/24", [](auto& s, Level l) { Detect(s, l, 24); }},
      {"BM_IsInterlaced", "/8", [](auto& s, Level l) { Detect(s, l, 8); }},
  };
  for (const KernelCase& c : cases) {
    benchmark::RegisterBenchmark((c.name + c.args).c_str(),
                                 [run = c.run](benchmark::State& s) { run(s, Level{}); });
  }
  for (const KernelCase& c : cases) {
    for (CpuLevel level : SupportedCpuLevels()) {
      const std::string name = c.name + "_" + CpuLevelName(level) + c.args;
      benchmark::RegisterBenchmark(name.c_str(),
                                   [run = c.run, level](benchmark::State& s) { run(s, level); });
    }
  }
  return true;
}();

}  // namespace
