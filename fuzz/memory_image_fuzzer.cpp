// A memory image of arbitrary bytes through the sized loader, then written back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "settings/settings_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so a read past its end is the sanitizer's to see.
  std::vector<char> image(data, data + size);
  CTestFilter f;
  PrepareFuzzFilter(f);
  LoadSettingsFromMemorySized(f.face(), size ? image.data() : nullptr, size);
  LONG needed = 0;
  if (WriteSettingsToMemory(f.settings, nullptr, &needed) == S_OK && needed > 0) {
    std::vector<char> out(static_cast<size_t>(needed));
    WriteSettingsToMemorySized(f.settings, out.data(), out.size());
  }
  return 0;
}
