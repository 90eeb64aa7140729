/*
 * Runs GStreamer buffers through a DirectShow graph built around the deinterlacing filter. Create
 * calls Build, which finds the filter's module, makes the filter and the graph, and keeps the
 * filter's two pins. Connect links the pins at a media type and starts the graph, and must succeed
 * before Deliver will take a buffer. Each frame the filter sends out reaches OnFrame through the
 * sink's callback and waits in m_out, under m_outLock, until Deliver moves it to its caller.
 * Flushes, segments and end of stream do nothing and return S_OK while the host is unconnected.
 */
#include "gst/filter_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "interfaces/module_guids.h"
#include "platform/com/activation.h"
#include "platform/dshow/dshow_codes.h"
#include "platform/dshow/filter_graph.h"

void HvpRegisterDShowClasses();

namespace hvp::gst {

namespace {

std::string HresultText(HRESULT hr) {
  // The text is ten characters and a terminator, for example 0x80004005 for E_FAIL, so it fits.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

std::string PluginDir() {
  Dl_info info{};
  // Looking up the address of a function compiled into this module gives the file it was loaded
  // from, whatever the process's working directory is.
  if (!dladdr(reinterpret_cast<void*>(&FilterModulePath), &info) || !info.dli_fname) return {};
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION dir) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  ComPtr<IPin> pin;
  // The first pin of the wanted direction wins; a filter without one gives null, which Build
  // reports as an error.
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) return pin;
  }
  return nullptr;
}

}  // namespace

ComScope::ComScope() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
ComScope::~ComScope() {
  // S_FALSE, for a thread already initialised, is a success and needs its own CoUninitialize. A
  // failed call, such as one on a thread with another threading model, must not be balanced.
  if (SUCCEEDED(m_hr)) CoUninitialize();
}

std::string FilterModulePath(bool* registered) {
  if (registered) *registered = false;
  std::string path;
  // A registration wins over any file found on disk, but one with an empty path counts as no
  // registration.
  if (CoLookupInprocServer(CLSID_HVPDeinterlace, &path) && !path.empty()) {
    if (registered) *registered = true;
    return path;
  }
  std::vector<std::string> candidates;
  const std::string dir = PluginDir();
  // Candidates are tried in the order they are added. Without the check, an empty directory would
  // turn this into a path at the file system's root.
  if (!dir.empty()) candidates.push_back(dir + "/HVPDeitr2.so");
#ifdef HVP_MODULE_FROM_PLUGINDIR
  if (!dir.empty()) candidates.push_back(dir + "/" HVP_MODULE_FROM_PLUGINDIR);
#endif
#ifdef HVP_MODULE_INSTALL_PATH
  candidates.push_back(HVP_MODULE_INSTALL_PATH);
#endif
#ifdef HVP_MODULE_BUILD_PATH
  candidates.push_back(HVP_MODULE_BUILD_PATH);
#endif
  for (const std::string& c : candidates) {
    std::error_code ec;
    // The error_code form makes a path that cannot be examined count as absent instead of
    // throwing.
    if (std::filesystem::is_regular_file(c, ec)) return c;
  }
  return {};
}

CMediaType MakeVideoType(LONG width, LONG height, DWORD bitCount, REFERENCE_TIME avgTimePerFrame) {
  CMediaType mt(&MEDIATYPE_Video);
  const bool gray = bitCount == 8;
  BITMAPINFOHEADER probe{};
  probe.biWidth = width;
  probe.biHeight = -height;
  probe.biBitCount = static_cast<WORD>(bitCount);
  // DIBSIZE pads each row to four bytes and ignores the sign of the height: 718 pixels at 24 bits
  // are 2154 bytes, padded to 2156, and 480 such rows make 1034880.
  const DWORD imageSize = DIBSIZE(probe);
  mt.SetSubtype(gray ? &MEDIASUBTYPE_RGB8 : &MEDIASUBTYPE_RGB24);
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetSampleSize(imageSize);
  mt.SetTemporalCompression(FALSE);
  // The palette of 256 four-byte entries (1024 bytes) follows the header in the same block, which
  // is where COLORS finds it below.
  const ULONG size = static_cast<ULONG>(sizeof(VIDEOINFOHEADER) + (gray ? SIZE_PALETTE : 0));
  BYTE* block = mt.AllocFormatBuffer(size);
  // On this path the type carries no filled VIDEOINFOHEADER, so a caller cannot take one for
  // granted.
  if (!block) return mt;
  std::memset(block, 0, size);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
  vih->rcSource = RECT{0, 0, width, height};
  vih->rcTarget = vih->rcSource;
  vih->AvgTimePerFrame = avgTimePerFrame;
  BITMAPINFOHEADER& bih = vih->bmiHeader;
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = width;
  bih.biHeight = -height;  // GStreamer frames are top-down
  bih.biPlanes = 1;
  bih.biBitCount = static_cast<WORD>(bitCount);
  bih.biCompression = BI_RGB;
  bih.biSizeImage = imageSize;
  if (gray) {
    bih.biClrUsed = 256;
    RGBQUAD* colors = COLORS(vih);
    // Index and grey level are the same: a sample of 128 shows as (128, 128, 128).
    for (int i = 0; i < 256; ++i) colors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  }
  return mt;
}

