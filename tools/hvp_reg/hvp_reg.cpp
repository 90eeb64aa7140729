// hvp-reg: inspect and change the registry store from the command line (see kHelp).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/atomic_file.h"
#include "platform/kernel/event.h"
#include "platform/kernel/last_error.h"
#include "platform/registry/registry.h"
#include "tools/hvp_reg/reg_import.h"
#include "tools/hvp_reg/reg_text.h"
#include "tools/hvp_reg/reg_tree.h"

namespace {

using namespace hvp::reg;

// This text also serves as the description of the file format and exit codes: ExportTree and
// ParseImport implement the format, and ExitCode holds the numbers, so a change to one needs the
// others to follow. It is a raw string, so the backslashes in it stand for themselves.
constexpr const char kHelp[] = R"(Usage:
  hvp-reg query KEY [/v NAME | /ve] [/s]
  hvp-reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
  hvp-reg delete KEY [/v NAME | /ve | /va] [/f]
  hvp-reg export KEY FILE [/y]
  hvp-reg import FILE
  hvp-reg --help | --version

KEY is ROOT\sub\key, ROOT one of HKLM, HKCU, HKCR or HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER,
HKEY_CLASSES_ROOT (HKCR is HKLM\SOFTWARE\Classes). The store is $HVP_REGISTRY when set, else
${XDG_DATA_HOME:-$HOME/.local/share}/hvp/registry.db.

query   shows the key's values and subkeys (/s: the whole tree), or one value (/v NAME, /ve for the
        default value).
add     creates the key with every missing level and, with /v or /ve, sets a value. TYPE is
        REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_QWORD,
        REG_BINARY, REG_NONE or a type number. DATA: text for the string types (stored with its
        terminating zero; REG_MULTI_SZ strings separated by \0), a decimal or 0x number for the
        DWORD and QWORD types, hex digits for everything else. /f is accepted; nothing prompts.
delete  removes the key with everything below it, or one value (/v, /ve), or all its values (/va).
export  writes the key and everything below it to FILE in the text format below, whole: a
        failed or killed export leaves the old FILE.
import  reads such a FILE; keys are created, values set, nothing else is removed. The whole file
        is checked before anything is written, and written as one transaction: all of it or,
        after a failure or a kill, none of it. A name holding a NUL (%00) is refused.

Export format (plain ASCII, line based):
  HVP-REG 1                       first line
  ; comment                       lines starting with ';' and empty lines are ignored
  [ROOT\key\sub]                  a key, ROOT the long root name
  "NAME"=TYPE:HEX                 a value of the key above; @=TYPE:HEX for the default value
TYPE is a name as for add or 0xXXXXXXXX; HEX is the value's bytes, two hex digits each, exactly
as stored (possibly none). In key and value names, '%', '"', control bytes, DEL and bytes of
0x80 and above are written as %HH, so every name and every byte survives the round trip.

Exit status: 0 success, 1 usage error, 2 key or value not found, 3 any other error (store not
writable or not a registry, file not readable or malformed...). Errors are one line on stderr.
)";

// Scripts may test these numbers, which are listed in kHelp. The commands return them as plain
// int, and main passes them on as the process status.
enum ExitCode { kOk = 0, kUsage = 1, kNotFound = 2, kFailed = 3 };


// Returns the status as well as printing, so a caller can end with "return Usage(...)" in one
// step.
int Usage(const std::string& message) {
  std::fprintf(stderr, "hvp-reg: %s (hvp-reg --help for usage)\n", message.c_str());
  return kUsage;
}

