/*
 * Keeps the latest error line FFmpeg logs, with a running count, so a caller can take a mark
 * before a call and ask afterwards what was said. The state is process-wide, and g_lock guards the
 * text and the count together.
 */
#include "tools/media/ffmpeg_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "tools/media/media_error.h"

extern "C" {
#include <libavutil/log.h>
}

namespace hvp::media {

namespace {

std::mutex g_lock;
uint64_t g_count = 0;  // error lines so far
std::string g_last;
std::atomic<int> g_printLevel{AV_LOG_QUIET};

void OnLog(void* avcl, int level, const char* fmt, va_list vl) {
  char line[1024];
  int prefix = 1;
  va_list copy;
  va_copy(copy, vl);
  av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &prefix);
  va_end(copy);
  // FFmpeg's levels fall as severity rises, so this takes in fatal and panic lines too.
  if (level <= AV_LOG_ERROR) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!text.empty()) {
      std::lock_guard<std::mutex> lock(g_lock);
      g_last = text;
      ++g_count;
    }
  }
  if (level <= g_printLevel.load()) std::fputs(line, stderr);
}

}  // namespace

void CaptureFfmpegLog(int printLevel) {
  g_printLevel = printLevel;
  // Errors stay enabled even when printLevel is AV_LOG_QUIET; OnLog() then keeps them without
  // printing.
  av_log_set_level(printLevel > AV_LOG_ERROR ? printLevel : AV_LOG_ERROR);
  av_log_set_callback(OnLog);
}

uint64_t FfmpegLogMark() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_count;
}

std::string FfmpegErrorSince(uint64_t mark) {
  std::lock_guard<std::mutex> lock(g_lock);
  // With mark 3 and count 5 the fifth line is returned; the fourth is already overwritten.
  return g_count > mark ? g_last : std::string();
}

std::string AvErrorDetail(int err, uint64_t mark) {
  const std::string said = FfmpegErrorSince(mark);
  const std::string code = AvErrorText(err);
  return said.empty() ? code : code + " (" + said + ")";
}

}  // namespace hvp::media
