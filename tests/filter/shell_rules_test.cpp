// Rules of the filter shell, each checked where it shows: in real graphs of the stock source, the
// filter and the stock sink, or on the filter's own operations.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "filter/media_types.h"
#include "tests/filter/deinterlace_graph_support.h"

namespace deint_test {
namespace {

CDeinterlaceOutputPin* OutputOf(IBaseFilter* filter) {
  return static_cast<CDeinterlaceOutputPin*>(static_cast<CBasePin*>(PinOf(filter, u"Out")));
}

// ---- seeking with nothing upstream ----

TEST_F(DeinterlaceGraph, SeekingWithTheInputUnconnectedIsNotImplemented) {
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(S_OK, PinOf(filter_, u"Out")->QueryInterface(IID_IMediaSeeking, seeking.PutVoid()));
  LONGLONG a = 0, b = 0;
  DWORD caps = 0;
  GUID format = TIME_FORMAT_NONE;
  double rate = 0;
  const std::pair<const char*, std::function<HRESULT()>> calls[] = {
      {"GetCapabilities", [&] { return seeking->GetCapabilities(&caps); }},
      {"CheckCapabilities", [&] { return seeking->CheckCapabilities(&caps); }},
      {"IsFormatSupported", [&] { return seeking->IsFormatSupported(&TIME_FORMAT_FRAME); }},
      {"QueryPreferredFormat", [&] { return seeking->QueryPreferredFormat(&format); }},
      {"GetTimeFormat", [&] { return seeking->GetTimeFormat(&format); }},
      {"IsUsingTimeFormat", [&] { return seeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME); }},
      {"SetTimeFormat", [&] { return seeking->SetTimeFormat(&TIME_FORMAT_FRAME); }},
      {"GetDuration", [&] { return seeking->GetDuration(&a); }},
      {"GetStopPosition", [&] { return seeking->GetStopPosition(&a); }},
      {"GetCurrentPosition", [&] { return seeking->GetCurrentPosition(&a); }},
      {"ConvertTimeFormat",
       [&] { return seeking->ConvertTimeFormat(&a, &TIME_FORMAT_FRAME, 0, &TIME_FORMAT_MEDIA_TIME); }},
      {"SetPositions",
       [&] { return seeking->SetPositions(&a, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning); }},
      {"GetPositions", [&] { return seeking->GetPositions(&a, &b); }},
      {"GetAvailable", [&] { return seeking->GetAvailable(&a, &b); }},
      {"SetRate", [&] { return seeking->SetRate(1.0); }},
      {"GetRate", [&] { return seeking->GetRate(&rate); }},
      {"GetPreroll", [&] { return seeking->GetPreroll(&a); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(E_NOTIMPL, call()) << name;
  // Nothing was recorded from a seek that went nowhere.
  EXPECT_EQ(0, OutputOf(filter_)->Position().PositionSet.load());
  EXPECT_EQ(0, OutputOf(filter_)->Position().DurationKnown.load());
}

}  // namespace
}  // namespace deint_test
