// A debug log by category and level, configured from the environment:
//   HVP_DEBUG=dshow:4,filter:3    per category;  *:2 or a bare 2 for every category;
//                                 a name ending in * matches every category it begins;
//                                 levels by number or by name (error, warning, info, debug, trace);
//                                 later entries win over earlier ones for the categories they match
//   HVP_DEBUG_FILE=path           lines appended to that file instead of stderr
// Off by default. A log call tests one atomic level before it evaluates its arguments, so a call
// that is off costs a load and a compare: nothing is formatted and nothing is allocated. Lines are
// formatted on the stack and written with one write(), so lines of several threads (and several
// processes appending to one file) never interleave:
//   <monotonic seconds> <pid> <tid> <LEVEL> <category> <file>:<line>: <message>
// Levels: 1 error, 2 warning, 3 info (state changes, connections, seeks), 4 debug (negotiation in
// detail, module loading), 5 trace (anything per sample or per frame: never above 4 by default).
#pragma once
#include <atomic>
#include <climits>

enum HvpLogLevel : int {
  kHvpLogNone = 0,
  kHvpLogError = 1,
  kHvpLogWarning = 2,
  kHvpLogInfo = 3,
  kHvpLogDebug = 4,
  kHvpLogTrace = 5,
};

class HvpLogCategory {
 public:
  constexpr explicit HvpLogCategory(const char* name) : m_name(name) {}
  // Leaves the process's list of categories: a module's categories go with the module when it
  // unloads, and a configuration after that must not reach them.
  ~HvpLogCategory();
  HvpLogCategory(const HvpLogCategory&) = delete;
  HvpLogCategory& operator=(const HvpLogCategory&) = delete;

  // The fast half of the test: false when the level is off (once the category is resolved).
  bool MayLog(int level) const { return m_level.load(std::memory_order_relaxed) >= level; }
  // The whole test: resolves the category against the configuration on its first use.
  bool Enabled(int level);
  int Level();
  const char* Name() const { return m_name; }

  // Formats and writes one line (called by HVP_LOG once the level is known to be on).
  void Write(int level, const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

 private:
  friend struct HvpLogRegistry;
  static constexpr int kUnresolved = INT_MAX;  // passes MayLog, so the first call resolves
  const char* const m_name;
  std::atomic<int> m_level{kUnresolved};
  HvpLogCategory* m_next = nullptr;  // registered categories, under the registry's lock
};

// A category of this translation unit: HVP_LOG_CATEGORY(g_log, "dshow");
#define HVP_LOG_CATEGORY(var, name) static constinit HvpLogCategory var{name}

// HVP_LOG(category, level, printf format, args...): arguments are evaluated only when on.
#define HVP_LOG(cat, level, ...)                                             \
  do {                                                                       \
    if ((cat).MayLog(level) && (cat).Enabled(level))                         \
      (cat).Write((level), __FILE__, __LINE__, __VA_ARGS__);                 \
  } while (0)
#define HVP_LOG_ERROR(cat, ...) HVP_LOG(cat, kHvpLogError, __VA_ARGS__)
#define HVP_LOG_WARNING(cat, ...) HVP_LOG(cat, kHvpLogWarning, __VA_ARGS__)
#define HVP_LOG_INFO(cat, ...) HVP_LOG(cat, kHvpLogInfo, __VA_ARGS__)
#define HVP_LOG_DEBUG(cat, ...) HVP_LOG(cat, kHvpLogDebug, __VA_ARGS__)
#define HVP_LOG_TRACE(cat, ...) HVP_LOG(cat, kHvpLogTrace, __VA_ARGS__)

// The level that `spec` (HVP_DEBUG's syntax) gives `category`; 0 when nothing matches. Entries
// that do not parse are skipped.
int HvpLogLevelFor(const char* spec, const char* category);

// Replaces the process's configuration (every category, resolved or not, of every module):
// `spec` as HVP_DEBUG, `file` as HVP_DEBUG_FILE (null or empty: stderr). The environment is read
// instead when neither has been called before a category's first use.
void HvpLogConfigure(const char* spec, const char* file);
void HvpLogConfigureFromEnvironment();
