#include "tools/media/ffmpeg_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#if defined(__SANITIZE_THREAD__)
// Read by ThreadSanitizer at start-up in every program that decodes through this reader.
// FFmpeg is not instrumented and its frame threads hand buffers over through C11 atomics that
// TSan cannot see, so a buffer allocated on a decoder thread and freed on ours (both inside
// libavutil) looks unordered. Only reports with a libavutil frame are dropped.
extern "C" const char* __tsan_default_suppressions() { return "race:libavutil.so\n"; }
#endif

namespace hvp::media {

std::string AvErrorText(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

namespace {

constexpr AVRational kHundredNs{1, static_cast<int>(kUnitsPerSecond)};

struct Decoded {
  AVFrame* frame = nullptr;
  MediaTime start = 0;
  MediaTime duration = 0;  // 0 when the stream does not say
};

}  // namespace

struct FfmpegReader::Impl {
  std::string path;
  ReaderOptions options;
  VideoInfo info;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* sws = nullptr;
  AVPacket* packet = nullptr;
  AVRational timeBase{1, 1};
  int64_t originPts = 0;  // the stream's first time stamp: time 0

  std::deque<Decoded> queue;      // the frame to hand out next and the one after (for its stop)
  std::vector<AVFrame*> spare;    // frames to decode into, reused
  bool inputDone = false;         // the demuxer is at its end and the decoder was told
  bool decoderDone = false;       // the decoder gave its last frame
  bool haveLast = false;          // for streams without time stamps
  MediaTime lastStart = 0, lastDuration = 0;
  int64_t nextIndex = 0;
  bool discontinuity = true;

  ~Impl() {
    for (auto& d : queue) av_frame_free(&d.frame);
    for (auto* f : spare) av_frame_free(&f);
    sws_freeContext(sws);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }

  [[noreturn]] void Fail(const std::string& what) const { throw MediaError(path + ": " + what); }

  MediaTime ToTime(int64_t pts) const { return av_rescale_q(pts - originPts, timeBase, kHundredNs); }
  int64_t ToPts(MediaTime t) const { return originPts + av_rescale_q(t, kHundredNs, timeBase); }

  void Open() {
    int err = avformat_open_input(&fmt, path.c_str(), nullptr, nullptr);
    if (err < 0) Fail("cannot open: " + AvErrorText(err));
    err = avformat_find_stream_info(fmt, nullptr);
    if (err < 0) Fail("cannot read stream information: " + AvErrorText(err));

    int index = options.streamIndex;
    if (index < 0) {
      index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
      // The first video stream, as a person counts them, rather than FFmpeg's "best" one.
      for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
          index = static_cast<int>(i);
          break;
        }
      }
      if (index < 0) Fail("no video stream in the file");
    } else if (index >= static_cast<int>(fmt->nb_streams) ||
               fmt->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
      Fail("stream " + std::to_string(index) + " is not a video stream (the file has " +
           std::to_string(fmt->nb_streams) + " streams)");
    }
    stream = fmt->streams[index];
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
      if (static_cast<int>(i) != index) fmt->streams[i]->discard = AVDISCARD_ALL;
    timeBase = stream->time_base;

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) Fail(std::string("no decoder for the video codec ") + avcodec_get_name(stream->codecpar->codec_id));
    dec = avcodec_alloc_context3(codec);
    if (!dec) Fail("out of memory");
    avcodec_parameters_to_context(dec, stream->codecpar);
    dec->thread_count = 0;  // as many as FFmpeg finds useful
    err = avcodec_open2(dec, codec, nullptr);
    if (err < 0) Fail(std::string("cannot open the ") + codec->name + " decoder: " + AvErrorText(err));
    if (dec->width <= 0 || dec->height <= 0) Fail("the video stream has no picture size");
    if (dec->pix_fmt != AV_PIX_FMT_NONE && !sws_isSupportedInput(dec->pix_fmt))
      Fail(std::string("unsupported pixel format ") + av_get_pix_fmt_name(dec->pix_fmt));
    packet = av_packet_alloc();
    if (!packet) Fail("out of memory");

    if (stream->start_time != AV_NOPTS_VALUE) {
      originPts = stream->start_time;
    } else if (fmt->start_time != AV_NOPTS_VALUE) {
      originPts = av_rescale_q(fmt->start_time, AV_TIME_BASE_Q, timeBase);
    }

