#include "platform/dshow/filter_graph_util.h"

void ForEachPin(IBaseFilter* filter, const std::function<void(IPin*, PIN_DIRECTION)>& fn) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return;
  // Collect first: fn may change connections, which would put the enumerator out of sync.
  std::vector<ComPtr<IPin>> all;
  for (;;) {
    ComPtr<IPin> pin;
    ULONG fetched = 0;
    const HRESULT hr = pins->Next(1, &pin, &fetched);
    if (hr == VFW_E_ENUM_OUT_OF_SYNC) {
      all.clear();
      pins->Reset();
      continue;
    }
    if (hr != S_OK || fetched != 1) break;
    all.push_back(std::move(pin));
  }
  pins = nullptr;
  for (const ComPtr<IPin>& pin : all) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir))) fn(pin.get(), dir);
  }
}

ComPtr<IBaseFilter> PinFilter(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  return ComPtr<IBaseFilter>::Attach(info.pFilter);  // QueryPinInfo's reference
}

std::vector<ComPtr<IBaseFilter>> DownstreamFilters(IBaseFilter* filter) {
  std::vector<ComPtr<IBaseFilter>> result;
  ForEachPin(filter, [&](IPin* pin, PIN_DIRECTION dir) {
    if (dir != PINDIR_OUTPUT) return;
    ComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) return;
    if (ComPtr<IBaseFilter> f = PinFilter(peer.get())) result.push_back(std::move(f));
  });
  return result;
}

bool IsRendererFilter(IBaseFilter* filter) {
  bool hasConnectedInput = false, hasOutput = false;
  ForEachPin(filter, [&](IPin* pin, PIN_DIRECTION dir) {
    if (dir == PINDIR_OUTPUT) {
      hasOutput = true;
      return;
    }
    ComPtr<IPin> peer;
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) hasConnectedInput = true;
  });
  // A renderer nothing feeds will never end a stream: waiting for it would never complete.
  if (!hasConnectedInput) return false;
  ComPtr<IAMFilterMiscFlags> misc;
  if (SUCCEEDED(filter->QueryInterface(IID_IAMFilterMiscFlags, misc.PutVoid())) && misc &&
      (misc->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER))
    return true;
  // Otherwise a filter that takes a stream and passes none on ends the stream.
  return !hasOutput;
}
