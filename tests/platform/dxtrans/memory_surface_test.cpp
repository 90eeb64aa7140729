// The memory surface and its sample pointers: bounds, locks and what they answer, premultiplied and
// straight samples, moves, clipping at the edges, generation ids, and the rectangle and fill calls.
#include "platform/dxtrans/memory_surface.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Owns the one reference that Create hands out. A failed Create is reported but does not stop the
// test, so the destructor checks for null.
struct Surface {
  CMemorySurface* s = nullptr;
  Surface(ULONG w, ULONG h) { EXPECT_EQ(CMemorySurface::Create(w, h, &s), S_OK); }
  ~Surface() {
    if (s) s->Release();
  }
};

// Null bounds lock the whole surface. The caller must release the returned pointer, and that
// release is also what moves the generation id after a write.
IDXARGBReadWritePtr* LockWrite(CMemorySurface* s, const DXBNDS* bounds = nullptr) {
  void* p = nullptr;
  EXPECT_EQ(s->LockSurface(bounds, DX_INFINITE, DXLOCKF_READWRITE, IID_IDXARGBReadWritePtr, &p,
                           nullptr),
            S_OK);
  return static_cast<IDXARGBReadWritePtr*>(p);
}

bool Same(DXPMSAMPLE a, DXPMSAMPLE b) {
  return a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red && a.Alpha == b.Alpha;
}

TEST(MemorySurfaceTest, CreateRefusesEmptyAndHugeSizes) {
  // Starts non-null so that the check below proves a failed Create clears the output.
  CMemorySurface* s = reinterpret_cast<CMemorySurface*>(1);
  EXPECT_EQ(CMemorySurface::Create(0, 4, &s), E_INVALIDARG);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(CMemorySurface::Create(4, 0, &s), E_INVALIDARG);
  // 2^20 by 2^20 is 2^40 samples, a product that wraps to 0 in 32 bits, so the size check must not
  // rely on a plain 32-bit multiplication.
  EXPECT_EQ(CMemorySurface::Create(1u << 20, 1u << 20, &s), E_INVALIDARG);
  EXPECT_EQ(CMemorySurface::Create(1, 1, nullptr), E_POINTER);
}

