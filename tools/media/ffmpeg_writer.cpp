/*
 * Turns DIB frames into an encoded video file through FFmpeg, or into plain unpadded rows on
 * standard output when the path is "-". The constructor runs Impl::Open, which settles the codec,
 * pixel format, clock, copied streams and container header. Each frame then goes through Write,
 * which converts it, stamps it, sends it to the encoder, drains the packets and lets the copied
 * streams catch up to the same time. Finish flushes in a fixed order and only then names the file.
 * Errors leave as MediaError from Fail, and the cleanup is left to Impl's destructor, so a throw
 * from any step is released by one path.
 */
#include "tools/media/ffmpeg_writer.h"

#include "platform/kernel/atomic_file.h"
#include "tools/media/ffmpeg_log.h"

#include <fcntl.h>
#include <sys/stat.h>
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
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace hvp::media {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char holding a non-ASCII byte can have.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Gives the lower-case extension without its dot, so "clip.MKV" gives "mkv". A dot that belongs to
// a directory does not count: in "a.b/clip" the dot at 1 lies before the slash at 3, and the
// result is empty.
std::string Extension(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot + 1));
}

// The list ends with AV_PIX_FMT_NONE. A null list gives false although it means the codec states
// no restriction, so callers test for null themselves.
bool Offers(const AVPixelFormat* list, AVPixelFormat f) {
  for (; list && *list != AV_PIX_FMT_NONE; ++list)
    if (*list == f) return true;
  return false;
}

// The encoders a person may name instead, as far as this FFmpeg has them.
std::string EncoderChoices() {
  std::string out;
  // Kept in this order in the message; with only the first and third present the result is "ffv1,
  // mpeg4", with none of them it is empty.
  for (const char* name : {"ffv1", "libx264", "mpeg4", "mjpeg"}) {
    if (avcodec_find_encoder_by_name(name)) out += out.empty() ? name : std::string(", ") + name;
  }
  return out;
}

}  // namespace

// Holds all state of one output. The AVIO callbacks keep the address of the member out, so an Impl
// must stay where it was built; the writer holds it by unique_ptr for its whole life. The stream
// pointers here and in copied belong to oc and die with it.
struct FfmpegWriter::Impl {
  // The target as given; "-" selects standard output, and Fail puts it in front of each message.
  std::string path;
  // The output while it is written: an unnamed file beside the target, named by Finish.
  hvp::kernel::AtomicFile out;
  WriterOptions options;
  bool raw = false;
  // Set only after a complete Finish. It is what keeps Drop from discarding the output, so it must
  // stay false until Commit has succeeded.
  bool finished = false;
  // Bytes from one input row to the next, padded to a multiple of 4; always positive, the
  // direction being applied in Write.
  int stride = 0;
  size_t imageSize = 0;
  // Raised after a frame is fully handled, so while a frame is being written it is also that
  // frame's zero-based number.
  int64_t frames = 0;
  std::string codecName;
  AVFormatContext* oc = nullptr;
  AVCodecContext* enc = nullptr;
  AVStream* stream = nullptr;
  SwsContext* sws = nullptr;
  // The frame handed in, as sws_scale_frame takes it: a reference-counted picture, the anchor
  // standing in for the caller's buffer.
  AVFrame* input = nullptr;
  // A one-byte buffer that only lends its reference count to input; the pixels themselves stay the
  // caller's.
  AVBufferRef* anchor = nullptr;
  // The picture in the encoder's pixel format, reused for each frame.
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  AVPixelFormat srcFormat = AV_PIX_FMT_BGR24;
  std::vector<uint8_t> rawRows;
  std::string pixelFormatName;
  // The last stamp given to the encoder, in its time base; the next one has to be greater.
  int64_t lastPts = 0;

  // Streams copied from the source file.
  struct Copied {
    int in = -1;  // index in the source
    AVStream* out = nullptr;
  };
  AVFormatContext* ic = nullptr;
  AVPacket* copyPacket = nullptr;
  // One entry for each source stream that has a counterpart in the output; PumpCopies discards
  // packets of streams not listed here.
  std::vector<Copied> copied;
  int64_t copyOrigin = 0;   // the source video's first time stamp, in AV_TIME_BASE units
  // True until OpenCopies has a stream to copy, which makes PumpCopies do nothing for an output
  // without copies.
  bool copyDone = true;
  bool copyHeld = false;    // copyPacket holds a packet not yet written
  std::vector<int> pastStop;  // copied streams whose packets reached the end of the stretch
  std::vector<std::string> notes;
  int64_t lastVideoTime = 0;  // 100-ns units, the last frame written

  ~Impl() { Drop(); }

