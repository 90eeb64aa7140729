// Writes the test library's binary form for the resource module (a build step).
#include <cstdio>

#include "platform/oleaut/typelib_description.h"
#include "tests/platform/oleaut/test_library.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.tlb\n", argv[0]);
    return 2;
  }
  HRESULT hr = hvp::oleaut::WriteTypeLibFile(hvp::test::TestLibrarySpec(), argv[1]);
  if (FAILED(hr)) {
    std::fprintf(stderr, "%s: writing %s failed: 0x%08x\n", argv[0], argv[1], static_cast<unsigned>(hr));
    return 1;
  }
  return 0;
}