CFilterHost* CFilterHost::Create(std::string* error) {
  auto* host = new CFilterHost();
  if (FAILED(host->Build(error))) {
    // The destructor copes with a host built only in part, so each early return in Build can leave
    // its members as they are.
    delete host;
    return nullptr;
  }
  return host;
}

HRESULT CFilterHost::Build(std::string* error) {
  ComScope com;
  HvpRegisterDShowClasses();
  bool registered = false;
  const std::string path = FilterModulePath(&registered);
  HRESULT hr = E_FAIL;
  if (registered) {
    hr = CoCreateInstance(CLSID_HVPDeinterlace, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, m_filter.PutVoid());
    m_origin = "the registered filter class (" + path + ")";
  } else if (!path.empty()) {
    // Asking the module itself for its class factory needs no registration.
    ComPtr<IClassFactory> factory;
    hr = CoGetClassObjectFromModule(path.c_str(), CLSID_HVPDeinterlace, IID_IClassFactory, factory.PutVoid());
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_IBaseFilter, m_filter.PutVoid());
    m_origin = "module " + path;
  } else {
    *error = "the filter class is not registered (hvp-regsvr HVPDeitr2.so) and no HVPDeitr2.so was found";
    return REGDB_E_CLASSNOTREG;
  }
  if (FAILED(hr)) {
    *error = "cannot create the deinterlacing filter from " + m_origin + " (" + HresultText(hr) + ")";
    return hr;
  }
  // GStreamer never unloads a plugin, and the module it hosts stays as long: unloaded at exit, it
  // would go while GStreamer's threads and caches may still hold what it made.
  static void* const pinned = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  (void)pinned;
  m_deinterlace = m_filter.As<IHVPDeinterlace>(IID_IHVPDeinterlace, &hr);
  if (m_deinterlace) m_common = m_filter.As<IHMXCommon>(IID_IHMXCommon, &hr);
  // This one test covers both queries, since m_common is only asked for once m_deinterlace is
  // there.
  if (!m_common) {
    *error = "the filter from " + m_origin + " does not answer IHVPDeinterlace and IHMXCommon";
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }

  hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, m_graph.PutVoid());
  if (SUCCEEDED(hr)) m_control = m_graph.As<IMediaControl>(IID_IMediaControl, &hr);
  if (FAILED(hr)) {
    *error = "cannot create the filter graph (" + HresultText(hr) + ")";
    return hr;
  }
  hr = CGstSourceFilter::Create(&m_source);
  // The callback holds a bare this. That works because the host cannot be copied, and its
  // destructor stops the graph and unlinks the sink before m_out goes.
  if (SUCCEEDED(hr)) hr = CGstSinkFilter::Create([this](GstBuffer* b) { OnFrame(b); }, &m_sink);
  if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_source.get(), u"GStreamer source");
  if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_filter.get(), u"HALO Video Deinterlace Filter (2.0)");
  if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_sink.get(), u"GStreamer sink");
  if (FAILED(hr)) {
    *error = "cannot build the filter graph (" + HresultText(hr) + ")";
    return hr;
  }
  m_filterIn = PinOf(m_filter.get(), PINDIR_INPUT);
  m_filterOut = PinOf(m_filter.get(), PINDIR_OUTPUT);
  if (!m_filterIn || !m_filterOut) {
    *error = "the filter from " + m_origin + " has no input and output pins";
    return E_UNEXPECTED;
  }
  // Seeking is optional: without it Build still succeeds, and only SetFramePosition fails, with
  // E_NOINTERFACE.
  m_filterSeeking = m_filterOut.As<IMediaSeeking>(IID_IMediaSeeking);
  return S_OK;
}

CFilterHost::~CFilterHost() {
  // Resetting the members by hand keeps their releases inside this scope. Left to the member
  // destructors, they would run after com has already uninitialised COM.
  ComScope com;
  // The graph has to be stopped and unlinked before its filters are taken out.
  Disconnect();
  if (m_graph) {
    if (m_sink) m_graph->RemoveFilter(m_sink.get());
    if (m_filter) m_graph->RemoveFilter(m_filter.get());
    if (m_source) m_graph->RemoveFilter(m_source.get());
  }
  m_filterSeeking.Reset();
  m_filterIn.Reset();
  m_filterOut.Reset();
  m_control.Reset();
  m_graph.Reset();
  m_sink.Reset();
  m_source.Reset();
  m_common.Reset();
  m_deinterlace.Reset();
  m_filter.Reset();  // the filter stores its settings as it goes
  {
    std::lock_guard<std::mutex> lock(m_outLock);
    // These frames came with a reference that no Deliver passed on, so it is dropped here.
    for (GstBuffer* b : m_out) gst_buffer_unref(b);
    m_out.clear();
  }

}

