#include "filter/deinterlace_filter.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <new>

#include "filter/deinterlace_pins.h"
#include "filter/media_types.h"
#include "filter/reconnect_downstream.h"
#include "filter/sample_properties.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/task_mem.h"
#include "platform/dshow/dshow_codes.h"
#include "platform/kernel/debug_log.h"
#include "platform/kernel/timing.h"
#include "settings/registry_store.h"
#include "settings/settings_image.h"

namespace {
HVP_LOG_CATEGORY(g_log, "filter");
}  // namespace

// ---- object ----

CUnknown* CDeinterlaceFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) CDeinterlaceFilter(outer, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CDeinterlaceFilter::CDeinterlaceFilter(IUnknown* outer, HRESULT* phr)
    : CVideoFilterBase(kDeinterlaceFilterName, outer, CLSID_HVPDeinterlace, phr),
      CPersistStream(outer, phr),
      m_deinterlaceFace(GetOwner(), m_settings, *this),
      m_commonFace(GetOwner(), m_settings, *this, m_deinterlaceFace) {
  // The setters clamp rectangles to this size until the first connection sets the real one.
  m_format.Width = 1600;
  m_format.Height = 1600;
  m_format.GreyPalette = 1;
  m_settings.SetGraphStateCallback([this] { return GetGraphState(); });
  m_settings.Modify([](DeinterlaceSettings& s) {
    s.FrameRate = 30.0;
    s.DeinterlaceSettingsImportState = VARIANT_FALSE;
    s.ROISettingsImportState = VARIANT_FALSE;
  });
  m_settings.Segments().ClearSegments();
  m_deinterlaceFace.ResetToDefaults();  // in no graph yet, so never refused
  // The settings the last destroyed filter left behind; its failures leave the defaults.
  const HRESULT loaded = LoadSettingsFromRegistry(m_settings, &m_deinterlaceFace);
  if (FAILED(loaded))
    HVP_LOG_WARNING(g_log, "the stored settings were refused (0x%08X)", static_cast<unsigned>(loaded));
}

CDeinterlaceFilter::~CDeinterlaceFilter() {
  m_scratch.Free();
  m_hasDetectionColors = false;
  m_protectedArea.Free();
  // Every filter leaves its settings to the next one, streamed or not. Memory running out in the
  // commit must not end the process from a destructor: the commit is skipped (it rolls back
  // whole) and the filter is destroyed.
  try {
    CommitSettingsToRegistry(m_settings);
  } catch (const std::bad_alloc&) {
    // The log formats on the stack: it allocates nothing.
    HVP_LOG_ERROR(g_log, "out of memory: the settings were not stored");
  }
  m_settings.Segments().ClearSegments();
  // The faces release their type information as members, after this body.
}

HRESULT CDeinterlaceFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IHMXFilterName) return GetInterface(static_cast<IHMXFilterName*>(this), ppv);
  if (riid == IID_IHVPDeinterlace) {
    return GetInterface(static_cast<IHVPDeinterlace*>(&m_deinterlaceFace), ppv);
  }
  if (riid == IID_IDXTransform || riid == IID_IDXBaseObject) {
    return GetInterface(static_cast<IDXTransform*>(&m_dxTransformFace), ppv);
  }
  if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), ppv);
  // IHMXCommon extends IHMXCommon1: one face, one pointer for both.
  if (riid == IID_IHMXCommon || riid == IID_IHMXCommon1) {
    return GetInterface(static_cast<IHMXCommon*>(&m_commonFace), ppv);
  }
  if (riid == IID_ISpecifyPropertyPages) {
    return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  }
  // Ours, after the documented table: its own IID only.
  if (riid == IID_IHvpFilterStatistics) {
    return GetInterface(static_cast<IHvpFilterStatistics*>(&m_statistics), ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The DirectShow side's bit count and palette flag are written under the filter lock (connection)
// and the receive lock (a type carried by a sample): read under both, in their order.
DXTransformInputs CDeinterlaceFilter::DXTransformInputsNow() {
  const DeinterlaceSettings s = m_settings.Get();
  CAutoLock filter(FilterLock());
  CAutoLock receive(ReceiveLock());
  return {s.Even != 0, s.Resize != 0, Format().BitCount, Format().GreyPalette};
}

// ---- stream persistence ----

int CDeinterlaceFilter::SizeMax() { return SettingsStreamSizeMax(m_settings); }

HRESULT CDeinterlaceFilter::WriteToStream(IStream* stream) {
  return WriteSettingsToStream(m_settings, stream);
}

HRESULT CDeinterlaceFilter::ReadFromStream(IStream* stream) {
  const HRESULT hr = ReadSettingsFromStream(m_settings, &m_deinterlaceFace, stream);
  if (FAILED(hr)) HVP_LOG_WARNING(g_log, "settings from the graph's stream refused (0x%08X)", static_cast<unsigned>(hr));
  return hr;
}

// ---- what the faces ask of the filter ----

namespace {

bool ConnectionFormat(CBasePin* pin, DeinterlaceConnectionFormat* format) {
  if (!pin || !format || !pin->IsConnected()) return false;
  const BITMAPINFOHEADER* bi = VideoBitmapHeader(pin->CurrentMediaType());
  if (!bi) return false;
  format->Width = bi->biWidth;
  format->Height = bi->biHeight;
  format->BitCount = bi->biBitCount;
  return true;
}

HRESULT NewName(const char16_t* text, BSTR* name) {
  if (!name) return E_POINTER;
  *name = SysAllocString(text);
  return *name ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

bool CDeinterlaceFilter::InputPinConnected() { return InputPinExists() && m_pInput->IsConnected(); }
bool CDeinterlaceFilter::OutputPinConnected() {
  return OutputPinExists() && m_pOutput->IsConnected();
}

bool CDeinterlaceFilter::InputFormat(DeinterlaceConnectionFormat* format) {
  return InputPinExists() && ConnectionFormat(m_pInput, format);
}
bool CDeinterlaceFilter::OutputFormat(DeinterlaceConnectionFormat* format) {
  return OutputPinExists() && ConnectionFormat(m_pOutput, format);
}

HRESULT CDeinterlaceFilter::GetInputPinName(BSTR* name) { return NewName(u"XForm In", name); }
HRESULT CDeinterlaceFilter::GetOutputPinName(BSTR* name) { return NewName(u"XForm Out", name); }

HRESULT CDeinterlaceFilter::ReconnectForDoubleRate(bool) {
  if (!InputPinExists()) return S_OK;
  // Outside a graph nothing connects or disconnects the pins meanwhile.
  if (!m_pGraph) return m_pOutput->IsConnected() ? S_FALSE : S_OK;
  // In a graph the connections are looked at inside the step, where nothing else changes them.
  return InGraphStep([&]() -> HRESULT {
    // Nothing downstream to renegotiate yet: the next connection proposes the new rate itself.
    if (!m_pOutput->IsConnected()) return S_OK;
    ComPtr<IGraphBuilder> builder;
    if (FAILED(m_pGraph->QueryInterface(IID_IGraphBuilder, builder.PutVoid()))) return S_FALSE;
    if (!m_pInput->IsConnected()) return S_OK;
    CMediaType type;
    HRESULT hr = type.Set(m_pInput->CurrentMediaType());
    if (FAILED(hr)) return hr;
    // The rate stored now: of two setters racing, the last reconnection agrees with the setting
    // they leave.
    if (m_settings.Get().DoubleFrameRate && type.pbFormat && type.cbFormat >= kVideoInfoHeaderBytes) {
      reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame *= 2;
    }
    const HRESULT reconnected = ReconnectDownstream(builder.get(), m_pOutput, &type);
    HVP_LOG_INFO(g_log, "downstream reconnected for %s rate: 0x%08X",
                 m_settings.Get().DoubleFrameRate ? "double" : "single", static_cast<unsigned>(reconnected));
    return reconnected;
  });
}

HRESULT CDeinterlaceFilter::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 4;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(4 * sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->pElems[0] = CLSID_DeinterlacePropertyPage;
  pages->pElems[1] = CLSID_DeinterlaceROIPage;
  pages->pElems[2] = CLSID_DeinterlaceIOPage;
  pages->pElems[3] = CLSID_DeinterlaceAboutPage;
  return S_OK;
}

HRESULT CDeinterlaceFilter::GetFilterName(BSTR* name) { return NewName(kDeinterlaceFilterNameW, name); }

HRESULT CDeinterlaceFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_HVPDeinterlace;
  return S_OK;
}

// ---- media types and buffers ----

HRESULT CDeinterlaceFilter::CheckInputType(const CMediaType* type) {
  return CheckVideoInputType(type);
}

HRESULT CDeinterlaceFilter::CheckTransform(const CMediaType* input, const CMediaType* output) {
  HRESULT hr = CheckInputType(input);
  if (FAILED(hr)) return hr;
  if (m_pInput && m_pInput->IsConnected()) {
    const double rate = FrameRateFromAvgTime(AvgTimePerFrameOf(m_pInput->CurrentMediaType()));
    m_settings.Modify([rate](DeinterlaceSettings& s) { s.FrameRate = rate; });
  }
  if (!output || output->formattype != FORMAT_VideoInfo) return E_INVALIDARG;
  if (output->subtype == MEDIASUBTYPE_RGB8) {
    CapturePalette(*input, m_detectionColors);
    m_hasDetectionColors = true;
  }
  const BITMAPINFOHEADER* in = VideoBitmapHeader(*input);
  const BITMAPINFOHEADER* out = VideoBitmapHeader(*output);
  if (!in || !out) return E_INVALIDARG;
  if (std::memcmp(in, out, sizeof(BITMAPINFOHEADER)) == 0) {
    m_settings.Modify([in](DeinterlaceSettings& s) { FitRoiToFrame(s, in->biWidth, in->biHeight); });
    return S_OK;
  }
  if (in->biWidth == m_format.Width && in->biHeight == m_format.Height) return E_INVALIDARG;
  if (!m_pOutput || !m_pOutput->IsConnected()) return S_OK;
  IPin* downstream = m_pOutput->GetConnected();
  if (!downstream) return S_OK;
  CMediaType copy(*input);
  return downstream->QueryAccept(&copy) == S_OK ? S_OK : E_INVALIDARG;
}

HRESULT CDeinterlaceFilter::GetMediaType(int position, CMediaType* type) {
  CAutoLock lock(&m_csFilter);
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  if (!type || !m_pInput) return E_POINTER;
  if (FAILED(type->Set(m_pInput->CurrentMediaType()))) return E_OUTOFMEMORY;
  if (!type->pbFormat || type->cbFormat < kVideoInfoHeaderBytes) return E_UNEXPECTED;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
  // Peers rely on the doubled frame time at double rate.
  if (m_settings.Get().DoubleFrameRate) vih->AvgTimePerFrame *= 2;
  m_pacingInterval =
      vih->AvgTimePerFrame == 0 ? 0.0f : static_cast<float>(1.0 / static_cast<double>(vih->AvgTimePerFrame));
  std::memset(&vih->rcSource, 0, sizeof(RECT));
  std::memset(&vih->rcTarget, 0, sizeof(RECT));
  type->SetSampleSize(vih->bmiHeader.biSizeImage);
  return S_OK;
}

HRESULT CDeinterlaceFilter::DecideBufferSize(IMemAllocator* allocator,
                                             ALLOCATOR_PROPERTIES* request) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (!allocator || !request) return E_POINTER;
  request->cBuffers = 1;
  request->cbBuffer = static_cast<LONG>(m_format.ImageSize);
  ALLOCATOR_PROPERTIES granted{};
  const HRESULT hr = allocator->SetProperties(request, &granted);
  if (FAILED(hr)) return hr;
  if (granted.cBuffers < request->cBuffers || granted.cbBuffer < request->cbBuffer) return E_FAIL;
  return S_OK;
}

HRESULT CDeinterlaceFilter::StartStreaming() {
  const bool ok = m_scratch.Allocate(m_format.ImageSize, false) &&
                  m_protectedArea.Allocate(m_format.ImageSize, true);
  // Without the buffers the frame path still runs: the protected area and resizing are skipped.
  if (!ok) {
    HVP_LOG_WARNING(g_log, "no frame buffers (%u bytes): streaming without them",
                    static_cast<unsigned>(m_format.ImageSize));
    return E_OUTOFMEMORY;
  }
  const DeinterlaceSettings s = m_settings.Get();
  HVP_LOG_INFO(g_log, "streaming %dx%d at %u bits: %s, %s rate, %s", static_cast<int>(m_format.Width),
               static_cast<int>(m_format.Height), static_cast<unsigned>(m_format.BitCount),
               s.Enabled ? "enabled" : "disabled", s.DoubleFrameRate ? "double" : "single",
               s.AutoDeinterlace == VARIANT_TRUE ? "automatic" : "every frame");
  return CVideoFilterBase::StartStreaming();
}

HRESULT CDeinterlaceFilter::StopStreaming() {
  m_scratch.Free();
  m_protectedArea.Free();
  return S_FALSE;
}

HRESULT CDeinterlaceFilter::BreakConnect(PIN_DIRECTION direction) {
  if (direction == PINDIR_INPUT) {
    m_format.GreyPalette = 1;
    m_format.Width = 0;
    m_format.Height = 0;
    // Losing the input also loses the output: both ends of the downstream link let go.
    if (m_pOutput && m_pOutput->IsConnected()) {
      // Held across our own Disconnect, which drops the pin's reference to it.
      const ComPtr<IPin> downstream(m_pOutput->GetConnected());
      m_pOutput->Disconnect();
      if (downstream) downstream->Disconnect();
    }
  }
  return CVideoFilterBase::BreakConnect(direction);
}

// ---- renegotiation ----

HRESULT CDeinterlaceFilter::ReconnectDownstream(IGraphBuilder* graph, IPin* output,
                                                const AM_MEDIA_TYPE* type) {
  return ::ReconnectDownstream(graph, output, type);
}

HRESULT CDeinterlaceFilter::ReconnectOutput() {
  if (!m_pInput) return VFW_E_NOT_CONNECTED;
  const auto connected = [&] { return m_pInput->IsConnected() && m_pOutput->IsConnected(); };
  if (!m_pGraph) return connected() ? E_UNEXPECTED : VFW_E_NOT_CONNECTED;
  return InGraphStep([&]() -> HRESULT {
    if (!connected()) return VFW_E_NOT_CONNECTED;
    ComPtr<IGraphBuilder> builder;
    HRESULT hr = m_pGraph->QueryInterface(IID_IGraphBuilder, builder.PutVoid());
    if (FAILED(hr)) return hr;
    CMediaType type;
    hr = GetMediaType(0, &type);
    if (FAILED(hr)) return hr;
    return ReconnectDownstream(builder.get(), m_pOutput, &type);
  });
}

namespace {

// A callback that lives on its caller's stack for one synchronous IGraphConfig::Reconfigure:
// nothing keeps it, so it counts no references.
class CGraphStep final : public IGraphConfigCallback {
 public:
  explicit CGraphStep(const std::function<HRESULT()>& step) : m_step(step) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IGraphConfigCallback) {
      *ppv = static_cast<IGraphConfigCallback*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Reconfigure(PVOID, DWORD) override { return m_step(); }

 private:
  const std::function<HRESULT()>& m_step;
};

}  // namespace

HRESULT CDeinterlaceFilter::InGraphStep(const std::function<HRESULT()>& step) {
  // The graph holds its lock around the callback, the lock its Pause, Run and Stop take before
  // any filter's: another thread's state change cannot come between stopping, disconnecting,
  // reconnecting and running again.
  ComPtr<IGraphConfig> config;
  if (!m_pGraph || FAILED(m_pGraph->QueryInterface(IID_IGraphConfig, config.PutVoid()))) return step();
  CGraphStep callback(step);
  return config->Reconfigure(&callback, nullptr, 0, nullptr);
}
