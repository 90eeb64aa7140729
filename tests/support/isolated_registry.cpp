// Linked into every test program: unless the program picks a store itself, it gets a registry of
// its own in a temporary folder, so no test (nor a program it starts) ever opens a user's store.
// ctest clears HVP_REGISTRY for every test, so a developer's own setting is not used either.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class IsolatedRegistry {
 public:
  IsolatedRegistry() {
    const char* chosen = std::getenv("HVP_REGISTRY");
    if (chosen && *chosen) return;  // set by the test before us: it owns that store
    char pattern[] = "/tmp/hvp-test-registry-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();  // better no test at all than one on the user's store
    m_dir = pattern;
    m_owner = getpid();
    setenv("HVP_REGISTRY", (m_dir + "/registry.db").c_str(), 1);
  }
  ~IsolatedRegistry() {
    // A forked child exits through here too: only the process that made the folder removes it.
    if (!m_dir.empty() && getpid() == m_owner) {
      std::error_code ec;
      std::filesystem::remove_all(m_dir, ec);
    }
  }

 private:
  std::string m_dir;
  pid_t m_owner = 0;
};

IsolatedRegistry g_isolatedRegistry;

}  // namespace
