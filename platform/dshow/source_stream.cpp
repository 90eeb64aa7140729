/*
 * Runs the push loop of a source pin and lets an application move its positions while it streams.
 * ThreadProc copies the position, opens a segment when one is due and has DoBufferProcessing make
 * and deliver a frame, which then advances the position. m_seekLock lets one SetPositions through
 * at a time, m_posLock guards positions, rate and generation, and m_threadLock guards the flags by
 * which seeks and stops talk to the thread. The last two are not held together here, and neither
 * is held during a call downstream.
 */
#include "platform/dshow/source_stream.h"

#include <algorithm>

namespace {
// DoBufferProcessing: downstream took no more (a success code, so no error is reported).
constexpr HRESULT kDeliveryStopped = 2;
}  // namespace

CSourceStream::CSourceStream(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pFilter, pLock, phr, pName) {}

// Destroying a std::thread that is still joinable ends the process, so it is joined here even if
// Inactive was not called.
CSourceStream::~CSourceStream() { StopThread(); }

HRESULT CSourceStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualGUID(riid, IID_IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// ---- the streaming thread ----

HRESULT CSourceStream::Active() {
  const HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  // Joins a thread left from an earlier activation, since assigning over a joinable std::thread
  // would end the process.
  StopThread();
  {
    std::lock_guard<std::mutex> lock(m_posLock);
    ++m_generation;
  }
  {
    std::lock_guard<std::mutex> lock(m_threadLock);
    // Cleared only once the old thread has been joined; clearing m_exit sooner could hide the
    // request to end from it.
    m_exit = m_holdRequested = m_parked = false;
  }
  m_thread = std::thread([this] { ThreadProc(); });
  return S_OK;
}

void CSourceStream::StopThread() {
  {
    std::lock_guard<std::mutex> lock(m_threadLock);
    // Set under the lock, so a thread that has just tested its condition but is not yet asleep
    // cannot miss the wake-up.
    m_exit = true;
  }
  m_threadWake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

HRESULT CSourceStream::Inactive() {
  {
    std::lock_guard<std::mutex> lock(m_threadLock);
    // This flag also releases a seek waiting for the thread to park, which an exiting thread may
    // not do.
    m_exit = true;
  }
  m_threadWake.notify_all();
  // Decommitting wakes a thread waiting for a buffer; only then can it see the request to exit.
  const HRESULT hr = CBaseOutputPin::Inactive();
  if (m_thread.joinable()) m_thread.join();
  return hr;
}

// Each pass obeys the handshake first, then copies the position, opens a segment if needed and
// makes one frame. S_OK loops at once; any other result leaves the thread idle but alive, so a
// seek after the end of the stream can start delivery again without a new thread.
void CSourceStream::ThreadProc() {
  bool newSegment = true;  // on each start and after each seek
  bool streaming = true;   // false after the end of the stream or a refused delivery
  bool firstOfSegment = true;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_threadLock);
      // Idle (stream over) threads wait here for a seek or the stop.
      if (!streaming && !m_holdRequested && !m_exit)
        m_threadWake.wait(lock, [this] { return m_holdRequested || m_exit; });
      // A stop takes precedence over a hold. Otherwise the thread reports itself parked and stays
      // away from the positions until the seek clears its request; the new position then needs
      // OnSeek and a new segment, even if the stream had ended.
      if (m_holdRequested && !m_exit) {
        m_parked = true;
        m_threadWake.notify_all();
        m_threadWake.wait(lock, [this] { return !m_holdRequested || m_exit; });
        m_parked = false;
        newSegment = true;
        streaming = true;
      }
      if (m_exit) return;
    }
    SourcePosition current;
    LONGLONG generation;
    bool pastStop;
    {
      std::lock_guard<std::mutex> lock(m_posLock);
      current = m_current;
      // Copied together with the position, so that DoBufferProcessing can later tell whether a
      // seek has replaced it.
      generation = m_generation;
      // Known before reading only when both are in one form; otherwise the frame read tells.
      pastStop = current.byFrame == m_stop.byFrame && current.value >= m_stop.value;
    }
    HRESULT hr = S_OK;
    if (newSegment) {
      newSegment = false;
      // Runs without locks and before the segment is announced; if it fails, downstream sees the
      // end of the stream but no new segment.
      hr = OnSeek(current);
      if (SUCCEEDED(hr)) {
        REFERENCE_TIME start, stop;
        double rate;
        {
          std::lock_guard<std::mutex> lock(m_posLock);
          m_segmentStart = current;
          start = TimeOfLocked(current);
          // An open end goes out as INT64_MAX, whether the stop is kept as a time or as a frame.
          stop = TimeOfLocked(m_stop);
          rate = m_rate;
        }
        DeliverNewSegment(start, stop, rate);
        firstOfSegment = true;
      }
    }
    if (SUCCEEDED(hr)) {
      // The stop is exclusive: with position and stop both at frame 100, the stream ends here
      // without taking a buffer.
      hr = pastStop ? S_FALSE : DoBufferProcessing(generation, firstOfSegment);
      if (hr == S_OK) {
        firstOfSegment = false;
        continue;
      }
    }
    streaming = false;
    // A frame this source could not make is reported before the stream is ended, so that the
    // application learns of the abort first; the source's own end is just the end.
    if (FAILED(hr)) m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
    // kDeliveryStopped matches neither test, so after a refused delivery the thread goes idle
    // without sending an end of stream.
    if (hr == S_FALSE || FAILED(hr)) DeliverEndOfStream();
  }
}

