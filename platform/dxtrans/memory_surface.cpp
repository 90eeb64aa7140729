/*
 * Keeps an image in memory as premultiplied 32-bit samples and serves it through the DirectX
 * Transform surface interfaces. LockSurface validates a rectangle and returns a CSamplePointer,
 * which carries its own position and reaches the samples directly through the surface. Reads and
 * writes are clipped to that rectangle, and colour is converted at the edge when a caller works
 * with non-premultiplied samples. A pointer that stored anything calls the surface's Touch when
 * its last reference goes, so callers must release the pointer before expecting the change to be
 * signalled.
 */
#include "platform/dxtrans/memory_surface.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/com_ptr.h"

namespace {

// c x a / 255 to the nearest integer; 127 is the rounding half. 200 at alpha 128 gives (25600 +
// 127) / 255 = 100, and alpha 255 returns c unchanged.
BYTE Scale(BYTE c, BYTE a) { return static_cast<BYTE>((c * a + 127) / 255); }

// dst over: src + dst x (255 - src alpha) / 255, each byte.
DXPMSAMPLE Over(DXPMSAMPLE src, DXPMSAMPLE dst) {
  // The sums below fit a byte as long as no source colour exceeds its alpha. Red 100, alpha 128
  // over opaque red 200: keep is 127, the old red adds 100, and the result is red 200, alpha 255.
  const BYTE keep = static_cast<BYTE>(255 - src.Alpha);
  return {static_cast<BYTE>(src.Blue + Scale(dst.Blue, keep)),
          static_cast<BYTE>(src.Green + Scale(dst.Green, keep)),
          static_cast<BYTE>(src.Red + Scale(dst.Red, keep)),
          static_cast<BYTE>(src.Alpha + Scale(dst.Alpha, keep))};
}

DXRUNTYPE RunType(DXPMSAMPLE s) {
  return s.Alpha == 0 ? DXRUNTYPE_CLEAR : s.Alpha == 255 ? DXRUNTYPE_OPAQUE : DXRUNTYPE_TRANS;
}

// One lock: a rectangle of the surface and a position in it.
class CSamplePointer final : public IDXARGBReadWritePtr {
 public:
  CSamplePointer(CMemorySurface* surface, DXRECT rect, bool writable)
      : m_surface(surface), m_rect(rect), m_writable(writable) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The write interface is offered only on a writable lock, so a read lock can't be upgraded
    // through QueryInterface.
    if (riid == IID_IUnknown || riid == IID_IDXARGBReadPtr ||
        (m_writable && riid == IID_IDXARGBReadWritePtr)) {
      *ppv = static_cast<IDXARGBReadWritePtr*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_ref; }
  ULONG Release() override {
    const ULONG left = --m_ref;
    if (left == 0) {
      // Touch has to come before the delete, because m_surface is a member and goes with this
      // object. It runs once per lock, however many writes were made.
      if (m_wrote) m_surface->Touch();
      delete this;
    }
    return left;
  }

