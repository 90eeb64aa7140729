// The command line of hvpdeint: every option parsed and checked against its accepted range, with
// one message naming the option when a value is refused.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace hvpdeint {

// A bad command line: the message names the option and what it accepts.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& m) : std::runtime_error(m) {}
};

// A point in the stream: a time (milliseconds) or a frame number.
struct StreamPoint {
  bool isFrame = false;
  int64_t value = 0;  // milliseconds, or the frame number
};

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Pattern {
  int32_t preamble = 1, skip = 1, deint = 1;
  bool deintPreamble = true;
};

struct SegmentOption {
  StreamPoint start;
  int32_t mode = 0;  // 0 pass, 1 deint, 2 pattern
  std::optional<Pattern> pattern;
};

enum class Field { Top, Bottom };

struct Options {
  std::string input, output;  // output "null": no file; "-": raw frames on standard output
  bool help = false, version = false;

  // Settings, applied in this order: reset, import, the options below, --set, --field/--first.
  bool reset = false;
  std::string importFile, exportFile;
  bool showSettings = false, noSave = false;
  std::optional<bool> enabled, even, resize, doubleRate, startEven, autoDeint;
  std::optional<Rect> roi, protect;
  bool noRoi = false, noProtect = false, noPattern = false, clearSegments = false;
  std::optional<Pattern> pattern;
  std::vector<SegmentOption> segments;
  std::optional<int32_t> timeFormat;  // 0 frame, 1 time
  bool timeFormatGiven = false;       // by --time-format, not only implied by the segments
  std::optional<int32_t> segmentForm;  // the form the --segment(-frame) options were given in
  std::vector<std::pair<std::string, std::string>> sets;
  std::optional<Field> field, first;

  // The run.
  std::optional<StreamPoint> start;
  std::optional<int64_t> frames;
  std::optional<int64_t> durationMs;
  std::string codec, preset, pixFmt, bitrate;
  std::optional<int32_t> crf;
  bool noAudio = false, noSubtitles = false, noData = false;
  std::optional<bool> overwrite;  // -y true, -n false; unset: ask a terminal, refuse otherwise
  bool quiet = false, gray = false;
  std::string module;
  std::string traceFile;  // one line per output frame: the filter's frame number, deint or pass

  bool NullOutput() const { return output == "null"; }
  // Only settings work: no input and output given.
  bool SettingsOnly() const { return input.empty() && output.empty(); }
};

Options ParseOptions(int argc, char** argv);
// "HH:MM:SS.mmm" (hours, minutes optional; milliseconds optional) or plain seconds "12.5", in ms.
int64_t ParseTime(const std::string& option, const std::string& text);
// A time (HH:MM:SS.mmm or seconds, as ffmpeg's -ss) or, for the -frame forms, a frame number.
StreamPoint ParseStreamPoint(const std::string& option, const std::string& text, bool frame);

extern const char kHelpText[];

}  // namespace hvpdeint