    info.width = dec->width;
    info.height = dec->height;
    info.bitCount = options.gray ? 8 : 24;
    info.stride = (info.width * (info.bitCount / 8) + 3) & ~3;
    info.imageSize = static_cast<size_t>(info.stride) * info.height;
    info.topDown = options.topDown;
    info.streamIndex = index;
    info.codecName = codec->name;
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = av_guess_frame_rate(fmt, stream, nullptr);
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};  // nothing says: the PAL rate
    info.rateNum = rate.num;
    info.rateDen = rate.den;
    info.frameDuration = std::max<MediaTime>(1, av_rescale(kUnitsPerSecond, rate.den, rate.num));

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      info.duration = av_rescale_q(stream->duration, timeBase, kHundredNs);
    } else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
      info.duration = av_rescale_q(fmt->duration, AV_TIME_BASE_Q, kHundredNs);
    }
    if (stream->nb_frames > 0) {
      info.frameCount = stream->nb_frames;
    } else if (info.duration > 0) {
      // Durations are rounded by the container: the nearest whole frame.
      info.frameCount = (info.duration * rate.num + static_cast<int64_t>(rate.den) * kUnitsPerSecond / 2) /
                        (static_cast<int64_t>(rate.den) * kUnitsPerSecond);
    } else {
      ScanLength();
    }
    if (info.duration <= 0) info.duration = info.frameCount * info.frameDuration;
  }

  // Neither the container nor the stream gives a length: count the packets, then start over.
  void ScanLength() {
    int64_t count = 0;
    MediaTime end = 0;
    while (av_read_frame(fmt, packet) >= 0) {
      if (packet->stream_index == stream->index) {
        ++count;
        if (packet->pts != AV_NOPTS_VALUE) end = std::max(end, ToTime(packet->pts + packet->duration));
      }
      av_packet_unref(packet);
    }
    info.frameCount = count;
    info.duration = end > 0 ? end : count * info.frameDuration;
    if (av_seek_frame(fmt, stream->index, originPts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(fmt, stream->index, INT64_MIN, originPts, originPts, 0) < 0)
      Fail("cannot return to the start after measuring the stream");
  }

  AVFrame* TakeSpare() {
    if (!spare.empty()) {
      AVFrame* f = spare.back();
      spare.pop_back();
      return f;
    }
    AVFrame* f = av_frame_alloc();
    if (!f) Fail("out of memory");
    return f;
  }
  void GiveBack(AVFrame* f) {
    av_frame_unref(f);
    spare.push_back(f);
  }

  // Decodes one more frame onto the queue; false at the end of the stream.
  bool DecodeOne() {
    if (decoderDone) return false;
    AVFrame* f = TakeSpare();
    for (;;) {
      int err = avcodec_receive_frame(dec, f);
      if (err == 0) break;
      if (err == AVERROR_EOF) {
        decoderDone = true;
        spare.push_back(f);
        return false;
      }
      if (err != AVERROR(EAGAIN)) {
        spare.push_back(f);
        Fail("decoding failed: " + AvErrorText(err));
      }
      if (inputDone) {  // cannot happen after the drain packet, but never spin
        decoderDone = true;
        spare.push_back(f);
        return false;
      }
      err = av_read_frame(fmt, packet);
      if (err < 0) {
        if (err != AVERROR_EOF && !avio_feof(fmt->pb)) {
          spare.push_back(f);
          Fail("reading failed: " + AvErrorText(err));
        }
        inputDone = true;
        avcodec_send_packet(dec, nullptr);
        continue;
      }
      if (packet->stream_index == stream->index) {
        err = avcodec_send_packet(dec, packet);
        av_packet_unref(packet);
        if (err < 0 && err != AVERROR(EAGAIN)) {
          spare.push_back(f);
          Fail("decoding failed: " + AvErrorText(err));
        }
      } else {
        av_packet_unref(packet);
      }
    }
    Decoded d;
    d.frame = f;
    d.duration = f->pkt_duration > 0 ? av_rescale_q(f->pkt_duration, timeBase, kHundredNs) : 0;
    if (f->best_effort_timestamp != AV_NOPTS_VALUE) {
      d.start = ToTime(f->best_effort_timestamp);
    } else if (haveLast) {
      d.start = lastStart + (lastDuration > 0 ? lastDuration : info.frameDuration);
    } else if (!queue.empty()) {
      d.start = queue.back().start + info.frameDuration;
    } else {
      d.start = 0;
    }
    haveLast = true;
    lastStart = d.start;
    lastDuration = d.duration;
    queue.push_back(d);
    return true;
  }

  MediaTime StopOf(size_t i) const {
    const Decoded& d = queue[i];
    if (i + 1 < queue.size() && queue[i + 1].start > d.start) return queue[i + 1].start;
    return d.start + (d.duration > 0 ? d.duration : info.frameDuration);
  }

  void Convert(const AVFrame* f, std::vector<uint8_t>& out) {
    AVPixelFormat dst = options.gray ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGR24;
    auto src = static_cast<AVPixelFormat>(f->format);
    // A picture of another size (the stream changed mid-way) is scaled to the announced one.
    sws = sws_getCachedContext(sws, f->width, f->height, src, info.width, info.height, dst, SWS_BICUBIC, nullptr,
                               nullptr, nullptr);
    if (!sws) {
      const char* name = av_get_pix_fmt_name(src);
      Fail(std::string("unsupported pixel format ") + (name ? name : "unknown") + " (cannot convert to " +
           av_get_pix_fmt_name(dst) + ")");
    }
    out.resize(info.imageSize);
    uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
    int strides[4] = {info.stride, 0, 0, 0};
    if (!info.topDown) {  // last row first in memory
      planes[0] = out.data() + static_cast<size_t>(info.height - 1) * info.stride;
      strides[0] = -info.stride;
    }
    int rows = sws_scale(sws, f->data, f->linesize, 0, f->height, planes, strides);
    if (rows != info.height) Fail("pixel conversion failed");
    const int used = info.width * (info.bitCount / 8);
    if (used < info.stride) {
      for (int y = 0; y < info.height; ++y) std::memset(out.data() + static_cast<size_t>(y) * info.stride + used, 0,
                                                        static_cast<size_t>(info.stride - used));
    }
  }

  void ClearQueue() {
    while (!queue.empty()) {
      GiveBack(queue.front().frame);
      queue.pop_front();
    }
  }

  // Positions the stream so that the frame shown at `target` is at the front of the queue.
  // false when the stream ends before target.
  bool Seek(MediaTime target) {
    MediaTime back = 0;
    for (int attempt = 0;; ++attempt) {
      ClearQueue();
      MediaTime from = target - back;
      int err;
      if (from <= 0) {
        err = av_seek_frame(fmt, stream->index, originPts, AVSEEK_FLAG_BACKWARD);
        if (err < 0) err = avformat_seek_file(fmt, stream->index, INT64_MIN, originPts, originPts, 0);
      } else {
        err = av_seek_frame(fmt, stream->index, ToPts(from), AVSEEK_FLAG_BACKWARD);
      }
      if (err < 0) Fail("cannot seek: " + AvErrorText(err));
      avcodec_flush_buffers(dec);
      inputDone = decoderDone = haveLast = false;
      bool got = DecodeOne();
      // A demuxer may land after the target (no key frame index, coarse seeking): start earlier.
      bool late = got && queue.front().start > target;
      if ((late || !got) && from > 0 && attempt < 40) {
        back = std::max<MediaTime>(back * 2, kUnitsPerSecond);
        continue;
      }
      if (!got) return false;
      break;
    }
    for (;;) {
      if (queue.size() < 2 && !DecodeOne()) break;
      if (queue.size() >= 2 && queue[1].start <= target) {
        GiveBack(queue.front().frame);
        queue.pop_front();
        continue;
      }
      break;
    }
    if (queue.size() == 1 && target >= StopOf(0)) {  // past the last frame
      ClearQueue();
      return false;
    }
    return true;
  }
};

