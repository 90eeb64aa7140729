// CMediaSample: one buffer of an allocator, with its times, media times, flags, stream id and an
// optional media type. Its reference count returns it to the allocator when it falls to zero.
#pragma once
#include <atomic>

#include "platform/dshow/interfaces.h"

class CMemAllocator;

class CMediaSample : public IMediaSample2 {
 public:
  // pBuffer / length: the data area the allocator lends this sample (may be null and 0 until set).
  CMediaSample(const char* pName, CMemAllocator* pAllocator, HRESULT* phr, BYTE* pBuffer = nullptr,
               LONG length = 0);
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;
  virtual ~CMediaSample();

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  // At zero the sample's properties are cleared and it goes back to its allocator.
  ULONG Release() override;

  HRESULT SetPointer(BYTE* ptr, LONG cBytes);

  HRESULT GetPointer(BYTE** ppBuffer) override;
  LONG GetSize() override;
  // VFW_E_SAMPLE_TIME_NOT_SET without a start; VFW_S_NO_STOP_TIME (stop = start + 1) without a stop.
  HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  // A null start clears both times; a null end clears the stop time only.
  HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL bIsSyncPoint) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL bIsPreroll) override;
  LONG GetActualDataLength() override;
  // VFW_E_BUFFER_OVERFLOW for a length beyond the buffer (or negative).
  HRESULT SetActualDataLength(LONG lLen) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
  // A copy is kept; null clears the type-changed state.
  HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL bDiscontinuity) override;
  // VFW_E_MEDIA_TIME_NOT_SET when none is set.
  HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
  // A null start clears the media times; a start needs an end (E_POINTER).
  HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

  // The first cbProperties bytes of AM_SAMPLE2_PROPERTIES; pMediaType points at the sample's own
  // type (valid while the sample is held).
  HRESULT GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
  // Applies the fields that cbProperties (and the structure's own cbData) cover. The buffer
  // pointer and size cannot change; a type is taken only with AM_SAMPLE_TYPECHANGED.
  HRESULT SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

 protected:
  friend class CMemAllocator;
  void ResetProperties();

  const char* m_pName;
  DWORD m_dwFlags = 0;  // AM_SAMPLE_* bits
  DWORD m_dwTypeSpecificFlags = 0;
  BYTE* m_pBuffer;
  LONG m_lActual = 0;
  LONG m_cbBuffer;
  CMemAllocator* m_pAllocator;
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  LONGLONG m_MediaEnd = 0;
  bool m_bMediaTimeValid = false;
  AM_MEDIA_TYPE* m_pMediaType = nullptr;
  DWORD m_dwStreamId = AM_STREAM_MEDIA;
  std::atomic<LONG> m_cRef{0};
};
