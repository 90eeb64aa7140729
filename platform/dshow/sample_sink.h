// A sink (renderer) filter with one input pin ("In"): it accepts a configurable set of types,
// hands every sample with all its properties to a callback, can be told to answer Receive with a
// failure, records flushes, new segments and end of stream, and signals EC_COMPLETE once it has
// had end of stream while running. Seeking calls pass upstream through CPosPassThru.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/base_pin.h"
#include "platform/dshow/pos_pass_thru.h"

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

class CSampleSink;

class CSampleSinkPin : public CBaseInputPin {
 public:
  CSampleSinkPin(CSampleSink* filter, CCritSec* lock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  // The base checks, with a flushing flag of its own that the flushing thread may set while a
  // sample is being received.
  HRESULT CheckStreaming() override;

 private:
  friend class CSampleSink;
  CSampleSink* const m_sink;
  CCritSec m_csReceive;  // held around each sample; EndFlush and Stop wait on it
  std::atomic<bool> m_flushing{false};
};

class CSampleSinkLock {
 protected:
  CCritSec m_csFilter;
};

class CSampleSink : private CSampleSinkLock, public CBaseFilter {
 public:
  // A new sink, referenced once.
  static HRESULT Create(SampleSinkConfig config, CSampleSink** ppSink);
  ~CSampleSink() override;

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  HRESULT Stop() override;
  HRESULT Run(REFERENCE_TIME tStart) override;

  // What Receive answers from now on for every sample that passes the base checks (S_OK at first).
  void SetReceiveResult(HRESULT hr);
  HRESULT ReceiveResult();
  std::vector<SinkRecord> Records();
  LONG SamplesReceived();
  IPin* InputPin();

 protected:
  CSampleSink(SampleSinkConfig config, const char* name, REFCLSID clsid);
  // Makes the pin and the seeking pass-through; a failure leaves the object to be deleted.
  HRESULT Init();

 private:
  friend class CSampleSinkPin;
  void OnEndOfStream();
  void OnFlush();
  void Record(const SinkRecord& r);

  SampleSinkConfig m_config;
  std::unique_ptr<CSampleSinkPin> m_pin;
  CPosPassThru* m_pPosition = nullptr;  // inner object, aggregated

  std::mutex m_lock;  // the fields below
  HRESULT m_receiveResult = S_OK;
  std::vector<SinkRecord> m_records;
  LONG m_samples = 0;
  bool m_eosReceived = false;  // since the last stop or flush
  bool m_completeSent = false;
};
