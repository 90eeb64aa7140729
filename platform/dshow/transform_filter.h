// CTransformFilter: one input, one output, each input sample transformed into one output sample
// taken from the output pin's allocator. A derived filter supplies the type checks, the buffer
// size, the output types and Transform; it may replace the pins and the streaming operations (all
// virtual). CVideoTransformFilter is the video flavour of the same base.
#pragma once
#include "platform/dshow/base_filter.h"
#include "platform/dshow/base_pin.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
 public:
  CTransformInputPin(const char* pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);

  HRESULT QueryId(LPWSTR* Id) override;  // "In"
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  // The filter's CheckInputType, then CheckTransform against a connected output.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  // Also VFW_E_NOT_CONNECTED while the output pin is unconnected.
  HRESULT CheckStreaming() override;
  HRESULT Receive(IMediaSample* pSample) override;  // under the receive lock
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 protected:
  CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
 public:
  CTransformOutputPin(const char* pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);
  ~CTransformOutputPin() override;

  DECLARE_IUNKNOWN
  // Adds IMediaSeeking and IMediaPosition, passed through to the upstream side.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT QueryId(LPWSTR* Id) override;  // "Out"
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  // The filter's AlterQuality; S_FALSE from it passes the message upstream.
  HRESULT Notify(IBaseFilter* pSender, Quality q) override;

 protected:
  CTransformFilter* m_pTransformFilter;
  ComPtr<IUnknown> m_pPosition;  // pass-through seeking, made on first request
};

class CTransformFilter : public CBaseFilter {
 public:
  CTransformFilter(const char* pName, IUnknown* pUnk, REFCLSID clsid);
  ~CTransformFilter() override;

  // Creates both pins on the first call (through the overridable pin factories below).
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  HRESULT FindPin(LPCWSTR Id, IPin** ppPin) override;  // also "In" and "Out"

  // What the derived filter supplies.
  virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);
  virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
  virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) = 0;
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;

  // Overridable parts of streaming; the defaults do what a plain transform needs.
  virtual HRESULT StartStreaming();  // S_OK
  virtual HRESULT StopStreaming();   // S_OK
  // S_FALSE: the message goes upstream.
  virtual HRESULT AlterQuality(Quality q);
  virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt);  // S_OK
  virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin);                  // S_OK
  virtual HRESULT BreakConnect(PIN_DIRECTION dir);                              // S_OK
  virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin);  // S_OK
  // Takes an output buffer stamped as the input, Transform, delivers (S_FALSE from Transform
  // drops the frame and reports EC_QUALITY_CHANGE once).
  virtual HRESULT Receive(IMediaSample* pSample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  // Inactivates the pins and stops streaming under the receive lock (an allocator decommit first
  // releases a source waiting for a buffer).
  HRESULT Stop() override;
  HRESULT Pause() override;

  CTransformInputPin* InputPin() const { return m_pInput; }
  CTransformOutputPin* OutputPin() const { return m_pOutput; }

 protected:
  virtual CTransformInputPin* CreateInputPin(HRESULT* phr);
  virtual CTransformOutputPin* CreateOutputPin(HRESULT* phr);
  // An output sample with the input sample's times, flags and media times.
  virtual HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);

  friend class CTransformInputPin;
  friend class CTransformOutputPin;

  BOOL m_bEOSDelivered = FALSE;
  BOOL m_bSampleSkipped = FALSE;
  BOOL m_bQualityChanged = FALSE;
  CCritSec m_csFilter;   // the base filter's lock and the pins' lock
  CCritSec m_csReceive;  // held around each sample
  CTransformInputPin* m_pInput = nullptr;
  CTransformOutputPin* m_pOutput = nullptr;
};

// The video transform base: same streaming as CTransformFilter; it drops no frames for lateness
// and passes quality messages upstream.
class CVideoTransformFilter : public CTransformFilter {
 public:
  CVideoTransformFilter(const char* pName, IUnknown* pUnk, REFCLSID clsid);
  ~CVideoTransformFilter() override;
};
