// Small walks over filters and pins that the graph manager repeats.
#pragma once
#include <functional>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/dshow/interfaces.h"

// Calls fn for every pin of the filter with its direction (no reference kept past the call).
void ForEachPin(IBaseFilter* filter, const std::function<void(IPin*, PIN_DIRECTION)>& fn);
// The filter that owns the pin; empty when it has none.
ComPtr<IBaseFilter> PinFilter(IPin* pin);
// The filters connected downstream of this one's output pins.
std::vector<ComPtr<IBaseFilter>> DownstreamFilters(IBaseFilter* filter);

// Filters that say what they are (renderer, source) without the graph looking at their pins.
// {2DD74950-A890-11D1-ABE8-00A0C905F375}
HVP_DEFINE_GUID(IID_IAMFilterMiscFlags, 0x2DD74950, 0xA890, 0x11D1, 0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);
inline constexpr ULONG AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1;
inline constexpr ULONG AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2;
struct IAMFilterMiscFlags : public IUnknown {
  virtual ULONG GetMiscFlags() = 0;
};

// A renderer: a filter with a connected input pin that is flagged as one or has no output pin.
bool IsRendererFilter(IBaseFilter* filter);
