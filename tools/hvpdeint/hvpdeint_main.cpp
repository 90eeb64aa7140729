// hvpdeint [options] INPUT OUTPUT: deinterlaces a video file through the HALO deinterlacing filter
// in a filter graph: FFmpeg source -> tap -> filter -> tap -> FFmpeg writer (or null renderer).
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/com_ptr.h"
#include "platform/dshow/dshow_codes.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/null_renderer.h"
#include "interfaces/filter_statistics.h"
#include "interfaces/settings_key.h"
#include "platform/registry/key_snapshot.h"
#include "platform/registry/registry.h"
#include "tools/hvpdeint/filter_control.h"
#include "tools/hvpdeint/options.h"
#include "tools/hvpdeint/progress.h"
#include "tools/hvpdeint/run_error.h"
#include "tools/hvpdeint/sample_tap.h"
#include "tools/media/ffmpeg_log.h"
#include "tools/media/ffmpeg_source.h"
#include "tools/media/ffmpeg_writer_sink.h"
#include "tools/media/frame_times.h"

extern "C" {
#include <libavutil/log.h>
}

using namespace hvpdeint;
using namespace hvp::media;

#if defined(__SANITIZE_ADDRESS__)
// Read by the leak checker at exit: libx265 keeps an allocation of its own for the life of the
// process, which an encoder closed as FFmpeg says still leaves behind.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
// ... without a word about it on stderr, which --quiet keeps empty.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

volatile sig_atomic_t g_interrupted = 0;  // the signal that asked the run to stop

void OnInterrupt(int sig) { g_interrupted = sig; }

void InstallSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // A second Ctrl-C while the output is being finished ends the program at once.
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Write failures (a full disk, a file-size limit, a closed pipe) come back as errors, so the
  // half-written output is removed instead of the process dying over it.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION dir) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return {};
  ComPtr<IPin> pin;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) return pin;
  }
  return {};
}

// Everything one run holds, released in an order that lets the filter commit its settings before
// the store is put back.
struct Session {
  Options options;
  bool comInitialised = false;
  CRegKeySnapshot stored;  // the filter's stored settings, to put back after a --no-save run
  bool restoreStore = false;
  FilterFaces faces;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaSeeking> seeking;
  ComPtr<IBaseFilter> source;
  ComPtr<CSampleTap> tapIn;
  ComPtr<CSampleTap> tapOut;
  ComPtr<IBaseFilter> sink;
  CFfmpegWriterSink* writer = nullptr;  // the sink when writing (borrowed from `sink`)
  RunCounters counters;
  // The field choice taken from the input for this run only: put back before the filter stores
  // its settings.
  bool restoreFields = false;
  VARIANT_BOOL storedEven = VARIANT_FALSE, storedStartEven = VARIANT_FALSE;
  std::string fieldOrigin;  // for the summary
  bool evenFromInput = false, startFromInput = false;
  FrameTimes times;  // the input's real frame times, from the source to the writer
  ComPtr<IHvpFilterStatistics> statistics;
  HVP_FILTER_STATISTICS baseline{};
  FILE* trace = nullptr;  // --trace: one line per output frame (streaming thread)

  ~Session() {
    if (control) control->Stop();
    seeking = nullptr;
    events = nullptr;
    control = nullptr;
    graph = nullptr;
    tapIn = nullptr;
    tapOut = nullptr;
    writer = nullptr;
    sink = nullptr;
    source = nullptr;
    if (restoreFields && faces.deinterlace) {
      faces.deinterlace->put_Even(storedEven);
      faces.deinterlace->put_StartWithEvenFrame(storedStartEven);
    }
    statistics = nullptr;
    if (trace) std::fclose(trace);
    faces.Release();  // the filter stores its settings as it goes
    if (restoreStore) stored.Restore();
    if (comInitialised) CoUninitialize();
  }
};

