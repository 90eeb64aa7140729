#include "tools/media/ffmpeg_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/dshow/dshow_codes.h"

namespace hvp::media {

namespace {
// DeliverFrame: downstream took no more (a success code, so no error is reported).
constexpr HRESULT kDeliveryStopped = 2;
}  // namespace

CMediaType VideoTypeFor(const VideoInfo& info) {
  CMediaType mt(&MEDIATYPE_Video);
  const bool gray = info.bitCount == 8;
  mt.SetSubtype(gray ? &MEDIASUBTYPE_RGB8 : &MEDIASUBTYPE_RGB24);
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetSampleSize(static_cast<ULONG>(info.imageSize));
  mt.SetTemporalCompression(FALSE);
  const ULONG size = static_cast<ULONG>(sizeof(VIDEOINFOHEADER) + (gray ? SIZE_PALETTE : 0));
  BYTE* block = mt.AllocFormatBuffer(size);
  if (!block) return mt;
  std::memset(block, 0, size);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
  vih->rcSource = RECT{0, 0, info.width, info.height};
  vih->rcTarget = vih->rcSource;
  vih->AvgTimePerFrame = info.frameDuration;
  vih->dwBitRate = static_cast<DWORD>(std::min<int64_t>(
      UINT32_MAX, static_cast<int64_t>(info.imageSize) * 8 * kUnitsPerSecond / std::max<MediaTime>(1, info.frameDuration)));
  BITMAPINFOHEADER& bih = vih->bmiHeader;
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = info.width;
  bih.biHeight = info.topDown ? -info.height : info.height;
  bih.biPlanes = 1;
  bih.biBitCount = static_cast<WORD>(info.bitCount);
  bih.biCompression = BI_RGB;
  bih.biSizeImage = static_cast<DWORD>(info.imageSize);
  if (gray) {
    bih.biClrUsed = 256;
    RGBQUAD* colors = COLORS(vih);
    for (int i = 0; i < 256; ++i) colors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  }
  return mt;
}

// ---- CFfmpegSource ----

CFfmpegSource::CFfmpegSource(std::unique_ptr<FfmpegReader> reader)
    : CBaseFilter("FFmpeg source", nullptr, &m_csFilter, CLSID_HvpFfmpegSource),
      m_reader(std::move(reader)),
      m_type(VideoTypeFor(m_reader->Info())) {}

CFfmpegSource::~CFfmpegSource() { m_pin.reset(); }

HRESULT CFfmpegSource::Create(const std::string& path, const ReaderOptions& options, IBaseFilter** ppFilter,
                              std::string* error) {
  if (!ppFilter) return E_POINTER;
  *ppFilter = nullptr;
  std::unique_ptr<FfmpegReader> reader;
  try {
    reader = std::make_unique<FfmpegReader>(path, options);
  } catch (const MediaError& e) {
    if (error) *error = e.what();
    return E_FAIL;
  }
  auto* source = new (std::nothrow) CFfmpegSource(std::move(reader));
  if (!source) return E_OUTOFMEMORY;
  HRESULT hr = source->m_type.FormatLength() ? S_OK : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) source->m_pin.reset(new (std::nothrow) CFfmpegSourcePin(source, &source->m_csFilter, &hr));
  if (!source->m_pin || FAILED(hr)) {
    if (SUCCEEDED(hr)) hr = E_OUTOFMEMORY;
    delete source;
    return hr;
  }
  source->AddRef();
  *ppFilter = static_cast<IBaseFilter*>(source);
  return S_OK;
}

CBasePin* CFfmpegSource::GetPin(int n) { return n == 0 ? m_pin.get() : nullptr; }

std::string CFfmpegSource::LastError() {
  std::lock_guard<std::mutex> lock(m_errorLock);
  return m_error;
}

void CFfmpegSource::SetError(const std::string& e) {
  std::lock_guard<std::mutex> lock(m_errorLock);
  m_error = e;
}

// ---- CFfmpegSourcePin ----

