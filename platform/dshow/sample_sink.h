// A sink (renderer) filter with one input pin ("In"): it accepts a configurable set of types,
// hands every sample with all its properties to a callback, can be told to answer Receive with a
// failure, records flushes, new segments and end of stream, and signals EC_COMPLETE once it has
// had end of stream while running. Seeking calls pass upstream through CPosPassThru.
#pragma once
#include <functional>
#include <mutex>
#include <vector>

#include "platform/dshow/base_renderer.h"

// {3C7F9E21-5B4D-4A8C-8E2F-71D0A6B39C42}: a private class id, not registered anywhere.
HVP_DEFINE_GUID(CLSID_HvpSampleSink, 0x3C7F9E21, 0x5B4D, 0x4A8C, 0x8E, 0x2F, 0x71, 0xD0, 0xA6, 0xB3, 0x9C, 0x42);

// One received sample as the sink read it.
struct SinkSample {
  IMediaSample* sample = nullptr;  // valid during the callback; AddRef keeps it (and its buffer)
  std::vector<BYTE> data;          // the first GetActualDataLength bytes
  HRESULT timeResult = S_OK;       // GetTime's answer (S_OK, VFW_S_NO_STOP_TIME, VFW_E_SAMPLE_TIME_NOT_SET)
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT mediaTimeResult = S_OK;
  LONGLONG mediaStart = 0, mediaStop = 0;
  bool syncPoint = false, preroll = false, discontinuity = false;
  bool typeChanged = false;
  CMediaType type;  // the type the sample carried, when typeChanged
};

struct SinkRecord {
  enum Kind { BeginFlush, EndFlush, NewSegment, EndOfStream } kind;
  REFERENCE_TIME start = 0, stop = 0;
  double rate = 0.0;
};

struct SampleSinkConfig {
  std::vector<CMediaType> types;  // accepted (exact match) and proposed, in this order
  // Used instead of the list when set: true for an acceptable type. Proposes nothing.
  std::function<bool(const AM_MEDIA_TYPE&)> accept;
  std::function<void(const SinkSample&)> onSample;  // on the streaming thread
  std::function<void(const SinkRecord&)> onRecord;  // on the thread that calls the pin
  bool copyData = true;  // a renderer that discards the data skips the copy
};

class CSampleSink : public CBaseRenderer {
 public:
  // A new sink, referenced once.
  static HRESULT Create(SampleSinkConfig config, CSampleSink** ppSink);

  // What Receive answers from now on for every sample that passes the base checks (S_OK at first).
  void SetReceiveResult(HRESULT hr);
  HRESULT ReceiveResult();
  std::vector<SinkRecord> Records();
  LONG SamplesReceived();

 protected:
  CSampleSink(SampleSinkConfig config, const char* name, REFCLSID clsid);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DoRenderSample(IMediaSample* pSample) override;
  // Told to the graph before it is recorded: whoever sees the record knows the graph has been told.
  void OnEndOfStreamDone() override { Record(SinkRecord{SinkRecord::EndOfStream}); }
  void OnBeginFlush() override { Record(SinkRecord{SinkRecord::BeginFlush}); }
  void OnEndFlush() override { Record(SinkRecord{SinkRecord::EndFlush}); }
  void OnNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override {
    Record(SinkRecord{SinkRecord::NewSegment, tStart, tStop, dRate});
  }

 private:
  void Record(const SinkRecord& r);

  SampleSinkConfig m_config;

  std::mutex m_lock;  // the fields below
  HRESULT m_receiveResult = S_OK;
  std::vector<SinkRecord> m_records;
  LONG m_samples = 0;
};
