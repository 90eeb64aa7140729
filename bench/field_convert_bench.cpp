// The reader's interlaced 4:2:0 to BGR conversion of one 1920x1080 frame (both fields): ours at the
// level in force and at each level the CPU runs, and swscale's accurate field-wise path it replaced.
// Ratios over BM_Memcpy/24 (one BGR frame copy).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#if defined(HVP_BENCH_MEDIA)
#include "tools/media/field_yuv_to_bgr.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

using namespace hvp::media;

// Both are divided below, so the height must be a multiple of 4 and the width even: a field has
// 540 luma rows and 270 chroma rows of 960 samples.
constexpr int kWidth = 1920, kHeight = 1080;

// Noise from a fixed seed, so the benchmarks convert the same pixels in every run.
struct Frame {
  std::vector<uint8_t> y, u, v, out;
  Frame() : y(kWidth * kHeight), u(kWidth * kHeight / 4), v(kWidth * kHeight / 4), out(kWidth * kHeight * 3) {
    std::mt19937 rng(7);
    for (auto* p : {&y, &u, &v})
      for (auto& b : *p) b = static_cast<uint8_t>(rng());
  }
  // Field f starts at row f and steps over the other field's rows: the luma stride is 2 * 1920 =
  // 3840 and the chroma stride 2 * 960 = 1920.
  FieldPlanes Field(int f) const {
    return FieldPlanes{y.data() + kWidth * f, 2 * kWidth, u.data() + kWidth / 2 * f, v.data() + kWidth / 2 * f,
                       kWidth, kWidth, kWidth, kHeight / 2, kHeight / 4, f};
  }
};

// A null fn stands for a level the CPU cannot run and is reported as skipped.
void Ours(benchmark::State& state, FieldToBgrFn fn) {
  if (!fn) {
    state.SkipWithError("the CPU lacks this level");
    return;
  }
  Frame fr;
  const FieldConversion c = MakeFieldConversion(YuvMatrix::Bt601, false);
  for (auto _ : state) {
    // The fields are woven into one picture: field 1 starts one BGR row (5760 bytes) down, and the
    // stride is two rows.
    for (int f = 0; f < 2; ++f) fn(c, fr.Field(f), BgrOut{fr.out.data() + kWidth * 3 * f, kWidth * 3 * 2}, 0, kHeight / 2);
    benchmark::DoNotOptimize(fr.out.data());
  }
}

// One context per field, because the chroma position is fixed when a context is initialised. Setup
// stays outside the timed loop.
void Swscale(benchmark::State& state) {
  Frame fr;
  SwsContext* ctx[2];
  for (int f = 0; f < 2; ++f) {
    ctx[f] = sws_alloc_context();
    av_opt_set_int(ctx[f], "srcw", kWidth, 0);
    av_opt_set_int(ctx[f], "srch", kHeight / 2, 0);
    av_opt_set_int(ctx[f], "src_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(ctx[f], "dstw", kWidth, 0);
    av_opt_set_int(ctx[f], "dsth", kHeight / 2, 0);
    av_opt_set_int(ctx[f], "dst_format", AV_PIX_FMT_BGR24, 0);
    av_opt_set_int(ctx[f], "sws_flags", SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, 0);
    // The unit is 1/256 of a luma row, so chroma sits 0.25 rows down in the first field and 0.75
    // in the second.
    av_opt_set_int(ctx[f], "src_v_chr_pos", f == 0 ? 64 : 192, 0);
    if (sws_init_context(ctx[f], nullptr, nullptr) < 0) {
      state.SkipWithError("swscale refused the conversion");
      return;
    }
  }
  for (auto _ : state) {
    for (int f = 0; f < 2; ++f) {
      const FieldPlanes p = fr.Field(f);
      const uint8_t* src[4] = {p.y, p.u, p.v, nullptr};
      const int srcStride[4] = {static_cast<int>(p.yStride), static_cast<int>(p.uStride), static_cast<int>(p.vStride), 0};
      uint8_t* dst[4] = {fr.out.data() + kWidth * 3 * f, nullptr, nullptr, nullptr};
      const int dstStride[4] = {kWidth * 3 * 2, 0, 0, 0};
      sws_scale(ctx[f], src, srcStride, 0, kHeight / 2, dst, dstStride);
    }
    benchmark::DoNotOptimize(fr.out.data());
  }
  for (auto* c : ctx) sws_freeContext(c);
}

// The function is looked up once, at registration, so the lookup is not timed.
BENCHMARK_CAPTURE(Ours, in_force, FieldToBgr())->Name("BM_FieldToBgr/24")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, sse2, FieldToBgrFor("sse2"))->Name("BM_FieldToBgr_sse2/24")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, avx2, FieldToBgrFor("avx2"))->Name("BM_FieldToBgr_avx2/24")->Unit(benchmark::kMillisecond);
BENCHMARK(Swscale)->Name("BM_FieldToBgrSwscale/24")->Unit(benchmark::kMillisecond);

}  // namespace
#endif
