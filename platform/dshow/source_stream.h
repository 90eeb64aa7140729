// CSourceStream: an output pin that pushes samples from a streaming thread of its own, from the
// pause on, and answers IMediaSeeking in media time and in frames. The thread takes a buffer, has
// the subclass fill it (FillBuffer), stamps it relative to the segment and delivers it; at the stop
// position, or when FillBuffer says so, it ends the stream. A seek while streaming holds the
// thread (flushing downstream frees it), parks it, moves the positions, ends the flush and lets it
// go on: it moves the read position (OnSeek), starts a new segment and marks its first sample as a
// discontinuity. Each activation also starts a new segment where the position stands.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/dshow/base_pin.h"
#include "platform/dshow/source_seeking.h"

// A position on the stream: a frame number, or a media time.
struct SourcePosition {
  bool byFrame = false;
  LONGLONG value = 0;  // INT64_MAX: the end of the stream
};

// What FillBuffer says of the frame it put in the sample.
struct SourceFrame {
  LONGLONG index = 0;                  // frame number in the stream
  REFERENCE_TIME start = 0, stop = 0;  // stream times; the sample gets them relative to the segment
  bool discontinuity = false;          // starts true on the first frame of each segment
};

class CSourceStream : public CBaseOutputPin, public CSourceSeekingFormats {
 public:
  CSourceStream(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
  // A subclass whose FillBuffer or OnSeek uses its own members calls StopThread() in its destructor.
  ~CSourceStream() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT Active() override;    // starts the streaming thread
  HRESULT Inactive() override;  // stops it and waits for it

  // IMediaSeeking: positions; the formats come from CSourceSeekingFormats.
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  // Positions are kept inside [0, duration]; AM_SEEKING_ReturnTime answers in the format in use.
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;  // any positive rate; sample times are divided by it
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

 protected:
  // On the streaming thread. S_OK: deliver the sample; S_FALSE: no more frames, the stream ends
  // here; a failure: the stream is aborted (EC_ERRORABORT with the code, then end of stream).
  // The base sets the times, media times and discontinuity from *pFrame.
  virtual HRESULT FillBuffer(IMediaSample* pSample, SourceFrame* pFrame) = 0;
  // On the streaming thread, before the first frame of each segment: read from `to` on. A failure
  // aborts the stream as in FillBuffer.
  virtual HRESULT OnSeek(const SourcePosition& to) = 0;
  // Under m_posLock: one frame's time (> 0) and the stream's length in frames or in media time.
  virtual REFERENCE_TIME FrameDurationLocked() const = 0;
  virtual LONGLONG DurationLocked(bool frames) const = 0;
  // Under m_posLock: the form in which a position is kept (by default as it was given).
  virtual SourcePosition NormalizeLocked(const SourcePosition& p) const { return p; }

  // Stops the streaming thread and waits for it.
  void StopThread();

  // Under m_posLock.
  LONGLONG ToFormatLocked(const SourcePosition& p, const GUID& format) const;
  REFERENCE_TIME TimeOfLocked(const SourcePosition& p) const;

  // Positions, guarded by m_posLock (the application seeks while the thread streams).
  SourcePosition m_current;       // where the next frame starts
  SourcePosition m_stop{false, INT64_MAX};  // frames from here on are not delivered
  SourcePosition m_segmentStart;  // at stream time zero of the current segment
  double m_rate = 1.0;

 private:
  void ThreadProc();
  // One frame: S_OK delivered, S_FALSE the stream ended, a failure when the frame could not be
  // made, kDeliveryStopped when downstream took it not.
  HRESULT DoBufferProcessing(LONGLONG generation, bool firstOfSegment);
  bool PastStopLocked(const SourceFrame& frame) const;

  LONGLONG m_generation = 0;  // bumps on every seek, so a frame read before it does not move m_current

  // The streaming thread and its handshake with seeks and Inactive.
  std::mutex m_threadLock;
  std::condition_variable m_threadWake;
  bool m_exit = false;
  bool m_holdRequested = false;  // a seek wants the thread parked
  bool m_parked = false;
  std::thread m_thread;
  std::mutex m_seekLock;  // one seek at a time
};