TEST(MemorySurfaceTest, BoundsInterfacesAndPixelFormat) {
  Surface t(7, 3);
  DXBNDS b{};
  ASSERT_EQ(t.s->GetBounds(&b), S_OK);
  EXPECT_EQ(b.eType, DXBT_DISCRETE);
  EXPECT_EQ(b.u.D[DXB_X].Min, 0);
  EXPECT_EQ(b.u.D[DXB_X].Max, 7);
  EXPECT_EQ(b.u.D[DXB_Y].Max, 3);
  void* p = nullptr;
  for (const GUID* iid : {&IID_IUnknown, &IID_IDXBaseObject, &IID_IDXSurface}) {
    ASSERT_EQ(t.s->QueryInterface(*iid, &p), S_OK);
    EXPECT_EQ(p, static_cast<IDXSurface*>(t.s));
    // Gives back the reference QueryInterface added; the holder keeps its own.
    t.s->Release();
  }
  EXPECT_EQ(t.s->QueryInterface(IID_IDXTransform, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  DXSAMPLEFORMATENUM format{};
  GUID id{};
  ASSERT_EQ(t.s->GetPixelFormat(&id, &format), S_OK);
  EXPECT_EQ(format, DXPF_PMARGB32);
  EXPECT_EQ(t.s->GetDirectDrawSurface(IID_IUnknown, &p), E_NOTIMPL);
}

TEST(MemorySurfaceTest, LocksAnswerWhatTheirFlagsAllow) {
  Surface t(4, 4);
  void* p = nullptr;
  // A read lock gives a read pointer only.
  ASSERT_EQ(t.s->LockSurface(nullptr, DX_INFINITE, DXLOCKF_READ, IID_IDXARGBReadPtr, &p, nullptr),
            S_OK);
  // Kept in its own variable because p is reused as the output of the calls that follow.
  auto* read = static_cast<IDXARGBReadPtr*>(p);
  EXPECT_EQ(read->QueryInterface(IID_IDXARGBReadWritePtr, &p), E_NOINTERFACE);
  read->Release();
  EXPECT_EQ(t.s->LockSurface(nullptr, DX_INFINITE, DXLOCKF_READ, IID_IDXARGBReadWritePtr, &p,
                             nullptr),
            E_NOINTERFACE);
  EXPECT_EQ(t.s->LockSurface(nullptr, DX_INFINITE, DXLOCKF_READWRITE, IID_IDXSurface, &p, nullptr),
            E_NOINTERFACE);
  // Bounds must be discrete and inside the surface.
  DXBNDS b{};
  b.eType = DXBT_CONTINUOUS;
  EXPECT_EQ(t.s->LockSurface(&b, 0, DXLOCKF_READ, IID_IDXARGBReadPtr, &p, nullptr), E_INVALIDARG);
  b.eType = DXBT_DISCRETE;
  // Columns 0 to 5 reach one past the surface's width of 4, while the rows fit exactly.
  b.u.D[DXB_X] = {0, 5};
  b.u.D[DXB_Y] = {0, 4};
  EXPECT_EQ(t.s->LockSurface(&b, 0, DXLOCKF_READ, IID_IDXARGBReadPtr, &p, nullptr), E_INVALIDARG);
  EXPECT_EQ(t.s->LockSurface(nullptr, 0, DXLOCKF_READ, IID_IDXARGBReadPtr, nullptr, nullptr),
            E_POINTER);
}

TEST(MemorySurfaceTest, PacksAndUnpacksRowByRowAndClipsAtTheEdges) {
  Surface t(3, 2);
  IDXARGBReadWritePtr* w = LockWrite(t.s);
  const DXPMSAMPLE row[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {99, 99, 99, 99}};
  w->MoveToRow(1);
  w->PackPremultAndMove(row, 4);  // the fourth sample lies past the row: cut
  w->MoveToRow(2);                // below the surface: nothing is written
  w->PackPremultAndMove(row, 3);
  DXPMSAMPLE out[3] = {};
  w->MoveToRow(1);
  EXPECT_EQ(w->UnpackPremult(out, 3, FALSE), out);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Same(out[i], row[i])) << i;
  // Straight samples go in premultiplied and come back.
  const DXSAMPLE straight[2] = {{200, 100, 50, 128}, {10, 20, 30, 0}};
  // Two samples from column 1 fill the rest of row 0, which are indexes 1 and 2 of the sample
  // array.
  w->MoveToXY(1, 0);
  w->PackAndMove(straight, 2);
  // Each colour is scaled by alpha / 255 and rounded: 200 x 128 / 255 is 100.4, so 100 is stored.
  // With alpha 0 the colour is lost altogether, which is why only the alpha of back[1] is checked
  // later.
  EXPECT_TRUE(Same(t.s->Samples()[1], DXPMSAMPLE{100, 50, 25, 128}));
  EXPECT_TRUE(Same(t.s->Samples()[2], DXPMSAMPLE{0, 0, 0, 0}));
  DXSAMPLE back[2] = {};
  w->MoveToXY(1, 0);
  w->Unpack(back, 2, TRUE);
  EXPECT_EQ(back[0].Blue, 199);  // 100 x 255 / 128, rounded
  EXPECT_EQ(back[0].Alpha, 128);
  EXPECT_EQ(back[1].Alpha, 0);
  w->Release();
  // Index 3 is row 1, column 0 (1 x 3 + 0). It still holds the first packed sample, so neither the
  // row below the surface nor the straight samples touched it.
  EXPECT_TRUE(Same(t.s->Samples()[3], row[0]));
}

TEST(MemorySurfaceTest, AWriteMovesTheGenerationWhenThePointerIsReleased) {
  Surface t(2, 2);
  ULONG before = 0, after = 0, reported = 0;
  ASSERT_EQ(t.s->GetGenerationId(&before), S_OK);
  IDXARGBReadWritePtr* w = LockWrite(t.s);
  // Taking a write lock is not enough to change the id; a sample has to be packed through it.
  w->Release();  // nothing written
  t.s->GetGenerationId(&after);
  EXPECT_EQ(after, before);
  w = LockWrite(t.s);
  const DXPMSAMPLE s{1, 1, 1, 1};
  w->PackPremultAndMove(&s, 1);
  w->Release();
  t.s->GetGenerationId(&after);
  EXPECT_EQ(after, before + 1);
  void* p = nullptr;
  // The last argument of the lock receives the generation id, which must agree with
  // GetGenerationId.
  t.s->LockSurface(nullptr, 0, DXLOCKF_READ, IID_IDXARGBReadPtr, &p, &reported);
  static_cast<IDXARGBReadPtr*>(p)->Release();
  EXPECT_EQ(reported, after);
  // An explicit increment counts without any lock or write, so the total is now two above the
  // start.
  EXPECT_EQ(t.s->IncrementGenerationId(FALSE), S_OK);
  t.s->GetGenerationId(&after);
  EXPECT_EQ(after, before + 2);
}

TEST(MemorySurfaceTest, ALockOfBoundsSeesOnlyItsRectangle) {
  Surface t(4, 4);
  // Blue holds the sample's own index, y x 4 + x, so a value read back tells where it came from.
  for (ULONG i = 0; i < 16; ++i) t.s->Samples()[i] = {BYTE(i), 0, 0, 255};
  DXBNDS b{};
  b.eType = DXBT_DISCRETE;
  b.u.D[DXB_X] = {1, 3};
  b.u.D[DXB_Y] = {2, 4};
  IDXARGBReadWritePtr* w = LockWrite(t.s, &b);
  DXPMSAMPLE out[3] = {};
  // Rows and columns count from the corner of the locked rectangle. Row 1 is surface row 3 and
  // column 0 is surface column 1, so the first sample is 3 x 4 + 1 = 13.
  w->MoveToRow(1);
  w->UnpackPremult(out, 3, FALSE);
  EXPECT_EQ(out[0].Blue, 13);
  EXPECT_EQ(out[1].Blue, 14);
  EXPECT_EQ(out[2].Blue, 0);  // past the rectangle: left as it was
  // Rectangles, fills and over.
  std::vector<DXBASESAMPLE> packed(4);
  // The rectangle is relative to the lock too, so its four samples are surface indexes 9, 10, 13
  // and 14, in row order.
  DXPACKEDRECTDESC d{packed.data(), TRUE, {0, 0, 2, 2}, 0};
  w->UnpackRect(&d);
  EXPECT_EQ(packed[0].Blue, 9);
  EXPECT_EQ(packed[3].Blue, 14);
  // A null rectangle fills the whole lock, here with opaque black.
  w->FillRect(nullptr, {0, 0, 0, 255}, FALSE);
  EXPECT_EQ(t.s->Samples()[9].Blue, 0);
  EXPECT_EQ(t.s->Samples()[8].Blue, 8);  // outside the lock
  w->MoveToXY(0, 0);
  // Over keeps the source and adds the destination scaled by 1 - alpha: blue is 100 + 0, and alpha
  // is 128 + 255 x 127 / 255 = 255.
  w->FillAndMove(nullptr, {100, 0, 0, 128}, 1, TRUE);  // over opaque black
  EXPECT_EQ(t.s->Samples()[9].Blue, 100);
  EXPECT_EQ(t.s->Samples()[9].Alpha, 255);
  const DXRUNINFO* runs = nullptr;
  EXPECT_EQ(w->MoveAndGetRunInfo(0, &runs), 1u);
  ASSERT_NE(runs, nullptr);
  // The run type sits in the low two bits and the length above them. Both samples of the locked
  // row are opaque, so they form one run of length 2.
  EXPECT_EQ(runs[0].Bitfields, ULONG{DXRUNTYPE_OPAQUE} | (2u << 2));
  w->Release();
}

}  // namespace
