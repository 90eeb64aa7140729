/*
 * Manages the two resources a media type carries, a format block in COM task memory and a counted
 * pUnk reference, through free functions on the plain structure and through CMediaType.
 * CopyMediaType does the deep copying for CreateMediaType, the copying constructors and Set, and
 * FreeMediaType gives back what it acquired. The methods that replace only the format block
 * allocate the new one before freeing the old, so a failed allocation leaves the type as it was,
 * whereas a failed Set empties it.
 */
#include "platform/dshow/media_type.h"

#include <cstring>
#include <utility>

#include "platform/com/task_mem.h"

// Both pointers end up null, so a second call on the same structure does nothing.
void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.cbFormat != 0 || mt.pbFormat != nullptr) {
    CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
  }
  // The structure owns the reference it carries (plain C data, so no holder).
  if (mt.pUnk != nullptr) std::exchange(mt.pUnk, nullptr)->Release();
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* pDest, const AM_MEDIA_TYPE* pSrc) {
  if (pDest == nullptr || pSrc == nullptr) return E_POINTER;
  if (pDest == pSrc) return S_OK;
  *pDest = *pSrc;
  // The plain assignment has made pDest share the source's pointers, so the block must now be
  // duplicated or dropped. A size without a block, such as cbFormat 88 with a null pbFormat, is
  // copied as no format at all.
  if (pSrc->cbFormat != 0 && pSrc->pbFormat != nullptr) {
    pDest->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pSrc->cbFormat));
    if (pDest->pbFormat == nullptr) {
      pDest->cbFormat = 0;
      // AddRef has not run yet, so the borrowed pUnk is dropped; otherwise a later FreeMediaType
      // would release a reference this copy never took.
      pDest->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(pDest->pbFormat, pSrc->pbFormat, pSrc->cbFormat);
  } else {
    pDest->cbFormat = 0;
    pDest->pbFormat = nullptr;
  }
  if (pDest->pUnk != nullptr) pDest->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
  if (pSrc == nullptr) return nullptr;
  auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (pmt == nullptr) return nullptr;
  if (FAILED(CopyMediaType(pmt, pSrc))) {
    // A failed CopyMediaType leaves no block or reference behind, so only the structure itself has
    // to be freed.
    CoTaskMemFree(pmt);
    return nullptr;
  }
  return pmt;
}

// The base is zeroed first because InitMediaType begins by freeing; indeterminate pointers would
// otherwise reach CoTaskMemFree and Release.
CMediaType::CMediaType() : AM_MEDIA_TYPE{} { InitMediaType(); }

CMediaType::CMediaType(const GUID* type) : AM_MEDIA_TYPE{} {
  InitMediaType();
  if (type) majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr) : AM_MEDIA_TYPE{} {
  HRESULT hr = CopyMediaType(this, &rt);
  if (FAILED(hr)) InitMediaType();
  if (phr) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& rt, HRESULT* phr) : AM_MEDIA_TYPE{} {
  HRESULT hr = CopyMediaType(this, &rt);
  if (FAILED(hr)) InitMediaType();
  if (phr) *phr = hr;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& rt) {
  Set(rt);
  return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt) {
  Set(rt);
  return *this;
}

// Sample size, the fixed-size and compression flags and pUnk take no part, so types that differ
// only in those compare equal.
bool CMediaType::operator==(const CMediaType& rt) const {
  if (!IsEqualGUID(majortype, rt.majortype) || !IsEqualGUID(subtype, rt.subtype) ||
      !IsEqualGUID(formattype, rt.formattype) || cbFormat != rt.cbFormat) {
    return false;
  }
  return cbFormat == 0 || std::memcmp(pbFormat, rt.pbFormat, cbFormat) == 0;
}

HRESULT CMediaType::Set(const CMediaType& rt) { return Set(static_cast<const AM_MEDIA_TYPE&>(rt)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
  if (&rt == static_cast<const AM_MEDIA_TYPE*>(this)) return S_OK;
  // Copy first, so that a source that shares our pUnk keeps it alive through the swap.
  AM_MEDIA_TYPE copy;
  HRESULT hr = CopyMediaType(&copy, &rt);
  FreeMediaType(*this);
  if (FAILED(hr)) {
    InitMediaType();
    return hr;
  }
  // This hands the block and the reference over to this object; copy is plain data without a
  // destructor, so nothing is freed twice.
  static_cast<AM_MEDIA_TYPE&>(*this) = copy;
  return S_OK;
}

BOOL CMediaType::IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }

// lSampleSize may still hold an old value after SetVariableSize: fixing the size at 4 and then
// making it variable gives 0 here, though the field still says 4.
ULONG CMediaType::GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }

void CMediaType::SetSampleSize(ULONG sz) {
  if (sz == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = sz;
  }
}

void CMediaType::SetVariableSize() { bFixedSizeSamples = FALSE; }

void CMediaType::SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

BOOL CMediaType::SetFormat(const BYTE* pFormat, ULONG cb) {
  if (cb == 0) {
    ResetFormatBuffer();
    return TRUE;
  }
  BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(cb));
  if (block == nullptr) return FALSE;
  // Copying before the old block is freed lets pFormat point into the current block. A null
  // pFormat gives a block of cb bytes with undefined contents.
  if (pFormat) std::memcpy(block, pFormat, cb);
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = cb;
  return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (length == 0) return nullptr;
  // A matching length returns the current block with its bytes untouched, so callers cannot count
  // on new memory.
  if (cbFormat == length && pbFormat != nullptr) return pbFormat;
  BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) return nullptr;
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
  if (length == 0) return nullptr;
  if (cbFormat == length && pbFormat != nullptr) return pbFormat;
  BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == nullptr) return nullptr;
  // Only the shorter length is copied: growing from 88 to 112 bytes keeps 88 and leaves the last
  // 24 undefined, while shrinking from 112 to 88 keeps the first 88.
  if (pbFormat != nullptr) std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = length;
  return pbFormat;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

void CMediaType::InitMediaType() {
  FreeMediaType(*this);
  majortype = GUID_NULL;
  subtype = GUID_NULL;
  formattype = GUID_NULL;
  bFixedSizeSamples = TRUE;
  bTemporalCompression = FALSE;
  lSampleSize = 1;
  pUnk = nullptr;
  cbFormat = 0;
  pbFormat = nullptr;
}

BOOL CMediaType::MatchesPartial(const CMediaType* pPartial) const {
  if (!IsEqualGUID(pPartial->majortype, GUID_NULL) && !IsEqualGUID(majortype, pPartial->majortype)) return FALSE;
  if (!IsEqualGUID(pPartial->subtype, GUID_NULL) && !IsEqualGUID(subtype, pPartial->subtype)) return FALSE;
  // The format bytes count only when the partial type names a format type. Its length must then
  // match too, so an empty block in pPartial does not match an 88-byte one here.
  if (!IsEqualGUID(pPartial->formattype, GUID_NULL)) {
    if (!IsEqualGUID(formattype, pPartial->formattype)) return FALSE;
    if (cbFormat != pPartial->cbFormat) return FALSE;
    if (cbFormat != 0 && std::memcmp(pbFormat, pPartial->pbFormat, cbFormat) != 0) return FALSE;
  }
  return TRUE;
}

// A null subtype alone does not make the type partial.
BOOL CMediaType::IsPartiallySpecified() const {
  return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}