  HRESULT GetSurface(REFIID riid, void** ppSurface) override {
    return m_surface->QueryInterface(riid, ppSurface);
  }
  DXSAMPLEFORMATENUM GetNativeType(DXNATIVETYPEINFO* pInfo) override {
    if (pInfo) {
      pInfo->pFirstByte = reinterpret_cast<BYTE*>(At(0, 0));
      pInfo->pCurrentData = reinterpret_cast<BYTE*>(At(Column(), Row()));
      // The pitch is that of the whole surface, not of the locked rectangle, since rows lie a full
      // surface width apart.
      pInfo->lPitch = static_cast<LONG>(m_surface->Width() * 4);
      pInfo->dwColorKey = 0;
    }
    return DXPF_PMARGB32;
  }
  // The position may leave the rectangle in either direction and doesn't wrap to the next row;
  // Available then gives 0 and transfers do nothing.
  void Move(LONG cSamples) override { m_x += cSamples; }
  void MoveToRow(ULONG y) override {
    m_x = 0;
    m_y = y;
  }
  void MoveToXY(ULONG x, ULONG y) override {
    m_x = x;
    m_y = y;
  }
  // Splits a whole locked row into runs of equal type and returns their number. The array belongs
  // to this pointer and lasts until the next call or the final release. A row outside the
  // rectangle gives 0 runs and a null array.
  ULONG MoveAndGetRunInfo(ULONG row, const DXRUNINFO** ppInfo) override {
    MoveToRow(row);
    m_runs.clear();
    const ULONG n = Available();
    const DXPMSAMPLE* p = n ? At(0, Row()) : nullptr;
    for (ULONG i = 0; i < n;) {
      const DXRUNTYPE type = RunType(p[i]);
      ULONG count = 0;
      while (i < n && RunType(p[i]) == type) ++i, ++count;
      // Type in the low two bits, length above: five opaque samples become 1 | (5 << 2) = 21.
      m_runs.push_back({static_cast<ULONG>(type) | (count << 2)});
    }
    if (ppInfo) *ppInfo = m_runs.empty() ? nullptr : m_runs.data();
    return static_cast<ULONG>(m_runs.size());
  }
  DXSAMPLE* Unpack(DXSAMPLE* pSamples, ULONG cSamples, BOOL bMove) override {
    // Only samples inside the rectangle are written; the rest of the caller's buffer stays as it
    // was. A move still advances by the full cSamples, so the position doesn't depend on clipping.
    const ULONG n = std::min(cSamples, Available());
    const DXPMSAMPLE* p = n ? At(Column(), Row()) : nullptr;
    for (ULONG i = 0; i < n && pSamples; ++i) pSamples[i] = Unpremultiply(p[i]);
    if (bMove) m_x += cSamples;
    return pSamples;
  }
  DXPMSAMPLE* UnpackPremult(DXPMSAMPLE* pSamples, ULONG cSamples, BOOL bMove) override {
    const ULONG n = std::min(cSamples, Available());
    if (n && pSamples) std::memcpy(pSamples, At(Column(), Row()), n * sizeof(DXPMSAMPLE));
    if (bMove) m_x += cSamples;
    return pSamples;
  }
  void UnpackRect(const DXPACKEDRECTDESC* d) override {
    if (!d || !d->pSamples) return;
    ForRect(d->rect, d->lRowPadding, [&](ULONG x, ULONG y, DXBASESAMPLE* out, ULONG n) {
      MoveToXY(x, y);
      if (d->bPremult) {
        UnpackPremult(reinterpret_cast<DXPMSAMPLE*>(out), n, FALSE);
      } else {
        Unpack(out, n, FALSE);
      }
    }, d->pSamples);
  }