FfmpegReader::FfmpegReader(const std::string& path, ReaderOptions options) : m_impl(std::make_unique<Impl>()) {
  m_impl->path = path;
  m_impl->options = options;
  m_impl->Open();
}

FfmpegReader::~FfmpegReader() = default;

const VideoInfo& FfmpegReader::Info() const { return m_impl->info; }

bool FfmpegReader::ReadFrame(VideoFrame& frame) {
  Impl& m = *m_impl;
  if (m.queue.empty() && !m.DecodeOne()) return false;
  if (m.queue.size() < 2) m.DecodeOne();
  const Decoded& d = m.queue.front();
  m.Convert(d.frame, frame.data);
  frame.start = d.start;
  frame.stop = m.StopOf(0);
  frame.keyFrame = d.frame->key_frame != 0;
  frame.discontinuity = m.discontinuity;
  frame.index = m.nextIndex++;
  m.discontinuity = false;
  m.GiveBack(d.frame);
  m.queue.pop_front();
  return true;
}

void FfmpegReader::SeekToTime(MediaTime t) {
  Impl& m = *m_impl;
  m.discontinuity = true;
  if (!m.Seek(std::max<MediaTime>(t, 0))) {
    m.nextIndex = m.info.frameCount;
    return;
  }
  MediaTime s = m.queue.front().start;
  m.nextIndex = std::max<int64_t>(0, (s + m.info.frameDuration / 2) / m.info.frameDuration);
}

void FfmpegReader::SeekToFrame(int64_t n) {
  Impl& m = *m_impl;
  n = std::max<int64_t>(n, 0);
  m.discontinuity = true;
  m.nextIndex = n;
  // Half a frame of slack absorbs the rounding of time stamps to the container's time base.
  if (!m.Seek(n * m.info.frameDuration + m.info.frameDuration / 2)) m.nextIndex = m.info.frameCount;
}

std::vector<uint32_t> FfmpegReader::GrayPalette() {
  std::vector<uint32_t> p(256);
  for (uint32_t i = 0; i < 256; ++i) p[i] = i | (i << 8) | (i << 16);
  return p;
}

}  // namespace hvp::media