CFfmpegSourcePin::CFfmpegSourcePin(CFfmpegSource* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin("FFmpeg source pin", filter, lock, phr, u"Out"),
      m_source(filter),
      m_info(filter->Info()) {
  m_stop = Position{false, INT64_MAX};
}

CFfmpegSourcePin::~CFfmpegSourcePin() { StopWorker(); }

HRESULT CFfmpegSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CFfmpegSourcePin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  return *pmt == m_source->OutputType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFfmpegSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return pMediaType->Set(m_source->OutputType());
}

HRESULT CFfmpegSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  if (!pAlloc || !pRequest) return E_POINTER;
  ALLOCATOR_PROPERTIES want = *pRequest;
  want.cBuffers = std::max<LONG>(pRequest->cBuffers, 2);
  want.cbBuffer = std::max<LONG>(pRequest->cbBuffer, static_cast<LONG>(m_info.imageSize));
  if (want.cbAlign <= 0) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES got{};
  const HRESULT hr = pAlloc->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  return got.cbBuffer >= static_cast<LONG>(m_info.imageSize) && got.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT CFfmpegSourcePin::Active() {
  const HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  StopWorker();
  {
    // The reader may have read ahead in an earlier run: start again where the position says.
    std::lock_guard<std::mutex> lock(m_posLock);
    m_seekPending = true;
    ++m_generation;
  }
  {
    std::lock_guard<std::mutex> lock(m_threadLock);
    m_exit = m_holdRequested = m_parked = false;
  }
  m_worker = std::thread([this] { Worker(); });
  return S_OK;
}

void CFfmpegSourcePin::StopWorker() {
  {
    std::lock_guard<std::mutex> lock(m_threadLock);
    m_exit = true;
  }
  m_threadWake.notify_all();
  if (m_worker.joinable()) m_worker.join();
}

HRESULT CFfmpegSourcePin::Inactive() {
  {
    std::lock_guard<std::mutex> lock(m_threadLock);
    m_exit = true;
  }
  m_threadWake.notify_all();
  // Decommitting wakes a thread waiting for a buffer; only then can it see the request to exit.
  const HRESULT hr = CBaseOutputPin::Inactive();
  if (m_worker.joinable()) m_worker.join();
  return hr;
}

MediaTime CFfmpegSourcePin::TimeOf(const Position& p) const {
  if (!p.byFrame) return p.value;
  return p.value >= INT64_MAX / std::max<MediaTime>(1, m_info.frameDuration) ? INT64_MAX : p.value * m_info.frameDuration;
}

void CFfmpegSourcePin::Worker() {
  FfmpegReader& reader = *m_source->m_reader;
  bool streaming = true;  // false after the end of the stream or a refused delivery
  bool newSegment = false;
  bool firstOfSegment = true;
  MediaTime segmentStart = 0;
  VideoFrame frame;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_threadLock);
      if (!streaming && !m_holdRequested && !m_exit)
        m_threadWake.wait(lock, [this] { return m_holdRequested || m_exit; });
      if (m_holdRequested && !m_exit) {
        m_parked = true;
        m_threadWake.notify_all();
        m_threadWake.wait(lock, [this] { return !m_holdRequested || m_exit; });
        m_parked = false;
        streaming = true;
      }
      if (m_exit) return;
    }
    Position seekTo, stop;
    bool doSeek;
    LONGLONG generation;
    {
      std::lock_guard<std::mutex> lock(m_posLock);
      doSeek = m_seekPending;
      m_seekPending = false;
      seekTo = m_current;
      stop = m_stop;
      generation = m_generation;
    }
    try {
      if (doSeek) {
        if (seekTo.byFrame) {
          reader.SeekToFrame(seekTo.value);
        } else {
          reader.SeekToTime(seekTo.value);
        }
        segmentStart = TimeOf(seekTo);
        newSegment = true;
      }
      if (newSegment) {
        DeliverNewSegment(segmentStart, stop.value == INT64_MAX ? INT64_MAX : TimeOf(stop), 1.0);
        newSegment = false;
        firstOfSegment = true;
      }
      const bool got = reader.ReadFrame(frame);
      const bool past = !got || (stop.byFrame ? frame.index >= stop.value : frame.start >= stop.value);
      if (past) {
        DeliverEndOfStream();
        streaming = false;
        continue;
      }
    } catch (const MediaError& e) {
      // Reported before the stream ends, so the application learns of the abort first.
      m_source->SetError(e.what());
      m_source->NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
      DeliverEndOfStream();
      streaming = false;
      continue;
    }
    const HRESULT hr = DeliverFrame(frame, segmentStart, firstOfSegment);
    if (hr != S_OK) {
      streaming = false;
      continue;
    }
    firstOfSegment = false;
    std::lock_guard<std::mutex> lock(m_posLock);
    // A seek that came in meanwhile has already chosen the next position.
    if (m_generation == generation)
      m_current = IsEqualGUID(m_timeFormat, TIME_FORMAT_FRAME) ? Position{true, frame.index + 1}
                                                                : Position{false, frame.stop};
  }
}

