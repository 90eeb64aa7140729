#include "filter/reconnect_downstream.h"

#include <new>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/dshow/dshow_codes.h"
#include "platform/kernel/debug_log.h"

namespace {

HVP_LOG_CATEGORY(g_log, "filter");

// One connection, each end and its filter referenced while the table lives.
struct DownstreamLink {
  ComPtr<IBaseFilter> upstreamFilter;
  ComPtr<IPin> output;
  ComPtr<IPin> input;
  ComPtr<IBaseFilter> downstreamFilter;
};

// The filter a pin belongs to; empty when the pin names none.
ComPtr<IBaseFilter> FilterOf(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  return ComPtr<IBaseFilter>::Attach(info.pFilter);  // QueryPinInfo referenced it for us
}

// A link from `output` to whatever it connects to.
HRESULT AddLink(std::vector<DownstreamLink>& links, IBaseFilter* upstream, IPin* output) {
  if (links.size() >= kMaxDownstreamLinks) return S_FALSE;
  DownstreamLink link;
  link.upstreamFilter = ComPtr<IBaseFilter>(upstream);
  link.output = ComPtr<IPin>(output);
  output->ConnectedTo(&link.input);
  ComPtr<IPin> input = link.input;
  links.push_back(std::move(link));  // capacity reserved up front: never reallocates
  if (!input) return S_OK;
  ComPtr<IBaseFilter> downstream = FilterOf(input.get());
  if (!downstream) return E_FAIL;
  links.back().downstreamFilter = std::move(downstream);
  return S_OK;
}

// Depth first from `filter`: each connected output pin adds a link, and the walk goes down that
// link before the next pin.
HRESULT CollectFrom(std::vector<DownstreamLink>& links, IBaseFilter* filter) {
  ComPtr<IEnumPins> pins;
  HRESULT hr = filter->EnumPins(&pins);
  if (FAILED(hr) || !pins) return S_OK;
  for (;;) {
    ComPtr<IPin> pin;
    ULONG fetched = 0;
    hr = pins->Next(1, &pin, &fetched);
    if (hr == VFW_E_ENUM_OUT_OF_SYNC) {
      pins->Reset();
      continue;
    }
    if (hr != S_OK || fetched != 1 || !pin) break;
    PIN_DIRECTION dir = PINDIR_INPUT;
    ComPtr<IPin> peer;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT &&
        SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
      hr = AddLink(links, filter, pin.get());
      if (hr == S_OK) hr = CollectFrom(links, links.back().downstreamFilter.get());
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

}  // namespace

HRESULT ReconnectDownstream(IGraphBuilder* graph, IPin* outputPin, const AM_MEDIA_TYPE* type) {
  if (!graph || !outputPin) return E_POINTER;
  ComPtr<IMediaControl> control;
  if (FAILED(graph->QueryInterface(IID_IMediaControl, control.PutVoid())) || !control) {
    return E_NOINTERFACE;
  }
  OAFilterState state = State_Stopped;
  control->GetState(1000, &state);
  const bool wasRunning = state == State_Running;
  if (state != State_Stopped) control->Stop();
  state = State_Stopped;
  control->GetState(1000, &state);
  if (state != State_Stopped) return VFW_E_NOT_STOPPED;

  std::vector<DownstreamLink> links;
  try {
    links.reserve(kMaxDownstreamLinks);
  } catch (const std::bad_alloc&) {
    if (wasRunning) control->Run();
    return E_FAIL;
  }

  HRESULT hr = E_FAIL;
  if (ComPtr<IBaseFilter> first = FilterOf(outputPin)) hr = AddLink(links, first.get(), outputPin);
  if (hr == S_OK && links.back().downstreamFilter) hr = CollectFrom(links, links.back().downstreamFilter.get());
  if (FAILED(hr)) return E_FAIL;  // the graph stays stopped

  for (DownstreamLink& l : links) {
    l.output->Disconnect();
    if (l.input) l.input->Disconnect();
  }
  HRESULT first = S_OK;
  for (size_t i = 0; i < links.size(); ++i) {
    DownstreamLink& l = links[i];
    if (!l.input) continue;
    // The graph is left as far as it could be remade. Only the first link's failure is reported:
    // it leaves the given pin unconnected, which success would hide.
    HRESULT hr = graph->ConnectDirect(l.output.get(), l.input.get(), i == 0 ? type : nullptr);
    if (FAILED(hr)) hr = graph->Connect(l.output.get(), l.input.get());
    if (i == 0 && FAILED(hr)) first = hr;
  }
  if (wasRunning) control->Run();
  HVP_LOG_INFO(g_log, "%zu downstream links remade%s: 0x%08X", links.size(), wasRunning ? ", running again" : "",
               static_cast<unsigned>(first));
  return first;
}
