/*
 * Shows a help topic by copying it out of a .chm, with the objects it links to, into a cache
 * folder and passing the copied page to ShellExecuteA. ShowHelp splits the request and
 * ExtractChmTopic walks the links: ReadObject fetches an object's bytes, WriteObject stores them,
 * FindRelativeLinks picks out further links and ResolveChmName turns each into a name inside the
 * archive. A name must pass ResolveChmName before WriteObject sees it, because WriteObject splits
 * it into folders without checking its text. What carries over between calls is the cache on disk,
 * in a folder that CacheKey names from the .chm's path and stat data.
 */
#include "platform/shell/hhctrl/chm_help.h"

#include <chm_lib.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>

#include "platform/kernel/atomic_file.h"
#include "platform/kernel/debug_log.h"
#include "platform/shell/html_help.h"
#include "platform/shell/shell.h"

namespace hvp::hhctrl {
namespace {

HVP_LOG_CATEGORY(g_log, "module");

constexpr size_t kMaxObjects = 1000;
constexpr size_t kMaxLookups = 10000;
constexpr uint64_t kMaxTotalBytes = 64ull << 20;
constexpr uint64_t kMaxObjectBytes = 16ull << 20;
// Bounds the #SYSTEM object, which DefaultTopic loads whole before it parses an entry.
constexpr uint64_t kMaxSystemBytes = 1ull << 20;
constexpr size_t kMaxLevel = 255;
constexpr size_t kMaxLevels = 32;
constexpr size_t kMaxName = 512;
// Applies to a trimmed link before percent-decoding, so it is larger than kMaxName: a 512-byte
// name with every byte escaped takes 1536 characters and still fits.
constexpr size_t kMaxLink = 2048;

// ASCII only and independent of the locale. One byte stays one byte, which FindRelativeLinks
// relies on.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// Only s is folded, so suffix must be given in lower case.
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && LowerCopy(s.substr(s.size() - suffix.size())) == suffix;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Nullopt for an escape that is cut short or not hex, such as "%4" or "%zz". The result may hold
// any byte, NUL included; ResolveChmName rejects control characters afterwards.
std::optional<std::string> PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = HexDigit(s[i + 1]);
    const int lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// One pass, so decoded text is not decoded again: "&amp;lt;" becomes "&lt;", not "<". Entities
// outside the table stay as written.
std::string DecodeEntities(std::string_view s) {
  static const struct {
    std::string_view entity;
    char c;
  } kEntities[] = {{"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&#39;", '\''},
                   {"&lt;", '<'},  {"&gt;", '>'}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool replaced = false;
    if (s[i] == '&') {
      for (const auto& e : kEntities) {
        if (s.substr(i, e.entity.size()) == e.entity) {
          out += e.c;
          i += e.entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += s[i++];
  }
  return out;
}

// A scheme is a letter, then letters, digits, '+', '.' or '-' up to a ':'. "mailto:x" has one;
// "a/b:c" has none, since the '/' comes before the colon.
bool HasScheme(std::string_view link) {
  if (link.empty() || !((link[0] >= 'a' && link[0] <= 'z') || (link[0] >= 'A' && link[0] <= 'Z'))) return false;
  for (char c : link.substr(1)) {
    if (c == ':') return true;
    const bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '.' || c == '-';
    if (!schemeChar) return false;
  }
  return false;
}

void AddIfRelative(std::string link, std::vector<std::string>* out) {
  size_t b = 0, e = link.size();
  while (b < e && IsSpace(link[b])) ++b;
  while (e > b && IsSpace(link[e - 1])) --e;
  link = link.substr(b, e - b);
  // The leading '/' test also drops "//host/x" links. The empty test comes first because link[0]
  // is read after it.
  if (link.empty() || link.size() > kMaxLink || link[0] == '#' || link[0] == '/' || link[0] == '\\' ||
      link[0] == '?' || HasScheme(link)) {
    return;
  }
  out->push_back(std::move(link));
}

// The value that starts at text[i]: quoted, or up to a space or endChars.
std::string ValueAt(std::string_view text, size_t i, std::string_view endChars) {
  if (i >= text.size()) return {};
  if (text[i] == '"' || text[i] == '\'') {
    const size_t end = text.find(text[i], i + 1);
    // An unclosed quote gives an empty value, which AddIfRelative drops, instead of the rest of
    // the document.
    if (end == std::string_view::npos) return {};
    return std::string(text.substr(i + 1, end - i - 1));
  }
  size_t end = i;
  while (end < text.size() && !IsSpace(text[end]) && endChars.find(text[end]) == std::string_view::npos) ++end;
  return std::string(text.substr(i, end - i));
}

size_t SkipSpaces(std::string_view text, size_t i) {
  while (i < text.size() && IsSpace(text[i])) ++i;
  return i;
}

// The folder part of a name, with its '/'.
std::string FolderOf(const std::string& name) { return name.substr(0, name.rfind('/') + 1); }

struct ChmCloser {
  void operator()(chmFile* h) const { chm_close(h); }
};
using ChmHandle = std::unique_ptr<chmFile, ChmCloser>;

// Owns one descriptor; a negative one is allowed and not closed. fd is open to change because
// WriteObject swaps it while walking down folders.
struct FdCloser {
  explicit FdCloser(int f) : fd(f) {}
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  int fd;
};

// Reads a whole object into *out. The size recorded in the archive is compared with limit before
// memory is allocated for it, and a short read counts as failure, so *out is meaningful only when
// the result is true.
bool ReadObject(chmFile* h, const std::string& name, uint64_t limit, std::string* out) {
  chmUnitInfo ui{};
  if (chm_resolve_object(h, name.c_str(), &ui) != CHM_RESOLVE_SUCCESS) return false;
  if (ui.length > limit) {
    HVP_LOG_WARNING(g_log, "%s is too large to extract (%llu bytes)", name.c_str(), ui.length);
    return false;
  }
  out->assign(static_cast<size_t>(ui.length), '\0');
  if (ui.length == 0) return true;
  const LONGINT64 n = chm_retrieve_object(h, &ui, reinterpret_cast<unsigned char*>(out->data()), 0,
                                          static_cast<LONGINT64>(ui.length));
  return n == static_cast<LONGINT64>(ui.length);
}

// The default topic recorded in the file's #SYSTEM object (entry code 2).
std::string DefaultTopic(chmFile* h) {
  std::string sys;
  if (!ReadObject(h, "/#SYSTEM", kMaxSystemBytes, &sys)) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(sys.data());
  // Entries follow a 4-byte header, each a little-endian 16-bit code and 16-bit length, then the
  // data. Bytes 02 00 0A 00 announce code 2 with 10 bytes of data. An entry that runs past the end
  // stops the search.
  for (size_t off = 4; off + 4 <= sys.size();) {
    const unsigned code = p[off] | (p[off + 1] << 8);
    const size_t len = p[off + 2] | (p[off + 3] << 8);
    off += 4;
    if (off + len > sys.size()) break;
    if (code == 2) {
      std::string topic(sys.data() + off, len);
      // Cuts the topic at its first NUL, since the recorded length can include the terminator and
      // ResolveChmName refuses control characters.
      topic.resize(std::strlen(topic.c_str()));
      return topic;
    }
    off += len;
  }
  return {};
}

// A relative XDG_CACHE_HOME or HOME is ignored, as it would make the cache depend on the working
// directory. The user database is the last resort; empty means no cache folder can be named.
std::string CacheRoot() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/hvp/chm";
  const char* home = std::getenv("HOME");
  std::string base;
  if (home && home[0] == '/') {
    base = home;
  } else {
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof(buf), &found) != 0 || !found || !found->pw_dir) return {};
    base = found->pw_dir;
  }
  return base + "/.cache/hvp/chm";
}

std::string CacheKey(const std::string& absPath, const struct stat& st) {
  uint64_t hash = 0xcbf29ce484222325ull;
  auto mix = [&hash](const void* data, size_t n) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) hash = (hash ^ b[i]) * 0x100000001b3ull;
  };
  // The terminating NUL is mixed in too and separates the path from the numbers that follow.
  mix(absPath.c_str(), absPath.size() + 1);
  const int64_t facts[] = {static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                           static_cast<int64_t>(st.st_mtim.tv_nsec), static_cast<int64_t>(st.st_ino),
                           static_cast<int64_t>(st.st_dev)};
  mix(facts, sizeof(facts));
  std::string name = absPath.substr(absPath.rfind('/') + 1);
  for (char& c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    if (!keep) c = '_';
  }
  if (name.size() > 64) name.resize(64);
  char hex[17];
  std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
  return name + "-" + hex;
}

