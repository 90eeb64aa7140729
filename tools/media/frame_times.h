// The input's real frame times by frame index: the source records each frame it delivers, the
// writer reads them back by the media time the samples carry (the input frame index), so the
// output keeps the input's times while the graph stamps samples on the filter's frame clock.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>

namespace hvp::media {

class FrameTimes {
 public:
  void Record(int64_t index, int64_t start, int64_t stop) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_times[index] = Entry{start, stop};
    // Frames far behind the newest are never asked for again.
    while (m_times.size() > kKept) m_times.erase(m_times.begin());
  }
  // false when the index was not recorded (or is long gone).
  bool Lookup(int64_t index, int64_t* start, int64_t* stop) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_times.find(index);
    if (it == m_times.end()) return false;
    *start = it->second.start;
    *stop = it->second.stop;
    return true;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_times.clear();
  }

 private:
  struct Entry {
    int64_t start, stop;
  };
  static constexpr size_t kKept = 1024;
  mutable std::mutex m_lock;
  std::map<int64_t, Entry> m_times;
};

}  // namespace hvp::media
