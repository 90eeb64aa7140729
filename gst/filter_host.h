// The deinterlacing filter hosted in a graph of our own: GStreamer source -> filter -> GStreamer
// sink, run on the caller's threads. The host creates the filter (through COM when its class is
// registered, else from the module beside the plugin or the one it was built with), connects it
// at a media type, delivers buffers and the stream's events to it, and collects what it sends out.
#pragma once
#include <gst/gst.h>

#include <mutex>
#include <string>
#include <vector>

#include "interfaces/hmx_common.h"
#include "interfaces/hvp_deinterlace.h"
#include "gst/gst_sink_filter.h"
#include "gst/gst_source_filter.h"
#include "platform/com/com_ptr.h"
#include "platform/dshow/interfaces.h"
#include "platform/dshow/media_type.h"

namespace hvp::gst {

// COM initialised on this thread for the scope (activation needs it; nesting is counted).
class ComScope {
 public:
  ComScope();
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT m_hr;
};

// The module that serves the filter: the registered one, else the first that exists of the one
// beside this plugin, the installed one and the one the plugin was built with. Empty when none.
// registered tells which kind was found.
std::string FilterModulePath(bool* registered = nullptr);

// The VIDEOINFOHEADER type of a top-down frame (negative height): RGB24, or RGB8 with a grey
// palette; avgTimePerFrame 0 when the rate is unknown.
CMediaType MakeVideoType(LONG width, LONG height, DWORD bitCount, REFERENCE_TIME avgTimePerFrame);

class CFilterHost {
 public:
  // Creates the filter and the graph around it; null with a message on failure.
  static CFilterHost* Create(std::string* error);
  ~CFilterHost();
  CFilterHost(const CFilterHost&) = delete;
  CFilterHost& operator=(const CFilterHost&) = delete;

  IHVPDeinterlace* Deinterlace() const { return m_deinterlace.get(); }
  IHMXCommon* Common() const { return m_common.get(); }
  const std::string& Origin() const { return m_origin; }

  // Connects source -> filter -> sink at this type and runs the graph; when connected at another
  // type, the graph is stopped and both links are made again (a reconnection at a new size).
  HRESULT Connect(const CMediaType& type);
  bool IsConnected() const { return m_connected; }
  // Stops the graph and breaks its links.
  void Disconnect();

  // One input frame at the frame clock's sample index k; what the filter sends out for it is
  // appended to out (references handed over).
  HRESULT Deliver(GstBuffer* buffer, LONGLONG k, bool syncPoint, bool discontinuity, std::vector<GstBuffer*>* out);
  HRESULT BeginFlush();
  HRESULT EndFlush();
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  HRESULT EndOfStream();
  // Numbers the next frames from this 0-based input frame on, as a seek in frames does.
  HRESULT SetFramePosition(LONGLONG frame);
  void SetDurationFrames(LONGLONG frames);
  GstSinkCounts SinkCounts() const;

 private:
  CFilterHost() = default;
  HRESULT Build(std::string* error);
  void OnFrame(GstBuffer* buffer);

  ComPtr<IBaseFilter> m_filter;
  ComPtr<IHVPDeinterlace> m_deinterlace;
  ComPtr<IHMXCommon> m_common;
  std::string m_origin;
  ComPtr<IGraphBuilder> m_graph;
  ComPtr<IMediaControl> m_control;
  ComPtr<CGstSourceFilter> m_source;
  ComPtr<CGstSinkFilter> m_sink;
  ComPtr<IPin> m_filterIn, m_filterOut;
  ComPtr<IMediaSeeking> m_filterSeeking;  // on the filter's output pin
  CMediaType m_type;
  bool m_connected = false;

  std::mutex m_outLock;
  std::vector<GstBuffer*> m_out;  // frames sent out during the current delivery
};

}  // namespace hvp::gst
