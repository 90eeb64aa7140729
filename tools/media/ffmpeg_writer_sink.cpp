#include "tools/media/ffmpeg_writer_sink.h"

#include <new>

#include "platform/dshow/dshow_codes.h"

namespace hvp::media {

namespace {
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE& mt) {
  if (!IsEqualGUID(mt.formattype, FORMAT_VideoInfo) || !mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER))
    return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}
}  // namespace

// ---- CFfmpegWriterSinkPin ----

CFfmpegWriterSinkPin::CFfmpegWriterSinkPin(CFfmpegWriterSink* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("FFmpeg writer pin", filter, lock, phr, u"In"), m_sink(filter) {}

HRESULT CFfmpegWriterSinkPin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  if (!IsEqualGUID(pmt->majortype, MEDIATYPE_Video)) return VFW_E_TYPE_NOT_ACCEPTED;
  const VIDEOINFOHEADER* vih = VideoInfoOf(*pmt);
  if (!vih) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER& bih = vih->bmiHeader;
  if (bih.biCompression != BI_RGB || bih.biWidth <= 0 || bih.biHeight == 0 || bih.biPlanes != 1)
    return VFW_E_TYPE_NOT_ACCEPTED;
  if (IsEqualGUID(pmt->subtype, MEDIASUBTYPE_RGB24)) return bih.biBitCount == 24 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  if (!IsEqualGUID(pmt->subtype, MEDIASUBTYPE_RGB8) || bih.biBitCount != 8) return VFW_E_TYPE_NOT_ACCEPTED;
  // Palette indexes are written as grey levels: only a grey colour table says they are.
  const DWORD colors = bih.biClrUsed ? bih.biClrUsed : 256;
  if (colors > 256 || pmt->cbFormat < SIZE_PREHEADER + bih.biSize + colors * sizeof(RGBQUAD))
    return VFW_E_TYPE_NOT_ACCEPTED;
  const RGBQUAD* table = COLORS(vih);
  for (DWORD i = 0; i < colors; ++i)
    if (table[i].rgbRed != i || table[i].rgbGreen != i || table[i].rgbBlue != i) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CFfmpegWriterSinkPin::Receive(IMediaSample* pSample) {
  CAutoLock lock(&m_sink->m_csReceive);
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  if (!m_sink->m_writer) return S_FALSE;  // failed before: nothing more is taken
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  const LONG length = pSample->GetActualDataLength();
  try {
    m_sink->m_writer->WriteFrame(data, data && length > 0 ? static_cast<size_t>(length) : 0);
  } catch (const MediaError& e) {
    m_sink->FailLocked(e.what());
    return S_FALSE;
  }
  std::lock_guard<std::mutex> guard(m_sink->m_lock);
  ++m_sink->m_frames;
  return S_OK;
}

HRESULT CFfmpegWriterSinkPin::EndOfStream() {
  {
    CAutoLock lock(&m_sink->m_csReceive);
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    if (m_sink->m_writer) {
      try {
        m_sink->m_writer->Finish();
        std::lock_guard<std::mutex> guard(m_sink->m_lock);
        m_sink->m_finished = true;
      } catch (const MediaError& e) {
        m_sink->FailLocked(e.what());
      }
    }
  }
  m_sink->OnEndOfStream();
  return S_OK;
}

HRESULT CFfmpegWriterSinkPin::BeginFlush() {
  // Not under the receive lock: flushing is what frees a sample stuck in it.
  const HRESULT hr = CBaseInputPin::BeginFlush();
  std::lock_guard<std::mutex> guard(m_sink->m_lock);
  m_sink->m_eosReceived = m_sink->m_completeSent = false;
  return hr;
}

HRESULT CFfmpegWriterSinkPin::EndFlush() {
  CAutoLock lock(&m_sink->m_csReceive);
  return CBaseInputPin::EndFlush();
}

// ---- CFfmpegWriterSink ----

CFfmpegWriterSink::CFfmpegWriterSink(const WriterSinkOptions& options)
    : CBaseFilter("FFmpeg writer", nullptr, &m_csFilter, CLSID_HvpFfmpegWriterSink), m_options(options) {}

CFfmpegWriterSink::~CFfmpegWriterSink() {
  if (m_pPosition) m_pPosition->NonDelegatingRelease();
}

HRESULT CFfmpegWriterSink::Init() {
  HRESULT hr = S_OK;
  m_pin.reset(new (std::nothrow) CFfmpegWriterSinkPin(this, &m_csFilter, &hr));
  if (!m_pin) return E_OUTOFMEMORY;
  if (FAILED(hr)) return hr;
  m_pPosition = new (std::nothrow) CPosPassThru("FFmpeg writer seeking", GetOwner(), &hr, m_pin.get());
  if (!m_pPosition) return E_OUTOFMEMORY;
  m_pPosition->NonDelegatingAddRef();
  return hr;
}

HRESULT CFfmpegWriterSink::Create(const WriterSinkOptions& options, CFfmpegWriterSink** ppSink) {
  if (!ppSink) return E_POINTER;
  *ppSink = nullptr;
  auto* sink = new (std::nothrow) CFfmpegWriterSink(options);
  if (!sink) return E_OUTOFMEMORY;
  const HRESULT hr = sink->Init();
  if (FAILED(hr)) {
    delete sink;
    return hr;
  }
  sink->AddRef();
  *ppSink = sink;
  return S_OK;
}

HRESULT CFfmpegWriterSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMediaSeeking) || IsEqualGUID(riid, IID_IMediaPosition))
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CFfmpegWriterSink::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }
IPin* CFfmpegWriterSink::InputPin() { return m_pin.get(); }

