// CDeinterlaceFilter: the COM object served under CLSID_HVPDeinterlace. It owns the settings, the
// engine state (frame buffers, detection colour table, work rectangle, pacing interval) and the
// faces it answers (the automation faces are members whose IUnknown is the filter's owner); the
// DirectShow plumbing lives in CVideoFilterBase.
#pragma once
#include <functional>

#include "automation/deinterlace_face.h"
#include "automation/deinterlace_host.h"
#include "automation/hmx_common_face.h"
#include "engine/frame_geometry.h"
#include "engine/frame_pipeline.h"
#include "engine/interlace_detector.h"
#include "filter/dx_transform_face.h"
#include "filter/filter_name.h"
#include "filter/filter_statistics.h"
#include "filter/video_filter_base.h"
#include "platform/dshow/persist_stream.h"
#include "settings/deinterlace_settings.h"

class CDeinterlaceFilter : public CVideoFilterBase,
                           public CPersistStream,
                           public ISpecifyPropertyPages,
                           public IHMXFilterName,
                           // What the automation faces ask of the filter; not a COM face.
                           private CDeinterlaceHost {
 public:
  // The factory function of the filter's template: null with E_OUTOFMEMORY when allocation fails,
  // else the object with whatever result construction left in *phr.
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  ~CDeinterlaceFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISpecifyPropertyPages: the main, ROI, import/export and About pages, in that order.
  HRESULT GetPages(CAUUID* pages) override;
  // IHMXFilterName (and the faces' filter name)
  HRESULT GetFilterName(BSTR* name) override;
  // IPersist (IBaseFilter, IPersistStream)
  HRESULT GetClassID(CLSID* clsid) override;

  // Media types and buffers.
  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT BreakConnect(PIN_DIRECTION direction) override;

  // Renegotiation after a change of the output type (DoubleFrameRate): everything downstream of
  // `output` is reconnected, the first link with `type` (see reconnect_downstream.h).
  HRESULT ReconnectDownstream(IGraphBuilder* graph, IPin* output, const AM_MEDIA_TYPE* type);
  // The same for this filter in its graph with the output type it would propose now;
  // VFW_E_NOT_CONNECTED unless both pins are connected, E_UNEXPECTED outside a graph. Like the
  // DoubleFrameRate setter, it runs as one step of the graph (IGraphConfig::Reconfigure).
  HRESULT ReconnectOutput();

  // The per-sample path.
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT InitializeOutputSample(IMediaSample* sample, IMediaSample** out) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT ProcessFrame(IMediaSample* in, IMediaSample* out, DWORD pathBits);
  HRESULT PassThroughFrame(IMediaSample* in, IMediaSample* out, DWORD bits);
  HRESULT DoubleRateTransform(IMediaSample* in, IMediaSample* out, int firstField);

  // Frame numbering and the input's real rate (read in place from the connection type).
  void UpdateFrameNumber(IMediaSample* sample);
  HRESULT GetInputFrameRate(double* rate);
  bool DecideFrame();

  SharedSettings& Settings() { return m_settings; }
  CHVPDeinterlaceFace& DeinterlaceFace() { return m_deinterlaceFace; }
  CHMXCommonFace& CommonFace() { return m_commonFace; }

  // The run state of the graph (CVideoFilterBase's), as the faces see it.
  LONG GetGraphState() override { return CVideoFilterBase::GetGraphState(); }

 protected:
  // CPersistStream: the settings block of the graph's persistent stream.
  int SizeMax() override;
  HRESULT WriteToStream(IStream* stream) override;
  HRESULT ReadFromStream(IStream* stream) override;

 public:
  const WorkRect& LastWorkRect() const { return m_workRect; }
  float PacingInterval() const { return m_pacingInterval; }

 private:
  CDeinterlaceFilter(IUnknown* outer, HRESULT* phr);

  // The sample paths over one settings snapshot (Receive takes one per input sample).
  HRESULT TransformWith(IMediaSample* in, IMediaSample* out, const DeinterlaceSettings& s);
  HRESULT DoubleRateTransformWith(IMediaSample* in, IMediaSample* out, int firstField,
                                  const DeinterlaceSettings& s);
  bool DecideFrameWith(const DeinterlaceSettings& s);
  // Runs `step` under the graph's lock through IGraphConfig::Reconfigure (directly when the graph
  // offers no IGraphConfig) and returns its result.
  HRESULT InGraphStep(const std::function<HRESULT()>& step);
  DWORD InputBitCount() const;

  // CDeinterlaceHost
  LONG FrameWidth() override { return m_format.Width; }
  LONG FrameHeight() override { return m_format.Height; }
  // Pins appear once, together; the flag publishes them to any thread.
  bool InputPinExists() override { return m_pinsMade.load(std::memory_order_acquire); }
  bool OutputPinExists() override { return m_pinsMade.load(std::memory_order_acquire); }
  bool InputPinConnected() override;
  bool OutputPinConnected() override;
  bool InputFormat(DeinterlaceConnectionFormat* format) override;
  bool OutputFormat(DeinterlaceConnectionFormat* format) override;
  HRESULT ReconnectForDoubleRate(bool doubled) override;
  HRESULT GetInputPinName(BSTR* name) override;
  HRESULT GetOutputPinName(BSTR* name) override;

  // The frame buffers of one sample pair, checked against the samples' sizes.
  HRESULT SampleBuffers(IMediaSample* in, IMediaSample* out, size_t bytes, FrameBuffers& buffers);
  HRESULT FinishSample(IMediaSample* in, IMediaSample* out, size_t length);
  HRESULT DeliverOrSwallow(IMediaSample* out);
  // A new type carried by an input sample (CheckTransform let it in): the frame format, the
  // per-stream buffers and both pins' types follow it. VFW_E_BUFFER_OVERFLOW, and nothing
  // changed, when its frame does not fit the output buffers negotiated for the connection.
  HRESULT TakeSampleType(const AM_MEDIA_TYPE& type);

  SharedSettings m_settings;
  CFrameBuffer m_scratch;
  CFrameBuffer m_protectedArea;
  DetectionColourTable m_detectionColors{};
  bool m_hasDetectionColors = false;
  // Set under the filter lock whenever the output type is made (also while a running graph
  // reconnects); the streaming thread reads it without the lock.
  std::atomic<float> m_pacingInterval{0.0f};
  WorkRect m_workRect;
  // After m_settings, which they refer to; IHMXCommon restores settings through IHVPDeinterlace.
  CHVPDeinterlaceFace m_deinterlaceFace;
  CHMXCommonFace m_commonFace;
  CFilterStatistics m_statistics{GetOwner()};
  // The DirectX transform face; released before the settings it reads.
  DXTransformInputs DXTransformInputsNow();
  CDXTransformFace m_dxTransformFace{GetOwner(), [this] { return DXTransformInputsNow(); }};
};
