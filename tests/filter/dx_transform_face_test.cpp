// The filter's DirectX transform face over memory surfaces: its interfaces and identity, Setup's
// cases, generation ids, GetInOutInfo, the pixels Execute gives (every kernel choice, odd sizes, one
// row, each byte of a sample on its own), failing surfaces, and a face call while video streams
// through the same filter.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "engine/field_interpolation.h"
#include "filter/media_types.h"
#include "platform/dxtrans/memory_surface.h"
#include "tests/filter/deinterlace_graph_support.h"

namespace deint_test {
namespace {

// A surface with one reference, released at the end of the scope.
struct Surface {
  // Stays null if Create fails, which is why the destructor checks it. Bytes and Fill use it
  // unchecked, so they need a surface that was really made.
  CMemorySurface* s = nullptr;
  // EXPECT is used because a gtest ASSERT cannot stand in a constructor. A failed Create is
  // recorded and the test goes on.
  Surface(ULONG w, ULONG h) { EXPECT_EQ(S_OK, CMemorySurface::Create(w, h, &s)); }
  ~Surface() {
    if (s) s->Release();
  }
  // The tests compare this pointer with the one GetInOutInfo hands back, so the route through
  // IDXSurface matters: another base could give another address for the same object.
  IUnknown* Unknown() { return static_cast<IDXSurface*>(s); }
  std::vector<BYTE> Bytes() const {
    const BYTE* p = reinterpret_cast<const BYTE*>(s->Samples());
    // Takes the samples as packed rows of four bytes each, so 7x5 gives 140 bytes. Widening to
    // size_t first keeps the product out of 32-bit arithmetic.
    return {p, p + size_t{s->Width()} * s->Height() * 4};
  }
  // The same seed gives the same picture on each run, so a failure can be repeated.
  void Fill(uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < size_t{s->Width()} * s->Height(); ++i) {
      // Premultiplied: no colour byte above alpha.
      const BYTE a = static_cast<BYTE>(rng());
      // The modulus is one above alpha, so alpha itself can be reached and alpha 0 means % 1,
      // which gives 0, not a division by zero. With alpha 255 a colour byte spans 0 to 255.
      s->Samples()[i] = {static_cast<BYTE>(rng() % (a + 1u)), static_cast<BYTE>(rng() % (a + 1u)),
                         static_cast<BYTE>(rng() % (a + 1u)), a};
    }
  }
};

// The caller owns the returned reference and must release it. A refused query is recorded here,
// and callers check for null before using the result.
IDXTransform* TransformOf(IUnknown* unk) {
  void* p = nullptr;
  EXPECT_EQ(S_OK, unk->QueryInterface(IID_IDXTransform, &p));
  return static_cast<IDXTransform*>(p);
}

// The result goes back unchecked because some callers expect a refusal.
HRESULT SetupOne(IDXTransform* t, IUnknown* in, IUnknown* out) {
  IUnknown* ins[] = {in};
  IUnknown* outs[] = {out};
  return t->Setup(ins, 1, outs, 1, 0);
}

// What the kernels give for the surface's samples as one 32-bit frame (the filter not connected:
// bit count 0, so the line kernel interpolates).
std::vector<BYTE> KernelResult(std::vector<BYTE> samples, ULONG w, ULONG h, bool even, bool resize) {
  // Rows are packed with no padding: a width of 13 makes 52 bytes a row.
  const KernelFormat format{32, w * 4};
  const WorkRect rect{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
  // Parity 0 keeps rows 0, 2, 4 and so on and rebuilds the odd ones. The streaming test derives
  // its parity from Even in the same way.
  const int parity = even ? 0 : 1;
  if (resize) {
    // The scratch size is asked for with the very format, rectangle and parity of the call below.
    // Change one and the other must follow.
    std::vector<BYTE> scratch(ResizeScratchBytes(format, rect, parity));
    // Source and destination are the same buffer. That is the by-value copy, so the caller's
    // samples survive. The scalar level keeps the expected bytes independent of the processor
    // running the test.
    InterpolateFieldResizeAt(CpuLevel::Scalar, format, rect, samples.data(), samples.data(), parity,
                             4, scratch);
  } else {
    InterpolateFieldAt(CpuLevel::Scalar, format, rect, samples.data(), samples.data(), parity, 1);
  }
  return samples;
}

// Gives each test a fresh filter and one reference to its transform face, so generation ids and
// settings start from the same point each time.
class DXFace : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test body but not TearDown, so TearDown has to cope with null
    // pointers.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    filter_ = CreateModuleFilter();
    ASSERT_NE(nullptr, filter_);
    face_ = TransformOf(filter_);
    ASSERT_NE(nullptr, face_);
  }
  void TearDown() override {
    // The face and the filter are separate references, and both must go before CoUninitialize.
    if (face_) face_->Release();
    if (filter_) filter_->Release();
    CoUninitialize();
  }
  // The answer also reflects the input surface: once the input's own id has moved, the next read
  // through the face is one higher, as GenerationIds shows.
  ULONG Generation() {
    ULONG id = 0;
    EXPECT_EQ(S_OK, face_->GetGenerationId(&id));
    return id;
  }
  // Goes to the filter object's own settings, not through the face. Both values change inside one
  // Modify call.
  void SetSettings(bool even, bool resize) {
    FilterObject(filter_)->Settings().Modify([&](DeinterlaceSettings& s) {
      s.Even = even;
      s.Resize = resize;
    });
  }
  IBaseFilter* filter_ = nullptr;
  IDXTransform* face_ = nullptr;
};

