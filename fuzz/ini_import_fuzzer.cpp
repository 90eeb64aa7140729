// INI import of arbitrary file contents, under the filter's section.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_host.h"
#include "platform/kernel/strings.h"
#include "platform/profile/profile.h"
#include "settings/ini_store.h"

namespace {
constexpr char kSection[] = "HALO Video Deinterlace Filter (2.0)";

const std::string& FilePath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/hvp-ini-fuzz-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    return std::string(pattern);
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FilePath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << '[' << kSection << "]\n";
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Each segment costs eleven reads of the whole file: keep one input's work bounded.
  char count[80];
  if (GetPrivateProfileStringA(kSection, "SegCount", "0", count, sizeof count, path.c_str()) > 0 &&
      atol32(count) > 8)
    return 0;
  CTestFilter f;
  PrepareFuzzFilter(f);
  ImportSettingsFromIni(f.face(), kSection, path.c_str());
  return 0;
}
