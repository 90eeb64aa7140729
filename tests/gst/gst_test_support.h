// What the element's tests share: GStreamer set up to find the plugin that was just built (its own
// registry cache, no scanner process), programs run as real processes, and frames as bytes.
#pragma once
#include <gst/gst.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hvp::gst::test {

// Points GST_PLUGIN_PATH at the built plugin and initialises GStreamer (once per process).
void InitGstreamer();

// A program run to its end, with its standard output and error.
struct ProcessResult {
  int exitCode = -1;
  std::string out, err;
};
// Runs argv[0] (looked up in PATH) with this process's environment plus extra; the sanitizer
// runtime is preloaded when the tests are built with one, so uninstrumented GStreamer programs can
// load the plugin.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra = {});

// A temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

std::vector<uint8_t> BufferBytes(GstBuffer* buffer);

}  // namespace hvp::gst::test