TEST_F(DXFace, AnswersBothInterfacesAsOneFaceOfTheFilter) {
  void* base = nullptr;
  ASSERT_EQ(S_OK, filter_->QueryInterface(IID_IDXBaseObject, &base));
  EXPECT_EQ(base, static_cast<IDXBaseObject*>(face_));
  static_cast<IUnknown*>(base)->Release();
  void* a = nullptr;
  void* b = nullptr;
  // COM identity: asking for IUnknown must give the same pointer from whichever interface one
  // starts, so equal pointers prove that face and filter are one object.
  ASSERT_EQ(S_OK, face_->QueryInterface(IID_IUnknown, &a));
  ASSERT_EQ(S_OK, filter_->QueryInterface(IID_IUnknown, &b));
  EXPECT_EQ(a, b);
  static_cast<IUnknown*>(a)->Release();
  static_cast<IUnknown*>(b)->Release();
  // Starts at a value other than the expected 0, so the check proves the call wrote it. The flags
  // below start at 9 for the same reason.
  ULONG size = 7;
  EXPECT_EQ(S_OK, face_->GetObjectSize(&size));
  EXPECT_EQ(0u, size);
  // A null pointer is accepted here, unlike in GetMiscFlags and GetGenerationId, which answer
  // E_POINTER.
  EXPECT_EQ(S_OK, face_->GetObjectSize(nullptr));
  EXPECT_EQ(E_NOTIMPL, face_->MapBoundsIn2Out(nullptr, 0, 0, nullptr));
  EXPECT_EQ(E_NOTIMPL, face_->MapBoundsOut2In(0, nullptr, 0, nullptr));
  EXPECT_EQ(E_NOTIMPL, face_->SetQuality(0.5f));
  EXPECT_EQ(E_NOTIMPL, face_->GetQuality(nullptr));
  DWORD flags = 9;
  EXPECT_EQ(E_POINTER, face_->GetMiscFlags(nullptr));
  EXPECT_EQ(S_OK, face_->GetMiscFlags(&flags));
  EXPECT_EQ(0u, flags);
  EXPECT_EQ(E_POINTER, face_->GetGenerationId(nullptr));
}

