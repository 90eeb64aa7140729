// What the automation faces need from the filter that owns them: frame size, pins and their
// connection formats, graph state, names, and the reconnection that a frame-rate change asks for.
// The filter implements it; tests implement it without a graph.
#pragma once
#include "platform/core/hresult.h"
#include "platform/core/win_types.h"

// The part of a pin's connection format that the faces report.
struct DeinterlaceConnectionFormat {
  LONG Width = 0;
  LONG Height = 0;  // signed, as in the format block
  LONG BitCount = 0;
};

class CDeinterlaceHost {
 public:
  // The input frame geometry that the region and protected-area clamps use; Height is signed.
  virtual LONG FrameWidth() = 0;
  virtual LONG FrameHeight() = 0;

  virtual bool InputPinExists() = 0;
  virtual bool OutputPinExists() = 0;
  virtual bool InputPinConnected() = 0;
  virtual bool OutputPinConnected() = 0;
  // False when the pin does not exist or is not connected.
  virtual bool InputFormat(DeinterlaceConnectionFormat* format) = 0;
  virtual bool OutputFormat(DeinterlaceConnectionFormat* format) = 0;

  // 0 stopped, 1 paused, 2 running, or a failure code when the graph cannot be asked.
  virtual LONG GetGraphState() = 0;

  // Called after DoubleFrameRate changed: reconnects downstream when both pins allow it and
  // returns S_OK, S_FALSE outside a graph, or the reconnection's result.
  virtual HRESULT ReconnectForDoubleRate(bool doubled) = 0;

  // New BSTRs; E_POINTER for a null out pointer.
  virtual HRESULT GetFilterName(BSTR* name) = 0;
  virtual HRESULT GetInputPinName(BSTR* name) = 0;
  virtual HRESULT GetOutputPinName(BSTR* name) = 0;

 protected:
  ~CDeinterlaceHost() = default;
};