// Writes data as the name (checked by ResolveChmName) below the folder keyFd, through folders
// opened without following links. A plain file already there is the same object (the folder is
// that of one version of the file) and is kept.
bool WriteObject(int keyFd, const std::string& name, std::string_view data) {
  std::vector<std::string> levels;
  // Starts at 1 to skip the leading '/': "/img/a.gif" gives "img" and "a.gif". A resolved name has
  // at least one level, so levels.back() below is valid.
  for (size_t start = 1; start <= name.size();) {
    const size_t end = name.find('/', start);
    levels.push_back(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Works on a duplicate because each step down closes the current folder, while keyFd stays the
  // caller's for the next object.
  int dirFd = dup(keyFd);
  if (dirFd < 0) return false;
  FdCloser dir(dirFd);
  for (size_t i = 0; i + 1 < levels.size(); ++i) {
    // EEXIST does not tell what exists. The openat below decides: it fails for a symbolic link or
    // a plain file.
    if (mkdirat(dir.fd, levels[i].c_str(), 0700) != 0 && errno != EEXIST) return false;
    const int next = openat(dir.fd, levels[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      HVP_LOG_WARNING(g_log, "not extracting %s: a level is no folder of ours", name.c_str());
      return false;
    }
    close(dir.fd);
    dir.fd = next;
  }
  const std::string& leaf = levels.back();
  struct stat st;
  // Looks at the entry itself, not at a link's target, so a symbolic link in the leaf's place is
  // not taken for a plain file.
  if (fstatat(dir.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISREG(st.st_mode)) return true;
    HVP_LOG_WARNING(g_log, "not extracting %s: something else has its place", name.c_str());
    return false;
  }
  hvp::kernel::AtomicFile file;
  return file.Open(dir.fd, leaf, 0600) == 0 && file.Write(data) == 0 && file.Commit() == 0;
}

bool IsPage(const std::string& name) {
  return EndsWithNoCase(name, ".htm") || EndsWithNoCase(name, ".html") || EndsWithNoCase(name, ".xhtml");
}

}  // namespace

// Searching for ".chm::" first keeps an earlier "::" in the path from splitting it. In
// "/a/b.chm::/t.htm>main" the match is at 4 and sep becomes 8, giving file "/a/b.chm" and topic
// "/t.htm". Without ".chm::", the first "::" splits, and the file counts as compiled whatever its
// extension.
HelpRequest ParseHelpRequest(std::string_view pszFile) {
  HelpRequest req;
  const std::string lower = LowerCopy(pszFile);
  size_t sep = lower.find(".chm::");
  if (sep != std::string::npos) {
    sep += 4;
  } else {
    sep = lower.find("::");
  }
  if (sep == std::string::npos) {
    req.file = std::string(pszFile);
    req.compiled = EndsWithNoCase(pszFile, ".chm");
    return req;
  }
  req.file = std::string(pszFile.substr(0, sep));
  std::string_view topic = pszFile.substr(sep + 2);
  topic = topic.substr(0, topic.find('>'));
  req.topic = std::string(topic);
  req.compiled = true;
  return req;
}

// Base "/Filters/" with link "../img/a%20b.gif" gives "/Filters/../img/a b.gif"; ".." removes
// "Filters" and the result is "/img/a b.gif".
std::optional<std::string> ResolveChmName(std::string_view base, std::string_view link) {
  // Cut before decoding, so an escaped "%23" or "%3F" remains part of the name. A link that is
  // only a fragment ends up empty and is refused.
  link = link.substr(0, link.find_first_of("#?"));
  if (link.empty()) return std::nullopt;
  // Must precede the split into levels: "%2e%2e" and "%2F" then count as ".." and '/' in the
  // checks below.
  std::optional<std::string> decoded = PercentDecode(link);
  if (!decoded) return std::nullopt;
  for (char c : *decoded) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '\\' || c == ':') return std::nullopt;
  }
  const std::string full = (*decoded)[0] == '/' ? *decoded : std::string(base) + *decoded;
  std::vector<std::string> levels;
  for (size_t start = 0; start <= full.size();) {
    size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    const std::string level = full.substr(start, end - start);
    if (level == "..") {
      // Climbing above the root refuses the link instead of stopping at the root.
      if (levels.empty()) return std::nullopt;
      levels.pop_back();
    } else if (!level.empty() && level != ".") {
      if (level.size() > kMaxLevel) return std::nullopt;
      levels.push_back(level);
    }
    start = end + 1;
  }
  if (levels.empty() || levels.size() > kMaxLevels || levels[0][0] == '#' || levels[0][0] == '$') {
    return std::nullopt;
  }
  std::string name;
  for (const std::string& level : levels) name += "/" + level;
  if (name.size() > kMaxName) return std::nullopt;
  return name;
}