TEST_F(DXFace, SetupCases) {
  Surface in(4, 4), out(4, 4);
  IUnknown* one[] = {in.Unknown()};
  // Both entries are good surfaces, so it is the count alone that gets refused.
  IUnknown* two[] = {in.Unknown(), in.Unknown()};
  IUnknown* outs[] = {out.Unknown()};
  IUnknown* none[] = {nullptr};
  const struct {
    const char* name;
    IUnknown* const* inputs;
    ULONG inputCount;
    IUnknown* const* outputs;
    ULONG outputCount;
    HRESULT expected;
  } cases[] = {
      {"nothing", nullptr, 0, nullptr, 0, S_OK},
      {"outputs without inputs", nullptr, 0, outs, 1, E_INVALIDARG},
      {"two inputs", two, 2, outs, 1, E_INVALIDARG},
      {"one input and no output", one, 1, nullptr, 0, E_INVALIDARG},
      {"no input array", nullptr, 1, outs, 1, E_INVALIDARG},
      {"null input", none, 1, outs, 1, E_INVALIDARG},
      {"null output", one, 1, none, 1, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A valid pair is set up before each case, so there is something for the tested Setup to drop.
    // Without it the checks for null and E_FAIL would pass on a face that had been empty all
    // along.
    ASSERT_EQ(S_OK, SetupOne(face_, in.Unknown(), out.Unknown()));
    EXPECT_EQ(c.expected, face_->Setup(c.inputs, c.inputCount, c.outputs, c.outputCount, 0));
    // Whatever the result, no surface is held and Execute has nothing to work on.
    IUnknown* current = reinterpret_cast<IUnknown*>(1);
    // The pointer starts as a non-null dummy, so reading null afterwards shows that the call
    // cleared it.
    EXPECT_EQ(S_OK, face_->GetInOutInfo(FALSE, 0, nullptr, nullptr, nullptr, &current));
    EXPECT_EQ(nullptr, current);
    EXPECT_EQ(E_FAIL, face_->Execute(nullptr, nullptr, nullptr));
  }
  // Something that is not a surface: its QueryInterface's answer.
  EXPECT_EQ(E_NOINTERFACE, SetupOne(face_, filter_, out.Unknown()));
  EXPECT_EQ(E_NOINTERFACE, SetupOne(face_, in.Unknown(), filter_));
}

TEST_F(DXFace, GenerationIds) {
  // The count runs from 1 for a new filter. Each expected number below depends on all the calls
  // before it, so a step added in the middle shifts the rest.
  EXPECT_EQ(1u, Generation());
  Surface in(2, 2), out(2, 2);
  ASSERT_EQ(S_OK, SetupOne(face_, in.Unknown(), out.Unknown()));
  EXPECT_EQ(2u, Generation());  // the input is seen anew
  EXPECT_EQ(2u, Generation());
  in.s->IncrementGenerationId(FALSE);  // the input changes
  EXPECT_EQ(3u, Generation());
  EXPECT_EQ(S_OK, face_->SetMiscFlags(0));
  EXPECT_EQ(4u, Generation());
  // A refused value leaves the id alone: it stays at 4.
  EXPECT_EQ(E_INVALIDARG, face_->SetMiscFlags(1));
  EXPECT_EQ(4u, Generation());
  EXPECT_EQ(S_OK, face_->IncrementGenerationId(FALSE));
  EXPECT_EQ(5u, Generation());
  // With refresh, Setup runs again on the same surfaces, which are then seen anew.
  EXPECT_EQ(S_OK, face_->IncrementGenerationId(TRUE));
  // From 5 to 7: one for the call itself and one for the input being seen anew after the repeated
  // Setup.
  EXPECT_EQ(7u, Generation());
  IUnknown* current = nullptr;
  ASSERT_EQ(S_OK, face_->GetInOutInfo(TRUE, 0, nullptr, nullptr, nullptr, &current));
  EXPECT_EQ(current, out.Unknown());
  current->Release();
  // Nothing held: refresh has nothing to set up again.
  ASSERT_EQ(S_OK, face_->Setup(nullptr, 0, nullptr, 0, 0));
  EXPECT_EQ(S_OK, face_->IncrementGenerationId(TRUE));
  // From 7 to 8: only the increment counts, since emptying the face adds nothing and there is no
  // input to see anew.
  EXPECT_EQ(8u, Generation());
}

TEST_F(DXFace, InOutInfo) {
  Surface in(2, 2), out(2, 2);
  ASSERT_EQ(S_OK, SetupOne(face_, in.Unknown(), out.Unknown()));
  DWORD flags = 0;
  GUID ids[2] = {};
  // Goes in as the room in ids and comes back as the number of ids there are: 2 in, 1 out.
  ULONG count = 2;
  IUnknown* current = reinterpret_cast<IUnknown*>(1);
  // Input 1 does not exist, as Setup takes a single input, yet the answer is S_OK, marked optional
  // and with no current object.
  EXPECT_EQ(S_OK, face_->GetInOutInfo(FALSE, 1, &flags, ids, &count, &current));
  EXPECT_EQ(DXINOUTF_OPTIONAL, flags);
  EXPECT_EQ(ids[0], IID_IDXSurface);
  EXPECT_EQ(1u, count);
  EXPECT_EQ(nullptr, current);
  EXPECT_EQ(S_OK, face_->GetInOutInfo(FALSE, 0, &flags, nullptr, nullptr, &current));
  EXPECT_EQ(0u, flags);
  EXPECT_EQ(current, in.Unknown());
  // A current object comes back with a reference of its own, which the caller must release.
  current->Release();
  // Room for no ids while an array is passed: the call fails but still reports the count needed.
  count = 0;
  current = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MORE_DATA), face_->GetInOutInfo(TRUE, 0, nullptr, ids, &count, &current));
  // ERROR_MORE_DATA is 234, or 0xEA, and the macro adds the failure bit and facility 7 to give
  // 0x800700EA.
  EXPECT_EQ(static_cast<HRESULT>(0x800700EA), HRESULT_FROM_WIN32(ERROR_MORE_DATA));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(nullptr, current);  // not S_OK: no current object
}

