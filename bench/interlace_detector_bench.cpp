// The comb detector on a progressive 1920x1080 frame: a smooth gradient with low-amplitude noise,
// (levels 37 to 190) so every position fails its first test and the whole frame is read.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/interlace_detector.h"

namespace {

void BM_IsInterlaced(benchmark::State& state) {
  const DWORD bits = static_cast<DWORD>(state.range(0));
  FrameFormat format;
  format.Width = 1920;
  format.Height = 1080;
  format.BitCount = bits;
  format.Stride = DibStride(format.Width, bits);
  format.ImageSize = format.Stride * static_cast<DWORD>(format.Height);
  format.GreyPalette = bits == 8 ? 1 : 0;
  std::vector<BYTE> frame(format.ImageSize);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-3, 3);
  const DWORD bytesPerPixel = bits / 8;
  for (LONG r = 0; r < format.Height; ++r) {
    for (DWORD i = 0; i < static_cast<DWORD>(format.Width) * bytesPerPixel; ++i) {
      const int level = 40 + (r / 16) + static_cast<int>(i / bytesPerPixel) / 24 + noise(rng);
      frame[r * format.Stride + i] = static_cast<BYTE>(level);
    }
  }
  // The grey colour table an 8-bit input brings: entry i is grey level i.
  DetectionColourTable grey{};
  for (int i = 0; i < 256; ++i)
    grey.Entries[i][0] = grey.Entries[i][1] = grey.Entries[i][2] = BYTE(i);
  const DetectionColourTable* table = bits == 8 ? &grey : nullptr;

  if (IsInterlaced(format, frame.data(), table)) {
    state.SkipWithError("the benchmark frame should be progressive");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsInterlaced(format, frame.data(), table));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * format.ImageSize);
  state.SetLabel(CpuLevelName(ActiveCpuLevel()));
}

BENCHMARK(BM_IsInterlaced)->Arg(24)->Arg(8);

}  // namespace
