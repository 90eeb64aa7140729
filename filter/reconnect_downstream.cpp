#include "filter/reconnect_downstream.h"

#include <new>
#include <vector>

#include "platform/dshow/dshow_codes.h"

namespace {

// One connection, each end and its filter referenced while the table lives.
struct DownstreamLink {
  IBaseFilter* upstreamFilter = nullptr;
  IPin* output = nullptr;
  IPin* input = nullptr;
  IBaseFilter* downstreamFilter = nullptr;
};

void ReleaseLinks(std::vector<DownstreamLink>& links) {
  for (DownstreamLink& l : links) {
    if (l.upstreamFilter) l.upstreamFilter->Release();
    if (l.output) l.output->Release();
    if (l.input) l.input->Release();
    if (l.downstreamFilter) l.downstreamFilter->Release();
  }
  links.clear();
}

// The filter a pin belongs to, referenced; null when the pin names none.
IBaseFilter* FilterOf(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  return info.pFilter;
}

// A link from `output` (already referenced by the caller's hand-over) to whatever it connects to.
HRESULT AddLink(std::vector<DownstreamLink>& links, IBaseFilter* upstream, IPin* output) {
  if (links.size() >= kMaxDownstreamLinks) return S_FALSE;
  DownstreamLink link;
  link.upstreamFilter = upstream;
  upstream->AddRef();
  link.output = output;
  output->AddRef();
  output->ConnectedTo(&link.input);
  links.push_back(link);  // capacity reserved up front: never reallocates
  if (!link.input) return S_OK;
  IBaseFilter* downstream = FilterOf(link.input);
  if (!downstream) return E_FAIL;
  links.back().downstreamFilter = downstream;
  return S_OK;
}

// Depth first from `filter`: each connected output pin adds a link, and the walk goes down that
// link before the next pin.
HRESULT CollectFrom(std::vector<DownstreamLink>& links, IBaseFilter* filter) {
  IEnumPins* pins = nullptr;
  HRESULT hr = filter->EnumPins(&pins);
  if (FAILED(hr) || !pins) return S_OK;
  for (;;) {
    IPin* pin = nullptr;
    ULONG fetched = 0;
    hr = pins->Next(1, &pin, &fetched);
    if (hr == VFW_E_ENUM_OUT_OF_SYNC) {
      pins->Reset();
      continue;
    }
    if (hr != S_OK || fetched != 1 || !pin) break;
    PIN_DIRECTION dir = PINDIR_INPUT;
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT &&
        SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
      peer->Release();
      hr = AddLink(links, filter, pin);
      if (hr == S_OK) hr = CollectFrom(links, links.back().downstreamFilter);
      if (FAILED(hr)) {
        pin->Release();
        pins->Release();
        return hr;
      }
    }
    pin->Release();
  }
  pins->Release();
  return S_OK;
}

}  // namespace

HRESULT ReconnectDownstream(IGraphBuilder* graph, IPin* outputPin, const AM_MEDIA_TYPE* type) {
  if (!graph || !outputPin) return E_POINTER;
  IMediaControl* control = nullptr;
  if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) ||
      !control) {
    return E_NOINTERFACE;
  }
  OAFilterState state = State_Stopped;
  control->GetState(1000, &state);
  const bool wasRunning = state == State_Running;
  if (state != State_Stopped) control->Stop();
  state = State_Stopped;
  control->GetState(1000, &state);
  if (state != State_Stopped) {
    control->Release();
    return VFW_E_NOT_STOPPED;
  }

  std::vector<DownstreamLink> links;
  try {
    links.reserve(kMaxDownstreamLinks);
  } catch (const std::bad_alloc&) {
    if (wasRunning) control->Run();
    control->Release();
    return E_FAIL;
  }

  IBaseFilter* first = FilterOf(outputPin);
  HRESULT hr = first ? AddLink(links, first, outputPin) : E_FAIL;
  if (first) first->Release();
  if (hr == S_OK && links.back().downstreamFilter) hr = CollectFrom(links, links.back().downstreamFilter);
  if (FAILED(hr)) {
    ReleaseLinks(links);
    control->Release();
    return E_FAIL;  // the graph stays stopped
  }

  for (DownstreamLink& l : links) {
    l.output->Disconnect();
    if (l.input) l.input->Disconnect();
  }
  for (size_t i = 0; i < links.size(); ++i) {
    DownstreamLink& l = links[i];
    if (!l.input) continue;
    // Failures are not reported: the graph is left as far as it could be remade.
    if (FAILED(graph->ConnectDirect(l.output, l.input, i == 0 ? type : nullptr))) {
      graph->Connect(l.output, l.input);
    }
  }
  if (wasRunning) control->Run();
  ReleaseLinks(links);
  control->Release();
  return S_OK;
}