TEST_F(DXFace, ExecuteGivesTheKernelsResultOverThePremultipliedSamples) {
  const struct {
    ULONG w, h;
  } sizes[] = {{7, 5}, {16, 9}, {5, 1}, {1, 6}, {33, 12}};
  for (const auto& size : sizes) {
    for (const bool even : {true, false}) {
      for (const bool resize : {false, true}) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " even " << even
                                        << " resize " << resize);
        SetSettings(even, resize);
        Surface in(size.w, size.h), out(size.w, size.h);
        // The seed differs by size, such as 7 * 31 + 5 = 222 for 7x5, but is the same for the four
        // settings of one size.
        in.Fill(size.w * 31 + size.h);
        const std::vector<BYTE> before = in.Bytes();
        ASSERT_EQ(S_OK, SetupOne(face_, in.Unknown(), out.Unknown()));
        ASSERT_EQ(S_OK, face_->Execute(nullptr, nullptr, nullptr));
        EXPECT_EQ(in.Bytes(), before);  // the input is only read
        EXPECT_EQ(out.Bytes(), KernelResult(before, size.w, size.h, even, resize));
      }
    }
  }
}

TEST_F(DXFace, EvenRowsKeptAndEachByteOfTheOddRowsAveragedOnItsOwn) {
  SetSettings(true, false);
  Surface in(3, 5), out(3, 5);
  for (ULONG i = 0; i < 15; ++i) {
    // The cast wraps at 256: sample 6 gets 241, while sample 7 gets 281 - 256 = 25. The three
    // colour values follow different patterns, so a mix-up between bytes would show.
    const BYTE v = static_cast<BYTE>(40 * i + 1);
    in.s->Samples()[i] = {v, static_cast<BYTE>(255 - v), static_cast<BYTE>(v / 2), 255};
  }
  ASSERT_EQ(S_OK, SetupOne(face_, in.Unknown(), out.Unknown()));
  ASSERT_EQ(S_OK, face_->Execute(nullptr, nullptr, nullptr));
  const std::vector<BYTE> a = in.Bytes(), b = out.Bytes();
  for (size_t y = 0; y < 5; ++y) {
    for (size_t i = 0; i < 12; ++i) {
      const size_t at = y * 12 + i;
      // Row 1 lies between rows 0 and 2. Its first sample has samples 0 and 6 as neighbours, whose
      // v is 1 and 241, giving 121. The sum is taken as int, so it cannot wrap. With five rows
      // each odd row has one below it, and at + 12 stays within the 60 bytes.
      const BYTE expected =
          y % 2 == 0 ? a[at] : static_cast<BYTE>((a[at - 12] + a[at + 12]) / 2);
      EXPECT_EQ(b[at], expected) << "row " << y << " byte " << i;
    }
  }
}

