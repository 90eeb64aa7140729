// Encodes DIB frames (24-bit BGR or 8-bit grey) into a video file: the container from the file's
// extension, the codec by name (lossless FFV1 for .mkv and .avi, libx264 for .mp4), frame k stamped
// at k / rate unless the frame brings its own time. The encoder's pixel format keeps the input's
// chroma layout when it is named (RGB only for RGB input or when asked). The other streams of a
// source file can be copied packet for packet, trimmed to the video's stretch, with its chapters
// and metadata. The file is written unnamed beside the target and named by Finish, after it is
// on disk (platform/kernel/atomic_file.h), so an aborted, failed or killed run leaves nothing. "-" writes raw top-down rows
// (rawvideo bgr24 or gray, no padding) to standard output.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/media/media_error.h"

namespace hvp::media {

struct WriterOptions {
  int width = 0;
  int height = 0;
  int bitCount = 24;     // 24: BGR; 8: grey levels (a grey palette)
  bool topDown = false;  // layout of the frames handed in; rows are padded to 4 bytes either way
  int rateNum = 25, rateDen = 1;
  std::string codec;  // empty: the default for the container
  int sarNum = 0, sarDen = 1;  // sample aspect ratio; 0: square
  std::string inputPixelFormat;  // the source's layout, e.g. "yuv420p"; empty: as RGB
  std::string pixelFormat;       // the encoder's, when the user names it
  int crf = -1;                  // quality, when the encoder has one
  std::string bitrate;           // e.g. "5M"
  std::string preset;
  bool quiet = false;            // encoders that print on their own keep quiet
  bool ownTimes = false;         // frames bring their own times: a clock fine enough for them

  // Streams of this file other than its video stream copyVideoStream are copied; the kept stretch
  // is [copyStart, copyStop) in the source video's clock (100-ns units from its first frame).
  std::string copyFrom;
  int copyVideoStream = -1;
  bool copyAudio = true, copySubtitles = true, copyData = true;
  int64_t copyStart = 0, copyStop = INT64_MAX;
};

class FfmpegWriter {
 public:
  // Opens the output; MediaError for an unknown container or codec, a codec the container cannot
  // hold, a pixel format the codec cannot be given, or an output that cannot be written.
  FfmpegWriter(const std::string& path, const WriterOptions& options);
  ~FfmpegWriter();  // aborts unless finished
  FfmpegWriter(const FfmpegWriter&) = delete;
  FfmpegWriter& operator=(const FfmpegWriter&) = delete;

  // One frame of stride * height bytes in the DIB layout of the options; time (100-ns units from
  // the first output frame) when the frame brings its own, else -1 for k / rate.
  void WriteFrame(const uint8_t* data, size_t size, int64_t time = -1);
  // Drains the encoder, writes the trailer and gives the file its name.
  void Finish();
  // Drops the half-written file. Safe to call at any time, more than once.
  void Abort();

  int64_t FramesWritten() const;
  int Stride() const;
  size_t ImageSize() const;
  const std::string& CodecName() const;  // "rawvideo" for standard output
  const std::string& PixelFormatName() const;  // the encoder's
  int CopiedStreams() const;
  // What the user should know of the output: streams of the source that were not copied.
  const std::vector<std::string>& Notes() const;

  // The encoder a path gets when none is named (empty when the extension has no default here).
  static std::string DefaultCodec(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace hvp::media
