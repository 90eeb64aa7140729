/*
 * Turns the shared run counters into a status line, redrawn at a limited rate on stderr, and a
 * closing summary string. Tick() decides whether a draw is due and prints what Line() builds;
 * Finish() wipes the in-place line. Rates are averages since construction, because the clock
 * starts in the constructor.
 */
#include "tools/hvpdeint/progress.h"

#include <unistd.h>

#include <cstdio>

namespace hvpdeint {

namespace {

std::string Clock(double seconds) {
  // The estimate goes negative once more frames have arrived than the announced total; it then
  // shows as 00:00:00.
  if (seconds < 0) seconds = 0;
  // Rounding comes before the split into fields, so 59.6 becomes 60 and prints 00:01:00, not
  // 00:00:60.
  const long long s = static_cast<long long>(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

}  // namespace

ProgressLine::ProgressLine(const RunCounters& counters, int64_t totalFrames, double inputFps, bool quiet)
    : m_counters(counters),
      m_total(totalFrames),
      m_inputFps(inputFps),
      m_quiet(quiet),
      m_terminal(::isatty(STDERR_FILENO) == 1),
      m_start(std::chrono::steady_clock::now()),
      m_lastDraw(m_start) {}

double ProgressLine::Elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

std::string ProgressLine::Line() const {
  const int64_t in = m_counters.framesIn.load();
  const double elapsed = Elapsed();
  const double fps = elapsed > 0 ? in / elapsed : 0;
  char buf[160];
  if (m_total > 0) {
    const double pct = 100.0 * static_cast<double>(in) / static_cast<double>(m_total);
    const std::string eta = fps > 0 ? Clock((m_total - in) / fps) : "--:--:--";
    std::snprintf(buf, sizeof buf, "hvpdeint: %lld frames (%.0f%%), %.1f fps, ETA %s", static_cast<long long>(in),
                  pct > 100 ? 100.0 : pct, fps, eta.c_str());
  } else {
    std::snprintf(buf, sizeof buf, "hvpdeint: %lld frames, %.1f fps", static_cast<long long>(in), fps);
  }
  return buf;
}

void ProgressLine::Tick() {
  if (m_quiet) return;
  const auto now = std::chrono::steady_clock::now();
  // In place a few times a second; as plain lines twice a second, so logs stay short.
  const auto interval = m_terminal ? std::chrono::milliseconds(100) : std::chrono::milliseconds(500);
  // m_lastDraw starts equal to m_start, so the first line appears only after one full interval.
  if (now - m_lastDraw < interval) return;
  m_lastDraw = now;
  const std::string line = Line();
  // The carriage return goes back to column one and the escape clears what is left of a longer
  // previous line.
  if (m_terminal) std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  else std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  m_drawn = true;
}

void ProgressLine::Finish() {
  // Without a drawn line there is nothing to erase, so a second call writes nothing.
  if (m_terminal && m_drawn) {
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  }
  m_drawn = false;
}

std::string ProgressLine::Summary() const {
  const double elapsed = Elapsed();
  const int64_t in = m_counters.framesIn.load();
  const double fps = elapsed > 0 ? in / elapsed : 0;
  // 50 fps on 25 fps input gives 2.00x; an input rate of 0 gives 0.00x.
  const double speed = m_inputFps > 0 ? fps / m_inputFps : 0;
  char decisions[96] = "";
  if (m_counters.decisionsKnown)
    std::snprintf(decisions, sizeof decisions, " (%lld deinterlaced, %lld passed through)",
                  static_cast<long long>(m_counters.deinterlaced.load()), static_cast<long long>(m_counters.passed.load()));
  char buf[320];
  std::snprintf(buf, sizeof buf, "%lld frames in, %lld out%s in %.2f s, %.1f fps, %.2fx real time",
                static_cast<long long>(in), static_cast<long long>(m_counters.framesOut.load()), decisions, elapsed, fps,
                speed);
  return buf;
}

}  // namespace hvpdeint
