// The field interpolation kernels on 1080p frames (dispatched level), against one memcpy of the
// same frame as the baseline that bench/run divides by.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/field_interpolation.h"
#include "engine/frame_geometry.h"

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

void SetBytes(benchmark::State& state, const BenchFrame& f) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.format.ImageSize);
}

void Memcpy(benchmark::State& state, DWORD bits) {
  BenchFrame f(1920, 1080, bits);
  for (auto _ : state) {
    std::memcpy(f.dst.data(), f.src.data(), f.format.ImageSize);
    benchmark::ClobberMemory();
  }
  SetBytes(state, f);
}

void Field(benchmark::State& state, DWORD bits, bool inPlace) {
  BenchFrame f(1920, 1080, bits);
  const KernelFormat kf = KernelFormatOf(f.format);
  BYTE* dst = inPlace ? f.src.data() : f.dst.data();
  for (auto _ : state) {
    InterpolateField(kf, f.rect, f.src.data(), dst, 0, 1);
    benchmark::ClobberMemory();
  }
  SetBytes(state, f);
}

void Resize(benchmark::State& state, LONG height) {
  BenchFrame f(1920, height, 24);
  const KernelFormat kf = KernelFormatOf(f.format);
  for (auto _ : state) {
    InterpolateFieldResize(kf, f.rect, f.src.data(), f.dst.data(), 0, 3, f.scratch);
    benchmark::ClobberMemory();
  }
  SetBytes(state, f);
}

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_Memcpy/24", Memcpy, 24u);
  benchmark::RegisterBenchmark("BM_Memcpy/8", Memcpy, 8u);
  benchmark::RegisterBenchmark("BM_InterpolateField/24", Field, 24u, false);
  benchmark::RegisterBenchmark("BM_InterpolateField/8", Field, 8u, false);
  benchmark::RegisterBenchmark("BM_InterpolateFieldInPlace/24", Field, 24u, true);
  benchmark::RegisterBenchmark("BM_InterpolateFieldResize/24", Resize, 1080);
  benchmark::RegisterBenchmark("BM_InterpolateFieldResize/24/odd", Resize, 1081);
  return true;
}();

}  // namespace
