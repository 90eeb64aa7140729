#include "platform/dshow/filter_graph_util.h"

void ForEachPin(IBaseFilter* filter, const std::function<void(IPin*, PIN_DIRECTION)>& fn) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return;
  // Collect first: fn may change connections, which would put the enumerator out of sync.
  std::vector<IPin*> all;
  for (;;) {
    IPin* pin = nullptr;
    ULONG fetched = 0;
    const HRESULT hr = pins->Next(1, &pin, &fetched);
    if (hr == VFW_E_ENUM_OUT_OF_SYNC) {
      for (IPin* p : all) p->Release();
      all.clear();
      pins->Reset();
      continue;
    }
    if (hr != S_OK || fetched != 1) break;
    all.push_back(pin);
  }
  pins->Release();
  for (IPin* pin : all) {
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir))) fn(pin, dir);
    pin->Release();
  }
}

IBaseFilter* PinFilter(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  return info.pFilter;
}

std::vector<IBaseFilter*> DownstreamFilters(IBaseFilter* filter) {
  std::vector<IBaseFilter*> result;
  ForEachPin(filter, [&](IPin* pin, PIN_DIRECTION dir) {
    if (dir != PINDIR_OUTPUT) return;
    IPin* peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) return;
    if (IBaseFilter* f = PinFilter(peer)) result.push_back(f);
    peer->Release();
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
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
      hasConnectedInput = true;
      peer->Release();
    }
  });
  // A renderer nothing feeds will never end a stream: waiting for it would never complete.
  if (!hasConnectedInput) return false;
  IAMFilterMiscFlags* misc = nullptr;
  if (SUCCEEDED(filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&misc))) && misc) {
    const ULONG flags = misc->GetMiscFlags();
    misc->Release();
    if (flags & AM_FILTER_MISC_FLAGS_IS_RENDERER) return true;
  }
  // Otherwise a filter that takes a stream and passes none on ends the stream.
  return !hasOutput;
}
