/*
 * Runs the input video through the filter in a graph and shows the first picture that comes out.
 * Open connects source and filter; OpenPreview builds on that connection, adds the sink and the
 * window, and ends with a Refresh, which can then be repeated. The sink's callback and Refresh
 * exchange the picture, its type and two flags under m_lock. The finished picture becomes an icon
 * in the window's user data, where PreviewProc paints and finally destroys it.
 */
#include "tools/hvp_props/preview.h"

#include <algorithm>
#include <chrono>

#include "platform/com/activation.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/media_type.h"
#include "tools/hvp_props/filter_pages.h"
#include "tools/media/ffmpeg_source.h"

namespace hvpprops {
namespace {

constexpr char kPreviewClass[] = "HvpPropsPreview";

// Gives the first pin of that direction, whether connected or not, or null when there is none.
ComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION dir) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  ComPtr<IPin> pin;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) return pin;
  }
  return nullptr;
}

// The size check must hold before pbFormat is read as a VIDEOINFOHEADER. The sink uses this test
// to accept types, and the code that reads headers relies on it too.
bool IsRgbVideo(const AM_MEDIA_TYPE& mt) {
  return mt.majortype == MEDIATYPE_Video && mt.formattype == FORMAT_VideoInfo && mt.pbFormat &&
         mt.cbFormat >= sizeof(VIDEOINFOHEADER) &&
         (mt.subtype == MEDIASUBTYPE_RGB24 || mt.subtype == MEDIASUBTYPE_RGB8);
}

// The picture as an icon (ARGB, top row first) of the frame's size; null when the data does not fit.
HICON PictureOf(const CMediaType& type, const std::vector<BYTE>& data) {
  if (!IsRgbVideo(type)) return nullptr;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  const LONG w = vih->bmiHeader.biWidth, h = std::abs(vih->bmiHeader.biHeight);
  const int bytes = type.subtype == MEDIASUBTYPE_RGB24 ? 3 : 1;
  // Rows of a DIB are padded to a multiple of four bytes. At 24 bits a width of 5 gives 15 bytes,
  // and (15 + 3) & ~3 makes 16.
  const size_t stride = (static_cast<size_t>(w) * static_cast<size_t>(bytes) + 3) & ~size_t{3};
  // The sign tests come first, so a stride computed from a negative width is not used.
  if (w <= 0 || h <= 0 || data.size() < stride * static_cast<size_t>(h)) return nullptr;
  const bool bottomUp = vih->bmiHeader.biHeight > 0;
  std::vector<uint32_t> argb(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (LONG y = 0; y < h; ++y) {
    // A positive biHeight means the bottom row is stored first: with a height of 480, output row 0
    // is read from stored row 479.
    const BYTE* row = data.data() + stride * static_cast<size_t>(bottomUp ? h - 1 - y : y);
    uint32_t* out = argb.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (LONG x = 0; x < w; ++x) {
      // Grey: palette entry i is grey level i.
      const BYTE* p = row + x * bytes;
      const uint32_t b = p[0], g = bytes == 3 ? p[1] : p[0], r = bytes == 3 ? p[2] : p[0];
      // The bytes come as blue, green, red, and alpha is set to opaque. Bytes 10 20 30 (hex) give
      // 0xFF302010.
      out[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  return HvpCreateIconFromArgb(w, h, argb.data());
}

LRESULT PreviewProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT rc;
      GetClientRect(h, &rc);
      auto icon = reinterpret_cast<HICON>(GetWindowLongPtrA(h, GWLP_USERDATA));
      // The icon is stretched to the client area; until the first picture arrives, the area is
      // filled with the button colour.
      if (icon) DrawIconEx(dc, 0, 0, icon, rc.right, rc.bottom, 0, nullptr, DI_NORMAL);
      else FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the background is erased, which avoids flicker: WM_PAINT covers the whole client
      // area anyway.
      return 1;
    case WM_CLOSE:
      // The preview lives as long as the frame.
      return 0;
    case WM_DESTROY:
      // The window owns its icon. Swapping in zero takes it out before it is destroyed, so no
      // stale handle stays behind.
      if (auto icon = reinterpret_cast<HICON>(SetWindowLongPtrA(h, GWLP_USERDATA, 0))) DestroyIcon(icon);
      return 0;
    default:
      return DefWindowProcA(h, msg, w, l);
  }
}

}  // namespace

InputGraph::~InputGraph() { Close(); }

// On failure the parts made so far stay in the members until Close. The filter is only borrowed
// and must outlive that call.
bool InputGraph::Open(const std::string& path, IBaseFilter* filter, std::string* error) {
  m_filter = filter;
  m_title = "Preview: " + path;
  std::string why;
  HRESULT hr = hvp::media::CFfmpegSource::Create(path, hvp::media::ReaderOptions{}, &m_source, &why);
  if (FAILED(hr)) {
    *error = why.empty() ? "cannot read '" + path + "'" : why;
    return false;
  }
  hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, m_graph.PutVoid());
  if (FAILED(hr)) {
    *error = "cannot create the filter graph (" + HresultText(hr) + ")";
    return false;
  }
  m_control = m_graph.As<IMediaControl>(IID_IMediaControl);
  m_seeking = m_graph.As<IMediaSeeking>(IID_IMediaSeeking);
  if (FAILED(hr = m_graph->AddFilter(m_source.get(), u"Source")) ||
      FAILED(hr = m_graph->AddFilter(filter, u"Deinterlace"))) {
    *error = "cannot build the graph (" + HresultText(hr) + ")";
    return false;
  }
  ComPtr<IPin> out = PinOf(m_source.get(), PINDIR_OUTPUT), in = PinOf(filter, PINDIR_INPUT);
  // ConnectDirect puts no other filter in between, so the filter has to accept the source's video
  // itself. A missing pin counts as E_FAIL.
  hr = out && in ? m_graph->ConnectDirect(out.get(), in.get(), nullptr) : E_FAIL;
  if (FAILED(hr)) {
    *error = "the filter refuses the video of '" + path + "' (" + HresultText(hr) + ")";
    return false;
  }
  return true;
}

