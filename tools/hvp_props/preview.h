// hvp-props' graph: the FFmpeg source of the input connected to the filter (so its pages see the
// real frame size) and, for the preview, the filter's output connected to a sample sink. The
// preview window shows the filter's picture of the input's first frame; Refresh runs the graph
// for that one frame again (after an Apply, with the settings in force).
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/dshow/interfaces.h"
#include "platform/dshow/sample_sink.h"
#include "platform/user/user.h"

namespace hvpprops {

class InputGraph {
 public:
  ~InputGraph();
  // The source of path, connected to the filter; false with *error set when it fails.
  bool Open(const std::string& path, IBaseFilter* filter, std::string* error);
  // The filter's output into a sample sink and a window that shows it; false with *error.
  bool OpenPreview(std::string* error);
  // Runs the graph from the first frame until the sink has one picture, stops it and shows it.
  bool Refresh(std::string* error);
  HWND PreviewWindow() const { return m_window; }
  // Stops and releases everything (the filter's references from the graph go with it).
  void Close();

 private:
  ComPtr<IGraphBuilder> m_graph;
  ComPtr<IMediaControl> m_control;
  ComPtr<IMediaSeeking> m_seeking;
  ComPtr<IBaseFilter> m_source;
  IBaseFilter* m_filter = nullptr;  // borrowed
  ComPtr<CSampleSink> m_sink;
  std::string m_title;
  HWND m_window = nullptr;

  std::mutex m_lock;  // the picture, between the streaming thread and this one
  std::condition_variable m_arrived;
  bool m_wanted = false, m_have = false;
  std::vector<BYTE> m_data;
  CMediaType m_type;
};

}  // namespace hvpprops
