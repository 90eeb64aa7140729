// A renderer filter over FfmpegWriter: one input pin ("In") taking RGB24 or grey RGB8 video in a
// VIDEOINFOHEADER; the writer opens on the pause, every sample is encoded, the file is finished
// only at a clean end of the stream (EC_COMPLETE once running): it is dropped on a stop before it,
// when upstream failed, and when no frame came. Errors go to the graph as EC_ERRORABORT. Seeking
// calls pass upstream. With the input's frame times, each frame keeps its input frame's time (by
// the sample's media time, the input frame index); the second frame made of one input frame sits
// halfway to the next. Encoding runs on a thread of its own behind a queue of two frames, so the
// streaming thread goes on with the next frame meanwhile.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/base_renderer.h"
#include "tools/media/ffmpeg_writer.h"
#include "tools/media/frame_times.h"

// {5E21C8B4-93A7-4D0F-B6E2-1A7C3F95D048}: private, never registered.
HVP_DEFINE_GUID(CLSID_HvpFfmpegWriterSink, 0x5E21C8B4, 0x93A7, 0x4D0F, 0xB6, 0xE2, 0x1A, 0x7C, 0x3F, 0x95, 0xD0, 0x48);

namespace hvp::media {

struct WriterSinkOptions {
  std::string path;   // "-": raw rows to standard output
  std::string codec;  // empty: the container's default here
  int rateNum = 0, rateDen = 1;  // 0: the rate of the connection's AvgTimePerFrame
  // The rest of the writer's options (size, layout and rate come from the connection).
  WriterOptions writer;
  // The input's frame times (null: frames stamped evenly at the rate); borrowed.
  const FrameTimes* times = nullptr;
  // Asked at the end of the stream: true when upstream failed, so the end is not a completion.
  std::function<bool()> upstreamFailed;
};

class CFfmpegWriterSink : public CBaseRenderer {
 public:
  static HRESULT Create(const WriterSinkOptions& options, CFfmpegWriterSink** ppSink);
  ~CFfmpegWriterSink() override;

  LONG FramesWritten();
  bool Finished();
  std::string LastError();
  // The writer's notes on the output (streams left out), once it was opened.
  std::vector<std::string> Notes();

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

  // The output time of a sample from its input frame's time (-1: none known).
  int64_t TimeOfLocked(IMediaSample* sample);
  // The encoder thread: started with the writer; Drain waits until every queued frame is written;
  // Stop drops what is queued and waits for the thread. The writer is the thread's while it runs.
  void StartEncoder();
  void DrainEncoder();
  void StopEncoder();
  void EncoderLoop();
  std::string EncoderError();

  struct Pending {
    std::vector<uint8_t> data;
    int64_t time = -1;
  };
  std::mutex m_queueLock;  // the fields below
  std::condition_variable m_queueWake;
  std::deque<Pending> m_queue;
  std::vector<std::vector<uint8_t>> m_spare;  // buffers to copy frames into, reused
  bool m_encoderStop = false;
  bool m_encoderBusy = false;
  std::string m_encoderError;
  std::thread m_encoder;

  WriterSinkOptions m_options;
  std::unique_ptr<FfmpegWriter> m_writer;  // under m_csReceive
  // Under m_csReceive: the first input frame's time, and the last frame index seen.
  bool m_haveOrigin = false;
  int64_t m_origin = 0;
  int64_t m_lastIndex = -1;
  std::mutex m_lock;                       // the fields below
  LONG m_frames = 0;
  std::vector<std::string> m_notes;
  bool m_finished = false;
  std::string m_error;
};

}  // namespace hvp::media
