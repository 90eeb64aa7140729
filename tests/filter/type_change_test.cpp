// A sample that carries a new media type in the middle of a stream: taken when its frame fits the
// buffers negotiated for the connection (frame format, buffers and both pins' types follow it, and
// every output's bytes agree with the type it carries), refused with VFW_E_BUFFER_OVERFLOW when it
// does not; no output ever holds bytes of one size labelled with another.
#include <gtest/gtest.h>

#include <string>

#include "filter/media_types.h"
#include "tests/filter/deinterlace_graph_support.h"

namespace deint_test {
namespace {

struct TypeChangeCase {
  const char* name;
  LONG width, height;  // of the new type, from frame kChange on
  int32_t doubleRate;
  bool taken;
};

constexpr LONGLONG kFrames = 6, kChange = 3;

class TypeChange : public DeinterlaceGraph, public ::testing::WithParamInterface<TypeChangeCase> {};

TEST_P(TypeChange, IsTakenWhenItFitsAndRefusedOtherwise) {
  const TypeChangeCase& c = GetParam();
  const CMediaType first = VideoType(16, 8, 24);
  const CMediaType second = VideoType(c.width, c.height, 24);
  const FrameFormat before = FrameFormatFromType(first), after = FrameFormatFromType(second);
  ChangeSettings([&](DeinterlaceSettings& s) {
    s.DoubleFrameRate = c.doubleRate;
    s.StartWithEvenFrame = 1;
    s.Even = 1;
  });
  const auto input = [&](LONGLONG n) {
    return NoiseFrame((n < kChange ? before : after).ImageSize, n);
  };
  PushSourceConfig config;
  config.types = {first};
  config.frameCount = kFrames;
  config.bufferSize = static_cast<LONG>(std::max(before.ImageSize, after.ImageSize));
  config.provider = [&](LONGLONG n, PushFrame& f) {
    if (n >= kFrames) return false;
    const std::vector<BYTE> data = input(n);
    std::memcpy(f.buffer, data.data(), data.size());
    f.length = static_cast<LONG>(data.size());
    if (n == kChange) f.mediaType = &second;
    return true;
  };
  source_ = AddSourceConfig(std::move(config));
  sink_ = AddSink(collector_);
  ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(source_, u"Out"), PinOf(filter_, u"In"), &first));
  ASSERT_EQ(S_OK, graph_->ConnectDirect(PinOf(filter_, u"Out"), sink_->InputPin(), nullptr));

  const LONG code = RunToCompletion();
  const size_t perFrame = c.doubleRate ? 2 : 1;
  const std::vector<Received> items = collector_.Items();
  const DeinterlaceSettings s = object_->Settings().Get();
  for (size_t k = 0; k < items.size(); ++k) {
    SCOPED_TRACE(k);
    const LONGLONG n = static_cast<LONGLONG>(k / perFrame);
    const FrameFormat& format = n < kChange ? before : after;
    // The type change travels with the outputs made from the sample that carried it, and only
    // with them.
    EXPECT_EQ(n == kChange, items[k].typeChanged);
    if (items[k].typeChanged) {
      const BITMAPINFOHEADER* bi = VideoBitmapHeader(items[k].type);
      ASSERT_NE(nullptr, bi);
      EXPECT_EQ(c.width, bi->biWidth);
      EXPECT_EQ(c.height, bi->biHeight);
    }
    const int parity = c.doubleRate ? static_cast<int>(k % 2) : 0;
    EXPECT_TRUE(SameBytes(EngineResult(s, format, input(n), parity), items[k].data));
  }
  if (c.taken) {
    EXPECT_EQ(EC_COMPLETE, code);
    EXPECT_EQ(perFrame * kFrames, items.size());
    AM_MEDIA_TYPE out{};
    ASSERT_EQ(S_OK, PinOf(filter_, u"Out")->ConnectionMediaType(&out));
    EXPECT_EQ(c.height, VideoBitmapHeader(out)->biHeight);
    FreeMediaType(out);
    EXPECT_EQ(after.ImageSize, object_->Format().ImageSize);
  } else {
    // The source learns of the refusal and aborts; nothing of the new type went downstream.
    EXPECT_EQ(EC_ERRORABORT, code);
    EXPECT_EQ(perFrame * kChange, items.size());
    EXPECT_EQ(before.ImageSize, object_->Format().ImageSize);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TypeChange,
                         ::testing::Values(TypeChangeCase{"Smaller", 16, 4, 0, true},
                                           TypeChangeCase{"SmallerDoubleRate", 16, 4, 1, true},
                                           TypeChangeCase{"NarrowerTopDown", 8, -8, 0, true},
                                           TypeChangeCase{"Bigger", 16, 16, 0, false},
                                           TypeChangeCase{"BiggerDoubleRate", 24, 8, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace deint_test
