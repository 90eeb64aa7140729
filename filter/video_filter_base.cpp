#include "filter/video_filter_base.h"

#include <new>
#include <string_view>

#include "filter/deinterlace_pins.h"
#include "filter/media_types.h"
#include "platform/com/com_ptr.h"
#include "platform/dshow/dshow_codes.h"
#include "platform/dshow/dshow_log.h"
#include "platform/kernel/event.h"

namespace {
HVP_LOG_CATEGORY(g_log, "filter");
}  // namespace

CVideoFilterBase::CVideoFilterBase(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr)
    : CVideoTransformFilter(name, outer, clsid) {
  m_hStopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (phr && (!m_hStopEvent || *phr != S_OK)) *phr = E_FAIL;
}

CVideoFilterBase::~CVideoFilterBase() {
  delete m_pInput;
  delete m_pOutput;
  if (m_hStopEvent) CloseHandle(m_hStopEvent);
}

bool CVideoFilterBase::EnsurePins() {
  // Once made, the pins are read without the lock: the base filter asks for them while holding
  // its own lock, which is always taken after ours.
  if (m_pinsMade.load(std::memory_order_acquire)) return true;
  CAutoLock lock(&m_csFilter);
  if (m_pInput) return true;
  HRESULT hr = S_OK;  // the pins' construction results are not examined
  m_pInput = new (std::nothrow) CDeinterlaceInputPin(this, &hr);
  if (!m_pInput) return false;
  m_pOutput = new (std::nothrow) CDeinterlaceOutputPin(this, &hr);
  if (!m_pOutput) {
    delete m_pInput;
    m_pInput = nullptr;
    return false;
  }
  m_pinsMade.store(true, std::memory_order_release);
  return true;
}

int CVideoFilterBase::GetPinCount() { return 2; }

CBasePin* CVideoFilterBase::GetPin(int n) {
  if (!EnsurePins()) return nullptr;
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CVideoFilterBase::FindPin(LPCWSTR id, IPin** pin) {
  if (!pin) return E_POINTER;
  const std::u16string_view name = id ? std::u16string_view(id) : std::u16string_view();
  int index = -1;
  if (name == u"In" || name == u"XForm In") index = 0;
  if (name == u"Out" || name == u"XForm Out") index = 1;
  if (index < 0) {
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  CBasePin* p = GetPin(index);
  if (!p) {
    *pin = nullptr;
    return E_OUTOFMEMORY;
  }
  *pin = p;
  p->AddRef();  // the caller's reference, handed over through the out parameter
  return S_OK;
}

HRESULT CVideoFilterBase::Stop() {
  // Set before the lock is waited for too: a delivery or a Pause waiting on a blocked output pin
  // holds the lock and gives up only when it sees the event. Set again under the lock, where a
  // Pause may have reset it meanwhile.
  SetEvent(m_hStopEvent);
  CAutoLock lock(&m_csFilter);
  SetEvent(m_hStopEvent);
  if (m_pOutput) m_pOutput->Position().OnStop();
  if (m_State == State_Stopped) return S_OK;
  if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
    return S_OK;
  }
  // The input stops taking samples before the receive lock is waited for.
  m_pInput->Inactive();
  CAutoLock receive(&m_csReceive);
  m_pOutput->Inactive();
  if (SUCCEEDED(StopStreaming())) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
  }
  SetEvent(m_hStopEvent);
  return S_OK;
}

HRESULT CVideoFilterBase::Pause() {
  CAutoLock lock(&m_csFilter);
  ResetEvent(m_hStopEvent);
  if (m_State != State_Paused) {
    if (!m_pInput || !m_pInput->IsConnected()) {
      // Nothing will ever arrive: tell downstream once per run.
      if (m_pOutput && !m_bEOSDelivered) {
        const COutputPinUse use(m_pOutput);
        if (use.Using()) {
          m_pOutput->DeliverEndOfStream();
          ++m_eosSentOnPause;
        }
        m_bEOSDelivered = TRUE;
      }
      m_State = State_Paused;
    } else {
      const COutputPinUse use(m_pOutput);  // its result is not examined
      if (!m_pOutput->IsConnected()) {
        m_State = State_Paused;
      } else if (m_State == State_Stopped) {
        CAutoLock receive(&m_csReceive);
        StartStreaming();
      }
    }
  }
  m_bSampleSkipped = FALSE;
  m_bQualityChanged = FALSE;
  return CBaseFilter::Pause();
}

