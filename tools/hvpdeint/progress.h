// The run's counters (written by the streaming thread, read by the main thread) and the progress
// line and summary drawn from them on stderr.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace hvpdeint {

struct RunCounters {
  std::atomic<int64_t> framesIn{0};
  std::atomic<int64_t> framesOut{0};
  std::atomic<int64_t> deinterlaced{0};  // output frames the filter processed
  std::atomic<int64_t> passed{0};        // output frames the filter copied through
  bool decisionsKnown = true;            // the filter reports them (set before the run)
};

class ProgressLine {
 public:
  // totalFrames 0: the length is not known. Redraws in place on a terminal, plain lines otherwise.
  ProgressLine(const RunCounters& counters, int64_t totalFrames, double inputFps, bool quiet);
  // Draws when it is time to (called often from the main loop).
  void Tick();
  // Ends an in-place line so that the next message starts on its own line.
  void Finish();
  double Elapsed() const;
  // "N frames in, M out (D deinterlaced, P passed through) in T s, F fps, S x real time"
  std::string Summary() const;

 private:
  std::string Line() const;

  const RunCounters& m_counters;
  const int64_t m_total;
  const double m_inputFps;
  const bool m_quiet;
  const bool m_terminal;
  bool m_drawn = false;
  std::chrono::steady_clock::time_point m_start, m_lastDraw;
};

}  // namespace hvpdeint
