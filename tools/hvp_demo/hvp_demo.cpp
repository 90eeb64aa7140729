// hvp-demo: makes a true interlaced clip, runs it through a graph of the stock source, the
// deinterlace filter (from the module, through its class factory) and the stock sink, writes
// every input and output frame as a PPM and prints what happened.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/frame_geometry.h"
#include "engine/interlace_detector.h"
#include "filter/deinterlace_filter.h"
#include "interfaces/module_guids.h"
#include "platform/com/activation.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_ptr.h"
#include "platform/dshow/dshow_codes.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/push_source.h"
#include "platform/dshow/sample_sink.h"
#include "platform/kernel/module.h"
#include "tools/hvp_demo/demo_clip.h"

namespace {

// The defaults are repeated as text in kUsage; change both together.
struct Options {
  bool doubleRate = false, even = false, resize = false, autoDetect = false;
  long long frames = 60;
  std::string out = "demo-out";
};

const char kUsage[] =
    "usage: hvp-demo [--double-rate] [--even] [--resize] [--auto] [--frames N] [--out DIR]\n"
    "  Deinterlaces a generated 720x480 24-bit interlaced clip (30 frames per second) through\n"
    "  the HVPDeitr2 module's filter and writes DIR/input-NNNN.ppm and DIR/output-NNNN.ppm.\n"
    "  --double-rate  two output frames per input, one from each field\n"
    "  --even         keep the even rows (default: the odd rows)\n"
    "  --resize       stretch the kept field instead of averaging the missing rows\n"
    "  --auto         deinterlace only frames the detector finds interlaced\n"
    "  --frames N     frames in the clip (default 60)\n"
    "  --out DIR      output folder (default demo-out)\n";

// 0 to run, 1 for --help, 2 for a bad command line.
int ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return 1;
    if (a == "--double-rate") o.doubleRate = true;
    else if (a == "--even") o.even = true;
    else if (a == "--resize") o.resize = true;
    else if (a == "--auto") o.autoDetect = true;
    else if ((a == "--frames" || a == "--out") && i + 1 < argc) {
      // Takes the value and steps past it. An option that is last on the line has no value, misses
      // this branch and ends as a bad command line.
      const std::string v = argv[++i];
      if (a == "--out") {
        o.out = v;
        continue;
      }
      char* end = nullptr;
      o.frames = std::strtoll(v.c_str(), &end, 10);
      // "12x" fails because end stops at the x. An empty value leaves *end at zero but parses as 0
      // and fails the lower bound, and a number too large for strtoll saturates and fails the
      // upper one.
      if (!end || *end || o.frames < 1 || o.frames > 100000) return 2;
    } else {
      return 2;
    }
  }
  return 0;
}

// Describes the frames exactly as MakeInterlacedFrame lays them out: a positive biHeight means
// bottom-up rows, and BI_RGB with 24 bits means B, G, R bytes.
CMediaType ClipType(const ClipGeometry& g) {
  VIDEOINFOHEADER vih{};
  // In units of 100 ns: 333333 is about 33.3 ms, or 30 frames per second.
  vih.AvgTimePerFrame = 333333;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = g.width;
  vih.bmiHeader.biHeight = g.height;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 24;
  vih.bmiHeader.biCompression = BI_RGB;
  // Rows are padded to 4 bytes: 720 pixels make 2160 bytes, times 480 rows is 1036800, the same as
  // ClipGeometry::bytes().
  vih.bmiHeader.biSizeImage = DIBSIZE(vih.bmiHeader);
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB24);
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  mt.SetSampleSize(vih.bmiHeader.biSizeImage);
  return mt;
}

// Gets the class object straight from the module's export, so the class need not be registered.
// Gives an empty pointer when the export or the factory is not to be had.
ComPtr<IBaseFilter> FilterFromModule(HMODULE module) {
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
  auto get = GetProcAddressAs<GetClassObjectFn>(module, "DllGetClassObject");
  ComPtr<IClassFactory> factory;
  if (!get || get(CLSID_HVPDeinterlace, IID_IClassFactory, factory.PutVoid()) != S_OK) return {};
  ComPtr<IBaseFilter> filter;
  // The result is not tested here; RunGraph checks the returned pointer instead.
  factory->CreateInstance(nullptr, IID_IBaseFilter, filter.PutVoid());
  return filter;
}

ComPtr<IPin> PinOf(IBaseFilter* f, LPCWSTR id) {
  ComPtr<IPin> pin;
  f->FindPin(id, &pin);
  return pin;
}

