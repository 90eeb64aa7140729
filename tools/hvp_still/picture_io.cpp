/*
 * Decodes the first picture of a file into packed BGRA and encodes such a picture back into a
 * file. Reading opens the container, picks its video stream, decodes until one frame comes out and
 * converts that frame. Writing runs the other way: the extension picks the encoder and sample
 * layout, the samples are converted into a frame, and the encoded bytes are gathered in memory
 * before they go to disk. Convert serves both directions. FFmpeg objects are held by unique_ptr
 * with the closers below, so a thrown PictureError frees them.
 */
#include "tools/hvp_still/picture_io.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// FFmpeg's free functions take the address of a pointer and set it to null. Here that is the
// closer's own copy, which does no harm because unique_ptr is finished with its pointer by then.
struct FormatCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleCloser {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;

// Palette entries carry their own alpha, so PAL8 counts as having it whatever its descriptor's
// flags say. An unknown format has no descriptor and gives false.
bool HasAlpha(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d && ((d->flags & AV_PIX_FMT_FLAG_ALPHA) || format == AV_PIX_FMT_PAL8);
}

// Converts between two frames' layouts at the same size.
void Convert(const uint8_t* const src[], const int srcStride[], AVPixelFormat from, uint8_t* const dst[],
             const int dstStride[], AVPixelFormat to, int width, int height) {
  // Both sides have the same size, so only the sample layout changes. The context is made and
  // freed on each call.
  std::unique_ptr<SwsContext, ScaleCloser> scale(sws_getContext(
      width, height, from, width, height, to, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
      nullptr, nullptr, nullptr));
  if (!scale) throw PictureError("cannot convert the picture's samples");
  sws_scale(scale.get(), src, srcStride, 0, height, dst, dstStride);
}

}  // namespace

Picture ReadPicture(const std::string& path) {
  AVFormatContext* raw = nullptr;
  int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  // avformat_open_input frees the context itself when it fails, so `raw` goes to an owner only
  // after this check.
  if (rc < 0) throw PictureError("cannot open " + path + ": " + AvError(rc));
  std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
  if ((rc = avformat_find_stream_info(format.get(), nullptr)) < 0) {
    throw PictureError("cannot read " + path + ": " + AvError(rc));
  }
  const AVCodec* codec = nullptr;
  // FFmpeg presents a still picture as a video stream, usually with a single frame. The call also
  // finds the decoder for it.
  const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) throw PictureError(path + " holds no picture");
  std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
  if (!decoder ||
      avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    throw PictureError("cannot decode " + path);
  }
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) throw PictureError("out of memory");
  bool got = false;
  while (!got && av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0) {
      got = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
    }
    // av_read_frame hands out a new reference each time, so the packet is emptied on every turn,
    // also for other streams.
    av_packet_unref(packet.get());
  }
  if (!got) {
    // A decoder may hold its frame back until it knows the input has ended. The null packet tells
    // it so, and the frame is asked for once more.
    avcodec_send_packet(decoder.get(), nullptr);
    got = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
  }
  if (!got || frame->width <= 0 || frame->height <= 0) throw PictureError("cannot decode " + path);
  Picture p;
  p.width = frame->width;
  p.height = frame->height;
  const auto from = static_cast<AVPixelFormat>(frame->format);
  p.alpha = HasAlpha(from);
  // The cast comes first so that the product is computed in size_t, not int. A 640 x 480 picture
  // takes 1,228,800 bytes.
  p.bgra.assign(static_cast<size_t>(p.width) * p.height * 4, 0);
  // BGRA is packed, so only plane 0 is used; the other entries fill the per-plane arrays that
  // sws_scale takes.
  uint8_t* dst[4] = {p.bgra.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {p.width * 4, 0, 0, 0};
  Convert(frame->data, frame->linesize, from, dst, dstStride, AV_PIX_FMT_BGRA, p.width, p.height);
  return p;
}

