// Window resources of arbitrary bytes: a module's resource table whose dialogs and string blocks
// go through the template and string readers, the bytes themselves as a dialog template, and as
// resource script text. Nothing may be read outside the input.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/oleaut/module_resource.h"
#include "platform/user/dialog_template.h"
#include "platform/user/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hvp::user::DialogTemplate t;
  hvp::user::ParseDialogTemplate(data, size, &t);
  std::vector<hvp::rsrc::ResourceEntry> entries;
  if (SUCCEEDED(hvp::rsrc::ParseResourceSection(data, size, &entries))) {
    for (const auto& e : entries) {
      if (e.type.name.empty() && e.type.id == 5) {
        if (hvp::user::ParseDialogTemplate(e.data.data(), e.data.size(), &t))
          (void)hvp::user::BuildDialogTemplate(t);
      } else if (e.type.name.empty() && e.type.id == 6) {
        std::u16string s;
        for (unsigned i = 0; i < 16; ++i) hvp::user::StringFromBlock(e.data, i, &s);
      }
    }
  }
  hvp::user::ResourceScript rs;
  std::string error;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (hvp::user::ParseResourceScript(text, &rs, &error))
    for (const auto& d : rs.dialogs) (void)hvp::user::BuildDialogTemplate(d.tmpl);
  return 0;
}