// Gives fixed wording for the codes a user is likely to meet; any other code keeps its number, so
// 1234 becomes "error 1234".
std::string Describe(LONG rc) {
  switch (rc) {
    case ERROR_FILE_NOT_FOUND:
      return "not found";
    case ERROR_ACCESS_DENIED:
      return "access denied (error 5)";
    case ERROR_BADDB:
      return "the store is not a registry database (error 1009)";
    case ERROR_REGISTRY_CORRUPT:
      return "the store is damaged (error 1015)";
    case ERROR_BAD_PATHNAME:
      return "malformed key path (error 161)";
    case ERROR_KEY_DELETED:
      return "key deleted meanwhile (error 1018)";
    case ERROR_BUSY:
      return "the store is busy (error 170)";
    case ERROR_INVALID_PARAMETER:
      return "a name longer, or a key deeper, than the registry allows (error 87)";
    case ERROR_CANTREAD:
      return "the store holds changes that only a process allowed to write its folder can read"
             " (error 1012)";
    case ERROR_TRANSACTIONAL_CONFLICT:
      return "another process changed the store meanwhile (error 6800)";
    default:
      return "error " + std::to_string(rc);
  }
}

// Only ERROR_FILE_NOT_FOUND maps to kNotFound; every other code becomes kFailed. The wording and
// the status therefore both come from the same rc, which must be a registry error code and not an
// errno.
int Fail(const std::string& what, LONG rc) {
  std::fprintf(stderr, "hvp-reg: %s: %s\n", what.c_str(), Describe(rc).c_str());
  return rc == ERROR_FILE_NOT_FOUND ? kNotFound : kFailed;
}

// For failures that have no registry code, such as file errors and malformed import files; the
// caller supplies the whole message.
int FailText(const std::string& message) {
  std::fprintf(stderr, "hvp-reg: %s\n", message.c_str());
  return kFailed;
}

// Options are collected here without regard to the command. Each command checks the combinations
// it cares about, and options it does not look at have no effect.
struct Args {
  std::vector<std::string> positional;
  // An unset optional and an empty string differ here: unset means the command is about the key
  // itself, empty means its default value. /v with an empty NAME therefore acts like /ve.
  std::optional<std::string> valueName;  // /v NAME, or "" for /ve
  bool allValues = false;                // /va
  std::optional<std::string> type;
  std::optional<std::string> data;
  bool recursive = false;
};

// Accepts '/' or '-' before the name and ignores the case of the argument, but compares with name
// as it stands, so callers must pass name in lower case.
bool IsSwitch(const std::string& arg, const char* name) {
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  const std::string_view rest = std::string_view(arg).substr(1);
  // The whole word has to match. Otherwise /ve would be taken for /v, and a path such as
  // /var/x.reg for an option.
  if (rest.size() != std::strlen(name)) return false;
  for (size_t i = 0; i < rest.size(); ++i) {
    // The cast matters because tolower is undefined for negative char values, which bytes of 0x80
    // and above can be.
    if (std::tolower(static_cast<unsigned char>(rest[i])) != name[i]) return false;
  }
  return true;
}

