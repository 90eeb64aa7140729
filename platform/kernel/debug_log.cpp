#include "platform/kernel/debug_log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/kernel/never_destroyed.h"

namespace {

constexpr size_t kSpecCapacity = 1024;  // a longer HVP_DEBUG is cut at an entry boundary or mid-entry
constexpr size_t kLineCapacity = 1024;  // a longer line ends in "..."

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

bool SameTextIgnoringCase(const char* a, size_t n, const char* b) {
  for (size_t i = 0; i < n; ++i) {
    if (!b[i]) return false;
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return b[n] == 0;
}

// A level by number (0..9) or by name; -1 when it is neither.
int ParseLevel(const char* text, size_t n) {
  if (n == 1 && text[0] >= '0' && text[0] <= '9') return text[0] - '0';
  static const char* const kNames[] = {"none", "error", "warning", "info", "debug", "trace"};
  for (int i = 0; i < 6; ++i)
    if (SameTextIgnoringCase(text, n, kNames[i])) return i;
  return -1;
}

bool PatternMatches(const char* pattern, size_t n, const char* category) {
  if (n > 0 && pattern[n - 1] == '*') return std::strncmp(pattern, category, n - 1) == 0;
  return std::strlen(category) == n && std::strncmp(pattern, category, n) == 0;
}

const char* LevelName(int level) {
  switch (level) {
    case kHvpLogError: return "ERROR";
    case kHvpLogWarning: return "WARNING";
    case kHvpLogInfo: return "INFO";
    case kHvpLogDebug: return "DEBUG";
    default: return "TRACE";
  }
}

void WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;  // a log that cannot be written is dropped
    data += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

// The process's configuration and its resolved categories (those of the program, of the
// platform and of every loaded module). No heap.
struct HvpLogRegistry {
  std::mutex mutex;
  bool configured = false;
  char spec[kSpecCapacity] = {};
  HvpLogCategory* first = nullptr;
  // The output: stderr, or a named file opened at the first line written to it (a log that stays
  // off creates no file). The descriptor of a file, once published, keeps its number: a later
  // configuration moves it to the new file with dup3, so a writer never holds a closed or reused
  // descriptor.
  static constexpr int kFilePending = -2;
  std::atomic<int> fd{STDERR_FILENO};
  int fileFd = -1;
  char filePath[PATH_MAX] = {};

  static HvpLogRegistry& Get();  // defined out of line: an inline one's static would be a GNU
                                 // unique symbol, which keeps a module that links this loaded

  void ConfigureLocked(const char* newSpec, const char* file) {
    configured = true;
    std::snprintf(spec, sizeof spec, "%s", newSpec ? newSpec : "");
    std::snprintf(filePath, sizeof filePath, "%s", file ? file : "");
    fd.store(filePath[0] ? kFilePending : STDERR_FILENO, std::memory_order_release);
    for (HvpLogCategory* c = first; c; c = c->m_next)
      c->m_level.store(HvpLogLevelFor(spec, c->m_name), std::memory_order_relaxed);
  }

  int OpenPendingFile() {
    std::lock_guard<std::mutex> lock(mutex);
    if (fd.load(std::memory_order_relaxed) != kFilePending) return fd.load(std::memory_order_relaxed);
    const int opened = ::open(filePath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int target = STDERR_FILENO;  // a file that cannot be opened: the log still goes somewhere
    if (opened >= 0 && fileFd < 0) {
      fileFd = opened;
      target = fileFd;
    } else if (opened >= 0) {
      if (::dup3(opened, fileFd, O_CLOEXEC) >= 0) target = fileFd;
      ::close(opened);
    }
    fd.store(target, std::memory_order_release);
    return target;
  }

  void ConfigureFromEnvironmentLocked() {
    ConfigureLocked(std::getenv("HVP_DEBUG"), std::getenv("HVP_DEBUG_FILE"));
  }

  int Resolve(HvpLogCategory& c) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!configured) ConfigureFromEnvironmentLocked();
    int level = c.m_level.load(std::memory_order_relaxed);
    if (level == HvpLogCategory::kUnresolved) {
      level = HvpLogLevelFor(spec, c.m_name);
      c.m_next = first;
      first = &c;
      c.m_level.store(level, std::memory_order_relaxed);
    }
    return level;
  }
};

HvpLogRegistry& HvpLogRegistry::Get() {
  static NeverDestroyed<HvpLogRegistry> registry;
  return registry.get();
}

HvpLogCategory::~HvpLogCategory() {
  HvpLogRegistry& r = HvpLogRegistry::Get();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (HvpLogCategory** link = &r.first; *link; link = &(*link)->m_next) {
    if (*link == this) {
      *link = m_next;
      break;
    }
  }
}

int HvpLogLevelFor(const char* spec, const char* category) {
  int level = kHvpLogNone;
  if (!spec || !category) return level;
  const char* p = spec;
  while (*p) {
    const char* end = p;
    while (*end && *end != ',') ++end;
    const char* b = p;
    const char* e = end;
    while (b < e && IsSpace(*b)) ++b;
    while (e > b && IsSpace(e[-1])) --e;
    const char* colon = static_cast<const char*>(std::memchr(b, ':', static_cast<size_t>(e - b)));
    const char* pattern = "*";
    size_t patternLength = 1;
    const char* levelText = b;
    if (colon) {
      pattern = b;
      const char* pe = colon;
      while (pe > b && IsSpace(pe[-1])) --pe;
      patternLength = static_cast<size_t>(pe - b);
      levelText = colon + 1;
      while (levelText < e && IsSpace(*levelText)) ++levelText;
    }
    const int entryLevel = ParseLevel(levelText, static_cast<size_t>(e - levelText));
    if (entryLevel >= 0 && patternLength > 0 && PatternMatches(pattern, patternLength, category))
      level = entryLevel;
    p = *end ? end + 1 : end;
  }
  return level;
}

void HvpLogConfigure(const char* spec, const char* file) {
  HvpLogRegistry& r = HvpLogRegistry::Get();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.ConfigureLocked(spec, file);
}

void HvpLogConfigureFromEnvironment() {
  HvpLogRegistry& r = HvpLogRegistry::Get();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.ConfigureFromEnvironmentLocked();
}

bool HvpLogCategory::Enabled(int level) { return Level() >= level; }

int HvpLogCategory::Level() {
  const int level = m_level.load(std::memory_order_relaxed);
  return level != kUnresolved ? level : HvpLogRegistry::Get().Resolve(*this);
}

void HvpLogCategory::Write(int level, const char* file, int line, const char* format, ...) {
  char buf[kLineCapacity];
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  int n = std::snprintf(buf, sizeof buf, "%lld.%06ld %d %d %s %s %s:%d: ",
                        static_cast<long long>(now.tv_sec), now.tv_nsec / 1000, static_cast<int>(getpid()),
                        static_cast<int>(gettid()), LevelName(level), m_name, base, line);
  if (n < 0) return;
  const size_t cap = sizeof buf;
  size_t used = static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1;
  va_list args;
  va_start(args, format);
  const int m = std::vsnprintf(buf + used, cap - used, format, args);
  va_end(args);
  const bool cut = static_cast<size_t>(n) >= cap || (m > 0 && static_cast<size_t>(m) >= cap - used);
  if (m > 0) used = cut ? cap - 1 : used + static_cast<size_t>(m);
  if (cut) {
    used = cap - 4;  // room for "..." and the line end
    std::memcpy(buf + used, "...", 3);
    used += 3;
  } else {
    while (used > 0 && buf[used - 1] == '\n') --used;  // one line each, whatever the format ends in
  }
  buf[used++] = '\n';
  HvpLogRegistry& r = HvpLogRegistry::Get();
  int fd = r.fd.load(std::memory_order_acquire);
  if (fd == HvpLogRegistry::kFilePending) fd = r.OpenPendingFile();
  WriteAll(fd, buf, used);
}