HRESULT CFfmpegWriterSink::OpenWriterLocked() {
  const VIDEOINFOHEADER* vih = VideoInfoOf(m_pin->CurrentMediaType());
  if (!vih) return VFW_E_NOT_CONNECTED;
  WriterOptions o;
  o.width = vih->bmiHeader.biWidth;
  o.height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
  o.bitCount = vih->bmiHeader.biBitCount;
  o.topDown = vih->bmiHeader.biHeight < 0;
  o.codec = m_options.codec;
  if (m_options.rateNum > 0 && m_options.rateDen > 0) {
    o.rateNum = m_options.rateNum;
    o.rateDen = m_options.rateDen;
  } else if (vih->AvgTimePerFrame > 0 && vih->AvgTimePerFrame <= INT32_MAX) {
    o.rateNum = 10'000'000;
    o.rateDen = static_cast<int>(vih->AvgTimePerFrame);
  }
  try {
    m_writer = std::make_unique<FfmpegWriter>(m_options.path, o);
  } catch (const MediaError& e) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_error = e.what();
    return E_FAIL;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_frames = 0;
  m_finished = false;
  m_error.clear();
  return S_OK;
}

void CFfmpegWriterSink::FailLocked(const std::string& message) {
  if (m_writer) m_writer->Abort();
  m_writer.reset();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_error = message;
  }
  NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
}

HRESULT CFfmpegWriterSink::Pause() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped && m_pin->IsConnected()) {
    CAutoLock receive(&m_csReceive);
    const HRESULT hr = OpenWriterLocked();
    if (FAILED(hr)) return hr;
  }
  return CBaseFilter::Pause();
}

HRESULT CFfmpegWriterSink::Stop() {
  const HRESULT hr = CBaseFilter::Stop();
  {
    // A file without its end of stream is not a whole file.
    CAutoLock receive(&m_csReceive);
    if (m_writer) m_writer->Abort();
    m_writer.reset();
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_eosReceived = m_completeSent = false;
  return hr;
}

HRESULT CFfmpegWriterSink::Run(REFERENCE_TIME tStart) {
  const HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  bool send = false;
  {
    // An end of stream that came while paused completes the stream once running.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_eosReceived && !m_completeSent) send = m_completeSent = true;
  }
  if (send) NotifyEvent(EC_COMPLETE, S_OK, 0);
  return hr;
}

void CFfmpegWriterSink::OnEndOfStream() {
  bool send = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_eosReceived = true;
    if (m_State == State_Running && !m_completeSent) send = m_completeSent = true;
  }
  if (send) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

LONG CFfmpegWriterSink::FramesWritten() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_frames;
}

bool CFfmpegWriterSink::Finished() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_finished;
}

std::string CFfmpegWriterSink::LastError() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_error;
}

}  // namespace hvp::media
