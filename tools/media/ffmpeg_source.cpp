#include "tools/media/ffmpeg_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/dshow/dshow_codes.h"

namespace hvp::media {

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
    : CSourceStream("FFmpeg source pin", filter, lock, phr, u"Out"), m_source(filter), m_info(filter->Info()) {}

CFfmpegSourcePin::~CFfmpegSourcePin() { StopThread(); }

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

HRESULT CFfmpegSourcePin::SetRate(double dRate) { return dRate == 1.0 ? S_OK : E_INVALIDARG; }

HRESULT CFfmpegSourcePin::OnSeek(const SourcePosition& to) {
  // Also on each start: the reader may have read ahead in an earlier run.
  try {
    if (to.byFrame) {
      m_source->m_reader->SeekToFrame(to.value);
    } else {
      m_source->m_reader->SeekToTime(to.value);
    }
  } catch (const MediaError& e) {
    m_source->SetError(e.what());
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CFfmpegSourcePin::FillBuffer(IMediaSample* pSample, SourceFrame* pFrame) {
  try {
    if (!m_source->m_reader->ReadFrame(m_frame)) return S_FALSE;
  } catch (const MediaError& e) {
    m_source->SetError(e.what());
    return E_FAIL;
  }
  BYTE* buffer = nullptr;
  pSample->GetPointer(&buffer);
  if (!buffer || pSample->GetSize() < static_cast<LONG>(m_frame.data.size())) {
    m_source->SetError("the sample buffer is smaller than a frame");
    return E_FAIL;
  }
  std::memcpy(buffer, m_frame.data.data(), m_frame.data.size());
  pFrame->index = m_frame.index;
  pFrame->start = m_frame.start;
  pFrame->stop = m_frame.stop;
  pFrame->discontinuity = pFrame->discontinuity || m_frame.discontinuity;
  HRESULT hr = pSample->SetActualDataLength(static_cast<LONG>(m_frame.data.size()));
  if (SUCCEEDED(hr)) hr = pSample->SetSyncPoint(m_frame.keyFrame);
  if (SUCCEEDED(hr)) hr = pSample->SetPreroll(FALSE);
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace hvp::media
