#include "tools/media/ffmpeg_reader.h"

#include "tools/media/field_yuv_to_bgr.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#if defined(__SANITIZE_THREAD__)
// Read by ThreadSanitizer at start-up in every program that decodes through this reader.
// FFmpeg is not instrumented and its frame and slice threads hand buffers over through C11
// atomics that TSan cannot see, so a buffer allocated on a decoder thread and freed on ours
// (inside libavutil), or cleared by a slice thread and then by ours (inside libavcodec, or
// libswscale's slice threads), looks unordered. Only reports with a frame in those libraries
// are dropped. Weak: a program that also draws text (hvp-props) joins these to the window
// system's in suppressions of its own.
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
  return "race:libavutil.so\nrace:libavcodec.so\nrace:libswscale.so\n";
}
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

void DiscardAllBut(AVFormatContext* c, int keep) {
  for (unsigned i = 0; i < c->nb_streams; ++i)
    c->streams[i]->discard = static_cast<int>(i) == keep ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

// The video stream a reader takes: the one asked for, else the first, as a person counts them,
// rather than FFmpeg's "best" one (which is taken only when every video stream is an attached
// picture); negative when there is none (or the one asked for is not video).
int ChosenVideoStream(AVFormatContext* c, int asked) {
  if (asked >= 0)
    return asked < static_cast<int>(c->nb_streams) && c->streams[asked]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
               ? asked
               : -1;
  for (unsigned i = 0; i < c->nb_streams; ++i) {
    if (c->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(c->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
      return static_cast<int>(i);
  }
  return av_find_best_stream(c, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
}

// Counts the packets of one stream from its first key frame, in a look at the file of its own:
// a container's duration is rounded and can be a frame short. index: the stream, or -1 for the
// one ChosenVideoStream gives (set to it). 0 when the count cannot be had or was cancelled.
int64_t CountPackets(const std::string& url, int& index, const std::atomic<bool>& cancel,
                     std::atomic<double>* share = nullptr) {
  AVFormatContext* c = nullptr;
  if (avformat_open_input(&c, url.c_str(), nullptr, nullptr) < 0) return 0;
  // A container whose header lists its streams needs no probing (which decodes pictures) to
  // count packets; streams that show up only as they are read (MPEG-TS and -PS) do.
  const bool probe = (c->ctx_flags & AVFMTCTX_NOHEADER) || index >= static_cast<int>(c->nb_streams) ||
                     (index < 0 && ChosenVideoStream(c, -1) < 0);
  if (probe && avformat_find_stream_info(c, nullptr) < 0) {
    avformat_close_input(&c);
    return 0;
  }
  if (index < 0) index = ChosenVideoStream(c, -1);
  if (index < 0 || index >= static_cast<int>(c->nb_streams)) {
    avformat_close_input(&c);
    return 0;
  }
  DiscardAllBut(c, index);
  AVPacket* p = av_packet_alloc();
  int64_t count = 0;
  bool key = false;
  int err = 0;
  const int64_t size = share && c->pb ? avio_size(c->pb) : 0;
  int64_t packets = 0;
  while (p && !cancel.load(std::memory_order_relaxed) && (err = av_read_frame(c, p)) >= 0) {
    if (p->stream_index == index) {
      key = key || (p->flags & AV_PKT_FLAG_KEY);
      if (key) ++count;
    }
    av_packet_unref(p);
    if (size > 0 && ++packets % 256 == 0)
      share->store(std::min(1.0, static_cast<double>(avio_tell(c->pb)) / static_cast<double>(size)));
  }
  const bool complete = p && !cancel.load(std::memory_order_relaxed) && err == AVERROR_EOF;
  av_packet_free(&p);
  avformat_close_input(&c);
  return complete ? count : 0;
}

// The count of a regular file's frames, made on a thread of its own while the file is opened and
// probed for reading (the two take about as long). Cancelled and joined when dropped.
class BackgroundCount {
 public:
  BackgroundCount(const std::string& url, int asked) : m_index(asked) {
    try {
      m_thread = std::thread([this, url] {
        const int64_t count = CountPackets(url, m_index, m_cancel, &m_share);
        std::lock_guard<std::mutex> lock(m_lock);
        m_count = count;
        m_done = true;
        m_wake.notify_all();
      });
    } catch (const std::system_error&) {
      // No thread to be had: the reader counts when it needs to.
    }
  }
  ~BackgroundCount() {
    m_cancel = true;
    if (m_thread.joinable()) m_thread.join();
  }
  BackgroundCount(const BackgroundCount&) = delete;
  BackgroundCount& operator=(const BackgroundCount&) = delete;

  // Once the thread is done: true when it looked at stream index, with its count (0: the stream
  // cannot be counted); false when it looked at another stream or could not run. Meanwhile
  // progress is called as ReaderOptions says.
  bool Take(int index, int64_t& count, const ReaderOptions& options) {
    if (!m_thread.joinable()) return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point shown = start;
    bool reported = false;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      for (;;) {
        const Clock::time_point now = Clock::now();
        if (!m_done && options.countProgress && now - start >= options.countProgressDelay &&
            (!reported || now - shown >= std::chrono::milliseconds(200))) {
          lock.unlock();
          options.countProgress(m_share.load());
          lock.lock();
          reported = true;
          shown = now;
        }
        if (m_done) break;
        m_wake.wait_for(lock, std::chrono::milliseconds(50));
      }
    }
    m_thread.join();
    if (reported) options.countProgress(1.0);
    count = m_count;
    return m_index == index;
  }

 private:
  std::atomic<bool> m_cancel{false};
  std::atomic<double> m_share{0};
  int m_index;  // the thread's until it is done
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_done = false;
  int64_t m_count = 0;
  std::thread m_thread;
};

}  // namespace

struct FfmpegReader::Impl {
  std::string path;     // as given, for messages
  std::string url;      // as FFmpeg opens it
  ReaderOptions options;
  VideoInfo info;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* sws = nullptr;
  SwsContext* fieldSws[2] = {};  // each field of an interlaced picture
  int fieldSwsKey[2][3] = {{-1, -1, -1}, {-1, -1, -1}};
  // One field's lines as a picture of its own, in and out. The field contexts convert on slice
  // threads, through sws_scale_frame, which takes the pictures as reference-counted frames: the
  // anchor stands in for the buffers, which belong to the decoder and the caller.
  AVFrame* fieldIn = nullptr;
  AVFrame* fieldOut = nullptr;
  AVBufferRef* anchor = nullptr;

  // A picture converts on a thread of its own while this one decodes the next: the conversion
  // touches only the picture, the output and the conversion state above; the decoder none of them.
  std::thread converter;
  std::mutex convertLock;
  std::condition_variable convertWake;
  const AVFrame* convertFrame = nullptr;  // the job, when one is pending
  uint8_t* convertOut = nullptr;
  bool converting = false;
  bool converterExit = false;
  std::exception_ptr convertError;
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
  bool consumed = false;          // packets were read since opening: the start is behind us
  int64_t damaged = 0;            // packets the decoder refused

  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(convertLock);
      converterExit = true;
    }
    convertWake.notify_all();
    if (converter.joinable()) converter.join();
    for (auto& d : queue) av_frame_free(&d.frame);
    for (auto* f : spare) av_frame_free(&f);
    sws_freeContext(sws);
    sws_freeContext(fieldSws[0]);
    sws_freeContext(fieldSws[1]);
    av_frame_free(&fieldIn);
    av_frame_free(&fieldOut);
    av_buffer_unref(&anchor);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }

  void OpenContainer() {
    int err = avformat_open_input(&fmt, url.c_str(), nullptr, nullptr);
    if (err < 0) Fail("cannot open: " + AvErrorText(err));
    err = avformat_find_stream_info(fmt, nullptr);
    if (err < 0) Fail("cannot read stream information: " + AvErrorText(err));
  }

  // Back to the first packet without seeking: a demuxer's seek to the start time lands after the
  // first key frame in MPEG-TS and -PS, so the container is opened again instead.
  void Rewind() {
    ClearQueue();
    avcodec_flush_buffers(dec);
    inputDone = decoderDone = haveLast = false;
    if (!consumed) return;
    if (!info.seekable) Fail("cannot go back in a pipe or other stream that cannot be reread");
    const int index = stream->index;
    avformat_close_input(&fmt);
    OpenContainer();
    if (index >= static_cast<int>(fmt->nb_streams)) Fail("the video stream went away when the file was reopened");
    stream = fmt->streams[index];
    DiscardAllBut(fmt, index);
    consumed = false;
  }

  [[noreturn]] void Fail(const std::string& what) const { throw MediaError(path + ": " + what); }

  MediaTime ToTime(int64_t pts) const { return av_rescale_q(pts - originPts, timeBase, kHundredNs); }
  int64_t ToPts(MediaTime t) const { return originPts + av_rescale_q(t, kHundredNs, timeBase); }

  void Open() {
    // Only a regular file is looked at twice: a second reader of a pipe or a device would take
    // the first one's data.
    struct stat st {};
    std::unique_ptr<BackgroundCount> counting;
    if (url != "pipe:0" && ::stat(url.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      counting = std::make_unique<BackgroundCount>(url, options.streamIndex);
    OpenContainer();

    int index = options.streamIndex;
    if (index < 0) {
      index = ChosenVideoStream(fmt, -1);
      if (index < 0) Fail("no video stream in the file");
    } else if (ChosenVideoStream(fmt, index) < 0) {
      Fail("stream " + std::to_string(index) + " is not a video stream (the file has " +
           std::to_string(fmt->nb_streams) + " streams)");
    }
    stream = fmt->streams[index];
    DiscardAllBut(fmt, index);
    timeBase = stream->time_base;

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) Fail(std::string("no decoder for the video codec ") + avcodec_get_name(stream->codecpar->codec_id));
    dec = avcodec_alloc_context3(codec);
    if (!dec) Fail("out of memory");
    avcodec_parameters_to_context(dec, stream->codecpar);
    dec->thread_count = 0;  // as many as FFmpeg finds useful
    int err = avcodec_open2(dec, codec, nullptr);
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

    if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(dec->pix_fmt)) {
      info.pixelFormat = d->name;
      info.bitDepth = d->comp[0].depth;
      info.rgbInput = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
      info.grayInput = d->nb_components <= 2 && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
    }
    if (options.grayIfGrayInput && info.grayInput) options.gray = true;
    info.width = dec->width;
    info.height = dec->height;
    info.bitCount = options.gray ? 8 : 24;
    info.stride = (info.width * (info.bitCount / 8) + 3) & ~3;
    info.imageSize = static_cast<size_t>(info.stride) * info.height;
    info.topDown = options.topDown;
    info.streamIndex = index;
    info.codecName = codec->name;
    AVRational sar = av_guess_sample_aspect_ratio(fmt, stream, nullptr);
    if (sar.num > 0 && sar.den > 0) {
      av_reduce(&info.sarNum, &info.sarDen, sar.num, sar.den, INT32_MAX);
    }
    switch (stream->codecpar->field_order) {
      case AV_FIELD_PROGRESSIVE: info.fieldOrder = FieldOrder::Progressive; break;
      case AV_FIELD_TT: case AV_FIELD_TB: info.fieldOrder = FieldOrder::TopFirst; break;
      case AV_FIELD_BB: case AV_FIELD_BT: info.fieldOrder = FieldOrder::BottomFirst; break;
      default: break;
    }
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = av_guess_frame_rate(fmt, stream, nullptr);
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};  // nothing says: the PAL rate
    info.rateNum = rate.num;
    info.rateDen = rate.den;
    info.frameDuration = std::max<MediaTime>(1, av_rescale(kUnitsPerSecond, rate.den, rate.num));

    info.seekable = fmt->pb && (fmt->pb->seekable & AVIO_SEEKABLE_NORMAL) && url != "pipe:0";
    // Raw elementary streams have no time stamps and no length of their own (FFmpeg guesses one
    // from the bit rate); neither has a pipe.
    const bool raw = (fmt->iformat->flags & AVFMT_NOTIMESTAMPS) != 0 ||
                     fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    info.lengthKnown = info.seekable && !raw;
    if (!info.lengthKnown) return;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      info.duration = av_rescale_q(stream->duration, timeBase, kHundredNs);
    } else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
      info.duration = av_rescale_q(fmt->duration, AV_TIME_BASE_Q, kHundredNs);
    }
    // Counted in a second look at the file, so this one stays at its start.
    int64_t counted = 0;
    if (!counting || !counting->Take(index, counted, options)) {
      const std::atomic<bool> never{false};
      int chosen = index;
      counted = CountPackets(url, chosen, never);
    }
    if (counted > 0) {
      info.frameCount = counted;
      info.frameCountExact = true;
    } else if (stream->nb_frames > 0) {
      info.frameCount = stream->nb_frames;
    } else if (info.duration > 0) {
      // Durations are rounded by the container: the nearest whole frame.
      info.frameCount = (info.duration * rate.num + static_cast<int64_t>(rate.den) * kUnitsPerSecond / 2) /
                        (static_cast<int64_t>(rate.den) * kUnitsPerSecond);
    }
    if (info.duration <= 0) info.duration = info.frameCount * info.frameDuration;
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
      if (err == AVERROR_INVALIDDATA) {  // a damaged picture: decoding goes on, as ffmpeg does
        ++damaged;
        continue;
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
      consumed = true;
      err = av_read_frame(fmt, packet);
      if (err < 0) {
        if (err == AVERROR_INVALIDDATA) {
          ++damaged;  // a truncated or damaged container: what was read is kept
        } else if (err != AVERROR_EOF && !(fmt->pb && avio_feof(fmt->pb))) {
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
        if (err == AVERROR_INVALIDDATA) {
          ++damaged;
        } else if (err < 0 && err != AVERROR(EAGAIN)) {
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

  bool Interlaced(const AVFrame* f) const {
    return f->interlaced_frame || info.fieldOrder == FieldOrder::TopFirst || info.fieldOrder == FieldOrder::BottomFirst;
  }

  // The context for one field of a picture: the chroma siting FFmpeg's scale filter gives MPEG-2
  // 4:2:0 fields (interl=1), and chroma interpolated rather than repeated, so a field's colour is
  // as close to a 4:4:4 source as its own chroma lines allow.
  SwsContext* FieldContext(AVPixelFormat src, AVPixelFormat dst, int width, int rows, int field) {
    const int key[3] = {static_cast<int>(src), width, rows};
    SwsContext*& c = fieldSws[field];
    if (c && std::equal(key, key + 3, fieldSwsKey[field])) return c;
    sws_freeContext(c);
    c = sws_alloc_context();
    if (!c) return nullptr;
    av_opt_set_int(c, "srcw", width, 0);
    av_opt_set_int(c, "srch", rows, 0);
    av_opt_set_int(c, "src_format", src, 0);
    av_opt_set_int(c, "dstw", width, 0);
    av_opt_set_int(c, "dsth", rows, 0);
    av_opt_set_int(c, "dst_format", dst, 0);
    av_opt_set_int(c, "sws_flags", SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, 0);
    if (src == AV_PIX_FMT_YUV420P) av_opt_set_int(c, "src_v_chr_pos", field == 0 ? 64 : 192, 0);
    // Slices of the output on as many threads as there are processors: each output row is
    // computed from the whole input as with one thread, so the result is the same.
    av_opt_set_int(c, "threads", 0, 0);
    if (sws_init_context(c, nullptr, nullptr) < 0) {
      sws_freeContext(c);
      c = nullptr;
      return nullptr;
    }
    std::copy(key, key + 3, fieldSwsKey[field]);
    return c;
  }

  void Convert(const AVFrame* f, uint8_t* out) {
    AVPixelFormat dst = options.gray ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGR24;
    auto src = static_cast<AVPixelFormat>(f->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(src);
    const int rowBytes = info.width * (info.bitCount / 8);
    // Picture row 0 and the step to the next picture row in memory.
    uint8_t* top = info.topDown ? out : out + static_cast<size_t>(info.height - 1) * info.stride;
    const int step = info.topDown ? info.stride : -info.stride;
    const bool fieldWise = !options.gray && desc && desc->log2_chroma_h > 0 && Interlaced(f) &&
                           f->width == info.width && f->height == info.height && info.height % 4 == 0;
    if (fieldWise && dst == AV_PIX_FMT_BGR24 && info.width % 2 == 0 && (src == AV_PIX_FMT_YUV420P || src == AV_PIX_FMT_YUVJ420P)) {
      // Our own field converter: swscale's accurate path at a fraction of its time. The matrix and
      // range are the ones swscale uses everywhere else in this reader (its default BT.601, full
      // range for the JPEG formats), so interlaced and progressive frames of one stream agree.
      static const FieldConversion kLimited = MakeFieldConversion(YuvMatrix::Bt601, false);
      static const FieldConversion kFull = MakeFieldConversion(YuvMatrix::Bt601, true);
      const FieldConversion& conv = src == AV_PIX_FMT_YUVJ420P ? kFull : kLimited;
      const FieldToBgrFn convert = FieldToBgr();
      const int chromaRows = (info.height + 1) / 2;
      for (int field = 0; field < 2; ++field) {
        FieldPlanes planes{f->data[0] + static_cast<ptrdiff_t>(f->linesize[0]) * field,
                           static_cast<ptrdiff_t>(f->linesize[0]) * 2,
                           f->data[1] + static_cast<ptrdiff_t>(f->linesize[1]) * field,
                           f->data[2] + static_cast<ptrdiff_t>(f->linesize[2]) * field,
                           static_cast<ptrdiff_t>(f->linesize[1]) * 2,
                           static_cast<ptrdiff_t>(f->linesize[2]) * 2,
                           info.width,
                           (info.height - field + 1) / 2,
                           (chromaRows - field + 1) / 2,
                           field};
        convert(conv, planes, BgrOut{top + static_cast<ptrdiff_t>(step) * field, static_cast<ptrdiff_t>(step) * 2}, 0, planes.rows);
      }
    } else if (fieldWise) {
      // Each field's lines with its own chroma lines: no chroma row blends the two fields.
      SwsContext* contexts[2] = {FieldContext(src, dst, info.width, info.height / 2, 0),
                                 FieldContext(src, dst, info.width, info.height / 2, 1)};
      if (!contexts[0] || !contexts[1]) Fail(std::string("unsupported pixel format ") + desc->name);
      if (!fieldIn) fieldIn = av_frame_alloc();
      if (!fieldOut) fieldOut = av_frame_alloc();
      if (!anchor) anchor = av_buffer_alloc(1);
      if (!fieldIn || !fieldOut || !anchor) Fail("out of memory");
      for (int field = 0; field < 2; ++field) {
        av_frame_unref(fieldIn);
        av_frame_unref(fieldOut);
        fieldIn->format = src;
        fieldIn->width = info.width;
        fieldIn->height = info.height / 2;
        for (int p = 0; p < 4 && f->data[p]; ++p) {
          fieldIn->data[p] = f->data[p] + static_cast<ptrdiff_t>(f->linesize[p]) * field;
          fieldIn->linesize[p] = f->linesize[p] * 2;
        }
        fieldOut->format = dst;
        fieldOut->width = info.width;
        fieldOut->height = info.height / 2;
        fieldOut->data[0] = top + static_cast<ptrdiff_t>(step) * field;
        fieldOut->linesize[0] = step * 2;
        fieldIn->buf[0] = av_buffer_ref(anchor);
        fieldOut->buf[0] = av_buffer_ref(anchor);
        if (!fieldIn->buf[0] || !fieldOut->buf[0]) Fail("out of memory");
        const int err = sws_scale_frame(contexts[field], fieldOut, fieldIn);
        if (err < 0) Fail("pixel conversion failed: " + AvErrorText(err));
      }

    } else {
      // A picture of another size (the stream changed mid-way) is scaled to the announced one.
      sws = sws_getCachedContext(sws, f->width, f->height, src, info.width, info.height, dst, SWS_BICUBIC, nullptr,
                                 nullptr, nullptr);
      if (!sws) {
        const char* name = av_get_pix_fmt_name(src);
        Fail(std::string("unsupported pixel format ") + (name ? name : "unknown") + " (cannot convert to " +
             av_get_pix_fmt_name(dst) + ")");
      }
      uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
      int strides[4] = {step, 0, 0, 0};
      int rows = sws_scale(sws, f->data, f->linesize, 0, f->height, planes, strides);
      if (rows != info.height) Fail("pixel conversion failed");
    }
    if (rowBytes < info.stride) {
      for (int y = 0; y < info.height; ++y)
        std::memset(out + static_cast<size_t>(y) * info.stride + rowBytes, 0, static_cast<size_t>(info.stride - rowBytes));
    }
  }

  void ConverterLoop() {
    std::unique_lock<std::mutex> lock(convertLock);
    for (;;) {
      convertWake.wait(lock, [this] { return converterExit || convertFrame; });
      if (converterExit) return;
      const AVFrame* f = std::exchange(convertFrame, nullptr);
      lock.unlock();
      std::exception_ptr error;
      try {
        Convert(f, convertOut);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      convertError = error;
      converting = false;
      convertWake.notify_all();
    }
  }

  // Starts converting f into out; FinishConvert waits for it.
  void StartConvert(const AVFrame* f, uint8_t* out) {
    if (!converter.joinable()) {
      try {
        converter = std::thread([this] { ConverterLoop(); });
      } catch (const std::system_error&) {
        Convert(f, out);  // no thread to be had: here and now
        return;
      }
    }
    {
      std::lock_guard<std::mutex> lock(convertLock);
      convertFrame = f;
      convertOut = out;
      converting = true;
      convertError = nullptr;
    }
    convertWake.notify_all();
  }

  // Waits for the conversion started last; its failure comes out here unless dropped.
  void FinishConvert(bool rethrow = true) {
    std::exception_ptr error;
    {
      std::unique_lock<std::mutex> lock(convertLock);
      convertWake.wait(lock, [this] { return !converting; });
      error = std::exchange(convertError, nullptr);
    }
    if (error && rethrow) std::rethrow_exception(error);
  }

  void ClearQueue() {
    while (!queue.empty()) {
      GiveBack(queue.front().frame);
      queue.pop_front();
    }
  }

  // Decodes onto the queue, dropping what comes before the first key frame: pictures decoded
  // from the middle of a group refer to pictures the decoder never saw.
  bool DecodeFromKey() {
    for (;;) {
      if (!DecodeOne()) return false;
      const AVFrame* f = queue.back().frame;
      if (f->key_frame) return true;
      GiveBack(queue.back().frame);
      queue.pop_back();
    }
  }

  // Positions the stream so that the frame shown at `target` is at the front of the queue.
  // false when the stream ends before target.
  bool Seek(MediaTime target) {
    MediaTime back = 0;
    bool fromStart = target < info.frameDuration || !info.seekable;
    for (int attempt = 0; !fromStart; ++attempt) {
      ClearQueue();
      const MediaTime from = target - back;
      if (from <= 0 || attempt >= 40) {
        fromStart = true;
        break;
      }
      if (av_seek_frame(fmt, stream->index, ToPts(from), AVSEEK_FLAG_BACKWARD) < 0) {
        fromStart = true;  // no index to seek by: decode forward from the start
        break;
      }
      consumed = true;
      avcodec_flush_buffers(dec);
      inputDone = decoderDone = haveLast = false;
      bool got = DecodeFromKey();
      // A demuxer may land after the target (no key frame index, coarse seeking): start earlier.
      if (!got || queue.front().start > target) {
        back = std::max<MediaTime>(back * 2, kUnitsPerSecond);
        continue;
      }
      break;
    }
    if (fromStart) {
      Rewind();
      if (!DecodeOne()) return false;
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
  m_impl->path = path == "-" ? "standard input" : path;
  m_impl->url = path == "-" ? "pipe:0" : path;
  m_impl->options = options;
  m_impl->Open();
}

FfmpegReader::~FfmpegReader() = default;

const VideoInfo& FfmpegReader::Info() const { return m_impl->info; }

void FfmpegReader::SetTopDown(bool topDown) { m_impl->info.topDown = topDown; }

bool FfmpegReader::ReadFrame(VideoFrame& frame) {
  frame.data.resize(m_impl->info.imageSize);
  if (ReadFrameInto(frame.data.data(), frame.data.size(), frame)) return true;
  frame.data.clear();
  return false;
}

bool FfmpegReader::ReadFrameInto(uint8_t* dst, size_t size, VideoFrame& frame) {
  Impl& m = *m_impl;
  if (size < m.info.imageSize) m.Fail("frame buffer of " + std::to_string(size) + " bytes is too small");
  if (m.queue.empty() && !m.DecodeOne()) return false;
  // The next picture (which gives this one its stop time) decodes while this one converts.
  const Decoded& d = m.queue.front();  // a deque keeps its elements in place as it grows at the back
  m.StartConvert(d.frame, dst);
  try {
    if (m.queue.size() < 2) m.DecodeOne();
  } catch (...) {
    m.FinishConvert(false);  // dst is left alone once this returns
    throw;
  }
  m.FinishConvert();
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

int64_t FfmpegReader::DamagedPackets() const { return m_impl->damaged; }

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
