// The source side of the hosted graph: a filter with one output pin ("Out") that delivers the
// element's GstBuffers as media samples (the buffer's memory itself, mapped for reading) on the
// caller's thread, and passes flushes, segments and end of stream on. Its IMediaSeeking answers in
// frames and in media time on the frame clock the samples are stamped with (a frame every
// kFrameClockStep); it does not seek: the pipeline has done so already, and a position set
// through it is only recorded.
#pragma once
#include <gst/gst.h>

#include <memory>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/base_pin.h"
#include "platform/dshow/source_seeking.h"

// {2D6F4B91-0C3A-4E7D-8B15-6A9E3C7D0F28}: a private class id, not registered anywhere.
HVP_DEFINE_GUID(CLSID_HvpGstSource, 0x2D6F4B91, 0x0C3A, 0x4E7D, 0x8B, 0x15, 0x6A, 0x9E, 0x3C, 0x7D, 0x0F, 0x28);

// The hosted filter numbers frames in steps of 1/30 s of sample time.
inline constexpr REFERENCE_TIME kFrameClockStep = 333333;

class CGstSourceFilter;

class CGstSourcePin : public CBaseOutputPin, public CSourceSeekingFormats {
 public:
  CGstSourcePin(CGstSourceFilter* filter, CCritSec* lock, HRESULT* phr);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The one type offered and accepted; set while unconnected.
  void SetType(const CMediaType& type);
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  // The samples are the element's buffers: the allocator only has to exist.
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

  // Delivers buffer (not taken over) stamped [start, stop) with its flags.
  HRESULT DeliverBuffer(GstBuffer* buffer, REFERENCE_TIME start, REFERENCE_TIME stop, bool syncPoint,
                        bool discontinuity);
  // The stream's length in frames, negative when unknown.
  void SetDurationFrames(LONGLONG frames);

  // IMediaSeeking
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

 private:
  LONGLONG FromFramesLocked(LONGLONG frames, const GUID& format) const;
  LONGLONG ToFramesLocked(LONGLONG value, const GUID& format) const;

  CMediaType m_type;
  // Under m_posLock.
  LONGLONG m_durationFrames = -1;
  LONGLONG m_currentFrame = 0;
  double m_rate = 1.0;
};

class CGstSourceFilter : private CFilterLockHolder, public CBaseFilter {
 public:
  // A new source, referenced once.
  static HRESULT Create(CGstSourceFilter** ppFilter);
  ~CGstSourceFilter() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  CGstSourcePin* Pin() { return m_pin.get(); }

 private:
  CGstSourceFilter();
  std::unique_ptr<CGstSourcePin> m_pin;
};
