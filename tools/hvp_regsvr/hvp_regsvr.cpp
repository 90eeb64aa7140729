// hvp-regsvr [/u] [/s] MODULE: registers (or with /u unregisters) an in-process server module by
// loading it and calling its DllRegisterServer (DllUnregisterServer), as regsvr32 does.
//
// Exit codes (kept stable for scripts):
//   0 the call succeeded;
//   1 bad command line;
//   2 the module could not be loaded;
//   3 the module does not export the entry point;
//   4 the entry point returned a failure HRESULT.
// The outcome is one line: success on stdout (left out with /s), a failure on stderr.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "platform/core/hresult.h"
#include "platform/kernel/module.h"

namespace {

enum ExitCode { kOk = 0, kUsage = 1, kLoadFailed = 2, kNoEntryPoint = 3, kCallFailed = 4 };

const char kUsageText[] =
    "usage: hvp-regsvr [/u] [/s] MODULE\n"
    "Registers the in-process server MODULE by calling its DllRegisterServer.\n"
    "  /u      unregister: call DllUnregisterServer instead\n"
    "  /s      silent: print nothing on success\n"
    "  --help  show this text; --version: the version\n"
    "Exit codes: 0 success, 1 bad command line, 2 module not loaded,\n"
    "            3 entry point missing, 4 the call returned a failure.\n";

bool IsOption(const char* arg, char letter) {
  return (arg[0] == '/' || arg[0] == '-') && (arg[1] == letter || arg[1] == letter - 'a' + 'A') && arg[2] == 0;
}

// A module named as a file is loaded from that file (dlopen would search the library path for
// a bare name, where regsvr32 habit means the file in the current folder).
std::string ModulePath(const char* arg) {
  struct stat st;
  char resolved[PATH_MAX];
  if (stat(arg, &st) == 0 && S_ISREG(st.st_mode) && realpath(arg, resolved)) return resolved;
  return arg;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  const char* module = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "/?") == 0) {
      std::fputs(kUsageText, stdout);
      return kOk;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::puts("hvp-regsvr " HVP_VERSION);
      return kOk;
    }
    if (IsOption(arg, 'u')) {
      unregister = true;
    } else if (IsOption(arg, 's')) {
      silent = true;
    } else if (arg[0] == '-') {
      std::fprintf(stderr, "hvp-regsvr: unknown option '%s' (see --help)\n", arg);
      return kUsage;
    } else if (module) {
      std::fprintf(stderr, "hvp-regsvr: more than one module given (see --help)\n");
      return kUsage;
    } else {
      module = arg;
    }
  }
  if (!module || !*module) {
    std::fprintf(stderr, "hvp-regsvr: no module given (see --help)\n");
    return kUsage;
  }

  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  const std::string path = ModulePath(module);
  HMODULE handle = LoadLibraryA(path.c_str());
  if (!handle) {
    std::fprintf(stderr, "hvp-regsvr: cannot load module '%s'\n", module);
    return kLoadFailed;
  }
  using EntryPoint = HRESULT (*)();
  auto fn = GetProcAddressAs<EntryPoint>(handle, entry);
  if (!fn) {
    std::fprintf(stderr, "hvp-regsvr: '%s' does not export %s\n", module, entry);
    return kNoEntryPoint;
  }
  // The module stays loaded until exit, as the process ends right after the call.
  const HRESULT hr = fn();
  if (FAILED(hr)) {
    std::fprintf(stderr, "hvp-regsvr: %s in '%s' failed: 0x%08X\n", entry, module, static_cast<unsigned>(hr));
    return kCallFailed;
  }
  if (!silent) std::printf("%s in '%s' succeeded.\n", entry, module);
  return kOk;
}