  void PackAndMove(const DXSAMPLE* pSamples, ULONG cSamples) override {
    // On a read-only lock or with a null source n is 0: nothing is stored, but the position still
    // advances.
    const ULONG n = Writable(cSamples, pSamples);
    DXPMSAMPLE* p = n ? At(Column(), Row()) : nullptr;
    for (ULONG i = 0; i < n; ++i) p[i] = Premultiply(pSamples[i]);
    m_x += cSamples;
  }
  void PackPremultAndMove(const DXPMSAMPLE* pSamples, ULONG cSamples) override {
    const ULONG n = Writable(cSamples, pSamples);
    if (n) std::memcpy(At(Column(), Row()), pSamples, n * sizeof(DXPMSAMPLE));
    m_x += cSamples;
  }
  void PackRect(const DXPACKEDRECTDESC* d) override {
    if (!d || !d->pSamples) return;
    ForRect(d->rect, d->lRowPadding, [&](ULONG x, ULONG y, DXBASESAMPLE* in, ULONG n) {
      MoveToXY(x, y);
      if (d->bPremult) {
        PackPremultAndMove(reinterpret_cast<const DXPMSAMPLE*>(in), n);
      } else {
        PackAndMove(in, n);
      }
    }, d->pSamples);
  }
  void CopyAndMoveBoth(DXBASESAMPLE*, IDXARGBReadPtr* pSrc, ULONG cSamples,
                       BOOL bIsOpaque) override {
    if (!pSrc) return;
    // The row goes through a local buffer instead of the caller's scratch buffer, so all of it is
    // read before any of it is written. The buffer starts as zeros, which blend as fully
    // transparent.
    std::vector<DXPMSAMPLE> samples(cSamples);
    pSrc->UnpackPremult(samples.data(), cSamples, TRUE);
    if (bIsOpaque) {
      PackPremultAndMove(samples.data(), cSamples);
    } else {
      OverArrayAndMove(nullptr, samples.data(), cSamples);
    }
  }
  void CopyRect(DXBASESAMPLE*, const DXRECT* pDestRect, IDXARGBReadPtr* pSrc,
                const DXPOINT* pSrcOrigin, BOOL bIsOpaque) override {
    if (!pSrc) return;
    const DXRECT r = pDestRect ? *pDestRect : WholeRect();
    if (r.right <= r.left || r.bottom <= r.top || r.left < 0 || r.top < 0) return;
    const DXPOINT origin = pSrcOrigin ? *pSrcOrigin : DXPOINT{0, 0};
    if (origin.x < 0 || origin.y < 0) return;
    for (LONG y = r.top; y < r.bottom; ++y) {
      // Both positions are set anew for each row, because CopyAndMoveBoth leaves them past its
      // end. With top 10 and origin y 3, destination row 12 reads source row 5.
      pSrc->MoveToXY(static_cast<ULONG>(origin.x), static_cast<ULONG>(origin.y + y - r.top));
      MoveToXY(static_cast<ULONG>(r.left), static_cast<ULONG>(y));
      CopyAndMoveBoth(nullptr, pSrc, static_cast<ULONG>(r.right - r.left), bIsOpaque);
    }
  }
  void FillAndMove(DXBASESAMPLE*, DXPMSAMPLE value, ULONG cSamples, BOOL bDoOver) override {
    // The address of value merely satisfies the null check in Writable; a fill has no source
    // array.
    const ULONG n = Writable(cSamples, &value);
    DXPMSAMPLE* p = n ? At(Column(), Row()) : nullptr;
    for (ULONG i = 0; i < n; ++i) p[i] = bDoOver ? Over(value, p[i]) : value;
    m_x += cSamples;
  }
  void FillRect(const DXRECT* pRect, DXPMSAMPLE value, BOOL bDoOver) override {
    const DXRECT r = pRect ? *pRect : WholeRect();
    // An empty height needs no test here, as the loop then runs zero times.
    if (r.right <= r.left || r.left < 0 || r.top < 0) return;
    for (LONG y = r.top; y < r.bottom; ++y) {
      MoveToXY(static_cast<ULONG>(r.left), static_cast<ULONG>(y));
      FillAndMove(nullptr, value, static_cast<ULONG>(r.right - r.left), bDoOver);
    }
  }
  void OverSample(const DXOVERSAMPLEDESC* d) override {
    if (!d || d->p.x < 0 || d->p.y < 0) return;
    MoveToXY(static_cast<ULONG>(d->p.x), static_cast<ULONG>(d->p.y));
    // TRUE blends the colour over the existing sample instead of replacing it.
    FillAndMove(nullptr, d->Color, 1, TRUE);
  }
  void OverArrayAndMove(DXBASESAMPLE*, const DXPMSAMPLE* pSrc, ULONG cSamples) override {
    const ULONG n = Writable(cSamples, pSrc);
    DXPMSAMPLE* p = n ? At(Column(), Row()) : nullptr;
    for (ULONG i = 0; i < n; ++i) p[i] = Over(pSrc[i], p[i]);
    m_x += cSamples;
  }

 private:
  LONG RectWidth() const { return m_rect.right - m_rect.left; }
  LONG RectHeight() const { return m_rect.bottom - m_rect.top; }
  DXRECT WholeRect() const { return {0, 0, RectWidth(), RectHeight()}; }
  int64_t Column() const { return m_x; }
  int64_t Row() const { return m_y; }
  // Samples from the position to the end of the row; 0 off the rectangle.
  ULONG Available() const {
    // Example: in a rectangle 10 wide, position 7 leaves 3 samples. Callers test for 0 before they
    // form an address with At.
    if (m_y < 0 || m_y >= RectHeight() || m_x < 0 || m_x >= RectWidth()) return 0;
    return static_cast<ULONG>(RectWidth() - m_x);
  }
  // Gives the number of samples that may be stored at the position and records that a write
  // happened. Every storing method must get its count here, or Release won't call Touch.
  template <class T>
  ULONG Writable(ULONG count, const T* source) {
    if (!m_writable || !source) return 0;
    const ULONG n = std::min(count, Available());
    m_wrote = m_wrote || n > 0;
    return n;
  }
  // Turns lock coordinates into a surface address without a range check. On a surface 100 wide
  // locked at left 10, top 5, At(3, 2) is sample 7 x 100 + 13 = 713.
  DXPMSAMPLE* At(int64_t x, int64_t y) const {
    return m_surface->Samples() + (m_rect.top + y) * m_surface->Width() + m_rect.left + x;
  }
  // Calls f(x, y, samples, n) for each row of r (inside the lock), walking `buffer` with the
  // padding between rows.
  template <class F>
  void ForRect(const DXRECT& r, LONG padding, F f, DXBASESAMPLE* buffer) {
    if (r.right <= r.left || r.bottom <= r.top || r.left < 0 || r.top < 0 || padding < 0) return;
    const ULONG n = static_cast<ULONG>(r.right - r.left);
    for (LONG y = r.top; y < r.bottom; ++y) {
      f(static_cast<ULONG>(r.left), static_cast<ULONG>(y), buffer, n);
      // Padding counts samples, not bytes: 4 wide with padding 2 steps 6 samples. The step ignores
      // clipping, so the packed layout stays the same for rectangles that overhang the lock.
      buffer += n + static_cast<ULONG>(padding);
    }
  }

