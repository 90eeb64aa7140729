/*
 * Turns the command line into one Options value, or stops with a UsageError at the first thing it
 * refuses. ParseOptions walks the arguments left to right and hands each value to a small parser
 * for its kind (integer, rectangle, pattern, field, time), and these parsers report refusals
 * through one shared helper. Checks that involve several options wait until the loop has ended, so
 * they do not depend on argument order. Nothing is opened or applied here: the result just records
 * what was asked for. The help text sits alongside, and its ranges have to be kept in step with
 * the parsers by hand.
 */
#include "tools/hvpdeint/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace hvpdeint {

// A const array at namespace scope would normally be private to its source file; the extern
// declaration in the included header is what makes it visible to other files. The text is one
// literal joined from many, so each line needs its own \n.
const char kHelpText[] =
    "usage: hvpdeint [options] INPUT OUTPUT\n"
    "       hvpdeint [settings options] --show-settings | --export FILE.ini\n"
    "Deinterlaces the video of INPUT through the HALO Video Deinterlace Filter (2.0) in a filter\n"
    "graph and writes it to OUTPUT: a file whose extension picks the container (.mkv, .avi: FFV1;\n"
    ".mp4: libx264), '-' for raw frames (bgr24, or gray with --gray) on standard output, or 'null'\n"
    "(also --null) to process without writing.\n"
    "\n"
    "Stored settings: the filter keeps its settings in the registry ($HVP_REGISTRY, else\n"
    "~/.local/share/hvp/registry.db). It loads them when created and stores the settings in force\n"
    "when it is destroyed, so options given in one run stay for the next ones. --no-save puts the\n"
    "stored settings back after the run so that nothing changes in the store; --reset starts from\n"
    "the defaults.\n"
    "\n"
    "Fields: a picture's top field holds its rows 0, 2, 4... counted from the top.\n"
    "  --field top|bottom      the field kept (single rate); sets Even for the frame layout,\n"
    "                          height and region of interest the filter sees\n"
    "  --first top|bottom      the field of the first output frame at double rate; sets\n"
    "                          StartWithEvenFrame the same way\n"
    "  --even | --odd          raw Even: keep the even (odd) memory rows of the work rectangle,\n"
    "                          counted from its first row in memory (on a bottom-up frame the\n"
    "                          bottom row of the picture, or row |height| - ROIBottom with --roi)\n"
    "  --start-even | --start-odd  raw StartWithEvenFrame, counted the same way\n"
    "\n"
    "Settings (through IHVPDeinterlace):\n"
    "  --disable | --enable    deinterlacing off (every frame copied) or on\n"
    "  --resize | --no-resize  stretch the kept field instead of averaging lines\n"
    "  --double-rate | --no-double-rate  one output frame per field (twice the frame rate)\n"
    "  --roi L,T,R,B           process only this rectangle (picture pixels, right and bottom\n"
    "                          exclusive; must fit the frame); --no-roi turns it off\n"
    "  --protect L,T,R,B       keep this rectangle unchanged; --no-protect turns it off\n"
    "  --auto | --no-auto      only frames detected as interlaced are processed\n"
    "  --pattern PRE,SKIP,DEINT[,pass|deint]  global pattern: PRE frames first (deinterlaced,\n"
    "                          or passed with 'pass'), then cycles of SKIP frames passed and\n"
    "                          DEINT deinterlaced (counts 0..2147483647); --no-pattern: off\n"
    "  --segment START,MODE[,PRE,SKIP,DEINT,pass|deint]  a segment from the time START\n"
    "                          (HH:MM:SS.mmm or seconds) with MODE pass|deint|pattern; repeatable,\n"
    "                          appended to the stored ones (--clear-segments removes those first).\n"
    "                          A time start is taken at the input's real rate.\n"
    "  --segment-frame N,MODE[,...]  the same from input frame N (the first frame is 1); the\n"
    "                          filter keeps one form for all its segments, so the two forms\n"
    "                          cannot be mixed, nor added to stored segments of the other form\n"
    "  --time-format time|frame  how segments start (default: as the --segment starts are given)\n"
    "  --set NAME=VALUE        set any property by name through IDispatch, as a script would\n"
    "                          (e.g. --set Resize=true); repeatable\n"
    "  --settings FILE.ini     import settings from an INI file (IHMXCommon::ImportSettings)\n"
    "  --export FILE.ini       export the settings in force (IHMXCommon::ExportSettings)\n"
    "  --reset                 start from the defaults (ResetToDefaults)\n"
    "  --show-settings         print the settings in force and exit\n"
    "  --no-save               leave the stored settings as they were before the run\n"
    "\n"
    "Run:\n"
    "  --start TIME            start at this time (HH:MM:SS.mmm or seconds: --start 1 is 1 s)\n"
    "  --start-frame N         start at input frame N (0-based)\n"
    "  --frames N              process at most N input frames (1..2147483647)\n"
    "  --duration TIME         process at most this much of the stream\n"
    "  --codec NAME            encoder (default FFV1 for .mkv/.avi, libx264 for .mp4); -c:v\n"
    "  --crf N | --bitrate R   quality or bit rate of the encoder (-b:v); --preset NAME\n"
    "  --pix-fmt NAME          the encoder's pixel format (default: the input's chroma layout)\n"
    "  --no-audio, --no-subtitles, --no-data  drop those streams (-an, -sn, -dn); by default\n"
    "                          they are copied packet for packet\n"
    "  -y, --overwrite         overwrite an existing OUTPUT; -n, --no-overwrite never does\n"
    "  --gray                  process 8-bit grey frames instead of 24-bit colour\n"
    "  --null                  no output file (same as OUTPUT 'null')\n"
    "  --quiet                 no progress line and no summary\n"
    "  --module PATH           the module to load when the filter class is not registered\n"
    "  --trace FILE            one line per output frame: the filter's frame number and\n"
    "                          'deint' or 'pass', as the filter decided it\n"
    "  --help, --version\n"
    "\n"
    "The filter is created with CoCreateInstance when its class is registered (hvp-regsvr\n"
    "HVPDeitr2.so); otherwise the module is loaded directly, without registering it: --module,\n"
    "else HVPDeitr2.so beside this program, else the installed one (../lib/.../hvp/ from this\n"
    "program's folder), else the one this program was built with.\n"
    "Output frames keep their input frames' times (at double rate the second of each pair sits\n"
    "halfway to the next); the other streams are copied and trimmed in step. A progress\n"
    "line goes to stderr; the summary counts the frames the filter processed as deinterlaced and\n"
    "those it copied through as passed, as the filter reports them. Ctrl-C stops the run, finishes the\n"
    "output with the frames done so far and exits 130 (SIGTERM: the same, exit 143).\n"
    "\n"
    "Exit codes: 0 done; 1 bad command line or option value; 2 input missing, unreadable, without\n"
    "video or undecodable; 3 output cannot be written (or unknown container, codec or pixel\n"
    "format for the codec); 4 the filter cannot be created or refuses the video; 5 a settings\n"
    "file cannot be imported or exported; 6 the run failed part way (no output left); 7 done,\n"
    "but the input was damaged or truncated (frames lost; the output holds those decoded); 130\n"
    "interrupted (SIGINT); 143 terminated (SIGTERM). An input that gives no frame is exit 2.\n";

