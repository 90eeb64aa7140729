// Encodes DIB frames (24-bit BGR or 8-bit grey) into a video file: the container from the file's
// extension, the codec by name (lossless FFV1 for .mkv and .avi, libx264 for .mp4), frame k stamped
// at k / rate. The file is written under a temporary name beside the target and renamed by
// Finish, so an aborted or failed run leaves nothing behind. "-" writes raw top-down rows
// (rawvideo bgr24 or gray, no padding) to standard output.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "tools/media/media_error.h"

namespace hvp::media {

struct WriterOptions {
  int width = 0;
  int height = 0;
  int bitCount = 24;     // 24: BGR; 8: grey levels (a grey palette)
  bool topDown = false;  // layout of the frames handed in; rows are padded to 4 bytes either way
  int rateNum = 25, rateDen = 1;
  std::string codec;  // empty: the default for the container
};

class FfmpegWriter {
 public:
  // Opens the output; MediaError for an unknown container or codec, a codec the container cannot
  // hold, a pixel format the codec cannot be given, or an output that cannot be written.
  FfmpegWriter(const std::string& path, const WriterOptions& options);
  ~FfmpegWriter();  // aborts unless finished
  FfmpegWriter(const FfmpegWriter&) = delete;
  FfmpegWriter& operator=(const FfmpegWriter&) = delete;

  // One frame of stride * height bytes in the DIB layout of the options.
  void WriteFrame(const uint8_t* data, size_t size);
  // Drains the encoder, writes the trailer and gives the file its name.
  void Finish();
  // Drops the half-written file. Safe to call at any time, more than once.
  void Abort();

  int64_t FramesWritten() const;
  int Stride() const;
  size_t ImageSize() const;
  const std::string& CodecName() const;  // "rawvideo" for standard output

  // The encoder a path gets when none is named (empty when the extension has no default here).
  static std::string DefaultCodec(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace hvp::media