HRESULT CVideoFilterBase::Run(REFERENCE_TIME start) {
  // Our lock before the base filter's, as in Pause and JoinFilterGraph: one order for both, so
  // state changes from two threads cannot deadlock.
  CAutoLock lock(&m_csFilter);
  if (m_pOutput) m_pOutput->Position().OnRun();
  return CBaseFilter::Run(start);
}

HRESULT CVideoFilterBase::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CAutoLock lock(&m_csFilter);
  if (graph) {
    ComPtr<IGraphConfig> config;
    HRESULT hr = graph->QueryInterface(IID_IGraphConfig, config.PutVoid());
    if (FAILED(hr)) return hr;
    hr = CBaseFilter::JoinFilterGraph(graph, name);
    // The pin keeps the pointer without a reference: the graph outlives our membership.
    if (SUCCEEDED(hr) && EnsurePins()) m_pOutput->SetConfigInfo(config.get(), m_hStopEvent);
    return hr;
  }
  const HRESULT hr = CBaseFilter::JoinFilterGraph(nullptr, name);
  if (SUCCEEDED(hr) && m_pOutput) m_pOutput->SetConfigInfo(nullptr, nullptr);
  return hr;
}

HRESULT CVideoFilterBase::AlterQuality(Quality) { return S_FALSE; }

HRESULT CVideoFilterBase::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  if (direction == PINDIR_INPUT && type) m_format = FrameFormatFromType(*type);
  HVP_LOG_INFO(g_log, "%s type %s", direction == PINDIR_INPUT ? "input" : "output", HvpLogMediaType(type).s);
  return S_OK;
}

HRESULT CVideoFilterBase::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
HRESULT CVideoFilterBase::BreakConnect(PIN_DIRECTION) { return S_OK; }
HRESULT CVideoFilterBase::StartStreaming() { return S_OK; }

namespace {

// One downstream call bracketed as the dynamic output pin asks.
template <class F>
HRESULT DeliverThrough(CDeinterlaceOutputPin* pin, F deliver) {
  if (!pin) return S_OK;
  const COutputPinUse use(pin);
  if (FAILED(use.Result())) return use.Result();
  return deliver(pin);
}

}  // namespace

HRESULT CVideoFilterBase::EndOfStream() {
  CAutoLock lock(&m_csFilter);
  return DeliverThrough(m_pOutput, [](CDeinterlaceOutputPin* p) { return p->DeliverEndOfStream(); });
}

HRESULT CVideoFilterBase::BeginFlush() {
  CAutoLock lock(&m_csFilter);
  return DeliverThrough(m_pOutput, [](CDeinterlaceOutputPin* p) { return p->DeliverBeginFlush(); });
}

HRESULT CVideoFilterBase::EndFlush() {
  CAutoLock lock(&m_csFilter);
  return DeliverThrough(m_pOutput, [](CDeinterlaceOutputPin* p) { return p->DeliverEndFlush(); });
}

HRESULT CVideoFilterBase::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CAutoLock lock(&m_csFilter);
  return DeliverThrough(m_pOutput, [&](CDeinterlaceOutputPin* p) {
    return p->DeliverNewSegment(start, stop, rate);
  });
}

LONG CVideoFilterBase::GetGraphState() {
  if (!m_pGraph) return State_Stopped;
  ComPtr<IGraphBuilder> builder;
  if (FAILED(m_pGraph->QueryInterface(IID_IGraphBuilder, builder.PutVoid()))) return E_NOINTERFACE;
  ComPtr<IMediaControl> control = builder.As<IMediaControl>(IID_IMediaControl);
  if (!control) return E_NOINTERFACE;
  OAFilterState state = State_Stopped;
  control->GetState(1000, &state);
  return state;
}