// Parses the arguments after the command; nullopt (with a message printed) on a usage error.
std::optional<Args> ParseArgs(int argc, char** argv, int* exitCode) {
  Args a;
  // Starts at 2 because argv[0] is the program and argv[1] the command.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the word after the option and moves i past it, so the loop does not look at it again.
    // The word is taken as it stands, even when it starts with '-' or '/': "/d -x" gives the data
    // "-x".
    auto next = [&](const char* what) -> std::optional<std::string> {
      if (i + 1 >= argc) {
        *exitCode = Usage(std::string(what) + " needs an argument");
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    if (IsSwitch(arg, "v")) {
      // The comma expression first prints the message and stores the status, then returns nullopt.
      // /v and /ve share valueName, so this check also refuses one of each.
      if (a.valueName) return *exitCode = Usage("more than one value name"), std::nullopt;
      a.valueName = next("/v");
      if (!a.valueName) return std::nullopt;
    } else if (IsSwitch(arg, "ve")) {
      if (a.valueName) return *exitCode = Usage("more than one value name"), std::nullopt;
      a.valueName = "";
    } else if (IsSwitch(arg, "va")) {
      a.allValues = true;
    } else if (IsSwitch(arg, "t")) {
      // A repeated /t or /d replaces the earlier one, unlike /v, which is refused the second time.
      a.type = next("/t");
      if (!a.type) return std::nullopt;
    } else if (IsSwitch(arg, "d")) {
      a.data = next("/d");
      if (!a.data) return std::nullopt;
    } else if (IsSwitch(arg, "s")) {
      a.recursive = true;
    } else if (IsSwitch(arg, "f") || IsSwitch(arg, "y")) {
      // Nothing ever prompts.
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Unknown /words are taken as positional: absolute file paths start with '/'.
      return *exitCode = Usage("unknown option " + arg), std::nullopt;
    } else {
      a.positional.push_back(arg);
    }
  }
  return a;
}

// A malformed path counts as a usage error, so *exitCode is set here and the commands return it
// unchanged. When a key is returned, *exitCode is left alone.
std::optional<KeyPath> KeyArg(const std::string& text, int* exitCode) {
  auto key = ParseKeyPath(text);
  if (!key) *exitCode = Usage("not a key (HKLM\\..., HKCU\\..., HKCR\\...): " + text);
  return key;
}

LONG OpenKey(const KeyPath& key, REGSAM access, HKEY* out) {
  return RegOpenKeyExA(key.root, key.subKey.c_str(), 0, access, out);
}

// For people only: the registry calls must be given the real name, which is empty for the default
// value.
std::string ValueLabel(const std::string& name) { return name.empty() ? "(Default)" : name; }

void PrintValue(const Value& v) {
  std::printf("    %s    %s    %s\n", ValueLabel(v.name).c_str(), TypeName(v.type).c_str(),
              DisplayData(v.type, v.data).c_str());
}

void PrintKey(const std::string& label, const std::vector<Value>& values) {
  std::printf("%s\n", label.c_str());
  for (const Value& v : values) PrintValue(v);
}

// Borrows the key handle; Query opens it and closes it. Without recursive it makes one listing of
// values and one of subkeys, with it the work goes to WalkTree and a callback prints each key.
int QueryTree(HKEY key, const std::string& display, bool recursive) {
  if (!recursive) {
    // Only the key itself: its subkeys are listed, not entered.
    std::vector<Value> values;
    std::vector<std::string> subKeys;
    LONG rc = ReadValues(key, &values);
    if (rc == ERROR_SUCCESS) rc = ReadSubKeys(key, &subKeys);
    // Both lists are read before anything is printed, so a failure here gives an error line and no
    // partial output.
    if (rc != ERROR_SUCCESS) return Fail("query " + display, rc);
    PrintKey(display, values);
    if (!subKeys.empty()) std::printf("\n");
    for (const std::string& name : subKeys) std::printf("%s\\%s\n", display.c_str(), name.c_str());
    return kOk;
  }
  // Lets the callback put an empty line between keys but none before the first one.
  bool first = true;
  std::string failedAt;
  const LONG rc = WalkTree(
      key, display,
      [](const std::string& parent, const std::string& name) { return parent + "\\" + name; },
      [&](const std::string& label, const std::vector<Value>& values,
          const std::vector<std::string>&) {
        if (!first) std::printf("\n");
        first = false;
        PrintKey(label, values);
      },
      &failedAt);
  // The message names failedAt, which WalkTree fills in, and not the key the user asked for, since
  // the failure may lie further down the tree.
  return rc == ERROR_SUCCESS ? kOk : Fail("query " + failedAt, rc);
}

// Reads one value in two calls, first for its size and then for its data. Another process may
// change the value between them, so the result of the first call is only a guess at the buffer
// needed.
LONG QueryOne(HKEY key, const std::string& name, Value* v) {
  for (;;) {
    DWORD size = 0;
    // With a null data pointer the call only reports type and size. A missing value is noticed
    // here and returned as ERROR_FILE_NOT_FOUND, which Fail turns into status 2.
    LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &v->type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    v->data.assign(size, '\0');
    rc = RegQueryValueExA(key, name.c_str(), nullptr, &v->type,
                          reinterpret_cast<BYTE*>(v->data.data()), &size);
    if (rc == ERROR_MORE_DATA) continue;  // grown meanwhile
    // size now holds the bytes really delivered, so this drops the tail if the value shrank
    // between the calls.
    v->data.resize(size);
    v->name = name;
    return rc;
  }
}

int Query(const Args& a, int* exitCode) {
  if (a.positional.size() != 1) return Usage("query takes one KEY");
  const auto key = KeyArg(a.positional[0], exitCode);
  if (!key) return *exitCode;
  HKEY h = nullptr;
  LONG rc = OpenKey(*key, KEY_READ, &h);
  if (rc != ERROR_SUCCESS) return Fail("key " + key->Display(), rc);
  // From here on the key is open, so the outcome goes into result and every path reaches
  // RegCloseKey.
  int result = kOk;
  if (a.valueName) {
    Value v;
    rc = QueryOne(h, *a.valueName, &v);
    if (rc == ERROR_SUCCESS) {
      std::printf("%s\n", key->Display().c_str());
      PrintValue(v);
    } else {
      result = Fail("value \"" + ValueLabel(*a.valueName) + "\" of " + key->Display(), rc);
    }
  } else {
    result = QueryTree(h, key->Display(), a.recursive);
  }
  RegCloseKey(h);
  return result;
}

// All parsing comes before the first registry call: a bad type or bad data ends as a usage error
// without having created the key. Without /v or /ve only the key is created.
int Add(const Args& a, int* exitCode) {
  if (a.positional.size() != 1) return Usage("add takes one KEY");
  const auto key = KeyArg(a.positional[0], exitCode);
  if (!key) return *exitCode;
  // Without a value name the type and data would have nowhere to go, so this is refused instead of
  // ignored.
  if (!a.valueName && (a.type || a.data)) return Usage("/t and /d need /v NAME or /ve");
  DWORD type = REG_SZ;
  if (a.type) {
    const auto parsed = ParseType(*a.type);
    if (!parsed) return Usage("unknown type " + *a.type);
    type = *parsed;
  }
  std::optional<std::string> bytes;
  if (a.valueName) {
    // Missing /d counts as empty text. For REG_SZ that stores a single zero byte; for REG_DWORD an
    // empty text is no number, so the command ends with the usage error below.
    bytes = DataFromCommandLine(type, a.data.value_or(""));
    if (!bytes) return Usage("data \"" + a.data.value_or("") + "\" does not fit " + TypeName(type));
  }
  HKEY h = nullptr;
  // An existing key is simply opened by this call, so adding a value to it works the same way.
  LONG rc = RegCreateKeyExA(key->root, key->subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &h, nullptr);
  if (rc != ERROR_SUCCESS) return Fail("create " + key->Display(), rc);
  if (bytes) {
    rc = RegSetValueExA(h, a.valueName->c_str(), 0, type,
                        reinterpret_cast<const BYTE*>(bytes->data()),
                        static_cast<DWORD>(bytes->size()));
  }
  RegCloseKey(h);
  // The dereference is sound because a failed create has already returned: rc can only be an error
  // here if RegSetValueExA ran, and that needs a value name.
  if (rc != ERROR_SUCCESS) return Fail("set \"" + ValueLabel(*a.valueName) + "\"", rc);
  return kOk;
}

// Handles three cases: the whole key when neither a value name nor /va is given, one value, or all
// values. The last two leave the key and its subkeys in place.
int Delete(const Args& a, int* exitCode) {
  if (a.positional.size() != 1) return Usage("delete takes one KEY");
  const auto key = KeyArg(a.positional[0], exitCode);
  if (!key) return *exitCode;
  if (a.valueName && a.allValues) return Usage("/v, /ve and /va exclude each other");
  if (!a.valueName && !a.allValues) {
    // An empty subKey means the user named just a root such as HKLM, and a tree delete there would
    // empty it. Values directly under a root can still be deleted through the code below.
    if (key->subKey.empty()) return Usage("refusing to delete a root key");
    const LONG rc = RegDeleteTreeA(key->root, key->subKey.c_str());
    return rc == ERROR_SUCCESS ? kOk : Fail("delete " + key->Display(), rc);
  }
  HKEY h = nullptr;
  // KEY_READ is for listing the values, KEY_SET_VALUE for deleting them.
  LONG rc = OpenKey(*key, KEY_READ | KEY_SET_VALUE, &h);
  if (rc != ERROR_SUCCESS) return Fail("key " + key->Display(), rc);
  if (a.valueName) {
    rc = RegDeleteValueA(h, a.valueName->c_str());
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS) {
      return Fail("value \"" + ValueLabel(*a.valueName) + "\" of " + key->Display(), rc);
    }
    return kOk;
  }
  std::vector<Value> values;
  // The names are collected before the first delete, because deleting during an enumeration by
  // index would shift the remaining values and skip some.
  rc = ReadValues(h, &values);
  // Stops at the first error. The deletes are separate calls with no transaction, so values
  // removed before the error stay removed.
  for (size_t i = 0; rc == ERROR_SUCCESS && i < values.size(); ++i) {
    rc = RegDeleteValueA(h, values[i].name.c_str());
  }
  RegCloseKey(h);
  return rc == ERROR_SUCCESS ? kOk : Fail("delete values of " + key->Display(), rc);
}