HRESULT CFfmpegSourcePin::DeliverFrame(const VideoFrame& frame, MediaTime segmentStart, bool firstOfSegment) {
  IMediaSample* sample = nullptr;
  HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return kDeliveryStopped;  // decommitted by a stop
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  if (!buffer || sample->GetSize() < static_cast<LONG>(frame.data.size())) {
    sample->Release();
    return kDeliveryStopped;
  }
  std::memcpy(buffer, frame.data.data(), frame.data.size());
  REFERENCE_TIME start = frame.start - segmentStart, stop = frame.stop - segmentStart;
  LONGLONG mediaStart = frame.index, mediaStop = frame.index + 1;
  hr = sample->SetActualDataLength(static_cast<LONG>(frame.data.size()));
  if (SUCCEEDED(hr)) hr = sample->SetTime(&start, &stop);
  if (SUCCEEDED(hr)) hr = sample->SetMediaTime(&mediaStart, &mediaStop);
  if (SUCCEEDED(hr)) hr = sample->SetSyncPoint(frame.keyFrame);
  if (SUCCEEDED(hr)) hr = sample->SetDiscontinuity(frame.discontinuity || firstOfSegment);
  if (SUCCEEDED(hr)) hr = sample->SetPreroll(FALSE);
  if (SUCCEEDED(hr)) hr = Deliver(sample);
  sample->Release();
  return hr == S_OK ? S_OK : kDeliveryStopped;
}

// ---- IMediaSeeking ----

LONGLONG CFfmpegSourcePin::ToFormatLocked(const Position& p, const GUID& format) const {
  const bool frames = IsEqualGUID(format, TIME_FORMAT_FRAME);
  if (p.byFrame == frames) return p.value;
  if (p.value == INT64_MAX) return INT64_MAX;
  return frames ? p.value / m_info.frameDuration : TimeOf(p);
}

CFfmpegSourcePin::Position CFfmpegSourcePin::FromFormatLocked(LONGLONG v, const GUID& format) const {
  return Position{IsEqualGUID(format, TIME_FORMAT_FRAME), v};
}

HRESULT CFfmpegSourcePin::GetDuration(LONGLONG* pDuration) {
  if (!pDuration) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  *pDuration = IsEqualGUID(m_timeFormat, TIME_FORMAT_FRAME) ? m_info.frameCount : m_info.duration;
  return S_OK;
}

HRESULT CFfmpegSourcePin::GetStopPosition(LONGLONG* pStop) {
  if (!pStop) return E_POINTER;
  LONGLONG duration = 0;
  GetDuration(&duration);
  std::lock_guard<std::mutex> lock(m_posLock);
  *pStop = m_stop.value == INT64_MAX ? duration : ToFormatLocked(m_stop, m_timeFormat);
  return S_OK;
}

HRESULT CFfmpegSourcePin::GetCurrentPosition(LONGLONG* pCurrent) {
  if (!pCurrent) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  *pCurrent = ToFormatLocked(m_current, m_timeFormat);
  return S_OK;
}

HRESULT CFfmpegSourcePin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  if (!pCurrent && !pStop) return E_POINTER;
  if (pCurrent) GetCurrentPosition(pCurrent);
  if (pStop) GetStopPosition(pStop);
  return S_OK;
}

HRESULT CFfmpegSourcePin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (!pEarliest && !pLatest) return E_POINTER;
  if (pEarliest) *pEarliest = 0;
  if (pLatest) GetDuration(pLatest);
  return S_OK;
}

