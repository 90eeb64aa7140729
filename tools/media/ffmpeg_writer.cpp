#include "tools/media/ffmpeg_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace hvp::media {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Extension(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot + 1));
}

bool Offers(const AVPixelFormat* list, AVPixelFormat f) {
  for (; list && *list != AV_PIX_FMT_NONE; ++list)
    if (*list == f) return true;
  return false;
}

// The encoders a person may name instead, as far as this FFmpeg has them.
std::string EncoderChoices() {
  std::string out;
  for (const char* name : {"ffv1", "libx264", "mpeg4", "mjpeg"}) {
    if (avcodec_find_encoder_by_name(name)) out += out.empty() ? name : std::string(", ") + name;
  }
  return out;
}

}  // namespace

struct FfmpegWriter::Impl {
  std::string path;
  std::string tempPath;
  WriterOptions options;
  bool raw = false;
  bool finished = false;
  int stride = 0;
  size_t imageSize = 0;
  int64_t frames = 0;
  std::string codecName;
  AVFormatContext* oc = nullptr;
  AVCodecContext* enc = nullptr;
  AVStream* stream = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  AVPixelFormat srcFormat = AV_PIX_FMT_BGR24;
  std::vector<uint8_t> rawRows;

  ~Impl() { Drop(); }

  [[noreturn]] void Fail(const std::string& what) const { throw MediaError(path + ": " + what); }