// Folds only ASCII letters ('a' is 97, minus 32 gives 'A', 65); other bytes must match exactly.
// The sizes are compared first because std::equal reads as many characters from b as a has.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

// The key's path as stored (names compare without case; the export keeps the stored spelling).
LONG StoredPath(const KeyPath& key, std::vector<std::string>* parts) {
  // Walks down one level at a time. current is the parent being searched; it is closed as soon as
  // the next level replaces it, except for key.root, which belongs to the caller's KeyPath and
  // must stay open.
  HKEY current = key.root;
  size_t start = 0;
  LONG rc = ERROR_SUCCESS;
  while (rc == ERROR_SUCCESS && start < key.subKey.size()) {
    // For SOFTWARE\Foo the first round finds the backslash at 8, takes 8 characters and sets start
    // to 9; the second finds none, takes "Foo" and sets start to the size, which ends the loop. An
    // empty subKey skips the loop and leaves parts empty.
    const size_t slash = key.subKey.find('\\', start);
    const std::string part = key.subKey.substr(start, slash == std::string::npos ? slash : slash - start);
    start = slash == std::string::npos ? key.subKey.size() : slash + 1;
    HKEY next = nullptr;
    rc = RegOpenKeyExA(current, part.c_str(), 0, KEY_READ, &next);
    std::vector<std::string> names;
    if (rc == ERROR_SUCCESS) rc = ReadSubKeys(current, &names);
    // Keeps the typed spelling if no listed name matches, for example when the listing failed.
    std::string stored = part;
    for (const std::string& n : names) {
      if (SameName(n, part)) {
        stored = n;
        break;
      }
    }
    parts->push_back(stored);
    if (current != key.root) RegCloseKey(current);
    current = next;
  }
  // Closes the last level opened. current is null when an open failed, since next then stayed
  // null.
  if (current && current != key.root) RegCloseKey(current);
  return rc;
}