  std::atomic<ULONG> m_ref{1};
  const ComPtr<CMemorySurface> m_surface;
  // In surface coordinates, whereas m_x and m_y are relative to its top left corner.
  DXRECT m_rect;
  bool m_writable;
  bool m_wrote = false;
  int64_t m_x = 0, m_y = 0;
  std::vector<DXRUNINFO> m_runs;
};

}  // namespace

DXPMSAMPLE Premultiply(DXSAMPLE s) {
  return {Scale(s.Blue, s.Alpha), Scale(s.Green, s.Alpha), Scale(s.Red, s.Alpha), s.Alpha};
}

// Divides by alpha with rounding. Low alphas lose precision on the way: 200 at alpha 128 is stored
// as 100 and comes back as (25500 + 64) / 128 = 199. Alpha 0 has no colour to recover and would
// divide by zero; the clamp to 255 handles colour greater than alpha.
DXSAMPLE Unpremultiply(DXPMSAMPLE s) {
  if (s.Alpha == 0) return {0, 0, 0, 0};
  const auto up = [&](BYTE c) {
    return static_cast<BYTE>(std::min(255, (c * 255 + s.Alpha / 2) / s.Alpha));
  };
  return {up(s.Blue), up(s.Green), up(s.Red), s.Alpha};
}

CMemorySurface::CMemorySurface(ULONG width, ULONG height)
    : m_width(width), m_height(height), m_samples(static_cast<size_t>(width) * height) {}

