#include "platform/dshow/media_sample.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/mem_allocator.h"

namespace {
// Flags a caller may set through SetProperties.
constexpr DWORD kSettableFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_PREROLL | AM_SAMPLE_DATADISCONTINUITY |
                                 AM_SAMPLE_TYPECHANGED | AM_SAMPLE_TIMEVALID | AM_SAMPLE_TIMEDISCONTINUITY |
                                 AM_SAMPLE_FLUSH_ON_PAUSE | AM_SAMPLE_STOPVALID | AM_SAMPLE_ENDOFSTREAM;

// True when the first cb bytes hold the whole field.
#define HVP_COVERS(field, cb) \
  (offsetof(AM_SAMPLE2_PROPERTIES, field) + sizeof(AM_SAMPLE2_PROPERTIES::field) <= (cb))

void SetFlag(DWORD& flags, DWORD bit, BOOL on) {
  if (on) {
    flags |= bit;
  } else {
    flags &= ~bit;
  }
}
}  // namespace

CMediaSample::CMediaSample(const char* pName, CMemAllocator* pAllocator, HRESULT* phr, BYTE* pBuffer,
                           LONG length)
    : m_pName(pName), m_pBuffer(pBuffer), m_cbBuffer(length), m_pAllocator(pAllocator) {
  if (phr && length < 0) *phr = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMediaSample) || IsEqualGUID(riid, IID_IMediaSample2) ||
      IsEqualGUID(riid, IID_IUnknown)) {
    *ppv = static_cast<IMediaSample2*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CMediaSample::Release() {
  LONG ref = --m_cRef;
  if (ref == 0) {
    ResetProperties();
    if (m_pAllocator) m_pAllocator->ReleaseBuffer(this);
  }
  return static_cast<ULONG>(ref);
}

void CMediaSample::ResetProperties() {
  // A buffer goes back clean: the next user must not see this user's stamps or type.
  m_dwFlags = 0;
  m_dwTypeSpecificFlags = 0;
  m_bMediaTimeValid = false;
  m_dwStreamId = AM_STREAM_MEDIA;
  m_lActual = m_cbBuffer;
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
}

HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
  if (cBytes < 0) return VFW_E_BUFFER_OVERFLOW;
  m_pBuffer = ptr;
  m_cbBuffer = cBytes;
  m_lActual = cBytes;
  return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = m_pBuffer;
  return S_OK;
}

LONG CMediaSample::GetSize() { return m_cbBuffer; }

