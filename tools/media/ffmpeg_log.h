// FFmpeg's own log, kept instead of printed: its last error line is what explains a failure that
// the return code only calls "Generic error in an external library".
#pragma once
#include <cstdint>
#include <string>

namespace hvp::media {

// Routes FFmpeg's log through us (once per process): error lines are kept; lines at or below
// printLevel (an AV_LOG_* level) still go to stderr.
void CaptureFfmpegLog(int printLevel);
// A mark to ask for the messages that come after it.
uint64_t FfmpegLogMark();
// The last error line logged after the mark (empty when none), without its trailing newline.
std::string FfmpegErrorSince(uint64_t mark);
// "text: FFmpeg's line" when FFmpeg said more than the code, else the code's text.
std::string AvErrorDetail(int err, uint64_t mark);

}  // namespace hvp::media