HRESULT CMemorySurface::Create(ULONG width, ULONG height, CMemorySurface** surface) {
  if (!surface) return E_POINTER;
  *surface = nullptr;
  // Positions and pitches are 32-bit signed in the interfaces.
  if (width == 0 || height == 0 || width > 0x1FFFFFFF / 4 || height > 0x7FFFFFFF ||
      static_cast<uint64_t>(width) * height > (uint64_t{1} << 31)) {
    // These limits also keep the casts of width and height to LONG in GetBounds and LockSurface
    // from going negative.
    return E_INVALIDARG;
  }
  try {
    *surface = new CMemorySurface(width, height);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CMemorySurface::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDXBaseObject || riid == IID_IDXSurface) {
    *ppv = static_cast<IDXSurface*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG CMemorySurface::AddRef() { return ++m_ref; }

ULONG CMemorySurface::Release() {
  const ULONG left = --m_ref;
  if (left == 0) delete this;
  return left;
}

HRESULT CMemorySurface::GetGenerationId(ULONG* pID) {
  if (!pID) return E_POINTER;
  *pID = m_generation;
  return S_OK;
}

// The refresh argument has no effect; the id goes up either way.
HRESULT CMemorySurface::IncrementGenerationId(BOOL) {
  ++m_generation;
  return S_OK;
}

HRESULT CMemorySurface::GetObjectSize(ULONG* pcbSize) {
  if (!pcbSize) return E_POINTER;
  *pcbSize = static_cast<ULONG>(sizeof(*this) + m_samples.size() * sizeof(DXPMSAMPLE));
  return S_OK;
}

HRESULT CMemorySurface::GetPixelFormat(GUID* pFormatID, DXSAMPLEFORMATENUM* pSampleFormatEnum) {
  if (pFormatID) *pFormatID = DXTRANS_PIXELFORMAT_ARGB32;
  if (pSampleFormatEnum) *pSampleFormatEnum = DXPF_PMARGB32;
  return S_OK;
}

HRESULT CMemorySurface::GetBounds(DXBNDS* pBounds) {
  if (!pBounds) return E_POINTER;
  // The discrete ranges fill only half of the union, so the rest is cleared as well.
  std::memset(pBounds, 0, sizeof(*pBounds));
  pBounds->eType = DXBT_DISCRETE;
  pBounds->u.D[DXB_X] = {0, static_cast<LONG>(m_width)};
  pBounds->u.D[DXB_Y] = {0, static_cast<LONG>(m_height)};
  pBounds->u.D[DXB_Z] = {0, 1};
  pBounds->u.D[DXB_T] = {0, 1};
  return S_OK;
}

HRESULT CMemorySurface::GetStatusFlags(DWORD* pdwStatusFlags) {
  if (!pdwStatusFlags) return E_POINTER;
  *pdwStatusFlags = m_status;
  return S_OK;
}

HRESULT CMemorySurface::SetStatusFlags(DWORD dwStatusFlags) {
  m_status = dwStatusFlags;
  return S_OK;
}

// Each call makes an independent pointer: the timeout is unused and no earlier lock is waited for
// or refused. Null bounds mean the whole surface.
HRESULT CMemorySurface::LockSurface(const DXBNDS* pBounds, ULONG, DWORD dwFlags, REFIID riid,
                                    void** ppPointer, ULONG* pulGenerationId) {
  if (!ppPointer) return E_POINTER;
  *ppPointer = nullptr;
  DXRECT rect{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
  if (pBounds) {
    if (pBounds->eType != DXBT_DISCRETE) return E_INVALIDARG;
    const DXDBND x = pBounds->u.D[DXB_X], y = pBounds->u.D[DXB_Y];
    // Max is exclusive, so it may equal the width or height. Rectangles that stick out are
    // refused, not clipped, since At relies on the lock lying inside the surface. The z and t
    // ranges are ignored.
    if (x.Min < 0 || y.Min < 0 || x.Max <= x.Min || y.Max <= y.Min ||
        x.Max > static_cast<LONG>(m_width) || y.Max > static_cast<LONG>(m_height)) {
      return E_INVALIDARG;
    }
    rect = {x.Min, y.Min, x.Max, y.Max};
  }
  const bool writable = (dwFlags & DXLOCKF_READWRITE) != 0;
  // The write interface needs DXLOCKF_READWRITE. Asking for the read interface with that flag is
  // allowed, and the pointer can then be queried for the write one.
  if (riid != IID_IDXARGBReadPtr && !(writable && riid == IID_IDXARGBReadWritePtr)) {
    return E_NOINTERFACE;
  }
  CSamplePointer* pointer = nullptr;
  try {
    // The pointer starts with a count of 1, which passes to the caller, so there is no AddRef
    // here.
    pointer = new CSamplePointer(this, rect, writable);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *ppPointer = static_cast<IDXARGBReadWritePtr*>(pointer);
  if (pulGenerationId) *pulGenerationId = m_generation;
  return S_OK;
}

HRESULT CMemorySurface::GetDirectDrawSurface(REFIID, void** ppSurface) {
  if (ppSurface) *ppSurface = nullptr;
  return E_NOTIMPL;
}

HRESULT CMemorySurface::GetColorKey(DXSAMPLE* pColorKey) {
  if (!pColorKey) return E_POINTER;
  *pColorKey = m_colorKey;
  return S_OK;
}

// The key is only stored: sample pointers don't apply it, and GetNativeType reports 0 whatever is
// set.
HRESULT CMemorySurface::SetColorKey(DXSAMPLE ColorKey) {
  m_colorKey = ColorKey;
  return S_OK;
}

// Device context locks aren't supported; the output is cleared so that the caller never sees a
// stale pointer.
HRESULT CMemorySurface::LockSurfaceDC(const DXBNDS*, ULONG, DWORD, IDXDCLock** ppDCLock) {
  if (ppDCLock) *ppDCLock = nullptr;
  return E_NOTIMPL;
}

// The value is kept for the caller and not interpreted.
HRESULT CMemorySurface::SetAppData(DWORD_PTR dwAppData) {
  m_appData = dwAppData;
  return S_OK;
}

HRESULT CMemorySurface::GetAppData(DWORD_PTR* pdwAppData) {
  if (!pdwAppData) return E_POINTER;
  *pdwAppData = m_appData;
  return S_OK;
}