void Connect(Session& s, IBaseFilter* from, IBaseFilter* to, int code, const std::string& what) {
  const ComPtr<IPin> out = PinOf(from, PINDIR_OUTPUT);
  const ComPtr<IPin> in = PinOf(to, PINDIR_INPUT);
  HRESULT hr = out && in ? s.graph->ConnectDirect(out.get(), in.get(), nullptr) : E_FAIL;
  if (FAILED(hr)) throw RunError(code, what + " (" + HresultText(hr) + ")");
}

void AddFilter(Session& s, IBaseFilter* f, const char16_t* name) {
  const HRESULT hr = s.graph->AddFilter(f, name);
  if (FAILED(hr)) throw RunError(kExitFilter, "cannot add a filter to the graph (" + HresultText(hr) + ")");
}

// Frames of the input whose start lies within ms milliseconds: ceil(ms x rate), at the exact rate.
int64_t FramesWithin(int64_t ms, const VideoInfo& info) {
  const int64_t num = ms * info.rateNum, den = int64_t{1000} * info.rateDen;
  return den > 0 ? (num + den - 1) / den : 0;
}

// The stretch of the input a run covers, in input frames: [first, end), end 0 when open.
struct Stretch {
  int64_t first = 0;
  int64_t end = 0;
  bool bounded = false;  // by --frames or --duration
};

Stretch StretchOf(const Options& o, const VideoInfo& info) {
  Stretch r;
  // A time start is the frame shown at that time, as the source seeks.
  if (o.start)
    r.first = o.start->isFrame ? o.start->value
                               : o.start->value * info.rateNum / (int64_t{1000} * std::max(1, info.rateDen));
  if (info.frameCount > 0 && r.first >= info.frameCount)
    throw RunError(kExitUsage, "--start: past the end of the input (" + std::to_string(info.frameCount) +
                                   " frames, 0.." + std::to_string(info.frameCount - 1) + ")");
  if (o.frames) r.end = r.first + *o.frames, r.bounded = true;
  if (o.durationMs) r.end = r.first + FramesWithin(*o.durationMs, info), r.bounded = true;
  if (info.frameCount > 0 && (!r.bounded || r.end > info.frameCount)) r.end = info.frameCount;
  return r;
}