bool CSourceStream::PastStopLocked(const SourceFrame& frame) const {
  if (m_stop.value == INT64_MAX) return false;
  // The stop is compared in its own form, using the frame's number or its start. A stop at time
  // 1,000,000 lets through a frame that starts at 999,999, even if it ends later, and holds back
  // one that starts at 1,000,000.
  return m_stop.byFrame ? frame.index >= m_stop.value : frame.start >= m_stop.value;
}

HRESULT CSourceStream::DoBufferProcessing(LONGLONG generation, bool firstOfSegment) {
  ComPtr<IMediaSample> sample;
  // No buffer: the allocator was decommitted by a stop.
  if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return kDeliveryStopped;
  SourceFrame frame;
  // Only a preset: FillBuffer may change it, and what it leaves there is stamped on the sample.
  frame.discontinuity = firstOfSegment;
  HRESULT hr = FillBuffer(sample.get(), &frame);
  if (hr == S_OK) {
    REFERENCE_TIME start, stop;
    {
      std::lock_guard<std::mutex> lock(m_posLock);
      if (PastStopLocked(frame)) {
        hr = S_FALSE;
      } else {
        // Times count from the segment's start and shrink with a higher rate. With a base of
        // 10,000,000 and a rate of 2.0, a frame from 14,000,000 to 14,400,000 is stamped 2,000,000
        // to 2,200,000.
        const REFERENCE_TIME base = TimeOfLocked(m_segmentStart);
        start = static_cast<REFERENCE_TIME>(static_cast<double>(frame.start - base) / m_rate);
        stop = static_cast<REFERENCE_TIME>(static_cast<double>(frame.stop - base) / m_rate);
      }
    }
    // Media times carry the frame number in the whole stream, whatever the segment or rate: frame
    // 7 spans 7 to 8.
    LONGLONG mediaStart = frame.index, mediaStop = frame.index + 1;
    if (hr == S_OK) hr = sample->SetTime(&start, &stop);
    if (hr == S_OK) hr = sample->SetMediaTime(&mediaStart, &mediaStop);
    if (hr == S_OK) hr = sample->SetDiscontinuity(frame.discontinuity);
  }
  if (hr != S_OK) return hr;
  hr = Deliver(sample.get());
  // Downstream refused the sample (stopping, flushing, or failing): this source stops pushing and
  // leaves any report to the filter that refused.
  if (hr != S_OK) return kDeliveryStopped;
  // The position moves only after a successful delivery, so a refused frame does not advance it.
  // It is kept as the following frame number or as the frame's stop time, depending on the format
  // in force.
  std::lock_guard<std::mutex> lock(m_posLock);
  // A seek that came in meanwhile has already chosen the next position.
  if (m_generation == generation)
    m_current = NormalizeLocked(IsEqualGUID(m_timeFormat, TIME_FORMAT_FRAME) ? SourcePosition{true, frame.index + 1}
                                                                            : SourcePosition{false, frame.stop});
  return S_OK;
}

