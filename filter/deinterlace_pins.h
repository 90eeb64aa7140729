// The filter's two pins. They behave like the transform pins of the base classes but work against
// CVideoFilterBase, its locks and pin pointers. The output pin is a dynamic output pin and answers
// IMediaSeeking itself, so seeking that passes upstream also feeds the frame numbering.
#pragma once
#include <atomic>
#include <mutex>

#include "engine/frame_decision.h"
#include "platform/com/com_ptr.h"
#include "platform/dshow/base_pin.h"
#include "platform/dshow/dynamic_output_pin.h"

class CVideoFilterBase;

class CDeinterlaceInputPin : public CBaseInputPin {
 public:
  CDeinterlaceInputPin(CVideoFilterBase* filter, HRESULT* phr);

  HRESULT QueryId(LPWSTR* id) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT CheckStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // Refuses the samples that follow (VFW_E_RUNTIME_ERROR) until the pin is next made inactive.
  void SetRunTimeError() { m_bRunTimeError = true; }

 private:
  CVideoFilterBase* const m_pFilter;
};

class CDeinterlaceOutputPin : public CDynamicOutputPin, public IMediaSeeking {
 public:
  CDeinterlaceOutputPin(CVideoFilterBase* filter, HRESULT* phr);
  ~CDeinterlaceOutputPin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
  HRESULT Notify(IBaseFilter* sender, Quality q) override;

  // IMediaSeeking: each call goes to the pass-through position object's IMediaSeeking (E_NOTIMPL
  // without one); GetDuration and SetPositions also record frame numbers.
  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override;
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                       DWORD stopFlags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

  FramePosition& Position() { return m_framePosition; }
  // Makes the pass-through position object if it does not exist yet (the receive path reads the
  // stream length through it even when no application has asked for seeking).
  HRESULT EnsurePosition();

 private:
  // The upstream seeker behind m_pPosition; empty when there is none.
  ComPtr<IMediaSeeking> UpstreamSeeking();

  CVideoFilterBase* const m_pFilter;
  // Made once, by an application's query or by the streaming thread, whichever comes first.
  std::mutex m_positionLock;
  ComPtr<IUnknown> m_position;  // the reference, under m_positionLock
  std::atomic<IUnknown*> m_pPosition{nullptr};  // the same object, published to lock-free readers
  FramePosition m_framePosition;
};