// Appends to *out one block per key. A value "n" of type REG_DWORD holding 42 becomes
// "n"=REG_DWORD:2a000000, and a default REG_SZ "hi" becomes @=REG_SZ:686900, its terminating zero
// included. line must already be escaped, as only the names below it are escaped here.
LONG ExportTree(HKEY key, const std::string& line, std::string* out, std::string* failedAt) {
  return WalkTree(
      key, line,
      [](const std::string& parent, const std::string& name) {
        // Each name is escaped before it is joined, so the backslashes between levels stay plain
        // and ParseImport can split on them.
        return parent + "\\" + EscapeName(name);
      },
      [&](const std::string& label, const std::vector<Value>& values,
          const std::vector<std::string>&) {
        *out += "\n[" + label + "]\n";
        for (const Value& v : values) {
          if (v.name.empty()) {
            *out += "@";
          } else {
            out->append("\"").append(EscapeName(v.name)).append("\"");
          }
          out->append("=").append(TypeName(v.type)).append(":").append(ToHex(v.data)).append("\n");
        }
      },
      failedAt);
}

// Builds the complete text in memory and touches the file only at the end, so an error while
// reading the registry leaves FILE as it was.
int Export(const Args& a, int* exitCode) {
  if (a.positional.size() != 2) return Usage("export takes KEY and FILE");
  const auto key = KeyArg(a.positional[0], exitCode);
  if (!key) return *exitCode;
  const std::string& file = a.positional[1];
  std::vector<std::string> parts;
  LONG rc = StoredPath(*key, &parts);
  if (rc != ERROR_SUCCESS) return Fail("key " + key->Display(), rc);
  std::string line = key->rootName;
  // Uses the stored spelling from StoredPath, not what the user typed, so "hklm\software" does not
  // change the case of names in the file.
  for (const std::string& p : parts) line += "\\" + EscapeName(p);
  HKEY h = nullptr;
  rc = OpenKey(*key, KEY_READ, &h);
  if (rc != ERROR_SUCCESS) return Fail("key " + key->Display(), rc);
  std::string text = std::string(kFileHeader) + "\n; exported by hvp-reg\n";
  std::string failedAt;
  rc = ExportTree(h, line, &text, &failedAt);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return Fail("export " + failedAt, rc);
  // Written whole, on disk before it gets its name: a failed or killed export leaves the old
  // file (or none) and no temporary.
  const int e = hvp::kernel::WriteFileAtomically(file, text);
  // The write reports an errno value, not a registry code, so it goes through strerror and
  // FailText instead of Fail.
  if (e != 0) return FailText("cannot write " + file + ": " + std::strerror(e));
  return kOk;
}

