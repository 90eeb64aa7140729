/*
 * Feeds decoded video frames into a DirectShow graph. Create opens the reader, builds one media
 * type for each row order and then the pin; connecting fixes the row order, and each start or seek
 * passes through OnSeek, which repositions the reader before FillBuffer draws frames from the
 * read-ahead into samples. The pin works on the filter's reader, times record and counters, so it
 * must go before them. MediaError is turned into a failure HRESULT at this boundary, with its text
 * kept for the caller.
 */
#include "tools/media/ffmpeg_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/dshow/dshow_codes.h"

namespace hvp::media {

CMediaType VideoTypeFor(const VideoInfo& info) { return VideoTypeFor(info, info.topDown); }

CMediaType VideoTypeFor(const VideoInfo& info, bool topDown) {
  CMediaType mt(&MEDIATYPE_Video);
  const bool gray = info.bitCount == 8;
  mt.SetSubtype(gray ? &MEDIASUBTYPE_RGB8 : &MEDIASUBTYPE_RGB24);
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetSampleSize(static_cast<ULONG>(info.imageSize));
  mt.SetTemporalCompression(FALSE);
  const ULONG size = static_cast<ULONG>(sizeof(VIDEOINFOHEADER) + (gray ? SIZE_PALETTE : 0));
  BYTE* block = mt.AllocFormatBuffer(size);
  // The type comes back without a format block when memory runs out; Create detects that by its
  // zero FormatLength.
  if (!block) return mt;
  std::memset(block, 0, size);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
  vih->rcSource = RECT{0, 0, info.width, info.height};
  vih->rcTarget = vih->rcSource;
  vih->AvgTimePerFrame = info.frameDuration;
  // Uncompressed bits per second, capped at what a DWORD holds: 1,244,160 bytes (720x576 BGR) at
  // 400,000 units per frame gives 248,832,000. The max avoids a division by zero when the duration
  // is unknown.
  vih->dwBitRate = static_cast<DWORD>(std::min<int64_t>(
      UINT32_MAX, static_cast<int64_t>(info.imageSize) * 8 * kUnitsPerSecond / std::max<MediaTime>(1, info.frameDuration)));
  BITMAPINFOHEADER& bih = vih->bmiHeader;
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = info.width;
  bih.biHeight = topDown ? -info.height : info.height;
  bih.biPlanes = 1;
  bih.biBitCount = static_cast<WORD>(info.bitCount);
  bih.biCompression = BI_RGB;
  bih.biSizeImage = static_cast<DWORD>(info.imageSize);
  if (gray) {
    bih.biClrUsed = 256;
    // The table lies behind the header, in the SIZE_PALETTE bytes added to the block for grey
    // only.
    RGBQUAD* colors = COLORS(vih);
    for (int i = 0; i < 256; ++i) colors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  }
  return mt;
}

// ---- CFfmpegSource ----

CFfmpegSource::CFfmpegSource(std::unique_ptr<FfmpegReader> reader)
    : CBaseFilter("FFmpeg source", nullptr, &m_csFilter, CLSID_HvpFfmpegSource),
      m_reader(std::move(reader)),
      m_type(VideoTypeFor(m_reader->Info())),
      m_flipped(VideoTypeFor(m_reader->Info(), !m_reader->Info().topDown)) {}

// Resetting the pin here ends its thread while m_error and m_errorLock still exist; they are
// declared after m_pin, so member destruction alone would remove them first.
CFfmpegSource::~CFfmpegSource() { m_pin.reset(); }

HRESULT CFfmpegSource::Create(const std::string& path, const ReaderOptions& options, IBaseFilter** ppFilter,
                              std::string* error, FrameTimes* times) {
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
  source->m_times = times;
  HRESULT hr = source->m_type.FormatLength() && source->m_flipped.FormatLength() ? S_OK : E_OUTOFMEMORY;
  if (SUCCEEDED(hr)) source->m_pin.reset(new (std::nothrow) CFfmpegSourcePin(source, &source->m_csFilter, &hr));
  if (!source->m_pin || FAILED(hr)) {
    // hr still reads success when the pin's allocation itself returned null.
    if (SUCCEEDED(hr)) hr = E_OUTOFMEMORY;
    // No reference has been handed out yet, so the filter is deleted directly; that also closes
    // the reader.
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
    : CSourceStream("FFmpeg source pin", filter, lock, phr, u"Out"),
      m_source(filter),
      m_info(filter->Info()),
      m_ahead(
          [reader = filter->m_reader.get()](uint8_t* dst, VideoFrame& frame, int64_t& damaged) {
            // The destructor runs once the read has finished, also while an exception unwinds, so
            // the count includes packets refused during this very read.
            struct Count {  // after the frame, the end or a failure alike
              FfmpegReader* r;
              int64_t& n;
              ~Count() { n = r->DamagedPackets(); }
            } count{reader, damaged};
            return reader->ReadFrameInto(dst, reader->Info().imageSize, frame);
          },
          m_info.imageSize) {}

CFfmpegSourcePin::~CFfmpegSourcePin() {
  // The streaming thread calls this class's overrides and uses m_frame and m_ahead, so it must end
  // before they are destroyed.
  StopThread();
  m_ahead.Pause();
}

HRESULT CFfmpegSourcePin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  return *pmt == m_source->OutputType() || *pmt == m_source->FlippedType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CFfmpegSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 1) return VFW_S_NO_MORE_ITEMS;
  return pMediaType->Set(iPosition == 0 ? m_source->OutputType() : m_source->FlippedType());
}

HRESULT CFfmpegSourcePin::SetMediaType(const CMediaType* pmt) {
  const HRESULT hr = CSourceStream::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  // Connections are made stopped, so the reader is not reading ahead now.
  const VIDEOINFOHEADER* vih = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->Format());
  // The cast relies on CheckMediaType, which lets through only the filter's two types, both with a
  // VIDEOINFOHEADER. A height of -576 selects top-down, 576 bottom-up; the image size is the same.
  m_source->m_reader->SetTopDown(vih->bmiHeader.biHeight < 0);
  return S_OK;
}

