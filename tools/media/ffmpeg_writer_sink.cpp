/*
 * Takes RGB video samples from an input pin, copies them into a small queue, and has one worker
 * thread feed them to the file writer. Opening the stream creates the writer and then the thread;
 * each sample is timed, copied and queued; the end of the stream drains the queue, joins the
 * thread and only then finishes the file. Two mutexes split the state: m_queueLock covers the
 * hand-over between the threads, m_lock the results that callers read. The writer has no lock of
 * its own, so the thread must be joined before other code finishes, aborts or resets it.
 */
#include "tools/media/ffmpeg_writer_sink.h"

#include <new>

#include "platform/dshow/dshow_codes.h"

namespace hvp::media {

namespace {
// The result points into the media type's own format block, so it is valid only as long as that
// media type is.
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE& mt) {
  if (!IsEqualGUID(mt.formattype, FORMAT_VideoInfo) || !mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER))
    return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}
}  // namespace

// ---- CFfmpegWriterSink ----

CFfmpegWriterSink::CFfmpegWriterSink(const WriterSinkOptions& options)
    : CBaseRenderer("FFmpeg writer", CLSID_HvpFfmpegWriterSink), m_options(options) {}

// Destroying a std::thread that is still joinable terminates the process, and the loop uses this
// object's members, so the join comes first.
CFfmpegWriterSink::~CFfmpegWriterSink() { StopEncoder(); }

namespace {
// Frames waiting, not counting the one being written: up to three can be held at once.
constexpr size_t kQueuedFrames = 2;
}  // namespace

void CFfmpegWriterSink::StartEncoder() {
  // Joins a thread left from an earlier run; assigning over a joinable std::thread would terminate
  // the process.
  StopEncoder();
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_encoderStop = false;
    m_encoderBusy = false;
    m_encoderError.clear();
  }
  m_encoder = std::thread([this] { EncoderLoop(); });
}

void CFfmpegWriterSink::EncoderLoop() {
  for (;;) {
    Pending item;
    {
      std::unique_lock<std::mutex> lock(m_queueLock);
      m_queueWake.wait(lock, [this] { return m_encoderStop || !m_queue.empty(); });
      // Tested before the queue is looked at, so a stop abandons waiting frames; whoever needs
      // them written calls DrainEncoder first.
      if (m_encoderStop) return;
      item = std::move(m_queue.front());
      m_queue.pop_front();
      // Set under the same lock as the pop, so DrainEncoder cannot see an empty queue while a
      // frame is still in hand.
      m_encoderBusy = true;
    }
    std::string error;
    try {
      // Runs without the lock, so the streaming thread can queue the next frame during a slow
      // write.
      m_writer->WriteFrame(item.data.data(), item.data.size(), item.time);
    } catch (const MediaError& e) {
      error = e.what();
    }
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_encoderBusy = false;
    m_spare.push_back(std::move(item.data));
    if (!error.empty() && m_encoderError.empty()) m_encoderError = error;
    if (!m_encoderError.empty()) m_queue.clear();  // nothing more is written after a failure
    // The streaming thread waiting for room and a drain waiting for idle share this condition
    // variable, so all are woken.
    m_queueWake.notify_all();
  }
}

void CFfmpegWriterSink::DrainEncoder() {
  std::unique_lock<std::mutex> lock(m_queueLock);
  // Also ends after a failed write, because the loop empties the queue then.
  m_queueWake.wait(lock, [this] { return !m_encoder.joinable() || (m_queue.empty() && !m_encoderBusy); });
}

void CFfmpegWriterSink::StopEncoder() {
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_encoderStop = true;
    m_queue.clear();
  }
  m_queueWake.notify_all();
  if (m_encoder.joinable()) m_encoder.join();
}

std::string CFfmpegWriterSink::EncoderError() {
  std::lock_guard<std::mutex> lock(m_queueLock);
  return m_encoderError;
}

HRESULT CFfmpegWriterSink::Create(const WriterSinkOptions& options, CFfmpegWriterSink** ppSink) {
  if (!ppSink) return E_POINTER;
  *ppSink = nullptr;
  return FinishCreate(new (std::nothrow) CFfmpegWriterSink(options), ppSink);
}