// A memory surface that fails where told to.
class FaultySurface final : public CMemorySurface {
 public:
  static FaultySurface* Make(ULONG w, ULONG h) { return new FaultySurface(w, h); }
  HRESULT lockResult = S_OK, boundsResult = S_OK;
  DXBNDTYPE boundsType = DXBT_DISCRETE;
  LONG boundsWidth = 0;  // 0: the surface's own
  HRESULT GetBounds(DXBNDS* b) override {
    if (FAILED(boundsResult)) return boundsResult;
    // The real bounds are filled in first and then partly overwritten, so whatever a test leaves
    // unset keeps its true value.
    const HRESULT hr = CMemorySurface::GetBounds(b);
    b->eType = boundsType;
    if (boundsWidth) b->u.D[DXB_X].Max = boundsWidth;
    return hr;
  }
  HRESULT LockSurface(const DXBNDS* b, ULONG t, DWORD f, REFIID riid, void** p, ULONG* g) override {
    if (FAILED(lockResult)) return lockResult;
    // Locks the real surface: false bounds mislead only the caller's reckoning, not the memory
    // behind it.
    return CMemorySurface::LockSurface(b, t, f, riid, p, g);
  }

 private:
  FaultySurface(ULONG w, ULONG h) : CMemorySurface(w, h) {}
};

