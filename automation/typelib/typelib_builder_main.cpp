// hvp_typelib_builder OUT.tlb: writes HVPDeinterlaceLib in its binary form (a build step; the
// module embeds the file as resource TYPELIB 1).
#include <cstdio>

#include "automation/typelib/deinterlace_library.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.tlb\n", argv[0]);
    return 2;
  }
  HRESULT hr = hvp::oleaut::WriteTypeLibFile(hvp::automation::DeinterlaceLibrarySpec(), argv[1]);
  if (FAILED(hr)) {
    std::fprintf(stderr, "%s: writing %s failed: 0x%08x\n", argv[0], argv[1], static_cast<unsigned>(hr));
    return 1;
  }
  return 0;
}