namespace {

// Every refused value ends here, so the messages share one form, for example: --crf: bad value
// '99' (a quality 0..63 (lower is better)). Because it is [[noreturn]], callers may end on a call
// to it without returning a value, and code after a failed check can rely on the check having
// passed.
[[noreturn]] void Bad(const std::string& option, const std::string& text, const std::string& accepted) {
  throw UsageError(option + ": bad value '" + text + "' (" + accepted + ")");
}

// Parses a whole decimal number within lo..hi, both ends included. The accepted text is used for
// the message alone and does not drive the check, so a changed bound needs a changed text as well.
int64_t ParseInt(const std::string& option, const std::string& text, int64_t lo, int64_t hi,
                 const std::string& accepted) {
  // strtoll reads an empty string as 0 and leaves end on the terminator, so without this test an
  // empty value would pass as 0 wherever lo is 0.
  if (text.empty()) Bad(option, text, accepted);
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like a failure here.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // A non-zero *end means characters were left over, as in "12x", or that no number was found at
  // all, as in "abc", where end stays at the start.
  if (errno != 0 || *end != 0 || v < lo || v > hi) Bad(option, text, accepted);
  return v;
}

// Cuts s at each sep and keeps empty parts, so the result has one part more than there are
// separators and is never empty: "1,,3" gives "1", "", "3", and "" gives one empty part. Callers
// rely on this to count parts exactly; the empty ones are then refused by the number parsers.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    // After a trailing separator, from equals s.size(). substr accepts that position and returns
    // an empty string, so "1,2," ends with an empty third part instead of losing it.
    from = at + 1;
  }
}