TEST_F(DXFace, FailingSurfacesGiveTheirCodesAndLeaveTheOutputAlone) {
  Surface good(4, 4);
  good.Fill(3);
  const std::vector<BYTE> untouched = good.Bytes();
  FaultySurface* bad = FaultySurface::Make(4, 4);
  IUnknown* badUnknown = static_cast<IDXSurface*>(bad);
  const struct {
    const char* name;
    bool badIsInput;
    // A pointer to member lets each row of the table name which of the two results to make fail.
    HRESULT FaultySurface::*field;
    HRESULT code;
    DXBNDTYPE type;
    HRESULT expected;
  } cases[] = {
      {"input bounds fail", true, &FaultySurface::boundsResult, E_UNEXPECTED, DXBT_DISCRETE,
       E_UNEXPECTED},
      {"input bounds continuous", true, &FaultySurface::boundsResult, S_OK, DXBT_CONTINUOUS, E_FAIL},
      {"input lock fails", true, &FaultySurface::lockResult, E_ACCESSDENIED, DXBT_DISCRETE,
       E_ACCESSDENIED},
      {"output lock fails", false, &FaultySurface::lockResult, E_ACCESSDENIED, DXBT_DISCRETE,
       E_ACCESSDENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bad->boundsWidth = 0;
    // Both results are reset so that a failure set by an earlier case cannot cause this one's.
    bad->lockResult = bad->boundsResult = S_OK;
    bad->*c.field = c.code;
    bad->boundsType = c.type;
    // The good surface takes the other side, so it is the output in the input cases and the input
    // in the last one. Its bytes must not change either way.
    ASSERT_EQ(S_OK, c.badIsInput ? SetupOne(face_, badUnknown, good.Unknown())
                                 : SetupOne(face_, good.Unknown(), badUnknown));
    EXPECT_EQ(c.expected, face_->Execute(nullptr, nullptr, nullptr));
    EXPECT_EQ(good.Bytes(), untouched);
  }
  // Bounds whose rows the work buffer cannot hold: E_OUTOFMEMORY, the output untouched.
  bad->lockResult = bad->boundsResult = S_OK;
  bad->boundsType = DXBT_DISCRETE;
  // At four bytes a sample such a row would take 8,589,934,588 bytes, more than 32 bits can count.
  bad->boundsWidth = 0x7FFFFFFF;
  ASSERT_EQ(S_OK, SetupOne(face_, badUnknown, good.Unknown()));
  EXPECT_EQ(E_OUTOFMEMORY, face_->Execute(nullptr, nullptr, nullptr));
  EXPECT_EQ(good.Bytes(), untouched);
  // Empties the face first, so that it no longer holds either surface when the test gives up its
  // own references.
  ASSERT_EQ(S_OK, face_->Setup(nullptr, 0, nullptr, 0, 0));
  bad->Release();
}

// A face call on another thread while video streams through the same filter: neither disturbs
// the other (clean under ThreadSanitizer; every frame and every picture is the kernels' result).
TEST_F(DeinterlaceGraph, FaceCallsWhileVideoStreams) {
  const CMediaType type = VideoType(40, 24, 24);
  const FrameFormat format = FrameFormatFromType(type);
  // The source repeats this one frame, so a single expected picture serves for all 120 outputs.
  const std::vector<BYTE> frame = NoiseFrame(format.ImageSize, 0);
  constexpr LONGLONG kFrames = 120;
  BuildChain(type, kFrames, [&](LONGLONG) { return frame; }, collector_);
  IDXTransform* face = TransformOf(filter_);
  ASSERT_NE(nullptr, face);
  std::atomic<bool> done{false};
  std::atomic<int> calls{0}, wrong{0};
  // The thread uses these locals by reference, so it must be joined before they go out of scope.
  std::thread host([&] {
    Surface in(13, 7), out(13, 7);
    in.Fill(9);
    // Both settings are passed as false, so the pictures match only while the filter's own Even
    // and Resize are off.
    const std::vector<BYTE> expected = KernelResult(in.Bytes(), 13, 7, false, false);
    do {
      IUnknown* ins[] = {in.Unknown()};
      IUnknown* outs[] = {out.Unknown()};
      // Execute is tried only after a good Setup, and the pixels are compared only after a good
      // Execute. Any of the three counts as one wrong call.
      if (face->Setup(ins, 1, outs, 1, 0) != S_OK || face->Execute(nullptr, nullptr, nullptr) != S_OK ||
          out.Bytes() != expected) {
        ++wrong;
      }
      ++calls;
      // The count is raised before the wake-up, so the main thread waiting for it to leave 0 finds
      // it changed.
      calls.notify_all();
    } while (!done.load());
    // Lets go of the surfaces before this thread's own references to them end.
    face->Setup(nullptr, 0, nullptr, 0, 0);
  });
  // The host is calling before the video starts, so the two overlap even when streaming is quick.
  calls.wait(0);
  // No ASSERT stands between starting the thread and joining it: returning early with the thread
  // still joinable would end the process through std::terminate.
  const LONG code = RunToCompletion();
  done = true;
  host.join();
  // Released only after the join, because the thread calls through this pointer until then.
  face->Release();
  EXPECT_EQ(EC_COMPLETE, code);
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(0, wrong.load());
  const DeinterlaceSettings s = object_->Settings().Get();
  const std::vector<BYTE> result = EngineResult(s, format, frame, s.Even ? 0 : 1);
  const std::vector<Received> items = collector_.Items();
  // Fatal, so the loop below compares pictures only when all the frames have arrived.
  ASSERT_EQ(static_cast<size_t>(kFrames), items.size());
  for (size_t k = 0; k < items.size(); ++k) EXPECT_TRUE(SamePixels(format, result, items[k].data)) << k;
}

}  // namespace
}  // namespace deint_test
