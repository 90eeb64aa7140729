// Settings that outlive a filter: the registry key every destroyed filter writes and every new
// filter reads, explicit loads through IHMXCommon, and the block a saved graph keeps through
// IPersistStream.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interfaces/module_guids.h"
#include "interfaces/hmx_common.h"
#include "interfaces/hvp_deinterlace.h"
#include "platform/com/stream.h"
#include "tests/filter/deinterlace_graph_support.h"

namespace deint_test {
namespace {

template <typename T>
T* Query(IUnknown* unk, REFIID iid) {
  void* p = nullptr;
  if (unk->QueryInterface(iid, &p) != S_OK) return nullptr;
  return static_cast<T*>(p);
}

// One module filter with its faces, released in order.
struct Made {
  IBaseFilter* filter = nullptr;
  IHVPDeinterlace* deint = nullptr;
  IHMXCommon* common = nullptr;
  IPersistStream* persist = nullptr;

  explicit Made(bool fresh) {
    filter = CreateModuleFilter(fresh);
    if (!filter) return;
    deint = Query<IHVPDeinterlace>(filter, IID_IHVPDeinterlace);
    common = Query<IHMXCommon>(filter, IID_IHMXCommon);
    persist = Query<IPersistStream>(filter, IID_IPersistStream);
  }
  ~Made() { Release(); }
  void Release() {
    for (IUnknown* u : std::vector<IUnknown*>{persist, common, deint, filter}) {
      if (u) u->Release();
    }
    persist = nullptr;
    common = nullptr;
    deint = nullptr;
    filter = nullptr;
  }
  bool ok() const { return filter && deint && common && persist; }
  SharedSettings& Settings() { return FilterObject(filter)->Settings(); }
};

// The scalars that the stores keep (FrameRate and the import flags never; AutoDeinterlace only
// in the registry and memory forms).
std::vector<double> Stored(const DeinterlaceSettings& s, bool withAuto) {
  std::vector<double> v = {double(s.Enabled),  double(s.Even),    double(s.Resize),
                           double(s.DoubleFrameRate), double(s.StartWithEvenFrame),
                           double(s.EnableROI), double(s.ROILeft), double(s.ROIRight),
                           double(s.ROITop),   double(s.ROIBottom), double(s.DeintPreamble),
                           double(s.PreambleFrames), double(s.NoDeinterlaceFrames),
                           double(s.DeinterlaceFrames), double(s.EnableGlobalPattern),
                           double(s.SegmentsTimeFormat), double(s.EnableProtectedArea),
                           double(s.ProtectedAreaLeft), double(s.ProtectedAreaRight),
                           double(s.ProtectedAreaTop), double(s.ProtectedAreaBottom)};
  if (withAuto) v.push_back(double(s.AutoDeinterlace));
  return v;
}

std::vector<std::vector<BYTE>> Records(SharedSettings& settings) {
  std::vector<std::vector<BYTE>> out;
  for (const SegmentData& s : settings.Segments().Snapshot()) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&s);
    out.emplace_back(p, p + 64);
  }
  return out;
}

// Settings away from the fallbacks in every stored field, with two distinct segments.
void Customise(IHVPDeinterlace* d) {
  ASSERT_EQ(S_OK, d->put_Enabled(VARIANT_FALSE));
  ASSERT_EQ(S_OK, d->put_Even(VARIANT_TRUE));
  ASSERT_EQ(S_OK, d->put_Resize(VARIANT_TRUE));
  ASSERT_EQ(S_OK, d->put_DoubleFrameRate(VARIANT_TRUE));  // no pins: stored only
  ASSERT_EQ(S_OK, d->put_StartWithEvenFrame(VARIANT_TRUE));
  ASSERT_EQ(S_OK, d->put_EnableROI(VARIANT_TRUE));
  ASSERT_EQ(S_OK, d->put_ROIRight(700));
  ASSERT_EQ(S_OK, d->put_ROIBottom(500));
  ASSERT_EQ(S_OK, d->put_ROILeft(12));
  ASSERT_EQ(S_OK, d->put_ROITop(8));
  ASSERT_EQ(S_OK, d->put_EnableGlobalPattern(VARIANT_TRUE));
  ASSERT_EQ(S_OK, d->SetGlobalPattern(2, 3, 4, VARIANT_FALSE));
  ASSERT_EQ(S_OK, d->put_EnableProtectedArea(VARIANT_TRUE));
  ASSERT_EQ(S_OK, d->SetProtectedAreaParams(10, 90, 20, 60));
  ASSERT_EQ(S_OK, d->put_AutoDeinterlace(VARIANT_TRUE));
  for (LONG i = 0; i < 2; ++i) {
    ASSERT_EQ(S_OK, d->AddSegment(i));
    ASSERT_EQ(S_OK, d->SetSegmentStartTime(i, 0, 1 + i, 2, 250));
    ASSERT_EQ(S_OK, d->SetSegmentOperationMode(i, i == 0 ? MODE_DEINTERLACE_ALL : MODE_DEINTERLACE_PATTERN));
    ASSERT_EQ(S_OK, d->SetSegmentPattern(i, 5 + i, 6, 7, VARIANT_TRUE));
    ASSERT_EQ(S_OK, d->SetSegmentData(i, 100 + i));
  }
}

class Persistence : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

// ---- the registry ----

TEST_F(Persistence, AFilterNeverStreamedLeavesItsSettingsToTheNext) {
  DeinterlaceSettings left;
  std::vector<std::vector<BYTE>> segments;
  {
    Made first(true);
    ASSERT_TRUE(first.ok());
    HKEY key = nullptr;
    // Nothing stored before the first filter goes.
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ, &key));
    Customise(first.deint);
    left = first.Settings().Get();
    segments = Records(first.Settings());
  }
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, KEY_READ, &key));
  RegCloseKey(key);

  Made second(false);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(Stored(left, true), Stored(second.Settings().Get(), true));
  EXPECT_EQ(segments, Records(second.Settings()));
}

