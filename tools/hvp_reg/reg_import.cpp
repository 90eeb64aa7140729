/*
 * Turns the text of an export file into a list of keys with their values, then replays that list
 * into the registry under one transaction. ParseImport works in memory only and stops at the first
 * bad line, so ImportKeys is meant to receive a list from a file that was read to its end. File
 * order carries through both steps: a value belongs to the last key line above it, and when a
 * value is given twice the later line wins because it is set later.
 */
#include "tools/hvp_reg/reg_import.h"

#include "platform/kernel/event.h"
#include "platform/kernel/last_error.h"
#include "tools/hvp_reg/reg_text.h"

namespace hvp::reg {

// Goes through the text once. Empty lines and ';' lines may come anywhere, but the first other
// line must be the header; after that each line is a key or a value.
std::optional<std::vector<ImportKey>> ParseImport(const std::string& file, const std::string& text,
                                                  std::string* error) {
  std::vector<ImportKey> keys;
  bool header = false;
  size_t lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    ++lineNo;
    // Accepts files with CR LF line ends; the caller reads in binary, so the CR is still there.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto bad = [&](const std::string& why) {
      *error = file + ":" + std::to_string(lineNo) + ": " + why;
      return std::nullopt;
    };
    if (line.empty() || line[0] == ';') continue;
    if (!header) {
      if (line != kFileHeader) return bad(std::string("not an hvp-reg file (no ") + kFileHeader + ")");
      header = true;
      continue;
    }
    if (line[0] == '[') {
      if (line.back() != ']') return bad("key line without ]");
      const std::string path = line.substr(1, line.size() - 2);
      const size_t slash = path.find('\\');
      // Only the root goes through ParseKeyPath. The remaining levels are still escaped and are
      // decoded one by one below.
      auto key = ParseKeyPath(path.substr(0, slash));
      if (!key) return bad("unknown root key");
      std::string sub;
      for (size_t s = slash; s != std::string::npos;) {
        const size_t nextSlash = path.find('\\', s + 1);
        const std::string part = path.substr(s + 1, nextSlash == std::string::npos ? nextSlash : nextSlash - s - 1);
        const auto name = UnescapeName(part);
        // Checked after decoding: "a%5Cb" turns into a\b, which would silently add a level to the
        // path.
        if (!name || name->empty() || name->find('\\') != std::string::npos) {
          return bad("bad key name \"" + part + "\"");
        }
        // A name reaches the registry as a C string: a NUL would cut it and name another key.
        if (name->find('\0') != std::string::npos) return bad("NUL in key name \"" + part + "\"");
        sub += (sub.empty() ? "" : "\\") + *name;
        s = nextSlash;
      }
      // Added even if no values follow, so empty keys are created too.
      key->subKey = sub;
      keys.push_back(ImportKey{*key, {}});
      continue;
    }
    if (keys.empty()) return bad("value before any [key] line");
    Value v;
    size_t eq;
    if (line[0] == '@') {
      eq = 1;
    } else if (line[0] == '"') {
      const size_t close = line.find('"', 1);
      if (close == std::string::npos) return bad("value name without closing quote");
      const auto name = UnescapeName(line.substr(1, close - 1));
      if (!name) return bad("bad %HH escape in value name");
      if (name->find('\0') != std::string::npos) return bad("NUL in value name");
      if (name->empty()) return bad("empty value name: write @ for the default value");
      v.name = *name;
      eq = close + 1;
    } else {
      return bad("expected [key], \"name\"=... or @=...");
    }
    // The search starts after the name, so a colon inside the quotes does not count. In
    // "a:b"=REG_SZ:00 eq is 5 and colon is 12, which leaves the six characters of REG_SZ between
    // them.
    const size_t colon = line.find(':', eq);
    if (eq >= line.size() || line[eq] != '=' || colon == std::string::npos) {
      return bad("expected =TYPE:HEX");
    }
    const auto type = ParseType(line.substr(eq + 1, colon - eq - 1));
    if (!type) return bad("unknown type");
    const auto data = FromHex(line.substr(colon + 1));
    if (!data) return bad("bad hex data");
    v.type = *type;
    v.data = *data;
    keys.back().values.push_back(v);
  }
  if (!header) {
    *error = file + ": empty file (no " + std::string(kFileHeader) + ")";
    return std::nullopt;
  }
  return keys;
}

// Stops at the first failing call and returns its code; the early returns rely on closer to end
// the transaction.
LONG ImportKeys(const std::vector<ImportKey>& keys, std::string* failed) {
  const HANDLE txn = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
  if (txn == INVALID_HANDLE_VALUE) {
    *failed = "import";
    return static_cast<LONG>(GetLastError());
  }
  // Closing an uncommitted transaction rolls it back.
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{txn};
  for (const ImportKey& k : keys) {
    HKEY h = nullptr;
    LONG rc = RegCreateKeyTransactedA(k.key.root, k.key.subKey.c_str(), 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &h, nullptr,
                                      txn, nullptr);
    if (rc != ERROR_SUCCESS) {
      *failed = "create " + k.key.Display();
      return rc;
    }
    for (const Value& v : k.values) {
      // h came from the transacted create, so the values set through it belong to txn as well.
      rc = RegSetValueExA(h, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                          static_cast<DWORD>(v.data.size()));
      if (rc != ERROR_SUCCESS) break;
    }
    // Closed before rc is looked at, so the key handle is released on failure too.
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) {
      *failed = "import into " + k.key.Display();
      return rc;
    }
  }
  if (!CommitTransaction(txn)) {
    *failed = "import";
    return static_cast<LONG>(GetLastError());
  }
  return ERROR_SUCCESS;
}

}  // namespace hvp::reg