std::vector<std::string> FindRelativeLinks(std::string_view text, bool stylesheet) {
  std::vector<std::string> links;
  // Used for searching only. It has the same length as text, so positions found here index text,
  // from which values are taken with their case intact.
  const std::string lower = LowerCopy(text);
  // url(...) in stylesheets and in pages' style attributes and elements.
  for (size_t i = lower.find("url("); i != std::string::npos; i = lower.find("url(", i + 4)) {
    const size_t v = SkipSpaces(text, i + 4);
    std::string value = ValueAt(text, v, ")");
    AddIfRelative(stylesheet ? value : DecodeEntities(value), &links);
  }
  if (stylesheet) {
    // Handles the quoted form of @import; the url(...) form was already collected by the loop
    // above.
    for (size_t i = lower.find("@import"); i != std::string::npos; i = lower.find("@import", i + 7)) {
      const size_t v = SkipSpaces(text, i + 7);
      if (v < text.size() && (text[v] == '"' || text[v] == '\'')) AddIfRelative(ValueAt(text, v, ";"), &links);
    }
    return links;
  }
  for (std::string_view attr : {std::string_view("href"), std::string_view("src"), std::string_view("background")}) {
    for (size_t i = lower.find(attr); i != std::string::npos; i = lower.find(attr, i + attr.size())) {
      // Requires whitespace before the name, so "data-src" does not match as "src".
      if (i == 0 || !IsSpace(text[i - 1])) continue;
      size_t v = SkipSpaces(text, i + attr.size());
      if (v >= text.size() || text[v] != '=') continue;
      v = SkipSpaces(text, v + 1);
      AddIfRelative(DecodeEntities(ValueAt(text, v, ">")), &links);
    }
  }
  return links;
}

