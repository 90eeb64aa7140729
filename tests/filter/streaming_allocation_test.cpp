// No memory is allocated per frame on the streaming path: every operator new of the streaming
// thread, in the program and the module, is counted while the graph streams in steady state
// (between two frames the sink marks), at single and at double rate, with ROI, protected area and
// detection on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "filter/media_types.h"
#include "tests/filter/deinterlace_graph_support.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long long> g_allocations{0};
// The streaming thread: only its allocations count, not those of the thread that is still
// inside Run (the stream starts at Pause) or of any other thread.
std::atomic<std::thread::id> g_streaming{};

bool Counting() {
  return g_counting.load(std::memory_order_relaxed) && std::this_thread::get_id() == g_streaming.load();
}

void* CountedAlloc(std::size_t n) {
  if (Counting()) g_allocations.fetch_add(1);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

// The module binds operator new to the program's, so its allocations are counted as well.
// These replacements pair malloc with free themselves; inlined callers make GCC see a "new"
// released by free and warn.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) { return CountedAlloc(n); }
void* operator new[](std::size_t n) { return CountedAlloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (Counting()) g_allocations.fetch_add(1);
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  if (Counting()) g_allocations.fetch_add(1);
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace deint_test {
namespace {

class SteadyStreaming : public DeinterlaceGraph, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SteadyStreaming, AllocatesNothingPerFrame) {
  ChangeSettings([&](DeinterlaceSettings& s) {
    s.DoubleFrameRate = GetParam();
    s.EnableROI = VARIANT_TRUE;
    s.ROILeft = 2, s.ROITop = 2, s.ROIRight = 60, s.ROIBottom = 40;
    s.EnableProtectedArea = VARIANT_TRUE;
    s.ProtectedAreaLeft = 4, s.ProtectedAreaTop = 4, s.ProtectedAreaRight = 12;
    s.ProtectedAreaBottom = 12;
    s.AutoDeinterlace = VARIANT_TRUE;
    s.EnableGlobalPattern = VARIANT_TRUE;
  });
  const CMediaType type = VideoType(64, 48, 24);
  const FrameFormat format = FrameFormatFromType(type);
  const std::vector<BYTE> frame = NoiseFrame(format.ImageSize, 0);
  constexpr LONGLONG kFrames = 80;
  PushSourceConfig config;
  config.types = {type};
  config.frameCount = kFrames;
  config.provider = [&](LONGLONG, PushFrame& f) {
    std::memcpy(f.buffer, frame.data(), std::min<size_t>(frame.size(), f.capacity));
    return true;
  };
  source_ = AddSourceConfig(std::move(config));
  SampleSinkConfig sinkConfig;
  sinkConfig.accept = AnyVideo;
  sinkConfig.copyData = false;
  std::atomic<LONG> received{0};
  const LONG perFrame = GetParam() ? 2 : 1;
  sinkConfig.onSample = [&](const SinkSample&) {
    const LONG n = ++received;
    if (n == 1) g_streaming = std::this_thread::get_id();
    if (n == 20 * perFrame) g_counting = true;   // the pipeline is warm
    if (n == 70 * perFrame) g_counting = false;  // and still streaming
  };
  CSampleSink* sink = nullptr;
  ASSERT_EQ(S_OK, CSampleSink::Create(std::move(sinkConfig), &sink));
  owned_.push_back(static_cast<IBaseFilter*>(sink));
  ASSERT_EQ(S_OK, graph_->AddFilter(sink, u"Sink"));
  ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(source_, u"Out"), PinOf(filter_, u"In"), &type));
  ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(filter_, u"Out"), sink->InputPin(), nullptr));
  g_allocations = 0;
  EXPECT_EQ(EC_COMPLETE, RunToCompletion());
  EXPECT_EQ(kFrames * perFrame, received.load());
  EXPECT_EQ(0, g_allocations.load());
}

INSTANTIATE_TEST_SUITE_P(Rates, SteadyStreaming, ::testing::Values(0, 1));

// The counter itself works: the same window sees an allocation made on purpose.
TEST(AllocationCounter, CountsAnAllocationInTheWindow) {
  g_streaming = std::this_thread::get_id();
  g_allocations = 0;
  g_counting = true;
  auto* p = new int(3);
  g_counting = false;
  delete p;
  EXPECT_EQ(1, g_allocations.load());
}

// And it sees what the module allocates: making a filter and its pins inside the module counts.
TEST(AllocationCounter, SeesTheModulesAllocations) {
  ASSERT_NE(nullptr, Module());
  g_streaming = std::this_thread::get_id();
  g_allocations = 0;
  g_counting = true;
  IBaseFilter* filter = CreateModuleFilter();
  IPin* pin = filter ? PinOf(filter, u"In") : nullptr;
  g_counting = false;
  ASSERT_NE(nullptr, pin);
  filter->Release();
  EXPECT_GE(g_allocations.load(), 3);  // factory, filter, two pins
}

}  // namespace
}  // namespace deint_test
