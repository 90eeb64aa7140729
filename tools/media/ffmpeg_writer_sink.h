// A renderer filter over FfmpegWriter: one input pin ("In") taking RGB24 or grey RGB8 video in a
// VIDEOINFOHEADER; the writer opens on the pause, every sample is encoded, the file is finished
// at the end of the stream (EC_COMPLETE once running) and dropped on a stop before it; errors go
// to the graph as EC_ERRORABORT. Seeking calls pass upstream.
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "platform/dshow/base_renderer.h"
#include "tools/media/ffmpeg_writer.h"

// {5E21C8B4-93A7-4D0F-B6E2-1A7C3F95D048}: private, never registered.
HVP_DEFINE_GUID(CLSID_HvpFfmpegWriterSink, 0x5E21C8B4, 0x93A7, 0x4D0F, 0xB6, 0xE2, 0x1A, 0x7C, 0x3F, 0x95, 0xD0, 0x48);

namespace hvp::media {

struct WriterSinkOptions {
  std::string path;   // "-": raw rows to standard output
  std::string codec;  // empty: the container's default here
  int rateNum = 0, rateDen = 1;  // 0: the rate of the connection's AvgTimePerFrame
};

class CFfmpegWriterSink : public CBaseRenderer {
 public:
  static HRESULT Create(const WriterSinkOptions& options, CFfmpegWriterSink** ppSink);
  ~CFfmpegWriterSink() override;

  LONG FramesWritten();
  bool Finished();
  std::string LastError();

 protected:
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DoRenderSample(IMediaSample* pSample) override;  // encodes it
  HRESULT OnStartStreaming() override;                    // opens the writer
  void OnStopStreaming() override;                        // drops an unfinished file
  void OnReceiveEndOfStream() override;                   // finishes the file

 private:
  explicit CFfmpegWriterSink(const WriterSinkOptions& options);
  // Under m_csReceive.
  void FailLocked(const std::string& message);

  WriterSinkOptions m_options;
  std::unique_ptr<FfmpegWriter> m_writer;  // under m_csReceive
  std::mutex m_lock;                       // the fields below
  LONG m_frames = 0;
  bool m_finished = false;
  std::string m_error;
};

}  // namespace hvp::media