// The int32_t maximum held as int64_t, the type ParseInt takes for its bounds. Values checked
// against it fit the int32_t fields of Rect and Pattern, so the casts below lose nothing.
constexpr int64_t kMaxLong = std::numeric_limits<int32_t>::max();

// Accepts exactly four numbers with a positive width and height. Whether the rectangle fits the
// frame cannot be checked here, as the frame size is not known while parsing.
Rect ParseRect(const std::string& option, const std::string& text) {
  const std::string accepted = "L,T,R,B with 0 <= L < R and 0 <= T < B, picture pixels";
  const auto parts = Split(text, ',');
  if (parts.size() != 4) Bad(option, text, accepted);
  Rect r;
  r.left = static_cast<int32_t>(ParseInt(option, parts[0], 0, kMaxLong, accepted));
  r.top = static_cast<int32_t>(ParseInt(option, parts[1], 0, kMaxLong, accepted));
  r.right = static_cast<int32_t>(ParseInt(option, parts[2], 1, kMaxLong, accepted));
  r.bottom = static_cast<int32_t>(ParseInt(option, parts[3], 1, kMaxLong, accepted));
  // Right and bottom are exclusive, so equal edges mean an empty rectangle: "10,20,10,40" has
  // width 0 and is refused.
  if (r.left >= r.right || r.top >= r.bottom) Bad(option, text, accepted);
  return r;
}

// Gives true for "deint" and false for "pass", matching the meaning of Pattern::deintPreamble. The
// match is exact, including case.
bool ParsePassDeint(const std::string& option, const std::string& text, const std::string& accepted) {
  if (text == "deint") return true;
  if (text == "pass") return false;
  Bad(option, text, accepted);
}

// Reads three counts starting at parts[from], and a pass|deint word if one follows. The caller
// must have checked the number of parts first, since the three counts are indexed without a test.
// --pattern starts at 0; --segment starts at 2, after START and MODE.
Pattern ParsePattern(const std::string& option, const std::string& text, const std::vector<std::string>& parts,
                     size_t from, const std::string& accepted) {
  Pattern p;
  p.preamble = static_cast<int32_t>(ParseInt(option, parts[from], 0, kMaxLong, accepted));
  p.skip = static_cast<int32_t>(ParseInt(option, parts[from + 1], 0, kMaxLong, accepted));
  p.deint = static_cast<int32_t>(ParseInt(option, parts[from + 2], 0, kMaxLong, accepted));
  // Without the fourth part deintPreamble keeps its default of true, so "1,2,3" means the same as
  // "1,2,3,deint".
  if (parts.size() > from + 3) p.deintPreamble = ParsePassDeint(option, parts[from + 3], accepted);
  (void)text;
  return p;
}

Field ParseField(const std::string& option, const std::string& text) {
  if (text == "top") return Field::Top;
  if (text == "bottom") return Field::Bottom;
  Bad(option, text, "top or bottom");
}

}  // namespace

