// A source filter over FfmpegReader: one output pin ("Out") offering the file's video as
// RGB24 (or RGB8 with a grey colour table) in a VIDEOINFOHEADER, pushed from its own thread from
// the pause on, with the stream's own times (restarting at 0 in each segment), key frames as sync
// points and a discontinuity after each seek. The pin answers IMediaSeeking in media time and in
// frames; a seek reaches FFmpeg, and while streaming it flushes, starts a new segment and resumes.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/base_pin.h"
#include "platform/dshow/source_seeking.h"
#include "tools/media/ffmpeg_reader.h"

// {9D4E7A31-2C5B-4F86-A1D3-6E0B8C47F215}: private, never registered.
HVP_DEFINE_GUID(CLSID_HvpFfmpegSource, 0x9D4E7A31, 0x2C5B, 0x4F86, 0xA1, 0xD3, 0x6E, 0x0B, 0x8C, 0x47, 0xF2, 0x15);

namespace hvp::media {

class CFfmpegSource;

class CFfmpegSourcePin : public CBaseOutputPin, public CSourceSeekingFormats {
 public:
  CFfmpegSourcePin(CFfmpegSource* filter, CCritSec* lock, HRESULT* phr);
  ~CFfmpegSourcePin() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
  HRESULT Active() override;    // starts the streaming thread
  HRESULT Inactive() override;  // stops it and waits for it

  // IMediaSeeking
  HRESULT GetDuration(LONGLONG* pDuration) override;
  HRESULT GetStopPosition(LONGLONG* pStop) override;
  HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
  HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                            const GUID* pSourceFormat) override;
  HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  HRESULT SetRate(double dRate) override;  // 1.0 only
  HRESULT GetRate(double* pdRate) override;
  HRESULT GetPreroll(LONGLONG* pllPreroll) override;

 private:
  // A position: media time, or a frame number when byFrame.
  struct Position {
    bool byFrame = false;
    LONGLONG value = 0;
  };
  void Worker();
  // S_OK delivered; S_FALSE the stream ended; another success code: downstream took it not.
  HRESULT DeliverFrame(const VideoFrame& frame, MediaTime segmentStart, bool firstOfSegment);
  LONGLONG ToFormatLocked(const Position& p, const GUID& format) const;
  Position FromFormatLocked(LONGLONG v, const GUID& format) const;
  MediaTime TimeOf(const Position& p) const;
  void StopWorker();

  CFfmpegSource* const m_source;
  const VideoInfo m_info;

  // Positions, guarded by m_posLock (the application seeks while the thread streams).
  Position m_current;          // where the next frame starts
  Position m_stop;             // frames from here on are not delivered
  bool m_seekPending = true;   // the thread repositions the reader at m_current before reading
  LONGLONG m_generation = 0;   // bumps on every seek, so a frame read before it is not counted

  // The streaming thread and its handshake with seeks and Inactive.
  std::mutex m_threadLock;
  std::condition_variable m_threadWake;
  bool m_exit = false;
  bool m_holdRequested = false;  // a seek wants the thread parked
  bool m_parked = false;
  std::thread m_worker;
  std::mutex m_seekLock;  // one seek at a time
};

class CFfmpegSourceLock {
 protected:
  CCritSec m_csFilter;
};

class CFfmpegSource : private CFfmpegSourceLock, public CBaseFilter {
 public:
  // Opens the file; E_FAIL with the reader's message in *error when it cannot be read.
  static HRESULT Create(const std::string& path, const ReaderOptions& options, IBaseFilter** ppFilter,
                        std::string* error = nullptr);
  ~CFfmpegSource() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  const VideoInfo& Info() const { return m_reader->Info(); }
  // The one media type the pin offers.
  const CMediaType& OutputType() const { return m_type; }
  // The last streaming error (empty when none).
  std::string LastError();

 private:
  friend class CFfmpegSourcePin;
  explicit CFfmpegSource(std::unique_ptr<FfmpegReader> reader);
  void SetError(const std::string& e);

  std::unique_ptr<FfmpegReader> m_reader;  // used by the streaming thread only, once created
  CMediaType m_type;
  std::unique_ptr<CFfmpegSourcePin> m_pin;
  std::mutex m_errorLock;
  std::string m_error;
};

// The VIDEOINFOHEADER media type of frames in this layout (RGB8 carries the grey palette).
CMediaType VideoTypeFor(const VideoInfo& info);

}  // namespace hvp::media