  // Only throws. What was allocated so far stays in the members and is freed when Drop runs, so
  // new resources should be stored in a member before anything can fail.
  [[noreturn]] void Fail(const std::string& what) const { throw MediaError(path + ": " + what); }

  // Frees the FFmpeg objects but leaves the output file alone. It can run on a half-built or
  // already released Impl, because each pointer is null after its release and the free functions
  // accept null.
  void Release() {
    av_packet_free(&copyPacket);
    avformat_close_input(&ic);
    copied.clear();
    sws_freeContext(sws);
    sws = nullptr;
    av_frame_free(&input);
    av_buffer_unref(&anchor);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&enc);
    if (oc) {
      if (oc->pb) {
        // The buffer is freed through the context and not through the pointer from Open, since
        // libavformat may have replaced it meanwhile. avio_context_free does not free it, and
        // avformat_free_context does not free a custom pb.
        av_freep(&oc->pb->buffer);
        avio_context_free(&oc->pb);
      }
      avformat_free_context(oc);
      oc = nullptr;
    }
  }

  // The common end of an abort, a failed constructor and destruction. After a successful Finish it
  // finds nothing left to release and keeps the file.
  void Drop() {
    Release();
    if (!finished) out.Discard();
  }

  // The muxer's write callback. write may take fewer bytes than asked or be interrupted by a
  // signal, so it loops until the whole block is out; other errors go back to libavformat as
  // AVERROR codes.
  static int WriteOut(void* opaque, uint8_t* data, int size) {
    const int fd = static_cast<hvp::kernel::AtomicFile*>(opaque)->fd();
    for (int done = 0; done < size;) {
      const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return AVERROR(errno);
      done += static_cast<int>(n);
    }
    return size;
  }

  // The muxer's seek callback, needed by containers that go back to fill in sizes or an index once
  // the data is known.
  static int64_t SeekOut(void* opaque, int64_t offset, int whence) {
    const int fd = static_cast<hvp::kernel::AtomicFile*>(opaque)->fd();
    // With AVSEEK_SIZE libavformat asks for the size of the file and expects the position to stay
    // where it is, hence fstat and not a seek to the end.
    if (whence == AVSEEK_SIZE) {
      struct stat st {};
      return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is a hint that FFmpeg adds to whence; lseek would reject it, so it is masked
    // out.
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
  }

  // Splits the target into directory and name: "clip.mkv" is looked for in ".", "/clip.mkv" in "/"
  // and "/v/clip.mkv" in "/v", each with the prefix "clip.mkv.partial-". Without a slash, npos + 1
  // wraps to 0 and the whole path is the name. This is housekeeping, so a directory that cannot be
  // opened is passed over without an error.
  void RemovePartials() const {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return;
    hvp::kernel::RemoveStaleTemporaries(dirfd, path.substr(slash + 1) + ".partial-", "");
    ::close(dirfd);
  }

  // The input's chroma layout at 8 bits (the frames are 8-bit inside), when the codec takes it.
  AVPixelFormat InputLayout(const AVPixelFormat* offered) const {
    // AV_PIX_FMT_NONE as a result means no preference, and PickPixelFormat goes on to its other
    // choices.
    if (options.inputPixelFormat.empty()) return AV_PIX_FMT_NONE;
    const AVPixelFormat in = av_get_pix_fmt(options.inputPixelFormat.c_str());
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(in);
    // An unknown name has no descriptor. RGB and palette sources have no chroma layout to keep.
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) return AV_PIX_FMT_NONE;
    if (srcFormat == AV_PIX_FMT_GRAY8) return Offers(offered, AV_PIX_FMT_GRAY8) || !offered ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_NONE;
    static const AVPixelFormat kEight[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
                                           AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUV410P};
    // Compares the chroma shifts only, so depth and plane arrangement do not matter: yuv422p10le
    // has shifts 1 and 0 and gives YUV422P, nv12 has 1 and 1 and gives YUV420P. The component
    // count keeps out grey sources, whose shifts of 0 and 0 would otherwise pass for YUV444P.
    for (AVPixelFormat f : kEight) {
      const AVPixFmtDescriptor* e = av_pix_fmt_desc_get(f);
      if (e->log2_chroma_w == d->log2_chroma_w && e->log2_chroma_h == d->log2_chroma_h && d->nb_components >= 3)
        return !offered || Offers(offered, f) ? f : AV_PIX_FMT_NONE;
    }
    return AV_PIX_FMT_NONE;
  }

  // Goes from the most specific wish to the most general: the format the user named, the source's
  // chroma layout, the frames' own format, a byte-preserving relative, YUV420P, and last whatever
  // FFmpeg rates closest. A named format that the codec does not list is an error and is not
  // replaced.
  AVPixelFormat PickPixelFormat(const AVCodec* codec) const {
    const AVPixelFormat* offered = codec->pix_fmts;
    if (!options.pixelFormat.empty()) {
      const AVPixelFormat asked = av_get_pix_fmt(options.pixelFormat.c_str());
      if (asked == AV_PIX_FMT_NONE) Fail("unknown pixel format '" + options.pixelFormat + "' (--pix-fmt)");
      if (offered && !Offers(offered, asked))
        Fail(std::string(codec->name) + " does not take the pixel format " + options.pixelFormat + " (--pix-fmt)");
      return asked;
    }
    const AVPixelFormat layout = InputLayout(offered);
    if (layout != AV_PIX_FMT_NONE) return layout;
    // A codec without a list gets the frames' own format; if it cannot take it, avcodec_open2 is
    // what reports that.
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

  // The order keeps failures cheap: options, codec, encoder, copied streams and converter are all
  // settled before the output file is opened. Streams, metadata and chapters must be in place
  // before avformat_write_header, which fixes them.
  void Open() {
    if (options.width <= 0 || options.height <= 0) Fail("no picture size given");
    if (options.bitCount != 24 && options.bitCount != 8)
      Fail("unsupported pixel format: " + std::to_string(options.bitCount) + "-bit (24-bit BGR or 8-bit grey only)");
    if (options.rateNum <= 0 || options.rateDen <= 0) Fail("the frame rate must be positive");
    srcFormat = options.bitCount == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_GRAY8;
    // Rounds the row up to 4 bytes: 5 pixels of 24 bits are 15 bytes, 15 + 3 = 18, and clearing
    // the low two bits gives 16. At 8 bits the same width gives 8.
    stride = (options.width * (options.bitCount / 8) + 3) & ~3;
    imageSize = static_cast<size_t>(stride) * options.height;

    // Standard output needs neither container nor encoder, so oc stays null and only the buffer
    // for one picture without row padding is prepared.
    if (path == "-") {
      raw = true;
      codecName = "rawvideo";
      rawRows.resize(static_cast<size_t>(options.width) * (options.bitCount / 8) * options.height);
      return;
    }

    int err = avformat_alloc_output_context2(&oc, nullptr, nullptr, path.c_str());
    if (err < 0 || !oc)
      Fail("no container format for this file name (use an extension such as .mkv, .avi or .mp4)");

    // A codec from the options wins over the default for the extension; if both are empty, the
    // container's own default is looked up below.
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
    // The query gives 0 for a definite no and a negative value when the container cannot tell.
    // Only the definite no is refused here; in the doubtful case the header write decides.
    if (avformat_query_codec(oc->oformat, codec->id, FF_COMPLIANCE_NORMAL) == 0)
      Fail(std::string("the ") + oc->oformat->name + " container cannot hold " + codec->name + " video");
    codecName = codec->name;

    AVPixelFormat dst = PickPixelFormat(codec);
    if (dst == AV_PIX_FMT_NONE || !sws_isSupportedOutput(dst))
      Fail(std::string("unsupported pixel format: ") + codec->name + " takes no format converted from " +
           av_get_pix_fmt_name(srcFormat));

    // From here on each object goes straight into a member, so a Fail further down needs no
    // cleanup of its own.
    enc = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!enc || !packet || !frame) Fail("out of memory");
    enc->width = options.width;
    enc->height = options.height;
    enc->pix_fmt = dst;
    // Frames with times of their own need a finer clock than the frame rate, unless the container
    // counts frames (AVI): there they are rounded to the nearest frame slot.
    const bool countsFrames = std::string(oc->oformat->name) == "avi";
    // The time base is the inverse of the rate: 30000/1001 frames per second gives ticks of
    // 1001/30000 s, and frame k has stamp k. With own times the tick is 1/90000 s, so a frame at
    // 333667 units of 100 ns gets stamp 3003.
    enc->time_base = options.ownTimes && !countsFrames ? AVRational{1, 90000} : AVRational{options.rateDen, options.rateNum};
    enc->framerate = AVRational{options.rateNum, options.rateDen};
    enc->sample_aspect_ratio = options.sarNum > 0 && options.sarDen > 0 ? AVRational{options.sarNum, options.sarDen}
                                                                         : AVRational{1, 1};
    enc->thread_count = 0;  // as many as FFmpeg finds useful (FFV1 slices, x264 frames)
    // Containers with this flag keep the codec's setup data in their header instead of in the
    // packets. The encoder has to know before it is opened, since that is when it produces the
    // data.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    if (options.crf >= 0) av_dict_set_int(&opts, "crf", options.crf, 0);
    if (!options.preset.empty()) av_dict_set(&opts, "preset", options.preset.c_str(), 0);
    if (!options.bitrate.empty()) av_dict_set(&opts, "b", options.bitrate.c_str(), 0);
    if (options.quiet && codecName == "libx265") av_dict_set(&opts, "x265-params", "log-level=none", 0);
    const uint64_t mark = FfmpegLogMark();
    err = avcodec_open2(enc, codec, &opts);
    std::string unused;
    // avcodec_open2 takes the options it knows out of the dictionary and leaves the rest. The
    // leftovers are collected before the free, and a failed open is reported ahead of them. An
    // option the encoder does not know thus stops the run instead of being silently ignored.
    for (const AVDictionaryEntry* e = nullptr; (e = av_dict_get(opts, "", e, AV_DICT_IGNORE_SUFFIX));)
      unused += unused.empty() ? e->key : std::string(", ") + e->key;
    av_dict_free(&opts);
    if (err < 0) Fail(std::string("cannot open the ") + codec->name + " encoder: " + AvErrorDetail(err, mark));
    if (!unused.empty()) {
      const std::string flag = unused == "crf" ? "--crf" : unused == "preset" ? "--preset" : "--" + unused;
      Fail(std::string("the ") + codec->name + " encoder has no option " + unused + " (" + flag + ")");
    }
    pixelFormatName = av_get_pix_fmt_name(dst);

    stream = avformat_new_stream(oc, nullptr);
    if (!stream) Fail("out of memory");
    // Has to follow avcodec_open2, because the setup data the encoder made then is copied along
    // with the size and format.
    avcodec_parameters_from_context(stream->codecpar, enc);
    // A proposal only: the muxer may choose another time base when the header is written, which is
    // why Drain rescales each packet.
    stream->time_base = enc->time_base;
    stream->avg_frame_rate = enc->framerate;
    stream->r_frame_rate = enc->framerate;
    stream->sample_aspect_ratio = enc->sample_aspect_ratio;
    // Called after the video stream is added, so the video is the first stream of the output, and
    // before the header is written.
    OpenCopies();

    frame->format = dst;
    frame->width = options.width;
    frame->height = options.height;
    err = av_frame_get_buffer(frame, 0);
    if (err < 0) Fail("out of memory");
    // When the encoder takes the frames' own format there is no converter, and Write copies the
    // rows directly.
    if (dst != srcFormat) {
      sws = sws_alloc_context();
      if (sws) {
        av_opt_set_int(sws, "srcw", options.width, 0);
        av_opt_set_int(sws, "srch", options.height, 0);
        av_opt_set_int(sws, "src_format", srcFormat, 0);
        av_opt_set_int(sws, "dstw", options.width, 0);
        av_opt_set_int(sws, "dsth", options.height, 0);
        av_opt_set_int(sws, "dst_format", dst, 0);
        av_opt_set_int(sws, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND, 0);
        // Slices of the picture on as many threads as there are processors, each output row
        // from the whole input as with one thread: the same result, off the encoder's path.
        av_opt_set_int(sws, "threads", 0, 0);
        // A failed init leaves sws null, so that the check below covers both this case and a
        // failed allocation.
        if (sws_init_context(sws, nullptr, nullptr) < 0) {
          sws_freeContext(sws);
          sws = nullptr;
        }
      }
      if (!sws) Fail(std::string("unsupported pixel format: cannot convert to ") + av_get_pix_fmt_name(dst));
      input = av_frame_alloc();
      anchor = av_buffer_alloc(1);
      if (!input || !anchor) Fail("out of memory");
    }

    // Beside the target, unnamed until Finish: a killed run leaves nothing (and the next run
    // removes what writers before unnamed files left, "<path>.partial-<pid>").
    const int e = out.Open(path, 0666);
    if (e != 0) Fail(std::string("cannot write the output: ") + std::strerror(e));
    RemovePartials();
    constexpr int kBufferSize = 1 << 16;
    // Must come from av_malloc, because libavformat may free or reallocate the buffer itself.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    oc->pb = buffer ? avio_alloc_context(buffer, kBufferSize, 1, &out, nullptr, &WriteOut, &SeekOut)
                    : nullptr;
    if (!oc->pb) {
      // No context took the buffer over, so Release would not find it; it is freed here, and
      // av_free accepts the null of a failed av_malloc.
      av_free(buffer);
      Fail("out of memory");
    }
    const uint64_t headerMark = FfmpegLogMark();
    err = avformat_write_header(oc, nullptr);
    if (err < 0)
      Fail("cannot write the " + std::string(oc->oformat->name) + " header: " + AvErrorDetail(err, headerMark));
  }

  // Decides by type alone whether a source stream is wanted; whether the container can hold it is
  // checked afterwards in OpenCopies.
  bool Keeps(const AVStream* st) const {
    switch (st->codecpar->codec_type) {
      case AVMEDIA_TYPE_AUDIO: return options.copyAudio;
      case AVMEDIA_TYPE_SUBTITLE: return options.copySubtitles;
      case AVMEDIA_TYPE_DATA: return options.copyData;
      case AVMEDIA_TYPE_ATTACHMENT: return options.copyData;
      default: return false;  // other video streams, as ffmpeg keeps one
    }
  }

  // Names the option that makes Keeps refuse the type, for the message about a stream that does
  // not fit.
  static const char* DropOption(AVMediaType t) {
    switch (t) {
      case AVMEDIA_TYPE_AUDIO: return "--no-audio";
      case AVMEDIA_TYPE_SUBTITLE: return "--no-subtitles";
      default: return "--no-data";
    }
  }

  // The source's other streams, chapters and metadata, set up before the header is written.
  void OpenCopies() {
    if (options.copyFrom.empty()) return;
    int err = avformat_open_input(&ic, options.copyFrom.c_str(), nullptr, nullptr);
    if (err < 0) Fail("cannot open " + options.copyFrom + " to copy its other streams: " + AvErrorText(err));
    err = avformat_find_stream_info(ic, nullptr);
    if (err < 0) Fail("cannot read the streams of " + options.copyFrom + ": " + AvErrorText(err));
    av_dict_copy(&oc->metadata, ic->metadata, 0);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
      AVStream* st = ic->streams[i];
      if (static_cast<int>(i) == options.copyVideoStream || !Keeps(st)) {
        // Tells the demuxer not to deliver packets of this stream, so PumpCopies has less to read
        // and throw away.
        st->discard = AVDISCARD_ALL;
        continue;
      }
      const char* kind = av_get_media_type_string(st->codecpar->codec_type);
      const char* codecName = avcodec_get_name(st->codecpar->codec_id);
      // Stricter than the check for the video: only a definite yes counts, so a container that
      // cannot tell is taken as unfit. Attachments in Matroska are let through whatever the query
      // says.
      const bool fits = avformat_query_codec(oc->oformat, st->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1 ||
                        (st->codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT && std::string(oc->oformat->name) == "matroska");
      // Data a container cannot hold (a DVD's navigation packets) is left out and said; sound
      // and subtitles are not dropped unasked.
      if (!fits && (st->codecpar->codec_type == AVMEDIA_TYPE_DATA || st->codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT)) {
        notes.push_back(std::string("the ") + codecName + " " + (kind ? kind : "") + " stream " + std::to_string(i) +
                        " of the input is not copied: the " + oc->oformat->name + " container cannot hold it (--no-data "
                        "drops such streams without this note)");
        st->discard = AVDISCARD_ALL;
        continue;
      }
      if (!fits)
        Fail(std::string("the ") + oc->oformat->name + " container cannot hold the " + codecName + " " +
             (kind ? kind : "") + " stream " + std::to_string(i) + " of the input; " +
             DropOption(st->codecpar->codec_type) + " drops it");
      AVStream* out = avformat_new_stream(oc, nullptr);
      if (!out) Fail("out of memory");
      err = avcodec_parameters_copy(out->codecpar, st->codecpar);
      if (err < 0) Fail("cannot copy stream " + std::to_string(i) + ": " + AvErrorText(err));
      out->codecpar->codec_tag = 0;  // the new container picks its own
      // Again only a proposal; PumpCopies rescales to the value in force after the header is
      // written.
      out->time_base = st->time_base;
      out->disposition = st->disposition;
      av_dict_copy(&out->metadata, st->metadata, 0);
      copied.push_back(Copied{static_cast<int>(i), out});
    }
    // Chapters, moved with the video's start and dropped outside the kept stretch.
    const AVRational hundredNs{1, 10000000};
    const AVStream* video = options.copyVideoStream >= 0 && options.copyVideoStream < static_cast<int>(ic->nb_streams)
                                ? ic->streams[options.copyVideoStream]
                                : nullptr;
    // Positions in the source count from its first video frame, not from zero. Without a start
    // time for the video the container's is used, and without either copyOrigin stays 0.
    if (video && video->start_time != AV_NOPTS_VALUE) {
      copyOrigin = av_rescale_q(video->start_time, video->time_base, AV_TIME_BASE_Q);
    } else if (ic->start_time != AV_NOPTS_VALUE) {
      copyOrigin = ic->start_time;
    }
    // The stretch in absolute source time, to compare with chapters. The open end stays INT64_MAX,
    // as adding the origin to it would overflow.
    const int64_t from = copyOrigin + av_rescale_q(options.copyStart, hundredNs, AV_TIME_BASE_Q);
    const int64_t to = options.copyStop == INT64_MAX ? INT64_MAX
                                                     : copyOrigin + av_rescale_q(options.copyStop, hundredNs, AV_TIME_BASE_Q);
    std::vector<AVChapter*> chapters;
    for (unsigned i = 0; i < ic->nb_chapters; ++i) {
      const AVChapter* c = ic->chapters[i];
      const int64_t start = av_rescale_q(c->start, c->time_base, AV_TIME_BASE_Q);
      const int64_t end = av_rescale_q(c->end, c->time_base, AV_TIME_BASE_Q);
      // Skips chapters wholly outside the half-open stretch; one that ends exactly at its start
      // has nothing left in it.
      if (end <= from || start >= to) continue;
      auto* nc = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
      if (!nc) Fail("out of memory");
      nc->id = c->id;
      nc->time_base = AV_TIME_BASE_Q;
      // Cuts the chapter to the stretch and counts it from the stretch's start. With an origin of
      // 0 and a stretch from 10 s to 15 s, a chapter from 5 s to 20 s becomes 0 s to 5 s.
      nc->start = std::max(start, from) - from;
      nc->end = std::min(end, to) - from;
      av_dict_copy(&nc->metadata, c->metadata, 0);
      chapters.push_back(nc);
    }
    if (!chapters.empty()) {
      // The array and its entries come from FFmpeg's allocator because avformat_free_context frees
      // them together with oc.
      oc->chapters = static_cast<AVChapter**>(av_calloc(chapters.size(), sizeof(AVChapter*)));
      if (!oc->chapters) Fail("out of memory");
      for (size_t i = 0; i < chapters.size(); ++i) oc->chapters[i] = chapters[i];
      oc->nb_chapters = static_cast<unsigned>(chapters.size());
    }
    // Metadata and chapters are already taken over, so the source is needed no longer.
    if (copied.empty()) {
      avformat_close_input(&ic);
      return;
    }
    copyPacket = av_packet_alloc();
    if (!copyPacket) Fail("out of memory");
    // The seek only saves reading: PumpCopies drops by time whatever still comes before copyStart.
    // For a stretch starting 10 s into a source with origin 0, the target is 9 s or earlier.
    if (from > copyOrigin) {
      // A little before, so the packets that start the stretch are all read.
      avformat_seek_file(ic, -1, INT64_MIN, from - AV_TIME_BASE, from - AV_TIME_BASE, 0);
    }
    copyDone = false;
  }

  // Writes the copied packets that start before `until` (100-ns units of the output), all of
  // them when until is INT64_MAX, keeping only the stretch the video keeps.
  void PumpCopies(int64_t until) {
    const AVRational hundredNs{1, 10000000};
    // Runs on until the source ends, every copied stream is past the stretch, or a packet lies
    // ahead of the video. In that last case the packet stays in copyPacket, and the next call
    // takes it up instead of reading a new one.
    while (!copyDone) {
      if (!copyHeld) {
        const int err = av_read_frame(ic, copyPacket);
        if (err < 0) {
          copyDone = true;  // the end of the source (damage there ends only the copies)
          return;
        }
        copyHeld = true;
      }
      AVPacket* p = copyPacket;
      const Copied* c = nullptr;
      for (const Copied& k : copied)
        if (k.in == p->stream_index) c = &k;
      if (!c) {
        av_packet_unref(p);
        copyHeld = false;
        continue;
      }
      const AVRational tb = ic->streams[c->in]->time_base;
      // Prefers the presentation time and falls back on the decoding time; a packet with neither
      // cannot be placed in the stretch and is dropped.
      const int64_t ts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
      if (ts == AV_NOPTS_VALUE) {
        av_packet_unref(p);
        copyHeld = false;
        continue;
      }
      // Time in the source video's clock.
      const int64_t t = av_rescale_q(ts, tb, hundredNs) - av_rescale_q(copyOrigin, AV_TIME_BASE_Q, hundredNs);
      // The stop is exclusive. One stream going past it does not end the copying, since packets of
      // the others may still follow in the file. Each stream is entered in pastStop once, so the
      // sizes match only when all have passed.
      if (t >= options.copyStop) {
        av_packet_unref(p);
        copyHeld = false;
        // Past the stretch: done once every copied stream is past it.
        if (std::find(pastStop.begin(), pastStop.end(), c->in) == pastStop.end()) pastStop.push_back(c->in);
        if (pastStop.size() == copied.size()) copyDone = true;
        continue;
      }
      // Time in the output: with an origin of 0.5 s and copyStart at 2 s, a packet stamped 3 s has
      // t = 2.5 s and comes out at 0.5 s. Packets before the stretch are negative here, so they
      // are never held but dropped just below.
      const int64_t outTime = t - options.copyStart;
      if (until != INT64_MAX && outTime > until) return;  // held for later
      // Cleared before the write, because av_interleaved_write_frame takes over the packet's
      // reference and leaves copyPacket blank for the next read.
      copyHeld = false;
      if (t < options.copyStart) {
        av_packet_unref(p);
        continue;
      }
      // The same move in the stream's own ticks, applied alike to both stamps so their distance is
      // kept. In the example above with ticks of 1 ms, the shift is 2000 + 500 = 2500 and a stamp
      // of 3000 becomes 500.
      const int64_t shift = av_rescale_q(options.copyStart, hundredNs, tb) + av_rescale_q(copyOrigin, AV_TIME_BASE_Q, tb);
      if (p->pts != AV_NOPTS_VALUE) p->pts -= shift;
      if (p->dts != AV_NOPTS_VALUE) p->dts -= shift;
      av_packet_rescale_ts(p, tb, c->out->time_base);
      p->stream_index = c->out->index;
      // The byte position belonged to the source file and means nothing in the output; -1 marks it
      // as unknown.
      p->pos = -1;
      const uint64_t mark = FfmpegLogMark();
      const int err = av_interleaved_write_frame(oc, p);
      if (err < 0) Fail("cannot write the output: " + AvErrorDetail(err, mark));
    }
  }

  // Repeats after short writes and interrupted calls until all n bytes are out. The count in the
  // broken pipe message is of whole frames, as Write raises it only after this returns.
  void WriteAll(const uint8_t* p, size_t n) {
    while (n > 0) {
      ssize_t w = ::write(STDOUT_FILENO, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        if (errno == EPIPE)
          Fail("cannot write to standard output: the program reading it closed the pipe (broken pipe) after " +
               std::to_string(frames) + " frames");
        Fail(std::string("cannot write to standard output: ") + std::strerror(errno));
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
  }

  // Takes out all packets the encoder has ready. EAGAIN means it wants more input first, which is
  // normal for encoders that look ahead; end of file comes only after Finish has sent the null
  // frame. Emptying it after each frame also keeps the next avcodec_send_frame from being refused
  // for a full queue.
  void Drain() {
    for (;;) {
      int err = avcodec_receive_packet(enc, packet);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
      if (err < 0) Fail("encoding failed: " + AvErrorText(err));
      av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const uint64_t mark = FfmpegLogMark();
      err = av_interleaved_write_frame(oc, packet);
      if (err < 0) Fail("cannot write the output: " + AvErrorDetail(err, mark));
    }
  }

  // Takes one picture from the caller through conversion, stamping and encoding. The pixels are
  // read only during the call, so the caller may reuse the buffer afterwards.
  void Write(const uint8_t* data, size_t size, int64_t time) {
    if (finished) Fail("frame after the end of the file");
    // An abort releases oc, which is how a file output that was given up is recognised here and in
    // Finish.
    if (!raw && !oc) Fail("frame after an abort");
    // A larger buffer is accepted and its extra bytes are not read; a smaller one would be read
    // past its end.
    if (size < imageSize)
      Fail("frame of " + std::to_string(size) + " bytes, expected " + std::to_string(imageSize));
    const int rowBytes = options.width * (options.bitCount / 8);
    // Rows in display order: a bottom-up DIB is read from its last row with a negative stride.
    const uint8_t* top = options.topDown ? data : data + static_cast<size_t>(options.height - 1) * stride;
    // For a bottom-up picture of 3 rows and stride 16, top is data + 32 and the rows are read at
    // 32, 16 and 0.
    const int srcStride = options.topDown ? stride : -stride;
    if (raw) {
      av_image_copy_plane(rawRows.data(), rowBytes, top, srcStride, rowBytes, options.height);
      WriteAll(rawRows.data(), rawRows.size());
      ++frames;
      return;
    }
    // The encoder may still hold a reference to the picture sent before. This gives frame a buffer
    // of its own in that case, so the new pixels do not overwrite one still being encoded.
    int err = av_frame_make_writable(frame);
    if (err < 0) Fail("out of memory");
    if (sws) {
      av_frame_unref(input);
      input->format = srcFormat;
      input->width = options.width;
      input->height = options.height;
      // The const is cast away only because AVFrame has no read-only data pointer; the picture is
      // the source of the conversion.
      input->data[0] = const_cast<uint8_t*>(top);
      input->linesize[0] = srcStride;
      input->buf[0] = av_buffer_ref(anchor);
      if (!input->buf[0]) Fail("out of memory");
      err = sws_scale_frame(sws, frame, input);
      // Lets go of the caller's pixels before the error check, so input does not keep a pointer to
      // them on either path.
      av_frame_unref(input);
      if (err < 0) Fail("pixel conversion failed: " + AvErrorText(err));
    } else {
      av_image_copy_plane(frame->data[0], frame->linesize[0], top, srcStride, rowBytes, options.height);
    }
    // Frame k at k / rate, or at its own time in the encoder's clock (never before the last one).
    int64_t pts = frames;
    if (time >= 0) {
      pts = av_rescale_q(time, AVRational{1, 10000000}, enc->time_base);
      // Encoders need rising stamps, but rounding can make two times equal. In an AVI at 25 frames
      // per second, 45 ms and 50 ms both round to slot 1, so the second frame moves to slot 2.
      if (frames > 0 && pts <= lastPts) pts = lastPts + 1;
    }
    lastPts = pts;
    frame->pts = pts;
    // Converted back from the rounded stamp, so the copied streams follow the time really written
    // and not the one handed in.
    lastVideoTime = av_rescale_q(pts, enc->time_base, AVRational{1, 10000000});
    const uint64_t mark = FfmpegLogMark();
    err = avcodec_send_frame(enc, frame);
    if (err < 0) Fail("encoding failed: " + AvErrorDetail(err, mark));
    Drain();
    ++frames;
    // Copies follow the video frame by frame, which keeps the packets the muxer has to hold for
    // interleaving few.
    PumpCopies(lastVideoTime);
  }

  // The order is binding: the encoder's last packets and the remaining copies must be written
  // before the trailer, and the trailer before the file gets its name. If a step fails, finished
  // stays false and the destructor discards the output. A second call after success does nothing.
  void Finish() {
    if (finished) return;
    if (raw) {
      finished = true;
      return;
    }
    if (!oc) Fail("finish after an abort");
    // A null frame tells the encoder that no more input comes, so that Drain gets the frames it
    // still holds back.
    int err = avcodec_send_frame(enc, nullptr);
    if (err < 0) Fail("encoding failed: " + AvErrorText(err));
    Drain();
    PumpCopies(INT64_MAX);
    const uint64_t mark = FfmpegLogMark();
    err = av_write_trailer(oc);
    if (err < 0) Fail("cannot write the trailer: " + AvErrorDetail(err, mark));
    avio_flush(oc->pb);
    // avio_flush returns nothing; a failed write shows only in the context's error field, and it
    // has to be seen before the file is named.
    if (oc->pb->error < 0) Fail("cannot write the output: " + AvErrorText(oc->pb->error));
    // On disk before it gets its name.
    const int e = out.Commit();
    if (e != 0) Fail(std::string("cannot give the output its name: ") + std::strerror(e));
    finished = true;
    // Comes after finished is set and frees the encoder and muxer at once rather than at
    // destruction.
    Release();
  }
};

// If Open throws, this class's destructor does not run, but the member m_impl is already built and
// its destructor drops the unfinished output.
FfmpegWriter::FfmpegWriter(const std::string& path, const WriterOptions& options) : m_impl(std::make_unique<Impl>()) {
  m_impl->path = path;
  m_impl->options = options;
  m_impl->Open();
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
FfmpegWriter::~FfmpegWriter() = default;

void FfmpegWriter::WriteFrame(const uint8_t* data, size_t size, int64_t time) { m_impl->Write(data, size, time); }
void FfmpegWriter::Finish() { m_impl->Finish(); }
// After a successful Finish this leaves the named file in place; before it, a file output is
// discarded and later frames are refused.
void FfmpegWriter::Abort() { m_impl->Drop(); }
int64_t FfmpegWriter::FramesWritten() const { return m_impl->frames; }
int FfmpegWriter::Stride() const { return m_impl->stride; }
size_t FfmpegWriter::ImageSize() const { return m_impl->imageSize; }
const std::string& FfmpegWriter::CodecName() const { return m_impl->codecName; }
// Empty for standard output, where Open returns before an encoder format is chosen.
const std::string& FfmpegWriter::PixelFormatName() const { return m_impl->pixelFormatName; }
int FfmpegWriter::CopiedStreams() const { return static_cast<int>(m_impl->copied.size()); }
const std::vector<std::string>& FfmpegWriter::Notes() const { return m_impl->notes; }

// Goes by the extension alone and does not check that this FFmpeg has the encoder; Open does that.
// For an empty result, as for "clip.webm", Open asks the container for its default.
std::string FfmpegWriter::DefaultCodec(const std::string& path) {
  std::string ext = Extension(path);
  if (ext == "mkv" || ext == "avi") return "ffv1";
  if (ext == "mp4" || ext == "m4v" || ext == "mov") return "libx264";
  return "";
}

}  // namespace hvp::media