// ParseImport has to accept the whole text before ImportKeys is called, so a malformed last line
// means no registry call has been made.
int Import(const Args& a) {
  if (a.positional.size() != 1) return Usage("import takes one FILE");
  const std::string& file = a.positional[0];
  std::ifstream in(file, std::ios::binary);
  if (!in) return FailText("cannot read " + file + ": " + std::strerror(errno));
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  const auto keys = ParseImport(file, text, &error);
  if (!keys) return FailText(error);
  std::string failed;
  const LONG rc = ImportKeys(*keys, &failed);
  return rc == ERROR_SUCCESS ? kOk : Fail(failed, rc);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "/?" || command == "help") {
    // Written with fputs because the text contains '%' signs, which printf would take as
    // conversions.
    std::fputs(kHelp, stdout);
    return kOk;
  }
  if (command == "--version") {
    std::puts("hvp-reg " HVP_VERSION);
    return kOk;
  }
  // ParseArgs and the commands overwrite this when they report an error through the pointer.
  int exitCode = kUsage;
  const auto args = ParseArgs(argc, argv, &exitCode);
  if (!args) return exitCode;
  // The options are parsed before the command name is checked, so a bad option is reported ahead
  // of an unknown command.
  if (command == "query") return Query(*args, &exitCode);
  if (command == "add") return Add(*args, &exitCode);
  if (command == "delete") return Delete(*args, &exitCode);
  if (command == "export") return Export(*args, &exitCode);
  if (command == "import") return Import(*args);
  return Usage("unknown command " + command);
}
