// hvp_rsrc_embed OUT.cpp SYMBOL TYPE NAME FILE [TYPE NAME FILE ...]
// Writes a C++ source that carries the files as module resources. TYPE and NAME made of decimal
// digits are integer ids, anything else a string id.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/oleaut/module_resource.h"

namespace {
hvp::rsrc::ResourceId ParseId(const std::string& s) {
  bool digits = !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos;
  return digits ? hvp::rsrc::ResourceId::Int(static_cast<uint32_t>(std::stoul(s)))
                : hvp::rsrc::ResourceId::Str(s);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || (argc - 3) % 3 != 0) {
    std::fprintf(stderr, "usage: %s OUT.cpp SYMBOL TYPE NAME FILE [TYPE NAME FILE ...]\n", argv[0]);
    return 2;
  }
  std::vector<hvp::rsrc::ResourceEntry> entries;
  for (int i = 3; i < argc; i += 3) {
    std::ifstream in(argv[i + 2], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i + 2]);
      return 1;
    }
    hvp::rsrc::ResourceEntry e;
    e.type = ParseId(argv[i]);
    e.name = ParseId(argv[i + 1]);
    e.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    entries.push_back(std::move(e));
  }
  std::string source = hvp::rsrc::ModuleResourceSource(entries, argv[2]);
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << source;
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