HRESULT CFfmpegSourcePin::Inactive() {
  const HRESULT hr = CSourceStream::Inactive();
  // Nothing is read ahead while stopped; the next start repositions the reader anyway.
  m_ahead.Pause();
  return hr;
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
  // An allocator may succeed yet grant less than requested. One buffer is enough, but each must
  // hold a whole picture.
  return got.cbBuffer >= static_cast<LONG>(m_info.imageSize) && got.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT CFfmpegSourcePin::SetRate(double dRate) { return dRate == 1.0 ? S_OK : E_INVALIDARG; }

// The frame clock of the deinterlacing filter: one frame every 333,333 units, whatever the rate.
constexpr REFERENCE_TIME kFrameClock = 333333;

LONGLONG CFfmpegSourcePin::DurationLocked(bool frames) const {
  if (m_info.lengthKnown && m_info.frameCount > 0) return frames ? m_info.frameCount : m_info.duration;
  // Unknown (a pipe, a raw stream): a length no stream reaches, so nothing is cut short.
  constexpr LONGLONG kUnbounded = INT32_MAX;
  // With 400,000 units per frame this is about 8.6e14 units, or 2.7 years, well within a LONGLONG.
  // Both forms describe the same number of frames.
  return frames ? kUnbounded : kUnbounded * std::max<REFERENCE_TIME>(1, m_info.frameDuration);
}

HRESULT CFfmpegSourcePin::OnSeek(const SourcePosition& to) {
  // Restarts the sample clock, so the first sample after the seek is stamped exactly at the
  // segment's base.
  m_sinceSeek = 0;
  if (m_source->m_times) m_source->m_times->Clear();
  // Also on each start: the reader may have read ahead in an earlier run.
  FfmpegReader& reader = *m_source->m_reader;
  try {
    // The seek is handed to the read-ahead instead of being made directly, since that is what uses
    // the reader while streaming.
    m_ahead.Restart([&] {
      if (to.byFrame) {
        reader.SeekToFrame(to.value);
      } else {
        reader.SeekToTime(to.value);
      }
    });
  } catch (const MediaError& e) {
    m_source->SetError(e.what());
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CFfmpegSourcePin::FillBuffer(IMediaSample* pSample, SourceFrame* pFrame) {
  BYTE* buffer = nullptr;
  pSample->GetPointer(&buffer);
  // Checked before reading, because a whole picture is written straight into this buffer.
  if (!buffer || pSample->GetSize() < static_cast<LONG>(m_info.imageSize)) {
    m_source->SetError("the sample buffer is smaller than a frame");
    return E_FAIL;
  }
  // Starts from the last total, so the count is kept if Next leaves it untouched.
  int64_t damaged = m_source->m_damaged;
  bool got = false;
  try {
    got = m_ahead.Next(buffer, m_frame, damaged);
  } catch (const MediaError& e) {
    m_source->m_damaged = damaged;
    m_source->SetError(e.what());
    return E_FAIL;
  }
  m_source->m_damaged = damaged;
  // S_FALSE tells the base class that the stream has ended; it is not an error.
  if (!got) return S_FALSE;
  if (m_source->m_times) m_source->m_times->Record(m_frame.index, m_frame.start, m_frame.stop);
  REFERENCE_TIME base = 0;
  {
    std::lock_guard<std::mutex> lock(m_posLock);
    base = TimeOfLocked(m_segmentStart);
  }
  // The base makes the sample's time relative to the segment: k x 333,333 for the k-th frame.
  pFrame->index = m_frame.index;
  // With m_sinceSeek at 2, the third sample runs from base + 666,666 to base + 999,999, whatever
  // the input's real times, which went to m_times above.
  pFrame->start = base + m_sinceSeek * kFrameClock;
  pFrame->stop = pFrame->start + kFrameClock;
  ++m_sinceSeek;
  m_source->m_delivered.fetch_add(1);
  // Keeps a discontinuity the caller has already set, and adds the reader's own.
  pFrame->discontinuity = pFrame->discontinuity || m_frame.discontinuity;
  HRESULT hr = pSample->SetActualDataLength(static_cast<LONG>(m_info.imageSize));
  if (SUCCEEDED(hr)) hr = pSample->SetSyncPoint(m_frame.keyFrame);
  if (SUCCEEDED(hr)) hr = pSample->SetPreroll(FALSE);
  // Other success codes are folded into S_OK, as S_FALSE from here would end the stream.
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace hvp::media
