// CVideoFilterBase: the DirectShow plumbing of the deinterlace filter. It keeps its own locks,
// pins and streaming flags in place of CTransformFilter's, so every CTransformFilter operation
// that touches those is overridden here: pins, state changes, graph joining, flushes, end of
// stream and new segments, with every downstream call bracketed by the dynamic output pin's
// StartUsingOutputPin / StopUsingOutputPin. Lock order: m_csFilter, then m_csReceive.
#pragma once
#include <atomic>

#include "engine/frame_format.h"
#include "platform/dshow/transform_filter.h"
#include "platform/kernel/critsec.h"

class CDeinterlaceInputPin;
class CDeinterlaceOutputPin;

class CVideoFilterBase : public CVideoTransformFilter {
 public:
  ~CVideoFilterBase() override;

  // Pins, created together on the first request.
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

  HRESULT AlterQuality(Quality q) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT CheckConnect(PIN_DIRECTION direction, IPin* pin) override;
  HRESULT BreakConnect(PIN_DIRECTION direction) override;
  HRESULT StartStreaming() override;

  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // The run state of the graph the filter is in (0 stopped, 1 paused, 2 running), State_Stopped
  // without a graph, E_NOINTERFACE when the graph offers no IGraphBuilder / IMediaControl.
  LONG GetGraphState();

  // For the pins and the receive path.
  CDeinterlaceInputPin* InputPin() const { return m_pInput; }
  CDeinterlaceOutputPin* OutputPin() const { return m_pOutput; }
  CCritSec* FilterLock() { return &m_csFilter; }
  CCritSec* ReceiveLock() { return &m_csReceive; }
  FILTER_STATE State() const { return m_State; }
  const FrameFormat& Format() const { return m_format; }
  REFERENCE_TIME FrameDuration() const { return m_rtFrameDuration; }
  // Ends of stream Pause has sent for lack of an input connection. Read by tests: the output
  // cannot be connected then, so no downstream pin sees them.
  LONG EndOfStreamsSentOnPause() const { return m_eosSentOnPause; }

 protected:
  CVideoFilterBase(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr);

  BOOL m_bEOSDelivered = FALSE;
  LONG m_eosSentOnPause = 0;  // under m_csFilter
  // Written by Pause under the filter lock and by the receive path under the receive lock (a
  // Pause must not wait for a sample that a paused downstream holds).
  std::atomic<BOOL> m_bSampleSkipped{FALSE};
  std::atomic<BOOL> m_bQualityChanged{FALSE};
  const REFERENCE_TIME m_rtFrameDuration = 333333;  // nominal 30 fps: frame numbers, not real rate
  CCritSec m_csFilter;
  CCritSec m_csReceive;
  HANDLE m_hStopEvent = nullptr;
  FrameFormat m_format;
  CDeinterlaceInputPin* m_pInput = nullptr;
  CDeinterlaceOutputPin* m_pOutput = nullptr;
  std::atomic<bool> m_pinsMade{false};

 private:
  bool EnsurePins();
};
