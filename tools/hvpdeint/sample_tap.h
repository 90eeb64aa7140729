// CSampleTap: a pass-through filter ("In" -> "Out") that hands each sample on unchanged, without a
// copy, after showing it to a callback on the streaming thread. The program puts one before and
// one after the deinterlacer to count and compare frames. EndStream() makes it end the stream at the
// next sample (end of stream downstream, S_FALSE upstream), so a run can be cut short cleanly
// with the output finished. Seeking passes upstream.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/base_pin.h"
#include "platform/dshow/pos_pass_thru.h"

namespace hvpdeint {

class CSampleTap;

class CSampleTapInput : public CBaseInputPin {
 public:
  CSampleTapInput(CSampleTap* tap, CCritSec* lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  CSampleTap* const m_tap;
};

class CSampleTapOutput : public CBaseOutputPin {
 public:
  CSampleTapOutput(CSampleTap* tap, CCritSec* lock, HRESULT* phr);
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

 private:
  CSampleTap* const m_tap;
};

class CSampleTap : private CFilterLockHolder, public CBaseFilter {
 public:
  // Called for each sample before it goes downstream (on the streaming thread).
  using SampleFn = std::function<void(IMediaSample*)>;
  // A new tap, referenced once; null when memory runs out.
  static CSampleTap* Create(SampleFn onSample);
  ~CSampleTap() override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  IPin* InputPin();
  IPin* OutputPin();

  // From any thread: the stream ends at the next sample (or is released from Hold).
  void EndStream();
  bool Ended() const { return m_stop.load(); }
  // On the streaming thread: waits until EndStream() is called (a gate for tests of interruption).
  void Hold();

 private:
  friend class CSampleTapInput;
  friend class CSampleTapOutput;
  explicit CSampleTap(SampleFn onSample);
  // Sends end of stream downstream once (the stop or the upstream's own end).
  HRESULT EndStreamOnce();

  SampleFn m_onSample;
  std::unique_ptr<CSampleTapInput> m_input;
  std::unique_ptr<CSampleTapOutput> m_output;
  CPosPassThru* m_pPosition = nullptr;  // aggregated, over the input pin
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_eosSent{false};
  std::mutex m_holdLock;
  std::condition_variable m_holdWake;
};

}  // namespace hvpdeint