// Seeks and bounds the run through the graph, always in frames: the filter numbers its frames
// from the seek's frame, so a time would be taken at its own fixed rate. Returns the number of
// input frames expected (0 when unknown).
int64_t SeekAndBound(Session& s, const Stretch& r) {
  const Options& o = s.options;
  if (o.start || o.frames || o.durationMs) {
    HRESULT hr = s.seeking->SetTimeFormat(&TIME_FORMAT_FRAME);
    if (FAILED(hr)) throw RunError(kExitInput, "the input cannot be positioned (" + HresultText(hr) + ")");
    LONGLONG current = r.first, stop = r.end;
    hr = s.seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, r.bounded ? &stop : nullptr,
                                 r.bounded ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
    if (FAILED(hr)) throw RunError(kExitInput, "the input cannot be positioned (" + HresultText(hr) + ")");
  }
  return r.end > r.first ? r.end - r.first : 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Before anything is written: the output is never the input (any spelling, a link), and an
// existing output is replaced only when the user says so.
void CheckOutput(const Options& o) {
  if (o.SettingsOnly() || o.NullOutput() || o.output == "-") return;
  struct stat out {};
  if (::stat(o.output.c_str(), &out) != 0) return;  // a new file
  struct stat in {};
  const bool haveInput = o.input == "-" ? ::fstat(STDIN_FILENO, &in) == 0 : ::stat(o.input.c_str(), &in) == 0;
  if (haveInput && SameFile(in, out))
    throw RunError(kExitUsage, "the output '" + o.output + "' is the input file; name another output");
  if (o.overwrite == true) return;
  if (o.overwrite == false) throw RunError(kExitOutput, "'" + o.output + "' already exists; not overwritten (-n)");
  if (o.input != "-" && ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) {
    std::fprintf(stderr, "File '%s' already exists. Overwrite? [y/N] ", o.output.c_str());
    std::fflush(stderr);
    char answer[16] = {};
    if (std::fgets(answer, sizeof answer, stdin) && (answer[0] == 'y' || answer[0] == 'Y')) return;
    throw RunError(kExitOutput, "'" + o.output + "' already exists; not overwritten");
  }
  throw RunError(kExitOutput, "'" + o.output + "' already exists (-y or --overwrite replaces it, -n never does)");
}

// The field kept and the first field at double rate follow the input's field order unless this
// run names them; the choice is for this run only.
void FieldsFromInput(Session& s, const VideoInfo& info, Options& o) {
  auto setsByName = [&](const char* name) {
    for (const auto& [n, v] : o.sets)
      if (strcasecmp(n.c_str(), name) == 0) return true;
    return false;
  };
  const bool fieldGiven = o.field || o.even || setsByName("Even") || !o.importFile.empty();
  const bool firstGiven = o.first || o.startEven || setsByName("StartWithEvenFrame") || !o.importFile.empty();
  if (fieldGiven && firstGiven) return;
  const Field first = info.fieldOrder == FieldOrder::BottomFirst ? Field::Bottom : Field::Top;
  s.faces.deinterlace->get_Even(&s.storedEven);
  s.faces.deinterlace->get_StartWithEvenFrame(&s.storedStartEven);
  if (!fieldGiven) o.field = first;
  if (!firstGiven) o.first = first;
  s.evenFromInput = !fieldGiven;
  s.startFromInput = !firstGiven;
  s.fieldOrigin = std::string(first == Field::Top ? "top" : "bottom") + " field first, " +
                  (info.fieldOrder == FieldOrder::TopFirst || info.fieldOrder == FieldOrder::BottomFirst
                       ? "as the input says"
                       : "the input does not say");
  s.restoreFields = !o.noSave;
}

// The store the filter loads its settings from and keeps them in; a store that cannot be used is
// said, as the settings would otherwise silently neither load nor stay.
void CheckStore(const Options& o) {
  HKEY key = nullptr;
  const LONG err = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (err == ERROR_SUCCESS) {
    RegCloseKey(key);
    return;
  }
  const char* env = std::getenv("HVP_REGISTRY");
  const std::string where = env && *env ? std::string("'") + env + "' ($HVP_REGISTRY)" : std::string("the registry");
  const char* why = err == ERROR_BADDB               ? "it is not a registry store or is damaged"
                    : err == ERROR_REGISTRY_CORRUPT  ? "it is damaged (hvp-reg reports it as corrupt)"
                    : err == ERROR_ACCESS_DENIED     ? "it cannot be written"
                    : err == ERROR_CANTREAD          ? "it cannot be read"
                                                     : "it cannot be opened";
  if (!o.quiet)
    std::fprintf(stderr, "hvpdeint: warning: the settings store %s: %s (Win32 error %ld); settings are not kept\n",
                 where.c_str(), why, static_cast<long>(err));
}

int Run(Session& s) {
  CheckOutput(s.options);
  CheckStore(s.options);
  Options& o = s.options;
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) throw RunError(kExitFilter, "cannot initialise COM (" + HresultText(hr) + ")");
  s.comInitialised = true;
  if (o.noSave) {
    s.stored.Capture(HKEY_LOCAL_MACHINE, kSettingsRegistryKey);
    s.restoreStore = true;
  }

  VideoInfo info;
  if (!o.SettingsOnly()) {
    std::string error;
    ReaderOptions ro;
    ro.gray = o.gray;
    ro.grayIfGrayInput = true;
    // FFmpeg's pictures are top-down: so are the frames, and no conversion flips them.
    ro.topDown = true;
    // Counting a large file's frames takes a while before anything else shows: say so.
    if (!o.quiet) {
      ro.countProgress = [terminal = ::isatty(STDERR_FILENO) == 1, said = false](double share) mutable {
        if (terminal) {
          if (share >= 1.0) std::fprintf(stderr, "\r\x1b[K");
          else std::fprintf(stderr, "\rhvpdeint: counting the input's frames: %.0f%%\x1b[K", 100.0 * share);
        } else if (!said) {
          std::fprintf(stderr, "hvpdeint: counting the input's frames\n");
        }
        said = true;
        std::fflush(stderr);
      };
    }
    hr = CFfmpegSource::Create(o.input, ro, &s.source, &error, &s.times);
    if (FAILED(hr)) throw RunError(kExitInput, error.empty() ? "cannot read '" + o.input + "'" : error);
    info = static_cast<CFfmpegSource*>(s.source.get())->Info();
  }

  s.faces = CreateDeinterlaceFilter(o.module);
  s.statistics = s.faces.filter.As<IHvpFilterStatistics>(IID_IHvpFilterStatistics);
  if (s.statistics) s.statistics->GetStatistics(&s.baseline);
  s.counters.decisionsKnown = static_cast<bool>(s.statistics);
  if (!o.traceFile.empty()) {
    if (!s.statistics) throw RunError(kExitFilter, "--trace: the filter does not report its frames");
    s.trace = std::fopen(o.traceFile.c_str(), "w");
    if (!s.trace) throw RunError(kExitOutput, "--trace: cannot write '" + o.traceFile + "': " + std::strerror(errno));
  }

  if (!o.SettingsOnly()) {
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          s.graph.PutVoid());
    if (FAILED(hr)) throw RunError(kExitFilter, "cannot create the filter graph (" + HresultText(hr) + ")");
    s.control = s.graph.As<IMediaControl>(IID_IMediaControl);
    s.events = s.graph.As<IMediaEventEx>(IID_IMediaEventEx);
    s.seeking = s.graph.As<IMediaSeeking>(IID_IMediaSeeking);
    if (!s.control || !s.events || !s.seeking) throw RunError(kExitFilter, "the filter graph lacks its interfaces");

    const char* hold = std::getenv("HVPDEINT_HOLD_AFTER_FRAMES");
    const int64_t holdAfter = hold ? std::atoll(hold) : -1;
    s.tapIn = ComPtr<CSampleTap>::Attach(CSampleTap::Create([&s, holdAfter](IMediaSample* sample) {
      if (holdAfter >= 0 && s.counters.framesIn.load() == holdAfter) s.tapIn->Hold();
      if (s.tapIn->Ended()) return;
      (void)sample;
      s.counters.framesIn.fetch_add(1);
    }));
    s.tapOut = ComPtr<CSampleTap>::Attach(CSampleTap::Create([&s](IMediaSample*) {
      // The filter's own account of the frame it just made.
      HVP_FILTER_STATISTICS now{};
      if (s.statistics && SUCCEEDED(s.statistics->GetStatistics(&now))) {
        s.counters.deinterlaced.store(now.Deinterlaced - s.baseline.Deinterlaced);
        s.counters.passed.store(now.Passed - s.baseline.Passed);
        if (s.trace)
          std::fprintf(s.trace, "%lld %s\n", static_cast<long long>(now.LastFrame), now.LastDeinterlaced ? "deint" : "pass");
      }
      s.counters.framesOut.fetch_add(1);
    }));
    if (!s.tapIn || !s.tapOut) throw RunError(kExitFilter, "out of memory");
    AddFilter(s, s.source.get(), u"Source");
    AddFilter(s, s.tapIn.get(), u"Input tap");
    AddFilter(s, s.faces.filter.get(), u"Deinterlace");
    AddFilter(s, s.tapOut.get(), u"Output tap");
    Connect(s, s.source.get(), s.tapIn.get(), kExitFilter, "cannot connect the source");
    Connect(s, s.tapIn.get(), s.faces.filter.get(), kExitFilter,
            "the filter refuses the video (" + std::to_string(info.width) + "x" + std::to_string(info.height) + ", " +
                std::to_string(info.bitCount) + "-bit)");
  }

  if (!o.SettingsOnly()) FieldsFromInput(s, info, o);
  if (!o.SettingsOnly() && info.bitDepth > 8 && !o.quiet)
    std::fprintf(stderr, "hvpdeint: note: the input has %d bits per sample; the filter works on 8\n", info.bitDepth);
  SettingsOrigins origins;
  ApplySettings(o, s.faces, &origins);
  const std::string inForce =
      SettingsInForce(o, origins, DescribeSettings(s.faces.deinterlace.get()), s.evenFromInput, s.startFromInput);
  ExportSettings(o, s.faces);
  if (o.showSettings) {
    std::fputs(DescribeSettings(s.faces.deinterlace.get()).c_str(), stdout);
    return kExitOk;
  }
  if (o.SettingsOnly()) return kExitOk;

  const Stretch stretch = StretchOf(o, info);
  VARIANT_BOOL doubleRate = VARIANT_FALSE;
  s.faces.deinterlace->get_DoubleFrameRate(&doubleRate);
  const int factor = doubleRate ? 2 : 1;
  if (o.NullOutput()) {
    hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          s.sink.PutVoid());
    if (FAILED(hr)) throw RunError(kExitOutput, "cannot create the null renderer (" + HresultText(hr) + ")");
  } else {
    WriterSinkOptions wo;
    wo.path = o.output;
    wo.codec = o.codec;
    wo.rateNum = info.rateNum * factor;
    wo.rateDen = info.rateDen;
    wo.times = &s.times;
    CFfmpegSource* source = static_cast<CFfmpegSource*>(s.source.get());
    wo.upstreamFailed = [source] { return !source->LastError().empty(); };
    WriterOptions& w = wo.writer;
    w.sarNum = info.sarNum;
    w.sarDen = info.sarDen;
    w.inputPixelFormat = info.rgbInput ? std::string() : info.pixelFormat;
    w.pixelFormat = o.pixFmt;
    w.crf = o.crf ? *o.crf : -1;
    w.bitrate = o.bitrate;
    w.preset = o.preset;
    w.quiet = o.quiet;
    // The other streams come from a second look at the file (a pipe cannot be read twice).
    if (o.input != "-" && info.seekable) {
      w.copyFrom = o.input;
      w.copyVideoStream = info.streamIndex;
      w.copyAudio = !o.noAudio;
      w.copySubtitles = !o.noSubtitles;
      w.copyData = !o.noData;
      w.copyStart = stretch.first * info.frameDuration;
      w.copyStop = stretch.bounded ? stretch.end * info.frameDuration : INT64_MAX;
    }
    hr = CFfmpegWriterSink::Create(wo, &s.writer);
    if (FAILED(hr)) throw RunError(kExitOutput, "cannot create the writer (" + HresultText(hr) + ")");
    s.sink = ComPtr<IBaseFilter>::Attach(s.writer);
  }
  AddFilter(s, s.sink.get(), u"Output");
  Connect(s, s.faces.filter.get(), s.tapOut.get(), kExitFilter, "cannot connect the filter's output");
  Connect(s, s.tapOut.get(), s.sink.get(), kExitOutput, "the output does not take the filter's video");

  const int64_t total = SeekAndBound(s, stretch);
  const double inputFps = info.rateDen > 0 ? static_cast<double>(info.rateNum) / info.rateDen : 0;
  ProgressLine progress(s.counters, total, inputFps, o.quiet);

  hr = s.control->Run();
  if (FAILED(hr)) {
    std::string why = s.writer ? s.writer->LastError() : "";
    if (why.empty()) why = "cannot start the graph (" + HresultText(hr) + ")";
    throw RunError(kExitOutput, why);
  }
  bool interrupted = false;
  LONG result = 0;
  for (;;) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (s.events->GetEvent(&code, &p1, &p2, 100) == S_OK) {
      s.events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
        result = code == EC_COMPLETE ? static_cast<LONG>(p1) : (code == EC_ERRORABORT ? static_cast<LONG>(p1) : E_ABORT);
        if (code != EC_COMPLETE && SUCCEEDED(result)) result = E_FAIL;
        break;
      }
    }
    if (g_interrupted && !interrupted) {
      interrupted = true;
      progress.Finish();
      std::fprintf(stderr, "hvpdeint: interrupted; finishing the output with the frames done so far\n");
      std::fflush(stderr);
      s.tapIn->EndStream();
    }
    progress.Tick();
  }
  progress.Finish();
  CFfmpegSource* source = static_cast<CFfmpegSource*>(s.source.get());
  std::string sourceError = source->LastError();
  std::string writerError = s.writer ? s.writer->LastError() : "";
  s.control->Stop();
  const int64_t delivered = source->FramesDelivered();
  const std::string left = o.output == "-" ? "standard output got " + std::to_string(s.counters.framesOut.load()) +
                                                 " frames before it"
                                           : "no output was left";
  if (delivered == 0 && !interrupted && sourceError.empty())
    throw RunError(kExitInput, "the input gave no frames" +
                                   std::string(source->DamagedPackets() > 0 ? " (every frame it holds is damaged)" : "") +
                                   "; " + left);
  if (FAILED(result) || !sourceError.empty() || !writerError.empty()) {
    const std::string why = !writerError.empty() ? writerError : !sourceError.empty() ? sourceError : HresultText(result);
    throw RunError(kExitFailedPartWay, "the run failed after " + std::to_string(s.counters.framesIn.load()) +
                                           " frames: " + why + "; " + left);
  }
  // Fewer frames than the input holds, or damaged ones: the output is whole but incomplete.
  const int64_t lost = info.frameCountExact && !interrupted && total > 0 ? std::max<int64_t>(0, total - delivered) : 0;
  const int64_t damaged = source->DamagedPackets();
  if (!o.quiet) {
    std::fprintf(stderr, "hvpdeint: %s\n", progress.Summary().c_str());
    if (!s.fieldOrigin.empty()) std::fprintf(stderr, "hvpdeint: fields: %s\n", s.fieldOrigin.c_str());
    if (s.writer)
      for (const std::string& note : s.writer->Notes()) std::fprintf(stderr, "hvpdeint: note: %s\n", note.c_str());
    if (!inForce.empty())
      std::fprintf(stderr,
                   "hvpdeint: settings in force: %s\nhvpdeint: settings stay from one run to the next: --reset "
                   "starts from the defaults, --no-save leaves the store as it was\n",
                   inForce.c_str());
  }
  if (interrupted) {
    std::fprintf(stderr, "hvpdeint: interrupted: the output holds the %lld frames done\n",
                 static_cast<long long>(s.counters.framesOut.load()));
    return g_interrupted == SIGTERM ? kExitTerminated : kExitInterrupted;
  }
  if (lost > 0 || damaged > 0) {
    std::string what = "hvpdeint: warning: the input is damaged or truncated: ";
    if (lost > 0) what += std::to_string(lost) + " of its " + std::to_string(total) + " frames lost";
    if (damaged > 0) what += std::string(lost > 0 ? ", " : "") + std::to_string(damaged) + " damaged packets skipped";
    what += "; the output holds the " + std::to_string(delivered) + " frames decoded\n";
    std::fputs(what.c_str(), stderr);
    return kExitIncomplete;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  Session session;
  try {
    session.options = ParseOptions(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "hvpdeint: %s\n", e.what());
    return kExitUsage;
  }
  if (session.options.help) {
    std::fputs(kHelpText, stdout);
    return kExitOk;
  }
  if (session.options.version) {
    std::printf("hvpdeint %s (HALO Video Deinterlace Filter (2.0))\n", HVPDEINT_VERSION);
    return kExitOk;
  }
  InstallSignals();
  // Failures reach the user as one line of ours, with FFmpeg's own error line when it said one;
  // its log is kept, not printed.
  CaptureFfmpegLog(AV_LOG_QUIET);
  try {
    return Run(session);
  } catch (const RunError& e) {
    std::fprintf(stderr, "hvpdeint: %s\n", e.what());
    return e.Code();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hvpdeint: %s\n", e.what());
    return kExitFailedPartWay;
  }
}