// ---- IMediaSeeking ----

REFERENCE_TIME CSourceStream::TimeOfLocked(const SourcePosition& p) const {
  if (!p.byFrame) return p.value;
  const REFERENCE_TIME duration = std::max<REFERENCE_TIME>(1, FrameDurationLocked());
  // A frame number whose time would not fit becomes INT64_MAX instead of overflowing. At 400,000
  // units a frame, frame 25 is at 10,000,000.
  return p.value >= INT64_MAX / duration ? INT64_MAX : p.value * duration;
}

LONGLONG CSourceStream::ToFormatLocked(const SourcePosition& p, const GUID& format) const {
  const bool frames = IsEqualGUID(format, TIME_FORMAT_FRAME);
  // INT64_MAX marks the open end in both forms, so it must pass through without being divided or
  // multiplied.
  if (p.byFrame == frames || p.value == INT64_MAX) return p.value;
  // Rounds down to the frame that holds the time: at 400,000 units a frame, 1,000,000 becomes
  // frame 2, and converting that back gives 800,000.
  return frames ? p.value / std::max<REFERENCE_TIME>(1, FrameDurationLocked()) : TimeOfLocked(p);
}

HRESULT CSourceStream::GetDuration(LONGLONG* pDuration) {
  if (!pDuration) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  *pDuration = DurationLocked(IsEqualGUID(m_timeFormat, TIME_FORMAT_FRAME));
  return S_OK;
}

HRESULT CSourceStream::GetStopPosition(LONGLONG* pStop) {
  if (!pStop) return E_POINTER;
  // An open end is answered with the duration, so the INT64_MAX marker does not reach the caller.
  std::lock_guard<std::mutex> lock(m_posLock);
  *pStop = m_stop.value == INT64_MAX ? DurationLocked(IsEqualGUID(m_timeFormat, TIME_FORMAT_FRAME))
                                     : ToFormatLocked(m_stop, m_timeFormat);
  return S_OK;
}

HRESULT CSourceStream::GetCurrentPosition(LONGLONG* pCurrent) {
  if (!pCurrent) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  *pCurrent = ToFormatLocked(m_current, m_timeFormat);
  return S_OK;
}

HRESULT CSourceStream::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  if (!pCurrent && !pStop) return E_POINTER;
  // Each getter takes m_posLock itself, and std::mutex is not recursive, so the lock must not be
  // held here.
  if (pCurrent) GetCurrentPosition(pCurrent);
  if (pStop) GetStopPosition(pStop);
  return S_OK;
}

HRESULT CSourceStream::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (!pEarliest && !pLatest) return E_POINTER;
  if (pEarliest) *pEarliest = 0;
  if (pLatest) GetDuration(pLatest);
  return S_OK;
}

HRESULT CSourceStream::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                         const GUID* pSourceFormat) {
  if (!pTarget) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  // A null format stands for the one in force, which is why the lock is taken before the formats
  // are looked at.
  const GUID target = pTargetFormat ? *pTargetFormat : m_timeFormat;
  const GUID source = pSourceFormat ? *pSourceFormat : m_timeFormat;
  if (!Supported(target) || !Supported(source)) return E_INVALIDARG;
  *pTarget = ToFormatLocked(SourcePosition{IsEqualGUID(source, TIME_FORMAT_FRAME), Source}, target);
  return S_OK;
}

