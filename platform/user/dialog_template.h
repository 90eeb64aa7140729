// Dialog templates: the classic and extended binary forms (read with every offset checked), and
// the readable source form our resource scripts use, compiled to the extended form.
//
// Source form, one statement a line ("//" starts a comment, numbers decimal or 0x hex, styles
// joined with '|' by name or number, positions in dialog units):
//   DIALOG <id> <x>, <y>, <cx>, <cy>
//   STYLE <styles>            EXSTYLE <styles>        CAPTION "<text>"
//   FONT <points>, "<face>"
//   BEGIN
//     CONTROL "<text>", <id>, <class>, <styles>, <x>, <y>, <cx>, <cy> [, <exstyles>]
//     LTEXT | CTEXT | RTEXT | PUSHBUTTON | DEFPUSHBUTTON | AUTOCHECKBOX | AUTORADIOBUTTON |
//     GROUPBOX "<text>", <id>, <x>, <y>, <cx>, <cy> [, <styles> [, <exstyles>]]
//     EDITTEXT | LISTBOX | COMBOBOX <id>, <x>, <y>, <cx>, <cy> [, <styles> [, <exstyles>]]
//     ICON <icon id>, <id>, <x>, <y> [, <cx>, <cy> [, <styles>]]
//   END
//   STRINGTABLE BEGIN <id> "<text>" ... END
//   ICON <id> "<file.png>"
// Strings use C escapes (\" \\ \n \t); the text is UTF-8.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace hvp::user {

struct DialogItem {
  DWORD style = 0;
  DWORD exStyle = 0;
  DWORD helpId = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  std::string className;  // the standard classes by name ("Button", ...)
  std::string title;
  int titleOrdinal = -1;  // a resource id instead of a title (icons)
  std::vector<uint8_t> extra;
};

struct DialogTemplate {
  DWORD style = 0;
  DWORD exStyle = 0;
  DWORD helpId = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::string menu;
  std::string className;
  std::string title;
  bool hasFont = false;
  int pointSize = 8;
  int weight = 400;
  bool italic = false;
  std::string face;
  std::vector<DialogItem> items;
};

// Either binary form; false when the bytes are damaged or end early.
bool ParseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate* out);
// The extended binary form.
std::vector<uint8_t> BuildDialogTemplate(const DialogTemplate& t);

struct ResourceScript {
  struct Dialog {
    uint32_t id;
    DialogTemplate tmpl;
  };
  struct Icon {
    uint32_t id;
    std::string file;
  };
  std::vector<Dialog> dialogs;
  std::vector<std::pair<uint32_t, std::string>> strings;
  std::vector<Icon> icons;
};
// false with a message naming the line when the script is wrong.
bool ParseResourceScript(const std::string& text, ResourceScript* out, std::string* error);
// The value of a style name (WS_*, DS_*, BS_*, SS_*, ES_*, LBS_*, CBS_*, UDS_*, TCS_*); false
// when unknown.
bool StyleValue(const std::string& name, DWORD* value);

}  // namespace hvp::user
