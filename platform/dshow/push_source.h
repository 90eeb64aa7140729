// A push source: one output pin ("Out") whose own thread, from the pause on, takes a buffer, has
// a frame provider fill it, stamps it and delivers it, then ends the stream after the last frame.
// The pin answers IMediaSeeking in media time and in frames; a seek while streaming flushes
// downstream, starts a new segment and goes on from the new position (times restart at zero).
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/source_stream.h"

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

class CPushSourcePin : public CSourceStream {
 public:
  CPushSourcePin(CPushSource* filter, CCritSec* lock, HRESULT* phr);
  ~CPushSourcePin() override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

 protected:
  HRESULT FillBuffer(IMediaSample* pSample, SourceFrame* pFrame) override;
  HRESULT OnSeek(const SourcePosition&) override { return S_OK; }  // frames come by number
  REFERENCE_TIME FrameDurationLocked() const override;
  LONGLONG DurationLocked(bool frames) const override;
  // Positions are frame numbers, whatever the format they were given in.
  SourcePosition NormalizeLocked(const SourcePosition& p) const override;

 private:
  CPushSource* const m_source;
  REFERENCE_TIME m_typeFrameDuration = 0;  // from the connection type, under m_posLock
};

class CPushSource : private CFilterLockHolder, public CBaseFilter {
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