HRESULT CFfmpegWriterSink::CheckMediaType(const CMediaType* pmt) {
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
  // The colour count is capped first, which bounds the table size: 256 entries need 48 + 40 + 1024
  // = 1112 bytes of format block with a 40-byte header.
  if (colors > 256 || pmt->cbFormat < SIZE_PREHEADER + bih.biSize + colors * sizeof(RGBQUAD))
    return VFW_E_TYPE_NOT_ACCEPTED;
  const RGBQUAD* table = COLORS(vih);
  for (DWORD i = 0; i < colors; ++i)
    if (table[i].rgbRed != i || table[i].rgbGreen != i || table[i].rgbBlue != i) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CFfmpegWriterSink::DoRenderSample(IMediaSample* pSample) {
  if (!m_writer) return S_FALSE;  // failed before: nothing more is taken
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  const LONG length = pSample->GetActualDataLength();
  const size_t size = data && length > 0 ? static_cast<size_t>(length) : 0;
  const int64_t time = TimeOfLocked(pSample);
  std::string error;
  {
    std::unique_lock<std::mutex> lock(m_queueLock);
    // A bounded queue: the streaming thread waits while the encoder is two frames behind.
    m_queueWake.wait(lock, [this] { return m_queue.size() < kQueuedFrames || !m_encoderError.empty(); });
    error = m_encoderError;
    if (error.empty()) {
      Pending item;
      if (!m_spare.empty()) {
        item.data = std::move(m_spare.back());
        m_spare.pop_back();
      }
      // A copy, since the sample's buffer goes back to its allocator after this call; a reused
      // vector keeps its capacity.
      item.data.assign(data, data + size);
      item.time = time;
      m_queue.push_back(std::move(item));
    }
  }
  if (!error.empty()) {
    // The queue lock is already released here: StopEncoder takes it itself, and the thread must be
    // gone before FailLocked destroys the writer.
    StopEncoder();
    FailLocked(error);
    return S_FALSE;
  }
  m_queueWake.notify_all();
  std::lock_guard<std::mutex> guard(m_lock);
  // Counts frames accepted into the queue, which may be ahead of those written.
  ++m_frames;
  return S_OK;
}

int64_t CFfmpegWriterSink::TimeOfLocked(IMediaSample* sample) {
  LONGLONG index = 0, next = 0;
  int64_t start = 0, stop = 0;
  if (!m_options.times || sample->GetMediaTime(&index, &next) != S_OK ||
      !m_options.times->Lookup(index, &start, &stop))
    return -1;
  if (!m_haveOrigin) {
    m_haveOrigin = true;
    m_origin = start;
  }
  // The second output frame of one input frame (double rate): halfway to the next.
  const bool second = index == m_lastIndex;
  m_lastIndex = index;
  // With an origin of 0, start 40 and stop 80, the first frame of an index gets 40 and a repeat of
  // that index gets 60.
  const int64_t t = (second ? start + (stop - start) / 2 : start) - m_origin;
  return t < 0 ? 0 : t;
}

void CFfmpegWriterSink::OnReceiveEndOfStream() {
  if (!m_writer) return;
  DrainEncoder();
  // After the join, this thread may use the writer directly.
  StopEncoder();
  if (const std::string error = EncoderError(); !error.empty()) {
    FailLocked(error);
    return;
  }
  // Only a clean end finishes the file: after a failure upstream, or with no frame, nothing stays.
  if (m_options.upstreamFailed && m_options.upstreamFailed()) {
    m_writer->Abort();
    m_writer.reset();
    return;
  }
  if (m_writer->FramesWritten() == 0) {
    m_writer->Abort();
    m_writer.reset();
    std::lock_guard<std::mutex> guard(m_lock);
    m_error = m_options.path + ": no frame reached the output";
    return;
  }
  try {
    m_writer->Finish();
    std::lock_guard<std::mutex> guard(m_lock);
    m_finished = true;
  } catch (const MediaError& e) {
    FailLocked(e.what());
  }
}

HRESULT CFfmpegWriterSink::OnStartStreaming() {
  const VIDEOINFOHEADER* vih = VideoInfoOf(Pin()->CurrentMediaType());
  if (!vih) return VFW_E_NOT_CONNECTED;
  WriterOptions o = m_options.writer;
  o.ownTimes = m_options.times != nullptr;
  o.width = vih->bmiHeader.biWidth;
  o.height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
  o.bitCount = vih->bmiHeader.biBitCount;
  o.topDown = vih->bmiHeader.biHeight < 0;
  o.codec = m_options.codec;
  if (m_options.rateNum > 0 && m_options.rateDen > 0) {
    o.rateNum = m_options.rateNum;
    o.rateDen = m_options.rateDen;
  } else if (vih->AvgTimePerFrame > 0 && vih->AvgTimePerFrame <= INT32_MAX) {
    // AvgTimePerFrame is in 100 ns units: 400000 gives 10000000 / 400000 = 25 frames per second.
    // With no usable value, the rate in the writer options stands.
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
  m_haveOrigin = false;
  // No real index is -1, so the first frame, index 0, is not taken for a repeat.
  m_lastIndex = -1;
  StartEncoder();
  std::lock_guard<std::mutex> guard(m_lock);
  m_notes = m_writer->Notes();
  m_frames = 0;
  m_finished = false;
  m_error.clear();
  return S_OK;
}

void CFfmpegWriterSink::OnStopStreaming() {
  StopEncoder();
  // A file without its end of stream is not a whole file.
  if (m_writer) m_writer->Abort();
  m_writer.reset();
}

// Callers stop the encoder thread first and do not hold m_lock, which is taken here and released
// before the event is sent.
void CFfmpegWriterSink::FailLocked(const std::string& message) {
  if (m_writer) m_writer->Abort();
  m_writer.reset();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_error = message;
  }
  NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
}

LONG CFfmpegWriterSink::FramesWritten() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_frames;
}

bool CFfmpegWriterSink::Finished() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_finished;
}

std::vector<std::string> CFfmpegWriterSink::Notes() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_notes;
}

std::string CFfmpegWriterSink::LastError() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_error;
}

}  // namespace hvp::media