bool InputGraph::OpenPreview(std::string* error) {
  SampleSinkConfig config;
  config.accept = [](const AM_MEDIA_TYPE& mt) { return IsRgbVideo(mt); };
  // Runs on the streaming thread. A type change is recorded even when no picture is wanted, as a
  // later sample may not announce it again; of the samples, only the first after a request is
  // kept.
  config.onSample = [this](const SinkSample& s) {
    std::lock_guard lk(m_lock);
    if (s.typeChanged) m_type = s.type;
    if (!m_wanted || m_have) return;
    m_data = s.data;
    m_have = true;
    m_arrived.notify_all();
  };
  HRESULT hr = CSampleSink::Create(std::move(config), &m_sink);
  if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_sink.get(), u"Preview");
  ComPtr<IPin> out = PinOf(m_filter, PINDIR_OUTPUT), in = m_sink ? PinOf(m_sink.get(), PINDIR_INPUT) : nullptr;
  if (SUCCEEDED(hr)) hr = out && in ? m_graph->ConnectDirect(out.get(), in.get(), nullptr) : E_FAIL;
  if (FAILED(hr)) {
    *error = "cannot connect the preview to the filter's output (" + HresultText(hr) + ")";
    return false;
  }
  AM_MEDIA_TYPE mt{};
  // The window needs the picture's size before a sample has arrived, so the type is taken from the
  // connection. The caller has to free the format block it receives.
  if (SUCCEEDED(in->ConnectionMediaType(&mt))) {
    m_type = mt;
    FreeMediaType(mt);
  }
  if (!IsRgbVideo(m_type)) {
    *error = "the filter's output is not RGB video";
    return false;
  }
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(m_type.pbFormat);
  const int w = vih->bmiHeader.biWidth, h = std::abs(vih->bmiHeader.biHeight);

  WNDCLASSA wc{};
  wc.lpfnWndProc = &PreviewProc;
  wc.lpszClassName = kPreviewClass;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  RegisterClassA(&wc);
  m_window = CreateWindowExA(0, kPreviewClass, m_title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 460, 40, w, h,
                             nullptr, nullptr, nullptr, nullptr);
  if (!m_window) {
    *error = "cannot open the preview window";
    return false;
  }
  // The client area at the picture's size.
  RECT wr, cr;
  GetWindowRect(m_window, &wr);
  GetClientRect(m_window, &cr);
  // The window was created with the picture's size including its borders, so the difference is
  // added now. If a width of 720 leaves a client area of 714, the new width is 720 + 720 - 714 =
  // 726.
  SetWindowPos(m_window, nullptr, 0, 0, w + (wr.right - wr.left) - cr.right, h + (wr.bottom - wr.top) - cr.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Shows the window without activating it.
  ShowWindow(m_window, SW_SHOWNA);
  return Refresh(error);
}

bool InputGraph::Refresh(std::string* error) {
  if (!m_sink || !m_window) return false;
  {
    std::lock_guard lk(m_lock);
    // Set before the graph runs, otherwise the first picture could arrive while none is wanted and
    // be dropped.
    m_wanted = true;
    m_have = false;
  }
  // Goes back to the start, since the previous run left the stream somewhere past the first frame.
  LONGLONG start = 0;
  if (m_seeking) m_seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  HRESULT hr = m_control->Run();
  bool have = false;
  if (SUCCEEDED(hr)) {
    std::unique_lock lk(m_lock);
    // Bounded, so that a stream that never delivers cannot hang the frame.
    have = m_arrived.wait_for(lk, std::chrono::seconds(20), [this] { return m_have; });
    // Still under the lock, so samples that arrive while the graph is stopping are ignored.
    m_wanted = false;
  }
  // The lock must be free here: the sink's callback takes it, and a Stop that waits for the
  // streaming thread would otherwise deadlock.
  m_control->Stop();
  if (!have) {
    *error = "the preview got no picture from the filter (" + HresultText(FAILED(hr) ? hr : E_FAIL) + ")";
    return false;
  }
  HICON icon;
  {
    std::lock_guard lk(m_lock);
    icon = PictureOf(m_type, m_data);
  }
  if (!icon) {
    *error = "the filter's picture does not match its type";
    return false;
  }
  // The window takes the new icon before the old one is destroyed, so it does not refer to a dead
  // handle. A failed refresh returns earlier and leaves the old picture in place.
  if (auto old = reinterpret_cast<HICON>(SetWindowLongPtrA(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(icon))))
    DestroyIcon(old);
  InvalidateRect(m_window, nullptr, FALSE);
  return true;
}

// The graph is stopped before anything its streaming thread uses is released. DestroyWindow sends
// WM_DESTROY, which frees the icon. The members are null afterwards, so the destructor may call
// this again after an explicit Close.
void InputGraph::Close() {
  if (m_control) m_control->Stop();
  if (m_window) {
    DestroyWindow(m_window);
    m_window = nullptr;
  }
  m_seeking = nullptr;
  m_control = nullptr;
  m_graph = nullptr;
  m_sink = nullptr;
  m_source = nullptr;
  m_filter = nullptr;
}

}  // namespace hvpprops
