/*
 * Resolves registry key paths and reads keys whole, one at a time or as a tree. ReadValues and
 * ReadSubKeys ask the key for its largest sizes, allocate buffers to match, enumerate by index,
 * and start again with an emptied list when an entry no longer fits. WalkTree runs both on a key
 * before calling the visitor, so the visitor gets a key's complete lists or is not called for it.
 * Errors travel as Win32 codes, and the root handle stays the caller's to close.
 */
#include "tools/hvp_reg/reg_tree.h"

namespace hvp::reg {

namespace {

// Only `text` is folded to upper case, so `prefix` must be upper case already: "hklm" matches
// "HKLM", while a lower-case prefix would match nothing.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// Another process may grow the key between the size query and the read: then ask again.
constexpr int kAttempts = 8;

}  // namespace

std::optional<KeyPath> ParseKeyPath(std::string_view text) {
  struct Root {
    const char* shortName;
    const char* longName;
    HKEY key;
  };
  const Root roots[] = {
      {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
  };
  for (const Root& r : roots) {
    for (std::string_view name : {std::string_view(r.longName), std::string_view(r.shortName)}) {
      if (!StartsWithNoCase(text, name)) continue;
      std::string_view rest = text.substr(name.size());
      // The root name must end the text or be followed by a backslash, so "HKLMX\Foo" is not taken
      // for HKLM.
      if (!rest.empty() && rest.front() != '\\') continue;
      if (!rest.empty()) rest.remove_prefix(1);
      // One trailing backslash is dropped: "hklm\Software\" gives "Software", and "HKLM\" gives
      // the empty subkey.
      if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
      return KeyPath{r.key, r.longName, std::string(rest)};
    }
  }
  return std::nullopt;
}

LONG ReadValues(HKEY key, std::vector<Value>* values) {
  // This start value lets the first pass run; afterwards only ERROR_MORE_DATA causes another, and
  // the caller gets that code when the attempts run out.
  LONG rc = ERROR_MORE_DATA;
  for (int attempt = 0; attempt < kAttempts && rc == ERROR_MORE_DATA; ++attempt) {
    values->clear();
    DWORD count = 0, maxName = 0, maxData = 0;
    rc = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                          &maxName, &maxData, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // The reported name length leaves out the terminating null, but the enumeration needs room for
    // it.
    std::string name(maxName + 1, '\0');
    std::string data(maxData, '\0');
    for (DWORD i = 0;; ++i) {
      // The call overwrites both sizes with the lengths it used, so they are set back to the full
      // buffer for each value.
      DWORD cch = static_cast<DWORD>(name.size());
      DWORD cb = static_cast<DWORD>(data.size());
      DWORD type = 0;
      rc = RegEnumValueA(key, i, name.data(), &cch, nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &cb);
      if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
      if (rc != ERROR_SUCCESS) break;
      values->push_back(Value{name.substr(0, cch), type, data.substr(0, cb)});
    }
  }
  return rc;
}

LONG ReadSubKeys(HKEY key, std::vector<std::string>* names) {
  LONG rc = ERROR_MORE_DATA;
  for (int attempt = 0; attempt < kAttempts && rc == ERROR_MORE_DATA; ++attempt) {
    names->clear();
    DWORD maxName = 0;
    rc = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, &maxName, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    std::string name(maxName + 1, '\0');
    for (DWORD i = 0;; ++i) {
      DWORD cch = static_cast<DWORD>(name.size());
      rc = RegEnumKeyExA(key, i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
      if (rc != ERROR_SUCCESS) break;
      names->push_back(name.substr(0, cch));
    }
  }
  return rc;
}

LONG WalkTree(HKEY root, const std::string& label,
              const std::function<std::string(const std::string&, const std::string&)>& childLabel,
              const TreeVisitor& visit, std::string* failedAt) {
  struct Frame {
    HKEY key;
    std::string label;
    std::vector<std::string> subKeys;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  // Pushes the frame only after both reads succeed. On failure the handle is not on the stack, so
  // the loop below closes it itself.
  auto enter = [&](HKEY key, std::string keyLabel) -> LONG {
    std::vector<Value> values;
    std::vector<std::string> subKeys;
    LONG rc = ReadValues(key, &values);
    if (rc == ERROR_SUCCESS) rc = ReadSubKeys(key, &subKeys);
    if (rc != ERROR_SUCCESS) {
      *failedAt = keyLabel;
      return rc;
    }
    visit(keyLabel, values, subKeys);
    stack.push_back(Frame{key, std::move(keyLabel), std::move(subKeys)});
    return ERROR_SUCCESS;
  };
  LONG rc = enter(root, label);
  while (rc == ERROR_SUCCESS && !stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.subKeys.size()) {
      if (stack.size() > 1) RegCloseKey(top.key);
      stack.pop_back();
      continue;
    }
    // `enter` pushes onto the stack and may move the frames, so neither `top` nor `name` may be
    // used after it.
    const std::string& name = top.subKeys[top.next++];
    std::string child = childLabel(top.label, name);
    // The stack size equals the child's depth below the root: with only the root on it, the child
    // is at depth 1.
    if (stack.size() > kMaxKeyDepth) {
      *failedAt = child;
      rc = ERROR_REGISTRY_CORRUPT;
      break;
    }
    HKEY h = nullptr;
    rc = RegOpenKeyExA(top.key, name.c_str(), 0, KEY_READ, &h);
    if (rc != ERROR_SUCCESS) {
      *failedAt = child;
      break;
    }
    rc = enter(h, std::move(child));
    if (rc != ERROR_SUCCESS) RegCloseKey(h);
  }
  // Closes what an early stop left open. Index 0 is the caller's root, and after a full walk the
  // stack is empty.
  for (size_t i = 1; i < stack.size(); ++i) RegCloseKey(stack[i].key);
  return rc;
}

}  // namespace hvp::reg
