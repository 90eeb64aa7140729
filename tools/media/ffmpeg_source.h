// A source filter over FfmpegReader: one output pin ("Out") offering the file's video as
// RGB24 (or RGB8 with a grey colour table) in a VIDEOINFOHEADER, pushed from its own thread from
// the pause on, with the stream's own times (restarting at 0 in each segment), key frames as sync
// points and a discontinuity after each seek. The pin answers IMediaSeeking in media time and in
// frames; a seek reaches FFmpeg, and while streaming it flushes, starts a new segment and resumes.
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/source_stream.h"
#include "tools/media/ffmpeg_reader.h"

// {9D4E7A31-2C5B-4F86-A1D3-6E0B8C47F215}: private, never registered.
HVP_DEFINE_GUID(CLSID_HvpFfmpegSource, 0x9D4E7A31, 0x2C5B, 0x4F86, 0xA1, 0xD3, 0x6E, 0x0B, 0x8C, 0x47, 0xF2, 0x15);

namespace hvp::media {

class CFfmpegSource;

class CFfmpegSourcePin : public CSourceStream {
 public:
  CFfmpegSourcePin(CFfmpegSource* filter, CCritSec* lock, HRESULT* phr);
  ~CFfmpegSourcePin() override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
  HRESULT SetRate(double dRate) override;  // 1.0 only

 protected:
  HRESULT FillBuffer(IMediaSample* pSample, SourceFrame* pFrame) override;
  HRESULT OnSeek(const SourcePosition& to) override;  // repositions the reader
  REFERENCE_TIME FrameDurationLocked() const override { return m_info.frameDuration; }
  LONGLONG DurationLocked(bool frames) const override { return frames ? m_info.frameCount : m_info.duration; }

 private:
  CFfmpegSource* const m_source;
  const VideoInfo m_info;
  VideoFrame m_frame;  // the streaming thread's
};

class CFfmpegSource : private CFilterLockHolder, public CBaseFilter {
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
