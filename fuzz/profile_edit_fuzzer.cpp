// Profile documents under edits: the input is a file's text, a 0xFF byte, then edits (set a key,
// delete a key, delete a section) with names and values drawn from the input. Each edit goes
// through WritePrivateProfileStringA on a real file and is read back: the key has its value or is
// gone, and a sentinel section written first still reads as it was (an edit must never glue lines
// together or move keys between sections, whatever line ends the file uses).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/profile/profile.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    // tmpfs where there is one: every edit is flushed to disk, which a real disk makes slow.
    char pattern[] = "/dev/shm/hvp-profile-fuzz-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) {
      std::string fallback = "/tmp/hvp-profile-fuzz-XXXXXX";
      fd = mkstemp(fallback.data());
      if (fd < 0) abort();
      close(fd);
      return fallback;
    }
    close(fd);
    return std::string(pattern);
  }();
  return path;
}

// Names of letters and digits (so every name round-trips), from the input's bytes.
std::string Name(std::string_view& in) {
  static const char kChars[] = "abcAB01_";
  std::string name;
  const size_t n = in.empty() ? 1 : 1 + static_cast<unsigned char>(in[0]) % 6;
  if (!in.empty()) in.remove_prefix(1);
  for (size_t i = 0; i < n; ++i) {
    name += kChars[in.empty() ? 0 : static_cast<unsigned char>(in[0]) % 8];
    if (!in.empty()) in.remove_prefix(1);
  }
  return name;
}

// A value of printable bytes without blanks at its ends or quotes (read back exactly).
std::string Value(std::string_view& in) {
  std::string value;
  const size_t n = in.empty() ? 0 : static_cast<unsigned char>(in[0]) % 12;
  if (!in.empty()) in.remove_prefix(1);
  for (size_t i = 0; i < n && !in.empty(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[0]);
    in.remove_prefix(1);
    char printable = static_cast<char>('!' + c % 90);
    if (printable == '"' || printable == '\'') printable = 'x';
    value += printable;
  }
  return value;
}

std::string Get(const char* app, const char* key) {
  char buf[256];
  const DWORD n = GetPrivateProfileStringA(app, key, "\x01missing", buf, sizeof buf, FilePath().c_str());
  return std::string(buf, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t split = in.find('\xFF');
  const std::string_view text = in.substr(0, split);
  in = split == std::string_view::npos ? std::string_view() : in.substr(split + 1);
  const std::string& path = FilePath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  if (!WritePrivateProfileStringA("zSentinel", "zKey", "zValue", path.c_str())) abort();
  const std::string sentinelBefore = Get("zSentinel", "zKey");
  if (sentinelBefore != "zValue") abort();
  for (int step = 0; step < 16 && !in.empty(); ++step) {
    const unsigned op = static_cast<unsigned char>(in[0]) % 3;
    in.remove_prefix(1);
    const std::string app = Name(in);
    const std::string key = Name(in);
    if (op == 0) {
      const std::string value = Value(in);
      if (!WritePrivateProfileStringA(app.c_str(), key.c_str(), value.c_str(), path.c_str())) abort();
      if (Get(app.c_str(), key.c_str()) != value) abort();
    } else if (op == 1) {
      if (!WritePrivateProfileStringA(app.c_str(), key.c_str(), nullptr, path.c_str())) abort();
      if (Get(app.c_str(), key.c_str()) != "\x01missing") abort();
    } else {
      if (!WritePrivateProfileStringA(app.c_str(), nullptr, nullptr, path.c_str())) abort();
      if (Get(app.c_str(), key.c_str()) != "\x01missing") abort();
    }
    if (Get("zSentinel", "zKey") != sentinelBefore) abort();
  }
  return 0;
}
