// Remaking every connection downstream of an output pin, for a change of its output type: the
// graph is stopped, the links from the pin down to the renderers are broken and made again in
// order (the first with the given type), and a graph that was running runs again.
#pragma once
#include "platform/dshow/interfaces.h"

// Room for this many links; a graph with more downstream keeps the rest connected as they are.
inline constexpr size_t kMaxDownstreamLinks = 16384;

// E_POINTER without a graph or pin; E_NOINTERFACE when the graph has no IMediaControl;
// VFW_E_NOT_STOPPED when it does not stop; E_FAIL when the table cannot be reserved (the graph
// runs again if it ran) or a pin has no filter (the graph stays stopped); the failure of the
// first link's reconnection, which leaves `outputPin` unconnected (the graph runs again if it
// ran); else S_OK, whatever the further reconnections gave.
HRESULT ReconnectDownstream(IGraphBuilder* graph, IPin* outputPin, const AM_MEDIA_TYPE* type);
