// The filter's per-sample path: frame numbering, output samples, single and double rate.
// Runs on the streaming thread under the receive lock; one settings snapshot per input sample.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "filter/deinterlace_filter.h"
#include "filter/deinterlace_pins.h"
#include "filter/media_types.h"
#include "filter/sample_properties.h"
#include "platform/com/com_ptr.h"
#include "platform/dshow/dshow_codes.h"
#include "platform/kernel/timing.h"

HRESULT CDeinterlaceFilter::SampleBuffers(IMediaSample* in, IMediaSample* out, size_t bytes,
                                          FrameBuffers& buffers) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  HRESULT hr = in->GetPointer(&src);
  if (FAILED(hr)) return hr;
  hr = out->GetPointer(&dst);
  if (FAILED(hr)) return hr;
  // A sample smaller than the frame (a format change, a foreign allocator) is refused rather than
  // read or written past its end.
  if (!src || !dst || static_cast<size_t>(std::max<LONG>(0, in->GetSize())) < bytes ||
      static_cast<size_t>(std::max<LONG>(0, out->GetSize())) < bytes) {
    return VFW_E_BUFFER_OVERFLOW;
  }
  buffers.input = src;
  buffers.output = dst;
  buffers.protectedArea = m_protectedArea.Span();
  buffers.scratch = m_scratch.Span();
  buffers.detectionColors = m_hasDetectionColors ? &m_detectionColors : nullptr;
  return S_OK;
}

HRESULT CDeinterlaceFilter::FinishSample(IMediaSample* in, IMediaSample* out, size_t length) {
  const HRESULT hr = out->SetActualDataLength(static_cast<LONG>(length));
  if (FAILED(hr)) return hr;
  return CopySampleProperties(in, out);
}

DWORD CDeinterlaceFilter::InputBitCount() const {
  const BITMAPINFOHEADER* bmi = m_pInput ? VideoBitmapHeader(m_pInput->CurrentMediaType()) : nullptr;
  return bmi ? bmi->biBitCount : m_format.BitCount;
}

HRESULT CDeinterlaceFilter::Transform(IMediaSample* in, IMediaSample* out) {
  return TransformWith(in, out, m_settings.Get());
}

HRESULT CDeinterlaceFilter::TransformWith(IMediaSample* in, IMediaSample* out,
                                          const DeinterlaceSettings& s) {
  const DWORD bits = InputBitCount();
  const bool deinterlace = DecideFrameWith(s);
  const DWORD pathBits = deinterlace ? (bits == 8 ? 8 : 24) : bits;
  FrameBuffers buffers;
  const HRESULT hr = SampleBuffers(in, out, PathFrameBytes(m_format, pathBits), buffers);
  if (FAILED(hr)) return hr;
  const size_t length = TransformFrameData(s, m_format, buffers, deinterlace, bits, m_workRect);
  m_statistics.Record(deinterlace && s.Enabled != 0, m_pOutput->Position().CurrentFrame.load());
  return FinishSample(in, out, length);
}

HRESULT CDeinterlaceFilter::ProcessFrame(IMediaSample* in, IMediaSample* out, DWORD pathBits) {
  const DeinterlaceSettings s = m_settings.Get();
  FrameBuffers buffers;
  const HRESULT hr = SampleBuffers(in, out, PathFrameBytes(m_format, pathBits), buffers);
  if (FAILED(hr)) return hr;
  return FinishSample(in, out, ProcessFrameData(s, m_format, buffers, pathBits, m_workRect));
}

HRESULT CDeinterlaceFilter::PassThroughFrame(IMediaSample* in, IMediaSample* out, DWORD bits) {
  FrameBuffers buffers;
  const HRESULT hr = SampleBuffers(in, out, PathFrameBytes(m_format, bits), buffers);
  if (FAILED(hr)) return hr;
  return FinishSample(in, out, PassThroughFrameData(m_format, buffers, bits));
}

HRESULT CDeinterlaceFilter::DoubleRateTransform(IMediaSample* in, IMediaSample* out,
                                                int firstField) {
  return DoubleRateTransformWith(in, out, firstField, m_settings.Get());
}

HRESULT CDeinterlaceFilter::DoubleRateTransformWith(IMediaSample* in, IMediaSample* out,
                                                    int firstField, const DeinterlaceSettings& s) {
  FrameBuffers buffers;
  const HRESULT hr = SampleBuffers(in, out, DoubleRateFrameBytes(m_format), buffers);
  if (FAILED(hr)) return hr;
  const size_t length = DoubleRateFrameData(s, m_format, buffers, firstField, m_workRect);
  m_statistics.Record(s.Enabled != 0, m_pOutput->Position().CurrentFrame.load());
  return FinishSample(in, out, length);
}