HRESULT CSourceStream::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
  const DWORD currentMode = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopMode = dwStopFlags & AM_SEEKING_PositioningBitsMask;
  // A null pointer is accepted for a position that is not being set.
  if ((currentMode && !pCurrent) || (stopMode && !pStop)) return E_POINTER;
  std::lock_guard<std::mutex> seekLock(m_seekLock);
  SourcePosition newCurrent, newStop;
  {
    // The arithmetic is done in the format in use, then kept in the subclass's form.
    std::lock_guard<std::mutex> lock(m_posLock);
    const bool frames = IsEqualGUID(m_timeFormat, TIME_FORMAT_FRAME);
    const LONGLONG length = DurationLocked(frames);
    LONGLONG cur = ToFormatLocked(m_current, m_timeFormat);
    // A relative move of an open end counts back from the duration.
    LONGLONG stop = m_stop.value == INT64_MAX ? length : ToFormatLocked(m_stop, m_timeFormat);
    if (currentMode == AM_SEEKING_AbsolutePositioning) {
      cur = *pCurrent;
    } else if (currentMode != AM_SEEKING_NoPositioning) {
      // Any mode other than none or absolute is taken as relative to the present position.
      cur += *pCurrent;
    }
    if (stopMode == AM_SEEKING_AbsolutePositioning) {
      stop = *pStop;
    } else if (stopMode == AM_SEEKING_RelativePositioning) {
      stop += *pStop;
    } else if (stopMode == AM_SEEKING_IncrementalPositioning) {
      // Counts from the new current position, before clamping: moving to 100 with an increment of
      // 50 asks for a stop at 150.
      stop = cur + *pStop;
    }
    newCurrent = NormalizeLocked(SourcePosition{frames, std::clamp<LONGLONG>(cur, 0, length)});
    // Without stop positioning the stored value is kept unconverted, so an open end stays open and
    // a time is not rounded to a frame.
    newStop = stopMode == AM_SEEKING_NoPositioning
                  ? m_stop
                  : NormalizeLocked(SourcePosition{frames, std::clamp<LONGLONG>(stop, 0, length)});
  }
  if (currentMode == AM_SEEKING_NoPositioning) {
    // Moving only the end needs no flush: the thread reads it before every frame.
    std::lock_guard<std::mutex> lock(m_posLock);
    m_stop = newStop;
  } else {
    bool running;
    {
      std::lock_guard<std::mutex> lock(m_threadLock);
      // A thread idling after the end of the stream counts as running too; it has to be woken to
      // go on from the new position.
      running = m_thread.joinable() && !m_exit;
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
      // The thread is now parked or on its way out, so it does not start a frame from a
      // half-changed set of positions.
      m_current = newCurrent;
      m_stop = newStop;
      ++m_generation;
    }
    if (running) {
      // The flush must end before the thread is let go. Otherwise its first sample could meet a
      // pin that is still flushing, be refused, and leave the thread idle.
      DeliverEndFlush();
      std::lock_guard<std::mutex> lock(m_threadLock);
      m_holdRequested = false;
      m_threadWake.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(m_posLock);
  // The caller gets the position after clamping: asking for frame 350 of 300 returns 300 if the
  // subclass keeps positions as given.
  if (pCurrent && (dwCurrentFlags & AM_SEEKING_ReturnTime)) *pCurrent = ToFormatLocked(newCurrent, m_timeFormat);
  if (pStop && (dwStopFlags & AM_SEEKING_ReturnTime)) {
    *pStop = newStop.value == INT64_MAX ? DurationLocked(IsEqualGUID(m_timeFormat, TIME_FORMAT_FRAME))
                                        : ToFormatLocked(newStop, m_timeFormat);
  }
  return S_OK;
}

HRESULT CSourceStream::SetRate(double dRate) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative rates.
  if (!(dRate > 0.0)) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_posLock);
  m_rate = dRate;
  return S_OK;
}

HRESULT CSourceStream::GetRate(double* pdRate) {
  if (!pdRate) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  *pdRate = m_rate;
  return S_OK;
}

HRESULT CSourceStream::GetPreroll(LONGLONG* pllPreroll) {
  if (!pllPreroll) return E_POINTER;
  *pllPreroll = 0;
  return S_OK;
}
