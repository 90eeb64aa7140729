/*
 * Drives the common face through its interface pointer or directly on a CTestFilter, whose host
 * fields stand in for pins, formats and graph state. The early tests set those fields and check
 * return codes and out values, often with a sentinel in the variable to show whether a call wrote
 * to it. The later ones carry settings from one filter to a second through memory, the registry or
 * an ini file, so whatever the second filter holds must have come through that store. Segments and
 * switches are set through the deinterlace face, which shares its settings object with the common
 * face.
 */
#include "automation/hmx_common_face.h"

#include <gtest/gtest.h>

#include "platform/profile/profile.h"
#include "tests/automation/face_test_support.h"

namespace {

// Takes ownership: the string is freed here, so the caller must not use or free it again and may
// pass the same variable to the next getter.
std::string Text(BSTR b) {
  std::string s = Utf8FromBstr(b);
  SysFreeString(b);
  return s;
}

TEST(HMXCommon, NamesStateAndCounts) {
  CTestFilter f;
  IHMXCommon* c = &f.common;
  BSTR name = nullptr;
  ASSERT_EQ(c->get_FilterName(&name), S_OK);
  EXPECT_EQ(Text(name), "HALO Video Deinterlace Filter (2.0)");
  EXPECT_EQ(c->get_FilterName(nullptr), E_POINTER);
  ASSERT_EQ(c->get_InputPinName(0, &name), S_OK);
  EXPECT_EQ(Text(name), "XForm In");
  ASSERT_EQ(c->get_OutputPinName(0, &name), S_OK);
  EXPECT_EQ(Text(name), "XForm Out");
  // A start value that no expected state or count equals, so a getter that returned S_OK without
  // writing would be caught.
  LONG v = -9;
  EXPECT_EQ(c->get_FilterState(&v), S_OK);
  EXPECT_EQ(v, kGraphStopped);
  f.host.graphState = kGraphRunning;
  EXPECT_EQ(c->get_FilterState(&v), S_OK);
  EXPECT_EQ(v, kGraphRunning);
  EXPECT_EQ(c->get_FilterState(nullptr), E_POINTER);
  EXPECT_EQ(c->get_InputPinsCount(&v), S_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(c->get_OutputPinsCount(&v), S_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(c->get_InputPinsCount(nullptr), E_POINTER);
  EXPECT_EQ(c->get_OutputPinsCount(nullptr), E_POINTER);
  // Cleared because the pin counts above already left 1 here, which is also the stream type
  // expected next.
  v = 0;
  EXPECT_EQ(c->get_InputPinStreamType(0, &v), S_OK);
  EXPECT_EQ(v, 1);
  v = 0;
  EXPECT_EQ(c->get_OutputPinStreamType(0, &v), S_OK);
  EXPECT_EQ(v, 1);
}

// Each bad index comes with a null pointer, so E_INVALIDARG rather than E_POINTER proves that the
// index is checked first.
TEST(HMXCommon, PinIndexOtherThanZeroIsRefusedFirst) {
  CTestFilter f;
  // With both pins present and connected, a refusal can only come from the index.
  f.host.inputExists = f.host.outputExists = f.host.inputConnected = f.host.outputConnected = true;
  IHMXCommon* c = &f.common;
  for (LONG bad : {LONG(1), LONG(-1), LONG(7)}) {
    EXPECT_EQ(c->get_InputPinName(bad, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->get_OutputPinName(bad, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->get_IsHALOInputPinConnected(bad, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->get_IsHALOOutputPinConnected(bad, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->get_InputPinStreamType(bad, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->get_OutputPinStreamType(bad, nullptr), E_INVALIDARG);
    for (auto get : {&IHMXCommon::get_InWidth, &IHMXCommon::get_InHeight, &IHMXCommon::get_OutWidth,
                     &IHMXCommon::get_OutHeight, &IHMXCommon::get_InBits, &IHMXCommon::get_OutBits})
      EXPECT_EQ((c->*get)(bad, nullptr), E_INVALIDARG);
  }
  // With the valid index 0 the same null pointer is now what gets reported.
  EXPECT_EQ(c->get_InputPinName(0, nullptr), E_POINTER);
  EXPECT_EQ(c->get_InWidth(0, nullptr), E_POINTER);
}

TEST(HMXCommon, AudioAndAspectMembersAreNotImplementedWhateverTheArguments) {
  CTestFilter f;
  IHMXCommon* c = &f.common;
  LONG v = 5;
  BSTR b = nullptr;
  // Index 0 is included to show that even the valid pin gets E_NOTIMPL, with or without a null
  // pointer.
  for (LONG index : {LONG(0), LONG(1), LONG(-3)}) {
    using Getter = HRESULT (IHMXCommon::*)(LONG, LONG*);
    for (Getter get : std::initializer_list<Getter>{&IHMXCommon::get_InChannels, &IHMXCommon::get_OutChannels,
                     &IHMXCommon::get_InBitsPerSample, &IHMXCommon::get_OutBitsPerSample,
                     &IHMXCommon::get_InSamplesPerSec, &IHMXCommon::get_OutSamplesPerSec,
                     &IHMXCommon::get_InputAspectRatioX, &IHMXCommon::get_InputAspectRatioY}) {
      EXPECT_EQ((c->*get)(index, nullptr), E_NOTIMPL);
      EXPECT_EQ((c->*get)(index, &v), E_NOTIMPL);
    }
    EXPECT_EQ(c->get_InputPinStreamSubType(index, nullptr), E_NOTIMPL);
    EXPECT_EQ(c->get_InputPinStreamSubType(index, &b), E_NOTIMPL);
  }
  // The out variables still hold their start values, so the refused calls wrote nothing.
  EXPECT_EQ(v, 5);
  EXPECT_EQ(b, nullptr);
}

TEST(HMXCommon, VideoMembersFollowTheDeinterlaceRules) {
  CTestFilter f;
  IHMXCommon* c = &f.common;
  // 3 is neither VARIANT_TRUE nor VARIANT_FALSE, so it shows that the S_FALSE answer for an absent
  // pin leaves the variable alone.
  VARIANT_BOOL b = 3;
  EXPECT_EQ(c->get_IsHALOInputPinConnected(0, &b), S_FALSE);
  EXPECT_EQ(b, 3);
  LONG v = 0;
  EXPECT_EQ(c->get_InWidth(0, &v), S_OK);
  // Without a connected pin the size getters still succeed and report -1, unlike the connection
  // query above.
  EXPECT_EQ(v, -1);
  f.host.inputExists = f.host.inputConnected = true;
  // The negative height must come back with its sign, as -480 and not 480.
  f.host.input = {640, -480, 24};
  EXPECT_EQ(c->get_IsHALOInputPinConnected(0, &b), S_OK);
  EXPECT_EQ(b, VARIANT_TRUE);
  EXPECT_EQ(c->get_InHeight(0, &v), S_OK);
  EXPECT_EQ(v, -480);
  EXPECT_EQ(c->get_InBits(0, &v), S_OK);
  EXPECT_EQ(v, 24);
  // Only the input was connected, so the output side still answers -1.
  EXPECT_EQ(c->get_OutBits(0, &v), S_OK);
  EXPECT_EQ(v, -1);
}

TEST(HMXCommon, MemorySizeQueryWritesOnlyTheSize) {
  CTestFilter f;
  for (int i = 0; i < 3; ++i) f.face()->AddSegment(-1);
  LONG size = 0;
  EXPECT_EQ(f.common.WriteToMemory(nullptr, &size), S_OK);
  // The size for exactly three segments; a change to the stored layout or to the segment count
  // above changes this number.
  EXPECT_EQ(size, 282);
  EXPECT_EQ(f.common.WriteToMemory(nullptr, nullptr), E_POINTER);
  std::vector<char> buf(static_cast<size_t>(size), 'x');
  // Differs from the real 282, so a write call that stored the size again would show.
  size = 1234;
  EXPECT_EQ(f.common.WriteToMemory(buf.data(), &size), S_OK);
  EXPECT_EQ(size, 1234);  // the size pointer is written by the query only
  CTestFilter g;
  EXPECT_EQ(g.common.LoadFromMemory(buf.data()), S_OK);
  EXPECT_EQ(g.settings.Segments().Count(), 3);
  EXPECT_EQ(g.common.LoadFromMemory(nullptr), E_POINTER);
  // One byte less than the saved size is refused, with the same code as a null buffer.
  EXPECT_EQ(g.common.LoadFromMemorySized(buf.data(), buf.size() - 1), E_POINTER);
}

// Loading adds to the segments already there, ahead of them: g starts with 7, the first load gives
// 100, 101, 7 and the second 100, 101, 100, 101, 7.
TEST(HMXCommon, LoadSettingsTwiceDoublesTheSegments) {
  CTempDir dir;
  // Must come before the commit, so that both filters use the store in this test's own folder.
  UseTempRegistry(dir);
  CTestFilter f;
  f.face()->AddSegment(-1);
  f.face()->AddSegment(-1);
  f.face()->SetSegmentData(0, 100);
  f.face()->SetSegmentData(1, 101);
  EXPECT_EQ(f.common.CommitSettings(), S_OK);
  CTestFilter g;
  g.face()->AddSegment(-1);
  g.face()->SetSegmentData(0, 7);
  EXPECT_EQ(g.common.LoadSettings(), S_OK);
  EXPECT_EQ(g.common.LoadSettings(), S_OK);
  std::vector<LONG> data;
  for (const SegmentData& s : g.settings.Segments().Snapshot()) data.push_back(s.Data);
  EXPECT_EQ(data, (std::vector<LONG>{100, 101, 100, 101, 7}));
}

TEST(HMXCommon, IniExportAndImportUseTheFilterNameAsSection) {
  CTempDir dir;
  const std::string path = dir.Path("settings.ini");
  CTestFilter f;
  f.face()->put_Even(-1);
  BSTR file = SysAllocStringFromUtf8(path);
  EXPECT_EQ(f.common.ExportSettings(file), S_OK);
  char value[16];
  // The return value is the number of characters copied without the terminator: 1 for the text
  // "1", which is how the -1 passed to put_Even is stored.
  EXPECT_EQ(GetPrivateProfileStringA("HALO Video Deinterlace Filter (2.0)", "Even", "", value,
                                     sizeof value, path.c_str()),
            1u);
  EXPECT_STREQ(value, "1");
  CTestFilter g;
  EXPECT_EQ(g.common.ImportSettings(file), S_OK);
  EXPECT_EQ(g.settings.Get().Even, 1);
  SysFreeString(file);
  // The parent folders do not exist, so the file cannot be created and the export reports E_FAIL.
  BSTR missingFolder = SysAllocStringFromUtf8(dir.Path("no/such/folder.ini"));
  EXPECT_EQ(f.common.ExportSettings(missingFolder), E_FAIL);
  SysFreeString(missingFolder);
}

}  // namespace