TEST_F(Persistence, LoadingTwicePutsTheStoredSegmentsInFrontAgain) {
  {
    Made first(true);
    ASSERT_TRUE(first.ok());
    Customise(first.deint);
    ASSERT_EQ(S_OK, first.common->CommitSettings());
    // Loading into the filter that committed: the stored two in front of its own two.
    ASSERT_EQ(S_OK, first.common->LoadSettings());
    std::vector<LONG> data;
    LONG count = 0;
    ASSERT_EQ(S_OK, first.deint->get_SegmentsCount(&count));
    for (LONG i = 0; i < count; ++i) {
      LONG d = 0;
      EXPECT_EQ(S_OK, first.deint->GetSegmentData(i, &d));
      data.push_back(d);
    }
    EXPECT_EQ((std::vector<LONG>{100, 101, 100, 101}), data);
  }
  // That filter stored four on its way out; a new one starts with four and a load makes eight.
  Made second(false);
  ASSERT_TRUE(second.ok());
  LONG count = 0;
  ASSERT_EQ(S_OK, second.deint->get_SegmentsCount(&count));
  EXPECT_EQ(4, count);
  ASSERT_EQ(S_OK, second.common->LoadSettings());
  ASSERT_EQ(S_OK, second.deint->get_SegmentsCount(&count));
  EXPECT_EQ(8, count);
}

// ---- the graph's persistent stream ----

std::vector<BYTE> StreamBytes(IStream* stream) {
  STATSTG stat{};
  EXPECT_EQ(S_OK, stream->Stat(&stat, STATFLAG_NONAME));
  std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  EXPECT_EQ(S_OK, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
  ULONG got = 0;
  EXPECT_EQ(S_OK, stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got));
  EXPECT_EQ(bytes.size(), got);
  return bytes;
}

// A saved filter: the stream's bytes and the settings they came from.
struct Saved {
  std::vector<BYTE> bytes;
  DeinterlaceSettings settings;
  std::vector<std::vector<BYTE>> segments;
};

Saved SaveCustomised() {
  Saved saved;
  Made source(true);
  EXPECT_TRUE(source.ok());
  if (!source.ok()) return saved;
  Customise(source.deint);
  ULARGE_INTEGER size{};
  EXPECT_EQ(S_OK, source.persist->GetSizeMax(&size));
  EXPECT_EQ(24u + 78u + 64u * 2u, size.QuadPart);
  IStream* stream = nullptr;
  EXPECT_EQ(S_OK, CreateMemoryStream(&stream));
  EXPECT_EQ(S_OK, source.persist->Save(stream, TRUE));
  EXPECT_EQ(S_FALSE, source.persist->IsDirty());
  saved.bytes = StreamBytes(stream);
  stream->Release();
  saved.settings = source.Settings().Get();
  saved.segments = Records(source.Settings());
  return saved;
}

TEST_F(Persistence, ASavedFilterLoadsIntoAFreshOne) {
  const Saved saved = SaveCustomised();
  // The version prefix, then the block of 86 + 64n bytes.
  ASSERT_EQ(24u + 86u + 128u, saved.bytes.size());
  EXPECT_EQ(0, std::memcmp(saved.bytes.data(), u"00000000000 ", 24));

  Made target(true);
  ASSERT_TRUE(target.ok());
  IStream* stream = nullptr;
  ASSERT_EQ(S_OK, CreateMemoryStreamOnBytes(saved.bytes.data(), static_cast<ULONG>(saved.bytes.size()), &stream));
  EXPECT_EQ(S_OK, target.persist->Load(stream));
  stream->Release();
  const DeinterlaceSettings now = target.Settings().Get();
  EXPECT_EQ(Stored(saved.settings, false), Stored(now, false));
  EXPECT_EQ(saved.segments, Records(target.Settings()));
  // The stream form does not carry AutoDeinterlace.
  EXPECT_EQ(VARIANT_FALSE, now.AutoDeinterlace);
  CLSID clsid{};
  EXPECT_EQ(S_OK, target.persist->GetClassID(&clsid));
  EXPECT_EQ(CLSID_HVPDeinterlace, clsid);
}

TEST_F(Persistence, ATruncatedStreamIsRefusedAndChangesNothing) {
  const Saved saved = SaveCustomised();
  ASSERT_EQ(238u, saved.bytes.size());
  // Inside the prefix, right after it, inside the count, inside a segment, one byte short.
  for (const size_t keep : {size_t{10}, size_t{24}, size_t{26}, size_t{24 + 62 + 40}, size_t{237}}) {
    SCOPED_TRACE(keep);
    Made target(true);
    ASSERT_TRUE(target.ok());
    ASSERT_EQ(S_OK, target.deint->put_ROIRight(33));
    ASSERT_EQ(S_OK, target.deint->AddSegment(0));
    const DeinterlaceSettings before = target.Settings().Get();
    const auto segmentsBefore = Records(target.Settings());
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, CreateMemoryStreamOnBytes(saved.bytes.data(), static_cast<ULONG>(keep), &stream));
    EXPECT_TRUE(FAILED(target.persist->Load(stream)));
    stream->Release();
    EXPECT_EQ(Stored(before, true), Stored(target.Settings().Get(), true));
    EXPECT_EQ(segmentsBefore, Records(target.Settings()));
  }
}

}  // namespace
}  // namespace deint_test
