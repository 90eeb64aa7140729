// Reads the video stream of any file FFmpeg opens, or of standard input ("-"): decodes it and hands
// out each picture as a DIB (24-bit BGR or 8-bit grey, rows padded to 4 bytes, bottom-up unless
// asked otherwise) with its start and stop times in 100-ns units from the stream's own clock (the
// first frame at 0), its key-frame flag, and exact seeking to a frame or a time. Reading from the
// start never seeks; a seek decodes from the key frame before the position. Interlaced pictures
// with vertically subsampled chroma are converted field by field, so no chroma line mixes fields.
// Each picture converts (on swscale's slice threads) on a thread of the reader's own while the
// next one decodes.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/media/media_error.h"

namespace hvp::media {

using MediaTime = int64_t;  // 100-ns units
inline constexpr MediaTime kUnitsPerSecond = 10'000'000;

struct ReaderOptions {
  int streamIndex = -1;  // -1: the first video stream
  bool gray = false;     // 8-bit grey instead of 24-bit BGR
  bool topDown = false;  // first row first in memory (a DIB with negative height)
  bool grayIfGrayInput = false;  // 8-bit grey when the stream itself is grey
  // Opening counts a file's frames in a pass over its packets, which takes a while on a large
  // file. Once that has taken countProgressDelay, countProgress is called with the share of the
  // file read so far (0..1), about five times a second, and with 1 when the count is done.
  std::function<void(double share)> countProgress = nullptr;
  std::chrono::milliseconds countProgressDelay{500};
};

enum class FieldOrder { Unknown, Progressive, TopFirst, BottomFirst };

struct VideoInfo {
  int width = 0;
  int height = 0;
  int bitCount = 24;     // 24 (BGR) or 8 (grey, palette entry i = grey level i)
  int stride = 0;        // bytes per row, a multiple of 4
  size_t imageSize = 0;  // stride * height
  bool topDown = false;
  int streamIndex = -1;
  int rateNum = 25, rateDen = 1;   // nominal frame rate
  MediaTime frameDuration = 0;     // by the nominal rate
  MediaTime duration = 0;          // of the stream (0 when not known)
  int64_t frameCount = 0;          // frames in the stream (0 when not known)
  bool frameCountExact = false;    // counted, not estimated from the duration
  bool lengthKnown = true;         // false for pipes and raw elementary streams
  bool seekable = true;            // false for pipes: only forward reading
  int sarNum = 0, sarDen = 1;      // sample aspect ratio; 0/1 when the stream does not say
  FieldOrder fieldOrder = FieldOrder::Unknown;
  std::string codecName;
  std::string pixelFormat;         // the decoder's, e.g. "yuv420p"
  int bitDepth = 8;                // of the decoder's pixel format
  bool grayInput = false;          // the decoder's pixel format is grey
  bool rgbInput = false;           // the decoder's pixel format is RGB
};

struct VideoFrame {
  std::vector<uint8_t> data;  // imageSize bytes in the layout of VideoInfo
  MediaTime start = 0;
  MediaTime stop = 0;  // the next frame's start, or start + the frame's duration at the end
  int64_t index = 0;   // frame number: counted from the start, or from a seek's target
  bool keyFrame = false;
  bool discontinuity = false;  // the first frame after opening or a seek
};

class FfmpegReader {
 public:
  // Opens and probes the file; MediaError when it is missing, unreadable, has no (such) video
  // stream, or its codec cannot be decoded.
  explicit FfmpegReader(const std::string& path, ReaderOptions options = {});
  ~FfmpegReader();
  FfmpegReader(const FfmpegReader&) = delete;
  FfmpegReader& operator=(const FfmpegReader&) = delete;

  const VideoInfo& Info() const;
  // Frames from now on top-down (a DIB with negative height) or bottom-up.
  void SetTopDown(bool topDown);
  // The next frame; false at the end of the stream. MediaError on a decoding failure.
  bool ReadFrame(VideoFrame& frame);
  // The same, converted straight into dst (at least imageSize bytes, the layout of Info());
  // frame.data is left empty.
  bool ReadFrameInto(uint8_t* dst, size_t size, VideoFrame& frame);
  // Packets the decoder refused as damaged so far (decoding went on after each).
  int64_t DamagedPackets() const;
  // The frame shown at time t (the last one starting at or before t; the first one when t is
  // earlier) comes next.
  void SeekToTime(MediaTime t);
  // Frame n by the nominal rate comes next (the end of the stream when n is past it).
  void SeekToFrame(int64_t n);

  // The grey palette of 8-bit frames: entry i is (i, i, i).
  static std::vector<uint32_t> GrayPalette();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace hvp::media
