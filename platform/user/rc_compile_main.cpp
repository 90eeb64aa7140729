// hvp_rc SCRIPT OUT.cpp SYMBOL: compiles a resource script (dialogs, string tables, icons; see
// dialog_template.h) into a C++ source that carries them in the module's resource section.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/oleaut/module_resource.h"
#include "platform/user/resources.h"

// Reads the whole script, compiles it into typed resources and writes them as generated source,
// stopping at the first failure with a message on stderr. Exit code 2 means wrong usage, 1 a
// failed read, compile or write.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SCRIPT OUT.cpp SYMBOL\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string script = argv[1];
  auto slash = script.find_last_of('/');
  // Icon paths are resolved against the script's folder: "res/app.rc" gives "res", a bare "app.rc"
  // gives ".".
  std::string dir = slash == std::string::npos ? "." : script.substr(0, slash);
  std::vector<hvp::user::CompiledResource> compiled;
  std::string error;
  if (!hvp::user::CompileResourceScript(text, dir, &compiled, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<hvp::rsrc::ResourceEntry> entries;
  for (auto& c : compiled)
    entries.push_back({hvp::rsrc::ResourceId::Int(c.type), hvp::rsrc::ResourceId::Int(c.name), std::move(c.data)});
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << hvp::rsrc::ModuleResourceSource(entries, argv[3]);
  // Closing flushes the buffer, so the check below also catches a failure in the last write.
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