// Splits on ':' and reads from the right, so the last part is seconds, the one before it minutes
// and the first of three hours. Example: "1:02:03.5" gives ((1 * 60 + 2) * 60 + 3) * 1000 + 500 =
// 3723500 ms.
int64_t ParseTime(const std::string& option, const std::string& text) {
  const std::string accepted = "a time HH:MM:SS.mmm, MM:SS.mmm or seconds, minutes and seconds 0..59";
  // Each part is checked on its own; a refusal names the whole value.
  auto part = [&](const std::string& t, int64_t hi) {
    // Digits alone are allowed, which rules out signs, spaces and a second dot. The limit of 9
    // characters keeps std::stoll from overflowing and throwing its own exception in place of
    // UsageError.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 9) Bad(option, text, accepted);
    const int64_t v = std::stoll(t);
    if (v > hi) Bad(option, text, accepted);
    return v;
  };
  const auto parts = Split(text, ':');
  if (parts.empty() || parts.size() > 3) Bad(option, text, accepted);
  const std::string& secText = parts.back();
  const size_t dot = secText.find('.');
  // Stays 0 when no fraction is given. "5." is refused because of its empty fraction, and ".5"
  // because its seconds part is empty; "0.5" is the accepted spelling.
  int64_t ms = 0;
  if (dot != std::string::npos) {
    std::string frac = secText.substr(dot + 1);
    if (frac.empty() || frac.size() > 3) Bad(option, text, accepted);
    while (frac.size() < 3) frac += '0';
    // The fraction has been padded on the right to three digits, so it reads directly as
    // milliseconds: "5" became "500", and "05" became "050", which is 50 ms. Unpadded, ".5" would
    // count as 5 ms.
    ms = part(frac, 999);
  }
  // The leading unit may exceed 59, the others may not. The limits give all three forms the same
  // top: 3599999 seconds, 59999:59 and 999:59:59 are the same time. When there is no dot,
  // substr(0, npos) takes the whole part.
  const int64_t seconds = part(secText.substr(0, dot), parts.size() == 1 ? 3599999 : 59);
  int64_t minutes = 0, hours = 0;
  if (parts.size() >= 2) minutes = part(parts[parts.size() - 2], parts.size() == 2 ? 59999 : 59);
  if (parts.size() == 3) hours = part(parts[0], 999);
  // The largest result, 3599999999 ms, does not fit in 32 bits, so the sum is done in int64_t.
  return ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
}

// The frame argument chooses how the text is read, and is stored in isFrame because value alone
// does not tell its unit. A frame number is kept as typed: the help counts --start-frame from 0
// and --segment-frame from 1, and no conversion between the two is made here.
StreamPoint ParseStreamPoint(const std::string& option, const std::string& text, bool frame) {
  StreamPoint p;
  p.isFrame = frame;
  p.value = frame ? ParseInt(option, text, 0, 107999999, "a frame number 0..107999999") : ParseTime(option, text);
  return p;
}