// The number is padded to at least four digits, so files sort in frame order up to 9999: frame 7
// of "input" becomes /input-0007.ppm, and frame 12345 simply gets five digits.
std::string FramePath(const std::string& dir, const char* kind, size_t n) {
  char name[64];
  std::snprintf(name, sizeof name, "/%s-%04zu.ppm", kind, n);
  return dir + name;
}

// Returns the exit status 1, so that a caller can report and leave in one statement. Without an hr
// the message shows 0x00000000.
int Fail(const char* what, HRESULT hr = S_OK) {
  std::fprintf(stderr, "hvp-demo: %s (0x%08X)\n", what, static_cast<unsigned>(hr));
  return 1;
}

int RunGraph(const Options& o, const ClipGeometry& g, const FrameFormat& format,
             const std::vector<std::vector<BYTE>>& inputs, HMODULE module);

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const int parsed = ParseOptions(argc, argv, o);
  if (parsed == 1) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (parsed == 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The result is ignored because an existing folder makes mkdir fail too; the stat below decides.
  // Only the last part of the path is created, so its parent must exist.
  mkdir(o.out.c_str(), 0777);
  struct stat st {};
  if (stat(o.out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail("cannot make the output folder");

  const ClipGeometry g;
  const FrameFormat format = MakeFrameFormat(g.width, g.height, 24);
  std::vector<std::vector<BYTE>> inputs;
  // The whole clip is made first and kept in memory, about 1 MB a frame, because it is used twice:
  // as the source's data and afterwards for comparison with the outputs.
  for (long long n = 0; n < o.frames; ++n) inputs.push_back(MakeInterlacedFrame(g, n));

  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return Fail("CoInitializeEx failed");
  const char* modulePath = std::getenv("HVP_DEMO_MODULE");
  // The environment variable, when set, takes the place of the path compiled in.
  HMODULE module = LoadLibraryA(modulePath ? modulePath : HVP_DEMO_MODULE);
  if (!module) return Fail("cannot load the HVPDeitr2 module");
  const int result = RunGraph(o, g, format, inputs, module);  // every reference gone before COM
  CoUninitialize();
  return result;
}

namespace {

// Builds source, filter and sink into a graph, runs it to the end, then writes and compares the
// frames. The callbacks refer to this function's locals and parameters, so no sample may be
// delivered after it returns.
int RunGraph(const Options& o, const ClipGeometry& g, const FrameFormat& format,
             const std::vector<std::vector<BYTE>>& inputs, HMODULE module) {
  ComPtr<IGraphBuilder> graph;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.PutVoid());
  if (FAILED(hr)) return Fail("no filter graph", hr);
  const ComPtr<IBaseFilter> filter = FilterFromModule(module);
  if (!filter) return Fail("the module made no filter");
  // The module is built from these sources: its object is the C++ filter, whose settings record
  // the demo sets directly.
  auto* object = static_cast<CDeinterlaceFilter*>(static_cast<CBaseFilter*>(filter.get()));
  object->Settings().Modify([&](DeinterlaceSettings& s) {
    s.DoubleFrameRate = o.doubleRate ? 1 : 0;
    // The field choice goes into two settings, and --even sets both alike.
    s.StartWithEvenFrame = o.even ? 1 : 0;
    s.Even = o.even ? 1 : 0;
    s.Resize = o.resize ? 1 : 0;
    // This one is a VARIANT_BOOL, whose true is -1, unlike the 1 and 0 of the settings above.
    s.AutoDeinterlace = o.autoDetect ? VARIANT_TRUE : VARIANT_FALSE;
  });

  const CMediaType type = ClipType(g);
  PushSourceConfig sourceConfig;
  sourceConfig.types = {type};
  sourceConfig.frameCount = o.frames;
  sourceConfig.provider = [&](LONGLONG n, PushFrame& f) {
    // Returning false ends the stream. frameCount equals the number of inputs, so this only guards
    // the index.
    if (n >= static_cast<LONGLONG>(inputs.size())) return false;
    // The copy is bounded by the buffer the source was given as well as by the frame.
    std::memcpy(f.buffer, inputs[n].data(), std::min<size_t>(inputs[n].size(), f.capacity));
    // Progress goes to stderr, which leaves stdout to the final report.
    std::fprintf(stderr, "\rframe %lld/%lld", static_cast<long long>(n + 1), o.frames);
    return true;
  };
  ComPtr<IBaseFilter> source;
  if (FAILED(hr = CPushSource::Create(std::move(sourceConfig), &source))) return Fail("no source", hr);

  std::mutex outputsLock;
  std::vector<std::vector<BYTE>> outputs;
  SampleSinkConfig sinkConfig;
  sinkConfig.accept = [](const AM_MEDIA_TYPE& t) { return t.majortype == MEDIATYPE_Video; };
  sinkConfig.onSample = [&](const SinkSample& s) {
    // Samples come in on a streaming thread rather than on the one waiting in this function. The
    // data is copied, so it stays valid after the callback returns.
    std::lock_guard<std::mutex> lock(outputsLock);
    outputs.push_back(s.data);
  };
  ComPtr<CSampleSink> sink;
  if (FAILED(hr = CSampleSink::Create(std::move(sinkConfig), &sink))) return Fail("no sink", hr);

  const ComPtr<IMediaControl> control = graph.As<IMediaControl>(IID_IMediaControl);
  const ComPtr<IMediaEvent> events = graph.As<IMediaEvent>(IID_IMediaEvent);
  if (!control || !events) return Fail("the graph lacks control or events");
  graph->AddFilter(source.get(), u"Interlaced clip");
  graph->AddFilter(filter.get(), u"Deinterlace");
  graph->AddFilter(sink.get(), u"Frames");
  // The input side is connected first, as a transform filter derives its output types from its
  // input. The temporary pin pointers live until the end of the whole call, so the raw pointers
  // taken from them stay valid.
  if (FAILED(hr = graph->ConnectDirect(PinOf(source.get(), u"Out").get(), PinOf(filter.get(), u"In").get(), &type)))
    return Fail("cannot connect the source to the filter", hr);
  // No type is given here: the two pins agree on one themselves.
  if (FAILED(hr = graph->ConnectDirect(PinOf(filter.get(), u"Out").get(), sink->InputPin(), nullptr)))
    return Fail("cannot connect the filter to the sink", hr);
  if (FAILED(hr = control->Run())) return Fail("the graph does not run", hr);
  LONG code = 0;
  // -1 waits without a time limit.
  hr = events->WaitForCompletion(-1, &code);
  std::fputc('\n', stderr);
  // Stopped before the results are read, so the loops below can use outputs without taking the
  // lock.
  control->Stop();
  // The wait can succeed and still report another ending, such as an abort, so the event code is
  // checked as well.
  if (FAILED(hr) || code != EC_COMPLETE) return Fail("the graph did not complete", hr);

  const size_t perInput = o.doubleRate ? 2 : 1;
  size_t deinterlaced = 0, passed = 0, interlacedIn = 0, interlacedOut = 0;
  for (size_t n = 0; n < inputs.size(); ++n) {
    std::fprintf(stderr, "\rwriting %zu/%zu", n + 1, inputs.size());
    if (!WritePpm(FramePath(o.out, "input", n), g, inputs[n])) return Fail("cannot write a frame");
    interlacedIn += IsInterlaced(format, inputs[n].data(), nullptr);
  }
  for (size_t k = 0; k < outputs.size(); ++k) {
    if (!WritePpm(FramePath(o.out, "output", k), g, outputs[k])) return Fail("cannot write a frame");
    // Maps an output back to its input: at double rate output 5 belongs to input 5 / 2 = 2.
    // Surplus outputs are held to the last input; the size is never zero, since at least one frame
    // is required. An output counts as passed through only when it equals that input byte for
    // byte.
    const std::vector<BYTE>& in = inputs[std::min(k / perInput, inputs.size() - 1)];
    (outputs[k].size() == in.size() && outputs[k] == in ? passed : deinterlaced) += 1;
    // The detector reads a whole picture, so a shorter output is not given to it.
    if (outputs[k].size() >= format.ImageSize) interlacedOut += IsInterlaced(format, outputs[k].data(), nullptr);
  }
  std::fputc('\n', stderr);
  std::printf("frames in:            %zu\n", inputs.size());
  std::printf("frames out:           %zu\n", outputs.size());
  std::printf("deinterlaced:         %zu\n", deinterlaced);
  std::printf("passed through:       %zu\n", passed);
  std::printf("interlaced (input):   %zu of %zu\n", interlacedIn, inputs.size());
  std::printf("interlaced (output):  %zu of %zu\n", interlacedOut, outputs.size());
  std::printf("frames written to:    %s\n", o.out.c_str());

  // Taken out from the sink back to the source while the local pointers still hold the filters and
  // the vectors used by the callbacks still exist.
  graph->RemoveFilter(sink.get());
  graph->RemoveFilter(filter.get());
  graph->RemoveFilter(source.get());
  return 0;
}

}  // namespace