HRESULT CDeinterlaceFilter::InitializeOutputSample(IMediaSample* sample, IMediaSample** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  DWORD flags = 0;
  if (m_bSampleSkipped) flags |= AM_GBF_PREVFRAMESKIPPED;
  if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  const COutputPinUse use(m_pOutput);  // its result is not examined
  IMemAllocator* allocator = m_pOutput->Allocator();
  if (!allocator) return static_cast<HRESULT>(0xFFFFFFFFu);
  REFERENCE_TIME start = props->tStart, stop = props->tStop;
  // The new sample goes straight to the caller's out parameter: the caller owns it.
  const HRESULT hr = allocator->GetBuffer(out, (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &start : nullptr,
                                          (props->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &stop : nullptr,
                                          flags);
  if (FAILED(hr)) return hr;
  IMediaSample* o = *out;
  ComPtr<IMediaSample2> o2;
  if (SUCCEEDED(o->QueryInterface(IID_IMediaSample2, o2.PutVoid())) && o2) {
    AM_SAMPLE2_PROPERTIES op{};
    o2->GetProperties(sizeof(op), reinterpret_cast<BYTE*>(&op));
    op.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
    op.dwTypeSpecificFlags = props->dwTypeSpecificFlags;
    op.dwSampleFlags = (op.dwSampleFlags & AM_SAMPLE_TYPECHANGED) |
                       (props->dwSampleFlags & ~AM_SAMPLE_TYPECHANGED);
    op.tStart = props->tStart;
    op.tStop = props->tStop;
    o2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), reinterpret_cast<BYTE*>(&op));
    if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) m_bSampleSkipped = FALSE;
  } else {
    if (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) o->SetTime(&start, &stop);
    if (props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) o->SetSyncPoint(TRUE);
    if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) {
      o->SetDiscontinuity(TRUE);
      m_bSampleSkipped = FALSE;
    }
  }
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK) o->SetMediaTime(&mediaStart, &mediaStop);
  const HRESULT preroll = sample->IsPreroll();
  if (preroll == S_OK || preroll == S_FALSE) o->SetPreroll(preroll == S_OK);
  return S_OK;
}

HRESULT CDeinterlaceFilter::TakeSampleType(const AM_MEDIA_TYPE& type) {
  const FrameFormat format = FrameFormatFromType(type);
  // The output buffers were sized for the connection's frame; a bigger one does not fit them.
  if (m_pOutput->IsConnected()) {
    IMemAllocator* allocator = m_pOutput->Allocator();
    ALLOCATOR_PROPERTIES granted{};
    if (!allocator || FAILED(allocator->GetProperties(&granted)) || granted.cbBuffer < 0 ||
        static_cast<DWORD>(granted.cbBuffer) < format.ImageSize) {
      return VFW_E_BUFFER_OVERFLOW;
    }
  }
  // The per-stream buffers grow with the frame, as StartStreaming would have made them.
  if (m_scratch.Size() < format.ImageSize && !m_scratch.Allocate(format.ImageSize, false)) {
    return E_OUTOFMEMORY;
  }
  if (m_protectedArea.Size() < format.ImageSize && !m_protectedArea.Allocate(format.ImageSize, true)) {
    return E_OUTOFMEMORY;
  }
  if (format.BitCount == 8) {
    CapturePalette(type, m_detectionColors);
    m_hasDetectionColors = true;
  }
  // Both pins take the type as a connection would: the input's gives the frame format (the work
  // rectangle follows it), the output's is the type the output samples now carry. Under the
  // receive lock only, as the rest of the sample path.
  const CMediaType mt(type);
  HRESULT hr = m_pInput->SetMediaType(&mt);
  if (SUCCEEDED(hr)) hr = m_pOutput->SetMediaType(&mt);
  return hr;
}

// Output pin connected: deliver and return downstream's answer. Unconnected: swallow the sample
// and say once, until the next pause, that quality changed.
HRESULT CDeinterlaceFilter::DeliverOrSwallow(IMediaSample* out) {
  IMemInputPin* downstream = m_pOutput->IsConnected() ? m_pOutput->InputPin() : nullptr;
  if (!downstream || !out) {
    m_bSampleSkipped = TRUE;
    if (!m_bQualityChanged.exchange(TRUE)) NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
    return S_OK;
  }
  const HRESULT hr = downstream->Receive(out);
  m_bSampleSkipped = FALSE;
  return hr;
}