// Works in two passes: the loop fills the fields option by option, then the checks after it look
// at combinations and derive the segment form. Most options with a value may be repeated, the last
// one winning; --segment and --set add to lists, and a second start is refused.
Options ParseOptions(int argc, char** argv) {
  Options o;
  // Arguments that are not options, in order. A lone "-" lands here as well, because the
  // unknown-option test wants more than one character; that is how standard output can be named as
  // OUTPUT.
  std::vector<std::string> positional;
  // Remembered rather than pushed at once, so that "null" takes the OUTPUT place even if --null
  // comes before INPUT.
  bool nullFlag = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    // Long options may carry their value after '='. The cut is at the first one, so
    // "--set=Resize=true" becomes the option --set with the value "Resize=true". Short forms such
    // as -c:v or -b:v are not cut and take their value from the next argument.
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos && arg != "--set") {
        value = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
        hasValue = true;
      }
    }
    // Gives the value of the current option: the inline one, or else the next argument, which it
    // consumes by advancing the loop index. Each branch must call it once at most, as a second
    // call would swallow another argument. The next argument is taken even if it starts with '-',
    // so a value like "-" can be given.
    auto next = [&]() -> std::string {
      if (hasValue) return value;
      if (i + 1 >= argc) throw UsageError(arg + ": needs a value (see --help)");
      return argv[++i];
    };
    // Sets one side of an on/off pair. The optional tells "not given" from "given as off", so
    // repeating --resize is harmless while --resize followed by --no-resize is refused instead of
    // the later one winning.
    auto flag = [&](std::optional<bool>& f, bool v) {
      if (hasValue) throw UsageError(arg + ": takes no value");
      if (f && *f != v) throw UsageError(arg + ": contradicts an earlier option that says the opposite");
      f = v;
    };
    // Help and version do not end the loop, so a bad argument later on the line still throws.
    if (arg == "--help" || arg == "-h") o.help = true;
    else if (arg == "--version") o.version = true;
    else if (arg == "--disable") flag(o.enabled, false);
    else if (arg == "--enable") flag(o.enabled, true);
    else if (arg == "--even") flag(o.even, true);
    else if (arg == "--odd") flag(o.even, false);
    else if (arg == "--resize") flag(o.resize, true);
    else if (arg == "--no-resize") flag(o.resize, false);
    else if (arg == "--double-rate") flag(o.doubleRate, true);
    else if (arg == "--no-double-rate") flag(o.doubleRate, false);
    else if (arg == "--start-even") flag(o.startEven, true);
    else if (arg == "--start-odd") flag(o.startEven, false);
    else if (arg == "--auto") flag(o.autoDeint, true);
    else if (arg == "--no-auto") flag(o.autoDeint, false);
    else if (arg == "--roi") o.roi = ParseRect(arg, next());
    else if (arg == "--no-roi") o.noRoi = true;
    else if (arg == "--protect") o.protect = ParseRect(arg, next());
    else if (arg == "--no-protect") o.noProtect = true;
    else if (arg == "--pattern") {
      const std::string text = next();
      const std::string accepted = "PRE,SKIP,DEINT[,pass|deint] with counts 0..2147483647";
      const auto parts = Split(text, ',');
      // Guards the indexing in ParsePattern, which reads three parts without checking. Example:
      // "1,2,3,pass" gives preamble 1, skip 2, deint 3 and deintPreamble false.
      if (parts.size() != 3 && parts.size() != 4) Bad(arg, text, accepted);
      o.pattern = ParsePattern(arg, text, parts, 0, accepted);
    } else if (arg == "--no-pattern") o.noPattern = true;
    else if (arg == "--segment" || arg == "--segment-frame") {
      const bool byFrame = arg == "--segment-frame";
      const std::string text = next();
      const std::string accepted =
          std::string("START,MODE[,PRE,SKIP,DEINT,pass|deint]: START ") +
          (byFrame ? "a frame number 0..107999999" : "a time HH:MM:SS.mmm (hours 0..999) or seconds") +
          ", MODE pass, deint or pattern";
      const auto parts = Split(text, ',');
      // Either START,MODE alone or the full six parts. Unlike --pattern, the final pass|deint word
      // cannot be left out here.
      if (parts.size() != 2 && parts.size() != 6) Bad(arg, text, accepted);
      SegmentOption s;
      s.start = ParseStreamPoint(arg, parts[0], byFrame);
      // The numbers are those documented at SegmentOption::mode. The mode is not tied to the part
      // count: "10,pattern" is accepted and leaves the segment's pattern unset.
      if (parts[1] == "pass") s.mode = 0;
      else if (parts[1] == "deint") s.mode = 1;
      else if (parts[1] == "pattern") s.mode = 2;
      else Bad(arg, text, accepted);
      // The pattern begins at index 2. With "10,pattern,1,2,3,deint" the start is 10000 ms, the
      // mode 2 and the counts 1, 2 and 3.
      if (parts.size() == 6) s.pattern = ParsePattern(arg, text, parts, 2, accepted);
      o.segments.push_back(s);
    } else if (arg == "--clear-segments") o.clearSegments = true;
    else if (arg == "--time-format") {
      const std::string text = next();
      // Records that the user chose the format. Further down timeFormat may also be filled in from
      // the segments, after which the two cases could no longer be told apart.
      o.timeFormatGiven = true;
      if (text == "time") o.timeFormat = 1;
      else if (text == "frame") o.timeFormat = 0;
      else Bad(arg, text, "time or frame");
    } else if (arg == "--set") {
      const std::string text = next();
      const size_t eq = text.find('=');
      // The name must not be empty, but the value may be: "Name=" is accepted. Since the first '='
      // divides them, the value may itself contain '='. Names are not checked against any list
      // here.
      if (eq == std::string::npos || eq == 0) Bad(arg, text, "NAME=VALUE");
      o.sets.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    } else if (arg == "--settings") o.importFile = next();
    else if (arg == "--export") o.exportFile = next();
    else if (arg == "--reset") o.reset = true;
    else if (arg == "--show-settings") o.showSettings = true;
    else if (arg == "--no-save") o.noSave = true;
    else if (arg == "--field") o.field = ParseField(arg, next());
    else if (arg == "--first") o.first = ParseField(arg, next());
    else if (arg == "--start" || arg == "--start-frame") {
      // Both spellings fill the same field, so a second start of either kind would silently
      // replace the first.
      if (o.start) throw UsageError(arg + ": the start is already given (--start TIME or --start-frame N, once)");
      o.start = ParseStreamPoint(arg, next(), arg == "--start-frame");
    }
    else if (arg == "--frames") o.frames = ParseInt(arg, next(), 1, kMaxLong, "a frame count 1..2147483647");
    else if (arg == "--duration") {
      const std::string text = next();
      o.durationMs = ParseTime(arg, text);
      // ParseTime accepts 0, which is a valid start but would be an empty duration, so it is
      // refused here.
      if (*o.durationMs <= 0) Bad(arg, text, "a time above 0");
    } else if (arg == "--codec" || arg == "-c:v" || arg == "-vcodec") o.codec = next();
    else if (arg == "--crf") o.crf = static_cast<int32_t>(ParseInt(arg, next(), 0, 63, "a quality 0..63 (lower is better)"));
    else if (arg == "--bitrate" || arg == "-b:v") {
      o.bitrate = next();
      // Checks the characters but not the number, and the value stays text. An empty value needs
      // its own test, because find_first_not_of finds nothing wrong in it.
      if (o.bitrate.empty() || o.bitrate.find_first_not_of("0123456789.kKmM") != std::string::npos)
        Bad(arg, o.bitrate, "a bit rate such as 5M or 800k");
    } else if (arg == "--preset") o.preset = next();
    else if (arg == "--pix-fmt" || arg == "-pix_fmt") o.pixFmt = next();
    else if (arg == "--no-audio" || arg == "-an") o.noAudio = true;
    else if (arg == "--no-subtitles" || arg == "-sn") o.noSubtitles = true;
    else if (arg == "--no-data" || arg == "-dn") o.noData = true;
    else if (arg == "--overwrite" || arg == "-y") {
      // Comparing an optional with false is not the same as negating it: an unset optional is not
      // equal to false, so this is true only after -n. Writing !o.overwrite would also refuse -y
      // when neither option had been given.
      if (o.overwrite == false) throw UsageError(arg + ": cannot be combined with -n/--no-overwrite");
      o.overwrite = true;
    } else if (arg == "--no-overwrite" || arg == "-n") {
      if (o.overwrite == true) throw UsageError(arg + ": cannot be combined with -y/--overwrite");
      o.overwrite = false;
    }
    else if (arg == "--gray") o.gray = true;
    else if (arg == "--null") nullFlag = true;
    else if (arg == "--quiet" || arg == "-q") o.quiet = true;
    else if (arg == "--module") o.module = next();
    else if (arg == "--trace") o.traceFile = next();
    else if (arg == "--") {
      // Everything after "--" is positional, even names starting with '-'. The inner loop uses up
      // the remaining arguments, so the outer one ends too.
      for (++i; i < argc; ++i) positional.push_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') throw UsageError("unknown option '" + arg + "' (see --help)");
    else positional.push_back(arg);
  }
  // Returns before the checks on files and combinations, so --help works without INPUT and OUTPUT.
  // Fields derived further down, such as segmentForm, are not filled in this case.
  if (o.help || o.version) return o;
  // Counts as a normal OUTPUT, so "in.mkv --null" gives two names, while "in.mkv out.mkv --null"
  // gives three and is refused below.
  if (nullFlag) positional.push_back("null");
  // A single name is refused even with --show-settings or --export: either both names are given or
  // neither.
  if (positional.size() == 1) throw UsageError("no OUTPUT given (a file, '-' or null; see --help)");
  if (positional.size() > 2) throw UsageError("more than INPUT and OUTPUT given: '" + positional[2] + "'");
  if (positional.size() == 2) {
    o.input = positional[0];
    o.output = positional[1];
  } else if (!o.showSettings && o.exportFile.empty() && o.importFile.empty() && !o.reset) {
    // Without files, one of --show-settings, --export, --settings or --reset must be present.
    // Another settings option alone, such as --resize, is not enough.
    throw UsageError("no INPUT and OUTPUT given (see --help)");
  }
  // These conditions test whether the optionals are set, not what they hold, so --odd, stored as
  // false, conflicts with --field just as --even does. Likewise --crf 0 counts as given.
  if (o.field && o.even) throw UsageError("--field: cannot be combined with --even/--odd");
  if (o.first && o.startEven) throw UsageError("--first: cannot be combined with --start-even/--start-odd");
  if (o.roi && o.noRoi) throw UsageError("--roi: cannot be combined with --no-roi");
  if (o.protect && o.noProtect) throw UsageError("--protect: cannot be combined with --no-protect");
  if (o.pattern && o.noPattern) throw UsageError("--pattern: cannot be combined with --no-pattern");
  if (o.crf && !o.bitrate.empty()) throw UsageError("--crf: cannot be combined with --bitrate");
  if (o.frames && o.durationMs) throw UsageError("--frames: cannot be combined with --duration");
  // The filter has one time format for all its segments: the starts must agree with it.
  for (const auto& s : o.segments) {
    // Same coding as Options::timeFormat, 0 for frame and 1 for time, so the two can be compared
    // directly.
    const int32_t f = s.start.isFrame ? 0 : 1;
    // The first segment fixes the form and later ones must match it. "--segment 10,deint
    // --segment-frame 300,pass" sets form 1, then meets 0 and is refused. This comes before the
    // --time-format check so that mixed forms get the message about mixing.
    if (o.segmentForm && *o.segmentForm != f)
      throw UsageError("--segment and --segment-frame: cannot be mixed (the filter keeps one time format for all "
                       "its segments)");
    o.segmentForm = f;
    // An explicit --time-format is left alone and then compared: "--time-format frame --segment
    // 10,pass" holds 0 against 1 and is refused. With no segments at all, the loop does nothing
    // and timeFormat stays as given or unset.
    if (!o.timeFormat) o.timeFormat = f;
    if (*o.timeFormat != f)
      throw UsageError(std::string(f ? "--segment" : "--segment-frame") + ": a start given as a " +
                       (f ? "time" : "frame number") + " needs --time-format " + (f ? "time" : "frame") +
                       " (all segments alike)");
  }
  // These limits describe a run over a stream, so they are refused, not ignored, when there is no
  // INPUT and OUTPUT. It has to come after the names have been stored, since SettingsOnly looks at
  // them.
  if (o.SettingsOnly() && (o.start || o.frames || o.durationMs))
    throw UsageError("--start/--frames/--duration: need INPUT and OUTPUT");
  return o;
}

}  // namespace hvpdeint
