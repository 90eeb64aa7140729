// A source filter over FfmpegReader: one output pin ("Out") offering the file's video as
// RGB24 (or RGB8 with a grey colour table) in a VIDEOINFOHEADER, pushed from its own thread from
// the pause on, key frames as sync points and a discontinuity after each seek. The type announces
// the input's real rate; the samples are stamped on the deinterlacing filter's frame clock (the
// k-th sample since the last seek at k x 333,333, as DirectShow sources restart their times), so
// that with seeks in frames the filter numbers each frame as the input does; the media times are
// the input frame indexes, and the real times go to a FrameTimes record for the writer. The pin
// answers IMediaSeeking in media time and in frames (the input's real frame count; a stream of
// unknown length answers a length no stream reaches); a seek reaches FFmpeg. The pin offers the
// reader's layout first (top-down or bottom-up) and the other one second, and converts into the one
// connected. Frames are decoded and converted on a thread of their own a few frames ahead
// (ReadAhead), from each start or seek on, so that decoding overlaps the graph downstream.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/source_stream.h"
#include "tools/media/ffmpeg_reader.h"
#include "tools/media/frame_times.h"
#include "tools/media/read_ahead.h"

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
  HRESULT SetMediaType(const CMediaType* pmt) override;  // the layout the reader converts to
  HRESULT Inactive() override;  // also parks the reading ahead

 protected:
  HRESULT FillBuffer(IMediaSample* pSample, SourceFrame* pFrame) override;
  HRESULT OnSeek(const SourcePosition& to) override;  // repositions the reader
  REFERENCE_TIME FrameDurationLocked() const override { return m_info.frameDuration; }
  LONGLONG DurationLocked(bool frames) const override;

 private:
  CFfmpegSource* const m_source;
  const VideoInfo m_info;
  VideoFrame m_frame;          // the streaming thread's
  LONGLONG m_sinceSeek = 0;    // samples since the last seek (streaming thread)
  ReadAhead m_ahead;           // the reader's only user while streaming
};

class CFfmpegSource : private CFilterLockHolder, public CBaseFilter {
 public:
  // Opens the file; E_FAIL with the reader's message in *error when it cannot be read. times
  // (borrowed, may be null) receives the real time of every frame delivered.
  static HRESULT Create(const std::string& path, const ReaderOptions& options, IBaseFilter** ppFilter,
                        std::string* error = nullptr, FrameTimes* times = nullptr);
  ~CFfmpegSource() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  const VideoInfo& Info() const { return m_reader->Info(); }
  // Frames delivered since the last start, and packets the decoder found damaged.
  int64_t FramesDelivered() const { return m_delivered.load(); }
  int64_t DamagedPackets() const { return m_damaged.load(); }
  // The media type the pin offers first (the reader's layout), and the other layout's.
  const CMediaType& OutputType() const { return m_type; }
  const CMediaType& FlippedType() const { return m_flipped; }
  // The last streaming error (empty when none).
  std::string LastError();

 private:
  friend class CFfmpegSourcePin;
  explicit CFfmpegSource(std::unique_ptr<FfmpegReader> reader);
  void SetError(const std::string& e);

  std::unique_ptr<FfmpegReader> m_reader;  // used by the streaming thread only, once created
  FrameTimes* m_times = nullptr;
  std::atomic<int64_t> m_delivered{0}, m_damaged{0};
  CMediaType m_type, m_flipped;
  std::unique_ptr<CFfmpegSourcePin> m_pin;
  std::mutex m_errorLock;
  std::string m_error;
};

// The VIDEOINFOHEADER media type of frames in this layout (RGB8 carries the grey palette), top-down
// (negative height) or bottom-up as info says.
CMediaType VideoTypeFor(const VideoInfo& info);
CMediaType VideoTypeFor(const VideoInfo& info, bool topDown);

}  // namespace hvp::media
