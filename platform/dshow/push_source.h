// A push source: one output pin ("Out") whose own thread, from the pause on, takes a buffer, has
// a frame provider fill it, stamps it and delivers it, then ends the stream after the last frame.
// The pin answers IMediaSeeking in media time and in frames; a seek while streaming flushes
// downstream, starts a new segment and goes on from the new position (times restart at zero).
#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/base_pin.h"
#include "platform/dshow/source_seeking.h"

// {6B2A1C53-7E0D-4F5B-9A1E-2C6F0D4B8A11}: a private class id, not registered anywhere.
HVP_DEFINE_GUID(CLSID_HvpPushSource, 0x6B2A1C53, 0x7E0D, 0x4F5B, 0x9A, 0x1E, 0x2C, 0x6F, 0x0D, 0x4B, 0x8A, 0x11);

// What the provider fills in for one frame. The buffer is the sample's own.
struct PushFrame {
  BYTE* buffer = nullptr;
  LONG capacity = 0;
  LONG length = 0;  // bytes of the frame; starts at the capacity
  bool syncPoint = true;
  bool discontinuity = false;  // starts true on the first frame of each segment
  bool preroll = false;
  // A type for this sample and those after it; the downstream pin must accept it (QueryAccept).
  const AM_MEDIA_TYPE* mediaType = nullptr;
};

// Fills frame n (from 0); false when there is no frame n, which ends the stream there.
using PushFrameProvider = std::function<bool(LONGLONG n, PushFrame& frame)>;

struct PushSourceConfig {
  std::vector<CMediaType> types;  // offered in this order; the only types accepted
  LONGLONG frameCount = 0;        // the stream's length (GetDuration)
  // 0: AvgTimePerFrame of the connection's VIDEOINFOHEADER, or 333333 when that is 0.
  REFERENCE_TIME frameDuration = 0;
  LONG buffers = 2;
  LONG bufferSize = 0;  // 0: the connection type's sample size, or its biSizeImage
  PushFrameProvider provider;
};

class CPushSource;

class CPushSourcePin : public CBaseOutputPin, public CSourceSeekingFormats {
 public:
  CPushSourcePin(CPushSource* filter, CCritSec* lock, HRESULT* phr);
  ~CPushSourcePin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
  HRESULT Active() override;    // starts the streaming thread
  HRESULT Inactive() override;  // stops it and waits for it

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
  void Worker();
  // One frame: S_OK delivered, S_FALSE the provider ended the stream, another success code when
  // downstream took it not, a failure when the frame could not be made.
  HRESULT DeliverFrame(LONGLONG n, LONGLONG generation, bool firstOfSegment);
  REFERENCE_TIME FrameDurationLocked() const;
  // Position conversions in the current format, under m_posLock.
  LONGLONG ToFramesLocked(LONGLONG v, const GUID& format) const;
  LONGLONG FromFramesLocked(LONGLONG frames, const GUID& format) const;
  void StopWorker();

  CPushSource* const m_source;

  // Positions, guarded by m_posLock (the application seeks while the thread streams).
  LONGLONG m_nextFrame = 0;     // the frame the thread delivers next
  LONGLONG m_segmentStart = 0;  // frame at stream time zero of the current segment
  LONGLONG m_stopFrame;         // frames from here on are not delivered
  double m_rate = 1.0;
  REFERENCE_TIME m_typeFrameDuration = 0;  // from the connection type
  LONGLONG m_generation = 0;  // bumps on every seek, so a frame read before it is not counted

  // The streaming thread and its handshake with seeks and Inactive.
  std::mutex m_threadLock;
  std::condition_variable m_threadWake;
  bool m_exit = false;
  bool m_holdRequested = false;  // a seek wants the thread parked
  bool m_parked = false;
  std::thread m_worker;
  std::mutex m_seekLock;  // one seek at a time
};

class CPushSourceLock {
 protected:
  CCritSec m_csFilter;
};

class CPushSource : private CPushSourceLock, public CBaseFilter {
 public:
  // A new source, referenced once.
  static HRESULT Create(PushSourceConfig config, IBaseFilter** ppFilter);
  ~CPushSource() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  const PushSourceConfig& Config() const { return m_config; }

 private:
  explicit CPushSource(PushSourceConfig config);
  PushSourceConfig m_config;
  std::unique_ptr<CPushSourcePin> m_pin;
};