HRESULT CDeinterlaceFilter::Receive(IMediaSample* sample) {
  UpdateFrameNumber(sample);
  const DeinterlaceSettings s = m_settings.Get();
  LARGE_INTEGER t0{};
  if (s.DoubleFrameRate != 0) QueryPerformanceCounter(&t0);

  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) {
    const COutputPinUse use(m_pOutput);
    if (FAILED(use.Result())) return use.Result();
    IMemInputPin* downstream = m_pOutput->InputPin();
    return downstream ? downstream->Receive(sample) : VFW_E_NOT_CONNECTED;
  }

  // The output's connection and allocator are looked at inside a use of the pin: a block, under
  // which the graph may connect or reconnect the pin, holds this thread back before it reads them.
  // InitializeOutputSample's own use nests in this one.
  const COutputPinUse use(m_pOutput);
  if (FAILED(use.Result())) return use.Result();

  const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  if ((props->dwSampleFlags & AM_SAMPLE_TYPECHANGED) && props->pMediaType) {
    const HRESULT taken = TakeSampleType(*props->pMediaType);
    if (FAILED(taken)) {
      // The stream cannot go on in a type we cannot hold: the source stops on the refusal and
      // leaves the report to us. Later samples are refused until the next stop.
      m_pInput->SetRunTimeError();
      NotifyEvent(EC_ERRORABORT, taken, 0);
      return taken;
    }
  }

  FramePosition& position = m_pOutput->Position();
  if (!m_pOutput->IsConnected()) {
    // An unconnected output has no allocator to take an output sample from; the frame counts
    // as the one output it would have made and is swallowed.
    position.OnOutputBuffer();
    return DeliverOrSwallow(nullptr);
  }
  // Declared after the pin use: every output sample goes back to the allocator before the use
  // ends, on every exit.
  ComPtr<IMediaSample> out;
  HRESULT hr = InitializeOutputSample(sample, &out);
  if (FAILED(hr)) return hr;
  position.OnOutputBuffer();

  if (s.DoubleFrameRate == 0) {
    hr = TransformWith(sample, out.get(), s);
    if (SUCCEEDED(hr)) hr = DeliverOrSwallow(out.get());
    return hr;
  }

  // Double rate: one output per field, the first keeping the field StartWithEvenFrame names.
  const int startEven = s.StartWithEvenFrame;
  hr = DoubleRateTransformWith(sample, out.get(), startEven, s);
  if (SUCCEEDED(hr)) {
    if (!m_pOutput->IsConnected()) {
      DeliverOrSwallow(out.get());
      return S_OK;
    }
    DeliverOrSwallow(out.get());  // a rejected first field does not stop the second
  }
  LARGE_INTEGER t1{}, frequency{};
  QueryPerformanceCounter(&t1);
  out.Reset();

  QueryPerformanceFrequency(&frequency);
  const double elapsed = static_cast<double>(t1.QuadPart - t0.QuadPart) /
                         static_cast<double>(frequency.QuadPart);
  const double interval = m_pacingInterval;
  if (elapsed < interval) Sleep(static_cast<DWORD>(1000.0 * std::trunc(interval - elapsed)));

  hr = InitializeOutputSample(sample, &out);
  if (FAILED(hr)) return hr;
  position.OnOutputBuffer();
  hr = DoubleRateTransformWith(sample, out.get(), startEven == 0 ? 1 : 0, s);
  if (SUCCEEDED(hr)) hr = DeliverOrSwallow(out.get());
  return hr;
}

HRESULT CDeinterlaceFilter::GetInputFrameRate(double* rate) {
  if (!rate) return E_POINTER;
  if (!m_pInput || !m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // Read in place: the same value as from a copy of the connection type, without the allocation.
  *rate = FrameRateFromAvgTime(AvgTimePerFrameOf(m_pInput->CurrentMediaType()));
  return S_OK;
}

void CDeinterlaceFilter::UpdateFrameNumber(IMediaSample* sample) {
  REFERENCE_TIME start = 0, stop = 0;
  sample->GetTime(&start, &stop);  // an unstamped sample counts from 0
  ::UpdateFrameNumber(m_pOutput->Position(), start, m_State == State_Stopped);
}

bool CDeinterlaceFilter::DecideFrame() { return DecideFrameWith(m_settings.Get()); }

bool CDeinterlaceFilter::DecideFrameWith(const DeinterlaceSettings& s) {
  double rate = 0.0;
  GetInputFrameRate(&rate);  // unconnected: segments by time all start at frame 0
  FramePosition& position = m_pOutput->Position();
  return ::DecideFrame(s, m_settings.Segments(), position.CurrentFrame.load(), rate, [&] {
    // The last segment's end (exclusive) from the stream length, read through our own seeking
    // face, which also records FrameLimit. Frames count from 1, so the end is one past the
    // length: the stream's last frame belongs to the last segment.
    LONGLONG duration = 0;
    m_pOutput->EnsurePosition();
    m_pOutput->SetTimeFormat(&TIME_FORMAT_FRAME);
    if (FAILED(m_pOutput->GetDuration(&duration)) || duration == INT64_MAX) return LONGLONG{INT64_MAX};
    return duration + 1;
  });
}