void WritePicture(const std::string& path, const Picture& picture) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The parameter is unsigned char because tolower is undefined for negative values, which bytes
  // of a UTF-8 name can have as plain char.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  AVCodecID id = AV_CODEC_ID_NONE;
  AVPixelFormat pixels = AV_PIX_FMT_NONE;
  if (ext == ".png") {
    id = AV_CODEC_ID_PNG;
    pixels = picture.alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  } else if (ext == ".bmp") {
    id = AV_CODEC_ID_BMP;
    pixels = picture.alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
  } else if (ext == ".tif" || ext == ".tiff") {
    id = AV_CODEC_ID_TIFF;
    pixels = picture.alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
  } else if (ext == ".jpg" || ext == ".jpeg") {
    id = AV_CODEC_ID_MJPEG;  // no alpha in JPEG
    // 4:4:4 keeps chroma at full resolution, and the J formats use the full 0 to 255 range.
    pixels = AV_PIX_FMT_YUVJ444P;
  } else {
    throw PictureError("cannot tell the picture format of " + path +
                       " (.png, .jpg, .jpeg, .tif, .tiff or .bmp)");
  }
  const AVCodec* codec = avcodec_find_encoder(id);
  // A missing codec also leaves the encoder null, so one check covers both cases.
  std::unique_ptr<AVCodecContext, CodecCloser> encoder(codec ? avcodec_alloc_context3(codec) : nullptr);
  if (!encoder) throw PictureError("no encoder for " + path);
  encoder->width = picture.width;
  encoder->height = picture.height;
  encoder->pix_fmt = pixels;
  // The encoder wants a time base even though a single picture has no timing.
  encoder->time_base = {1, 25};
  encoder->color_range = AVCOL_RANGE_JPEG;
  if (id == AV_CODEC_ID_MJPEG) {
    // Selects a fixed quantizer instead of a bit rate. The quality is given in lambda units, so
    // this asks for quantizer 2, near the fine end of the scale.
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->global_quality = FF_QP2LAMBDA * 2;
  }
  int rc = avcodec_open2(encoder.get(), codec, nullptr);
  if (rc < 0) throw PictureError("cannot open the encoder for " + path + ": " + AvError(rc));
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  if (!frame || !packet) throw PictureError("out of memory");
  frame->width = picture.width;
  frame->height = picture.height;
  frame->format = pixels;
  frame->color_range = AVCOL_RANGE_JPEG;
  // Alignment 0 lets FFmpeg choose the row padding, so code filling the frame must go by its
  // linesize, not by the width.
  if (av_frame_get_buffer(frame.get(), 0) < 0) throw PictureError("out of memory");
  const uint8_t* src[4] = {picture.bgra.data(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {picture.width * 4, 0, 0, 0};
  Convert(src, srcStride, AV_PIX_FMT_BGRA, frame->data, frame->linesize, pixels, picture.width,
          picture.height);
  std::vector<uint8_t> bytes;
  rc = avcodec_send_frame(encoder.get(), frame.get());
  // The null frame ends the input. The loop then takes packets until AVERROR_EOF, which is the
  // only successful way out.
  if (rc >= 0) rc = avcodec_send_frame(encoder.get(), nullptr);
  while (rc >= 0 && (rc = avcodec_receive_packet(encoder.get(), packet.get())) >= 0) {
    bytes.insert(bytes.end(), packet->data, packet->data + packet->size);
    av_packet_unref(packet.get());
  }
  if (rc != AVERROR_EOF || bytes.empty()) throw PictureError("cannot encode " + path);
  // The temporary file is in the target's folder, so the rename stays within one file system and
  // replaces an older file in a single step.
  const std::string temporary = path + ".part";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) throw PictureError("cannot write " + path);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed in every case. Its result counts too, since
  // buffered bytes may fail to reach the disk only then.
  if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw PictureError("cannot write " + path);
  }
}