HRESULT CFilterHost::Connect(const CMediaType& type) {
  if (!m_graph) return E_UNEXPECTED;
  ComScope com;
  // The same type again leaves the running graph alone, so a caller may repeat Connect without
  // disturbing the filter.
  if (m_connected && type == m_type) return S_OK;
  Disconnect();
  m_source->Pin()->SetType(type);
  HRESULT hr = m_graph->ConnectDirect(m_source->Pin(), m_filterIn.get(), &type);
  // The input side is linked first; the null type then leaves the output type to be agreed between
  // the filter and the sink.
  if (SUCCEEDED(hr)) hr = m_graph->ConnectDirect(m_filterOut.get(), m_sink->Pin(), nullptr);
  if (SUCCEEDED(hr)) hr = m_control->Run();
  if (FAILED(hr)) {
    // Undoes whatever link was made before the failure, so the next Connect starts from an
    // unlinked graph.
    Disconnect();
    return hr;
  }
  m_type = type;
  m_connected = true;
  return S_OK;
}

// Also runs after a Build that failed part way, so any of the parts may be missing.
void CFilterHost::Disconnect() {
  if (!m_graph) return;
  // Stopping comes first because DirectShow pins refuse to disconnect while their filter is
  // active.
  if (m_control) m_control->Stop();
  // Disconnect on the graph breaks only the end it is given, so both pins of each link are named.
  if (m_filterOut) m_graph->Disconnect(m_filterOut.get());
  if (m_sink) m_graph->Disconnect(m_sink->Pin());
  if (m_source) m_graph->Disconnect(m_source->Pin());
  if (m_filterIn) m_graph->Disconnect(m_filterIn.get());
  m_connected = false;
}

void CFilterHost::OnFrame(GstBuffer* buffer) {
  std::lock_guard<std::mutex> lock(m_outLock);
  // The reference that came with the buffer now belongs to m_out.
  m_out.push_back(buffer);
}

HRESULT CFilterHost::Deliver(GstBuffer* buffer, LONGLONG k, bool syncPoint, bool discontinuity,
                             std::vector<GstBuffer*>* out) {
  if (!m_connected) return VFW_E_NOT_CONNECTED;
  // Times come from the index, not from a running sum, so they do not drift. Frame 3 runs from 3
  // to 4 steps, and its end is exactly the start of frame 4.
  const REFERENCE_TIME start = k * kFrameClockStep;
  const HRESULT hr = m_source->Pin()->DeliverBuffer(buffer, start, start + kFrameClockStep, syncPoint, discontinuity);
  std::lock_guard<std::mutex> lock(m_outLock);
  // Frames are handed over even when hr is a failure, so the caller must release them either way.
  // Existing entries in out are kept, and a frame that arrived between deliveries comes out here
  // too.
  out->insert(out->end(), m_out.begin(), m_out.end());
  m_out.clear();
  return hr;
}

HRESULT CFilterHost::BeginFlush() { return m_connected ? m_source->Pin()->DeliverBeginFlush() : S_OK; }
HRESULT CFilterHost::EndFlush() { return m_connected ? m_source->Pin()->DeliverEndFlush() : S_OK; }
HRESULT CFilterHost::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return m_connected ? m_source->Pin()->DeliverNewSegment(start, stop, rate) : S_OK;
}
HRESULT CFilterHost::EndOfStream() { return m_connected ? m_source->Pin()->DeliverEndOfStream() : S_OK; }

HRESULT CFilterHost::SetFramePosition(LONGLONG frame) {
  if (!m_filterSeeking) return E_NOINTERFACE;
  // In frames, so the filter's seek base is the input's own frame index.
  HRESULT hr = m_filterSeeking->SetTimeFormat(&TIME_FORMAT_FRAME);
  if (FAILED(hr)) return hr;
  // SetPositions takes the position through a pointer it may write to, hence the copy. The stop
  // position is left as it is.
  LONGLONG current = frame;
  return m_filterSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

// Needs the source filter but no connection, so it may be called before Connect.
void CFilterHost::SetDurationFrames(LONGLONG frames) { m_source->Pin()->SetDurationFrames(frames); }

GstSinkCounts CFilterHost::SinkCounts() const { return m_sink ? m_sink->Counts() : GstSinkCounts{}; }

}  // namespace hvp::gst
