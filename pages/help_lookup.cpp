#include "pages/help_lookup.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kernel/message_box.h"
#include "platform/kernel/module.h"
#include "platform/kernel/strings.h"
#include "platform/registry/registry.h"
#include "platform/shell/html_help.h"
#include "platform/shell/shell.h"
#include "platform/user/user.h"  // GetDesktopWindow

namespace {

// The help path value holds at most this many bytes.
constexpr DWORD kMaxHelpPathBytes = 2600;

std::mutex& SeamLock() {
  static std::mutex m;
  return m;
}
HelpLookupSeam& Seam() {
  static HelpLookupSeam s;
  return s;
}

DWORD FileAttributes(const std::string& path) {
  DWORD (*fn)(const char*);
  {
    std::lock_guard lk(SeamLock());
    fn = Seam().fileAttributes;
  }
  return fn ? fn(path.c_str()) : GetFileAttributesA(path.c_str());
}

// A folder, a file or anything else of that name counts.
bool Exists(const std::string& path) { return FileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

// The entry as a folder to append names to: a trailing '\' or '/' already separates; an empty
// entry is the root folder.
std::string AsFolder(const std::string& entry) {
  if (!entry.empty() && entry.back() == '\\') return entry.substr(0, entry.size() - 1) + "/";
  if (!entry.empty() && entry.back() == '/') return entry;
  return entry + "/";
}

// One entry per semicolon plus one, less one when the text ends with a semicolon; an empty text
// is one empty entry.
std::vector<std::string> SplitHelpPath(const std::string& text) {
  std::vector<std::string> entries;
  size_t start = 0;
  for (;;) {
    size_t semi = text.find(';', start);
    if (semi == std::string::npos) {
      entries.push_back(text.substr(start));
      break;
    }
    entries.push_back(text.substr(start, semi - start));
    start = semi + 1;
  }
  if (!text.empty() && text.back() == ';') entries.pop_back();
  return entries;
}

bool ReadHelpPath(std::string* out) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kHelpPathKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  std::vector<BYTE> buf(kMaxHelpPathBytes + 1, 0);
  DWORD type = 0;
  DWORD size = kMaxHelpPathBytes;
  LONG rc = RegQueryValueExA(key, kHelpPathValue, nullptr, &type, buf.data(), &size);
  RegCloseKey(key);
  // Only text is a list of folders; anything else counts as unreadable.
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  buf[size] = 0;
  *out = reinterpret_cast<const char*>(buf.data());
  return true;
}

// The folder of this module's file, with its trailing separator; empty when unknown.
std::string ModuleFolder() {
  char path[MAX_PATH];
  if (GetModuleFileNameA(HvpThisModule(), path, sizeof path) == 0) return "";
  char drive[_MAX_DRIVE];
  char dir[_MAX_DIR];
  _splitpath(path, drive, dir, nullptr, nullptr);
  return std::string(drive) + dir;
}

}  // namespace

std::string MakeHelpTopicName(const char* name) {
  std::string topic;
  if (!name) return topic;
  for (const char* p = name; *p; ++p) {
    if (*p == ' ') continue;
    if (std::strchr("\\/:*?\"<>|", *p)) continue;
    topic += *p;
  }
  return topic;
}

int ShowFilterHelp(const char* name) {
  if (!name) name = "";
  if (std::strlen(name) > 260) return kHelpNameTooLong;
  const std::string topic = MakeHelpTopicName(name);
  const std::string page = "Filters/" + topic + ".htm";
  const std::string uiPage = "Filters/" + topic + "_UI.htm";
  const std::string compiledTopic = "::/Filters/" + topic + ".htm";

  std::string helpPath;
  if (!ReadHelpPath(&helpPath)) return kHelpNoPath;

  for (const std::string& entry : SplitHelpPath(helpPath)) {
    const std::string folder = AsFolder(entry);
    if (Exists(folder + kCompiledHelpFile)) {
      ShowCompiledHelp((folder + kCompiledHelpFile + compiledTopic).c_str());
      return kHelpShown;
    }
    if (Exists(folder + page)) {
      OpenWithShell((folder + page).c_str());
      return kHelpShown;
    }
    if (Exists(folder + uiPage)) {
      OpenWithShell((folder + uiPage).c_str());
      return kHelpShown;
    }
  }
  // The loose pages also ship beside the module; the compiled file never does.
  const std::string moduleFolder = ModuleFolder();
  if (!moduleFolder.empty()) {
    if (Exists(moduleFolder + page)) {
      OpenWithShell((moduleFolder + page).c_str());
      return kHelpShown;
    }
    if (Exists(moduleFolder + uiPage)) {
      OpenWithShell((moduleFolder + uiPage).c_str());
      return kHelpShown;
    }
  }
  const std::string message = "The following help files were not found in the help path(s): \n\n- .../" + page +
                              "\n- .../" + uiPage + "\n- .../" + kCompiledHelpFile + "\n";
  MessageBoxA(nullptr, message.c_str(), name, MB_OK);
  return kHelpNotFound;
}

void OpenWithShell(const char* path) { ShellExecuteA(nullptr, "open", path, "", "", SW_SHOW); }

void ShowCompiledHelp(const char* path) {
  void (*fn)(const char*);
  {
    std::lock_guard lk(SeamLock());
    fn = Seam().showCompiledHelp;
  }
  if (fn) {
    fn(path);
    return;
  }
  HtmlHelpA(GetDesktopWindow(), path, HH_DISPLAY_TOPIC, 0);
}

HelpLookupSeam SetHelpLookupSeam(const HelpLookupSeam& seam) {
  std::lock_guard lk(SeamLock());
  HelpLookupSeam old = Seam();
  Seam() = seam;
  return old;
}