  void Release() {
    sws_freeContext(sws);
    sws = nullptr;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&enc);
    if (oc) {
      if (oc->pb) avio_closep(&oc->pb);
      avformat_free_context(oc);
      oc = nullptr;
    }
  }

  void Drop() {
    Release();
    if (!finished && !tempPath.empty()) {
      ::unlink(tempPath.c_str());
      tempPath.clear();
    }
  }

  AVPixelFormat PickPixelFormat(const AVCodec* codec) const {
    const AVPixelFormat* offered = codec->pix_fmts;
    if (!offered || Offers(offered, srcFormat)) return srcFormat;
    // Byte-preserving layouts first, so a lossless codec keeps the pictures exactly.
    std::vector<AVPixelFormat> exact;
    if (srcFormat == AV_PIX_FMT_BGR24) {
      exact = {AV_PIX_FMT_BGR0, AV_PIX_FMT_BGRA, AV_PIX_FMT_GBRP, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB0, AV_PIX_FMT_0RGB};
    } else {
      exact = {AV_PIX_FMT_GRAY8};
    }
    for (AVPixelFormat f : exact)
      if (Offers(offered, f)) return f;
    if (Offers(offered, AV_PIX_FMT_YUV420P)) return AV_PIX_FMT_YUV420P;  // what players take
    return avcodec_find_best_pix_fmt_of_list(offered, srcFormat, 0, nullptr);
  }

  void Open() {
    if (options.width <= 0 || options.height <= 0) Fail("no picture size given");
    if (options.bitCount != 24 && options.bitCount != 8)
      Fail("unsupported pixel format: " + std::to_string(options.bitCount) + "-bit (24-bit BGR or 8-bit grey only)");
    if (options.rateNum <= 0 || options.rateDen <= 0) Fail("the frame rate must be positive");
    srcFormat = options.bitCount == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_GRAY8;
    stride = (options.width * (options.bitCount / 8) + 3) & ~3;
    imageSize = static_cast<size_t>(stride) * options.height;

    if (path == "-") {
      raw = true;
      codecName = "rawvideo";
      rawRows.resize(static_cast<size_t>(options.width) * (options.bitCount / 8) * options.height);
      return;
    }

    int err = avformat_alloc_output_context2(&oc, nullptr, nullptr, path.c_str());
    if (err < 0 || !oc)
      Fail("no container format for this file name (use an extension such as .mkv, .avi or .mp4)");

    std::string name = options.codec.empty() ? DefaultCodec(path) : options.codec;
    const AVCodec* codec = nullptr;
    if (name.empty()) {
      codec = avcodec_find_encoder(oc->oformat->video_codec);
      if (!codec) Fail(std::string("the ") + oc->oformat->name + " container has no default video encoder here; name one of: " +
                       EncoderChoices());
    } else {
      codec = avcodec_find_encoder_by_name(name.c_str());
      if (!codec) Fail("the video encoder '" + name + "' is not available in this FFmpeg; choose one of: " + EncoderChoices() +
                       (name == "libx264" ? " (or write .mkv / .avi for lossless FFV1)" : ""));
    }
    if (codec->type != AVMEDIA_TYPE_VIDEO) Fail("'" + std::string(codec->name) + "' is not a video encoder");
    if (avformat_query_codec(oc->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0)
      Fail(std::string("the ") + oc->oformat->name + " container cannot hold " + codec->name + " video");
    codecName = codec->name;

    AVPixelFormat dst = PickPixelFormat(codec);
    if (dst == AV_PIX_FMT_NONE || !sws_isSupportedOutput(dst))
      Fail(std::string("unsupported pixel format: ") + codec->name + " takes no format converted from " +
           av_get_pix_fmt_name(srcFormat));

    enc = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!enc || !packet || !frame) Fail("out of memory");
    enc->width = options.width;
    enc->height = options.height;
    enc->pix_fmt = dst;
    enc->time_base = AVRational{options.rateDen, options.rateNum};
    enc->framerate = AVRational{options.rateNum, options.rateDen};
    enc->sample_aspect_ratio = AVRational{1, 1};
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    err = avcodec_open2(enc, codec, nullptr);
    if (err < 0) Fail(std::string("cannot open the ") + codec->name + " encoder: " + AvErrorText(err));

    stream = avformat_new_stream(oc, nullptr);
    if (!stream) Fail("out of memory");
    avcodec_parameters_from_context(stream->codecpar, enc);
    stream->time_base = enc->time_base;
    stream->avg_frame_rate = enc->framerate;
    stream->r_frame_rate = enc->framerate;

    frame->format = dst;
    frame->width = options.width;
    frame->height = options.height;
    err = av_frame_get_buffer(frame, 0);
    if (err < 0) Fail("out of memory");
    if (dst != srcFormat) {
      sws = sws_getContext(options.width, options.height, srcFormat, options.width, options.height, dst,
                           SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
      if (!sws) Fail(std::string("unsupported pixel format: cannot convert to ") + av_get_pix_fmt_name(dst));
    }

    // Beside the target, so the final rename stays on one file system.
    tempPath = path + ".partial-" + std::to_string(::getpid());
    err = avio_open(&oc->pb, tempPath.c_str(), AVIO_FLAG_WRITE);
    if (err < 0) {
      tempPath.clear();  // nothing was created
      Fail("cannot write the output: " + AvErrorText(err));
    }
    err = avformat_write_header(oc, nullptr);
    if (err < 0) Fail("cannot write the " + std::string(oc->oformat->name) + " header: " + AvErrorText(err));
  }

  void WriteAll(const uint8_t* p, size_t n) {
    while (n > 0) {
      ssize_t w = ::write(STDOUT_FILENO, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        Fail(std::string("cannot write to standard output: ") + std::strerror(errno));
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
  }

  void Drain() {
    for (;;) {
      int err = avcodec_receive_packet(enc, packet);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
      if (err < 0) Fail("encoding failed: " + AvErrorText(err));
      av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
      packet->stream_index = stream->index;
      err = av_interleaved_write_frame(oc, packet);
      if (err < 0) Fail("cannot write the output: " + AvErrorText(err));
    }
  }

  void Write(const uint8_t* data, size_t size) {
    if (finished) Fail("frame after the end of the file");
    if (!raw && !oc) Fail("frame after an abort");
    if (size < imageSize)
      Fail("frame of " + std::to_string(size) + " bytes, expected " + std::to_string(imageSize));
    const int rowBytes = options.width * (options.bitCount / 8);
    // Rows in display order: a bottom-up DIB is read from its last row with a negative stride.
    const uint8_t* top = options.topDown ? data : data + static_cast<size_t>(options.height - 1) * stride;
    const int srcStride = options.topDown ? stride : -stride;
    if (raw) {
      av_image_copy_plane(rawRows.data(), rowBytes, top, srcStride, rowBytes, options.height);
      WriteAll(rawRows.data(), rawRows.size());
      ++frames;
      return;
    }
    int err = av_frame_make_writable(frame);
    if (err < 0) Fail("out of memory");
    if (sws) {
      const uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
      int strides[4] = {srcStride, 0, 0, 0};
      sws_scale(sws, planes, strides, 0, options.height, frame->data, frame->linesize);
    } else {
      av_image_copy_plane(frame->data[0], frame->linesize[0], top, srcStride, rowBytes, options.height);
    }
    frame->pts = frames;  // frame k at k / rate
    err = avcodec_send_frame(enc, frame);
    if (err < 0) Fail("encoding failed: " + AvErrorText(err));
    Drain();
    ++frames;
  }

  void Finish() {
    if (finished) return;
    if (raw) {
      finished = true;
      return;
    }
    if (!oc) Fail("finish after an abort");
    int err = avcodec_send_frame(enc, nullptr);
    if (err < 0) Fail("encoding failed: " + AvErrorText(err));
    Drain();
    err = av_write_trailer(oc);
    if (err < 0) Fail("cannot write the trailer: " + AvErrorText(err));
    err = avio_closep(&oc->pb);
    if (err < 0) Fail("cannot write the output: " + AvErrorText(err));
    if (::rename(tempPath.c_str(), path.c_str()) != 0)
      Fail(std::string("cannot give the output its name: ") + std::strerror(errno));
    finished = true;
    tempPath.clear();
    Release();
  }
};

FfmpegWriter::FfmpegWriter(const std::string& path, const WriterOptions& options) : m_impl(std::make_unique<Impl>()) {
  m_impl->path = path;
  m_impl->options = options;
  m_impl->Open();
}

FfmpegWriter::~FfmpegWriter() = default;

void FfmpegWriter::WriteFrame(const uint8_t* data, size_t size) { m_impl->Write(data, size); }
void FfmpegWriter::Finish() { m_impl->Finish(); }
void FfmpegWriter::Abort() { m_impl->Drop(); }
int64_t FfmpegWriter::FramesWritten() const { return m_impl->frames; }
int FfmpegWriter::Stride() const { return m_impl->stride; }
size_t FfmpegWriter::ImageSize() const { return m_impl->imageSize; }
const std::string& FfmpegWriter::CodecName() const { return m_impl->codecName; }

std::string FfmpegWriter::DefaultCodec(const std::string& path) {
  std::string ext = Extension(path);
  if (ext == "mkv" || ext == "avi") return "ffv1";
  if (ext == "mp4" || ext == "m4v" || ext == "mov") return "libx264";
  return "";
}

}  // namespace hvp::media