// Builds the same key as ExtractChmTopic, so both must keep using CacheKey on the resolved path.
// Empty when the file cannot be resolved or no cache root is known.
std::string ChmCacheFolder(const std::string& chmPath) {
  char abs[PATH_MAX];
  struct stat st;
  const std::string root = CacheRoot();
  if (root.empty() || !realpath(chmPath.c_str(), abs) || stat(abs, &st) != 0) return {};
  return root + "/" + CacheKey(abs, st);
}

// Objects are read from the .chm on each call even when their cached copies exist, because the
// links are found in the data just read.
std::string ExtractChmTopic(const std::string& chmPath, const std::string& topic) {
  char abs[PATH_MAX];
  struct stat st;
  if (!realpath(chmPath.c_str(), abs) || stat(abs, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  ChmHandle chm(chm_open(abs));
  if (!chm) {
    HVP_LOG_WARNING(g_log, "%s is no compiled help file", abs);
    return {};
  }
  const std::string wanted = topic.empty() ? DefaultTopic(chm.get()) : topic;
  const std::optional<std::string> first = ResolveChmName("/", wanted);
  if (!first) return {};

  const std::string root = CacheRoot();
  if (root.empty()) return {};
  std::error_code ec;
  // An error here is not examined; the open below fails if the folder is missing.
  std::filesystem::create_directories(root, ec);
  const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return {};
  FdCloser rootDir(rootFd);
  const std::string key = CacheKey(abs, st);
  if (mkdirat(rootFd, key.c_str(), 0700) != 0 && errno != EEXIST) return {};
  FdCloser keyDir(openat(rootFd, key.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (keyDir.fd < 0) return {};

  // The topic first, then what the extracted pages link to, breadth first, within the bounds.
  std::deque<std::string> queue{*first};
  // Names enter when queued, not when extracted, so pages that link to each other are visited once
  // and the walk ends. Names that later fail also count towards kMaxLookups.
  std::set<std::string> seen{*first};
  uint64_t total = 0;
  size_t objects = 0;
  bool topicDone = false;
  while (!queue.empty() && objects < kMaxObjects) {
    const std::string name = std::move(queue.front());
    queue.pop_front();
    std::string data;
    const bool isTopic = name == *first;
    // The limit shrinks with what is left: after 60 MiB an object may have at most 4 MiB. So total
    // cannot pass kMaxTotalBytes and the subtraction cannot wrap.
    if (!ReadObject(chm.get(), name, std::min(kMaxObjectBytes, kMaxTotalBytes - total), &data) ||
        !WriteObject(keyDir.fd, name, data)) {
      // Without the topic there is nothing to show, but a missing image or linked page is merely
      // skipped.
      if (isTopic) return {};
      continue;
    }
    topicDone = topicDone || isTopic;
    total += data.size();
    ++objects;
    const bool stylesheet = EndsWithNoCase(name, ".css");
    // Other objects, such as images, are stored but not searched for links.
    if (!stylesheet && !IsPage(name)) continue;
    for (const std::string& link : FindRelativeLinks(data, stylesheet)) {
      std::optional<std::string> linked = ResolveChmName(FolderOf(name), link);
      if (seen.size() >= kMaxLookups) break;
      if (linked && seen.insert(*linked).second) queue.push_back(std::move(*linked));
    }
  }
  if (!topicDone) return {};
  HVP_LOG_DEBUG(g_log, "%s: %zu objects extracted for %s", abs, objects, first->c_str());
  // A resolved name begins with '/', so no separator is needed before it.
  return root + "/" + key + *first;
}

// The last parameter is ignored. A page outside a .chm is opened where it lies, without a cache
// copy, provided it is a regular file.
HWND ShowHelp(HWND hwndCaller, LPCSTR pszFile, UINT uCommand, DWORD_PTR) {
  if (uCommand != HH_DISPLAY_TOPIC || !pszFile || !*pszFile) return nullptr;
  const HelpRequest req = ParseHelpRequest(pszFile);
  std::string target;
  if (req.compiled) {
    target = ExtractChmTopic(req.file, req.topic);
  } else {
    struct stat st;
    if (stat(req.file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) target = req.file;
  }
  if (target.empty()) return nullptr;
  const auto result = reinterpret_cast<intptr_t>(ShellExecuteA(hwndCaller, "open", target.c_str(), nullptr, nullptr, SW_SHOW));
  // ShellExecuteA reports success with a value above 32; smaller values are error codes.
  return result > 32 ? hwndCaller : nullptr;
}

}  // namespace hvp::hhctrl