HRESULT CFfmpegSourcePin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                            const GUID* pSourceFormat) {
  if (!pTarget) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  const GUID target = pTargetFormat ? *pTargetFormat : m_timeFormat;
  const GUID source = pSourceFormat ? *pSourceFormat : m_timeFormat;
  if (!Supported(target) || !Supported(source)) return E_INVALIDARG;
  *pTarget = ToFormatLocked(FromFormatLocked(Source, source), target);
  return S_OK;
}

HRESULT CFfmpegSourcePin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  const DWORD currentMode = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopMode = dwStopFlags & AM_SEEKING_PositioningBitsMask;
  if ((currentMode && !pCurrent) || (stopMode && !pStop)) return E_POINTER;
  std::lock_guard<std::mutex> seekLock(m_seekLock);
  Position newCurrent, newStop;
  {
    std::lock_guard<std::mutex> lock(m_posLock);
    const LONGLONG length = IsEqualGUID(m_timeFormat, TIME_FORMAT_FRAME) ? m_info.frameCount : m_info.duration;
    LONGLONG cur = ToFormatLocked(m_current, m_timeFormat);
    LONGLONG stop = m_stop.value == INT64_MAX ? length : ToFormatLocked(m_stop, m_timeFormat);
    if (currentMode == AM_SEEKING_AbsolutePositioning) {
      cur = *pCurrent;
    } else if (currentMode != AM_SEEKING_NoPositioning) {
      cur += *pCurrent;
    }
    if (stopMode == AM_SEEKING_AbsolutePositioning) {
      stop = *pStop;
    } else if (stopMode == AM_SEEKING_RelativePositioning) {
      stop += *pStop;
    } else if (stopMode == AM_SEEKING_IncrementalPositioning) {
      stop = cur + *pStop;
    }
    newCurrent = FromFormatLocked(std::clamp<LONGLONG>(cur, 0, length), m_timeFormat);
    newStop = stopMode == AM_SEEKING_NoPositioning ? m_stop
                                                   : FromFormatLocked(std::clamp<LONGLONG>(stop, 0, length), m_timeFormat);
  }
  if (currentMode == AM_SEEKING_NoPositioning) {
    // Moving only the end needs no flush: the thread reads it before every frame.
    std::lock_guard<std::mutex> lock(m_posLock);
    m_stop = newStop;
  } else {
    bool running;
    {
      std::lock_guard<std::mutex> lock(m_threadLock);
      running = m_worker.joinable() && !m_exit;
      if (running) m_holdRequested = true;
    }
    if (running) {
      // Flushing first frees a thread blocked downstream or on a buffer, then it parks.
      DeliverBeginFlush();
      std::unique_lock<std::mutex> lock(m_threadLock);
      m_threadWake.notify_all();
      m_threadWake.wait(lock, [this] { return m_parked || m_exit; });
    }
    {
      std::lock_guard<std::mutex> lock(m_posLock);
      m_current = newCurrent;
      m_stop = newStop;
      m_seekPending = true;
      ++m_generation;
    }
    if (running) {
      DeliverEndFlush();
      std::lock_guard<std::mutex> lock(m_threadLock);
      m_holdRequested = false;
      m_threadWake.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(m_posLock);
  if (pCurrent && (dwCurrentFlags & AM_SEEKING_ReturnTime)) *pCurrent = TimeOf(newCurrent);
  if (pStop && (dwStopFlags & AM_SEEKING_ReturnTime)) *pStop = TimeOf(newStop);
  return S_OK;
}

HRESULT CFfmpegSourcePin::SetRate(double dRate) { return dRate == 1.0 ? S_OK : E_INVALIDARG; }

HRESULT CFfmpegSourcePin::GetRate(double* pdRate) {
  if (!pdRate) return E_POINTER;
  *pdRate = 1.0;
  return S_OK;
}

HRESULT CFfmpegSourcePin::GetPreroll(LONGLONG* pllPreroll) {
  if (!pllPreroll) return E_POINTER;
  *pllPreroll = 0;
  return S_OK;
}

}  // namespace hvp::media