HRESULT CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (!pTimeStart || !pTimeEnd) return E_POINTER;
  if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *pTimeStart = m_Start;
  if (!(m_dwFlags & AM_SAMPLE_STOPVALID)) {
    *pTimeEnd = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *pTimeEnd = m_End;
  return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (!pTimeStart) {
    m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    return S_OK;
  }
  m_Start = *pTimeStart;
  m_dwFlags |= AM_SAMPLE_TIMEVALID;
  if (pTimeEnd) {
    m_End = *pTimeEnd;
    m_dwFlags |= AM_SAMPLE_STOPVALID;
  } else {
    m_dwFlags &= ~AM_SAMPLE_STOPVALID;
  }
  return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() { return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetSyncPoint(BOOL b) {
  SetFlag(m_dwFlags, AM_SAMPLE_SPLICEPOINT, b);
  return S_OK;
}
HRESULT CMediaSample::IsPreroll() { return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }
HRESULT CMediaSample::SetPreroll(BOOL b) {
  SetFlag(m_dwFlags, AM_SAMPLE_PREROLL, b);
  return S_OK;
}
HRESULT CMediaSample::IsDiscontinuity() {
  return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}
HRESULT CMediaSample::SetDiscontinuity(BOOL b) {
  SetFlag(m_dwFlags, AM_SAMPLE_DATADISCONTINUITY, b);
  return S_OK;
}

LONG CMediaSample::GetActualDataLength() { return m_lActual; }

HRESULT CMediaSample::SetActualDataLength(LONG lLen) {
  if (lLen < 0 || lLen > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = lLen;
  return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
  if (!ppMediaType) return E_POINTER;
  *ppMediaType = nullptr;
  if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED) || !m_pMediaType) return S_FALSE;
  *ppMediaType = CreateMediaType(m_pMediaType);
  return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
  AM_MEDIA_TYPE* copy = nullptr;
  if (pMediaType) {
    copy = CreateMediaType(pMediaType);
    if (!copy) return E_OUTOFMEMORY;
  }
  DeleteMediaType(m_pMediaType);
  m_pMediaType = copy;
  SetFlag(m_dwFlags, AM_SAMPLE_TYPECHANGED, copy != nullptr);
  return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (!pTimeStart || !pTimeEnd) return E_POINTER;
  if (!m_bMediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
  *pTimeStart = m_MediaStart;
  *pTimeEnd = m_MediaEnd;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (!pTimeStart) {
    m_bMediaTimeValid = false;
    return S_OK;
  }
  if (!pTimeEnd) return E_POINTER;
  m_MediaStart = *pTimeStart;
  m_MediaEnd = *pTimeEnd;
  m_bMediaTimeValid = true;
  return S_OK;
}

HRESULT CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
  if (cbProperties == 0) return S_OK;
  if (!pbProperties) return E_POINTER;
  AM_SAMPLE2_PROPERTIES props{};
  props.cbData = std::min<DWORD>(cbProperties, sizeof(props));
  props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
  props.dwSampleFlags = m_dwFlags;
  props.lActual = m_lActual;
  props.tStart = m_Start;
  props.tStop = m_End;
  props.dwStreamId = m_dwStreamId;
  props.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : nullptr;
  props.pbBuffer = m_pBuffer;
  props.cbBuffer = m_cbBuffer;
  std::memcpy(pbProperties, &props, props.cbData);
  return S_OK;
}

HRESULT CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
  if (cbProperties == 0) return S_OK;
  if (!pbProperties) return E_POINTER;
  if (cbProperties > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
  AM_SAMPLE2_PROPERTIES props{};
  std::memcpy(&props, pbProperties, cbProperties);
  DWORD cb = cbProperties;
  if (HVP_COVERS(cbData, cb)) {
    if (props.cbData > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
    cb = std::min(cb, props.cbData);  // never use more than the caller says is there
  }

  // Validate everything before changing anything, so a refused call leaves the sample as it was.
  if (HVP_COVERS(dwSampleFlags, cb)) {
    if (props.dwSampleFlags & ~kSettableFlags) return E_INVALIDARG;
    // A valid time needs the time fields, unless the sample already has one.
    if ((props.dwSampleFlags & AM_SAMPLE_TIMEVALID) && !(m_dwFlags & AM_SAMPLE_TIMEVALID) &&
        !HVP_COVERS(tStop, cb)) {
      return E_INVALIDARG;
    }
  }
  if (HVP_COVERS(pbBuffer, cb) && props.pbBuffer != nullptr && props.pbBuffer != m_pBuffer) return E_INVALIDARG;
  if (HVP_COVERS(cbBuffer, cb)) {
    if (props.cbBuffer != 0 && props.cbBuffer != m_cbBuffer) return E_INVALIDARG;
  }
  if (HVP_COVERS(lActual, cb) && (props.lActual < 0 || props.lActual > m_cbBuffer)) return E_INVALIDARG;
  AM_MEDIA_TYPE* newType = nullptr;
  bool takeType = HVP_COVERS(pMediaType, cb) && HVP_COVERS(dwSampleFlags, cb) &&
                  (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
  if (takeType) {
    if (!props.pMediaType) return E_POINTER;
    newType = CreateMediaType(props.pMediaType);
    if (!newType) return E_OUTOFMEMORY;
  }

  if (HVP_COVERS(dwTypeSpecificFlags, cb)) m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
  if (HVP_COVERS(dwSampleFlags, cb)) m_dwFlags = props.dwSampleFlags;
  if (HVP_COVERS(lActual, cb)) m_lActual = props.lActual;
  if (HVP_COVERS(tStart, cb)) m_Start = props.tStart;
  if (HVP_COVERS(tStop, cb)) m_End = props.tStop;
  if (HVP_COVERS(dwStreamId, cb)) m_dwStreamId = props.dwStreamId;
  if (takeType) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = newType;
  }
  // The type-changed flag always tells whether the sample carries a type.
  SetFlag(m_dwFlags, AM_SAMPLE_TYPECHANGED, m_pMediaType != nullptr);
  return S_OK;
}
