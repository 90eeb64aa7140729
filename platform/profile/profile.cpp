/*
 * Carries out the INI calls on top of the document and file layers. A single-value read goes
 * through LookupValue to a parsed document, while a request for a list reads and parses the file
 * itself. A write hands UpdateProfileFile a callback that parses the text it receives, applies one
 * edit and turns the document back into text. No state is kept here: the code checks arguments,
 * trims names and turns results into buffer contents, return values and last-error codes.
 */
#include "platform/profile/profile.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/hresult.h"
#include "platform/kernel/last_error.h"
#include "platform/profile/profile_document.h"
#include "platform/profile/profile_file.h"

using hvp::profile::ProfileDocument;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Names given to the calls are trimmed like names read from the file, so both meet.
std::string_view TrimName(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool HasLineBreak(LPCSTR s) { return s != nullptr && std::strpbrk(s, "\r\n") != nullptr; }

// Needs a size of at least 1, because size - 1 would wrap for 0; the caller returns before that.
// With size 4, "hello" is stored as "hel" plus a null and gives 3.
DWORD CopyString(std::string_view s, LPSTR out, DWORD size) {
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
  std::string list;
  for (const std::string& name : names) {
    list += name;
    list += '\0';
  }
  if (size < 2) {
    out[0] = '\0';
    return 0;
  }
  // The names "ab" and "cd" build 6 bytes, nulls included, and need size 7 for the closing null.
  // With size 6 this branch is skipped: 4 bytes are copied, two nulls follow and 4 is returned.
  if (list.size() + 1 <= size) {
    std::memcpy(out, list.data(), list.size());
    out[list.size()] = '\0';
    if (list.empty()) out[1] = '\0';
    return static_cast<DWORD>(list.size());
  }
  std::memcpy(out, list.data(), size - 2);
  out[size - 2] = '\0';
  out[size - 1] = '\0';
  return size - 2;
}

// The value of app/key; false when the file, section or key is missing.
bool LookupValue(LPCSTR app, LPCSTR key, LPCSTR file, std::string& value) {
  const auto doc = hvp::profile::LoadProfileDocument(file);
  if (!doc) return false;
  const std::string* found = doc->FindValue(TrimName(app), TrimName(key));
  if (found == nullptr) return false;
  value = *found;
  return true;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR def, LPSTR out, DWORD size,
                               LPCSTR file) {
  if (out == nullptr || size == 0) return 0;
  if (app == nullptr || key == nullptr) {
    std::string text;
    bool read = file != nullptr && hvp::profile::ReadProfileFile(file, text);
    ProfileDocument doc(text);
    std::vector<std::string> names;
    bool found = read;
    if (app == nullptr) {
      names = doc.SectionNames();
    } else {
      // This replaces the read result: a readable file without the section also reports
      // ERROR_FILE_NOT_FOUND, whereas a section without keys counts as found.
      found = doc.KeyNames(TrimName(app), names);
    }
    SetLastError(found ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    return CopyList(names, out, size);
  }
  std::string value;
  if (LookupValue(app, key, file, value)) {
    SetLastError(ERROR_SUCCESS);
    return CopyString(value, out, size);
  }
  std::string_view fallback = def != nullptr ? def : "";
  while (!fallback.empty() && IsBlank(fallback.back())) fallback.remove_suffix(1);
  SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyString(fallback, out, size);
}

BOOL WritePrivateProfileStringA(LPCSTR app, LPCSTR key, LPCSTR value, LPCSTR file) {
  // With nothing cached there is nothing to flush.
  if (app == nullptr && key == nullptr && value == nullptr) return TRUE;
  // A line break would smuggle extra lines (keys, sections) into the file.
  if (app == nullptr || file == nullptr || HasLineBreak(app) || HasLineBreak(key) ||
      HasLineBreak(value)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string_view section = TrimName(app);
  DWORD code = hvp::profile::UpdateProfileFile(file, [&](std::string& text) {
    ProfileDocument doc(text);
    // The null key is tested first, so the section goes whatever value holds. When nothing
    // changes, as when the key to delete is not there, UpdateProfileFile succeeds without writing
    // and the call returns TRUE.
    bool changed = key == nullptr     ? doc.DeleteSection(section)
                   : value == nullptr ? doc.DeleteKey(section, TrimName(key))
                                      : doc.SetValue(section, TrimName(key), value);
    if (changed) text = doc.Text();
    return changed;
  });
  if (code != ERROR_SUCCESS) {
    SetLastError(code);
    return FALSE;
  }
  return TRUE;
}

UINT GetPrivateProfileIntA(LPCSTR app, LPCSTR key, INT def, LPCSTR file) {
  std::string value;
  if (app == nullptr || key == nullptr || !LookupValue(app, key, file, value)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return static_cast<UINT>(def);
  }
  SetLastError(ERROR_SUCCESS);
  if (value.empty()) return static_cast<UINT>(def);
  // The document trims outside the quotes, not inside them, so a value quoted as " 12" still
  // starts with a blank here.
  size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  UINT base = 10;
  if (i + 1 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  UINT result = 0;
  for (; i < value.size(); ++i) {
    char c = value[i];
    UINT digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<UINT>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<UINT>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<UINT>(c - 'A' + 10);
    } else {
      break;
    }
    // Unsigned arithmetic wraps, so "4294967297" ends as 1. "-0x1F" collects 31 and is returned as
    // 0u - 31, which is 4294967265.
    result = result * base + digit;
  }
  return negative ? 0u - result : result;
}
