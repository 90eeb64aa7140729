/*
 * Parses INI text into lines that keep their raw text and ending beside the parsed kind, name and
 * value, so joining them again gives back the input. The constructor splits the text and Classify
 * fills in the parsed fields; edits change, add or remove lines and classify those they write.
 * Lookups scan the lines, except that FindValue uses a hash index and a position hint once
 * BuildIndex has run. Edits clear m_indexed first, because the index holds line numbers and views
 * of the lines' names that an edit can invalidate; BuildIndex has to run again to get the fast
 * path back.
 */
#include "platform/profile/profile_document.h"

#include <set>

namespace hvp::profile {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Bytes outside a to z pass unchanged, so non-ASCII letters in a name match only byte for byte.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string FoldName(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Fold(c);
  return out;
}

// Built by appending: GCC 12 misreads operator+ chains here as overlapping copies (-Wrestrict).
std::string KeyLine(std::string_view key, std::string_view value) {
  std::string line;
  line.reserve(key.size() + 1 + value.size());
  line.append(key).append(1, '=').append(value);
  return line;
}

std::string HeaderLine(std::string_view section) {
  std::string line;
  line.reserve(section.size() + 2);
  line.append(1, '[').append(section).append(1, ']');
  return line;
}

// Expects a fresh line, or a key line that stays one: the early returns set only some fields and
// would leave an old name, value or valuePos behind.
void Classify(ProfileLine& line) {
  const std::string& t = line.text;
  size_t p = 0;
  while (p < t.size() && IsBlank(t[p])) ++p;
  if (p == t.size()) {
    line.kind = LineKind::Blank;
    return;
  }
  std::string_view rest = std::string_view(t).substr(p);
  if (rest.front() == ';' || rest.front() == '#') {
    line.kind = LineKind::Comment;
    return;
  }
  if (rest.front() == '[') {
    // A header without its ']' still opens a section, named by the rest of the line.
    size_t close = rest.find(']');
    line.kind = LineKind::Section;
    // Text after the ']' is ignored: in "[ab] x" close is 3, so the 2 characters from index 1 give
    // "ab". Without a ']' the name runs to the end of the line.
    line.name = Trim(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1));
    return;
  }
  line.kind = LineKind::Key;
  // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c".
  size_t eq = rest.find('=');
  if (eq == std::string_view::npos) {
    // A bare name is a key with an empty value.
    line.name = Trim(rest);
    return;
  }
  line.name = Trim(rest.substr(0, eq));
  // The position counts from the start of text, not of rest, hence the added p. For "  a = 5", p
  // is 2 and eq is 2, so vp starts at 5 and moves over the blank to 6.
  size_t vp = p + eq + 1;
  while (vp < t.size() && IsBlank(t[vp])) ++vp;
  line.valuePos = vp;
  std::string_view value = Trim(std::string_view(t).substr(vp));
  // The length check keeps a lone quote from matching itself as both ends. Only one pair is
  // removed, and valuePos still points at the opening quote, so SetValue replaces the quotes along
  // with the value.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  line.value = value;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

ProfileDocument::ProfileDocument(std::string_view text) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) {
    m_bom = kBom;
    text.remove_prefix(kBom.size());
  }
  // One line per line end, plus a last one without: no regrowth on large files.
  size_t lines = 1;
  for (size_t i = 0; i < text.size(); ++i)
    lines += text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
  m_lines.reserve(lines);
  while (!text.empty()) {
    // CR, LF and CR LF each end a line.
    ProfileLine line;
    // A plain scan: find_first_of calls memchr on the set once per character.
    size_t end = 0;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    // npos marks a last line without an ending; its eol stays empty, so Text does not add one.
    if (end == text.size()) end = text.npos;
    line.text = text.substr(0, end);
    size_t next = text.size();
    if (end != text.npos) {
      const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      if (crlf) {
        line.eol.assign("\r\n");
      } else {
        line.eol.assign(1, text[end]);
      }
      next = end + line.eol.size();
    }
    // The first line's ending becomes the style for added lines, even if later lines differ. It is
    // still empty after the loop only for an empty text or a single line without an ending.
    if (m_newline.empty()) m_newline = line.eol;
    Classify(line);
    m_lines.push_back(std::move(line));
    text.remove_prefix(next);
  }
  if (m_newline.empty()) m_newline.assign(1, '\n');
}

std::string ProfileDocument::Text() const {
  size_t size = m_bom.size();
  for (const ProfileLine& line : m_lines) size += line.text.size() + line.eol.size();
  std::string out;
  out.reserve(size);
  out += m_bom;
  for (const ProfileLine& line : m_lines) {
    out += line.text;
    out += line.eol;
  }
  return out;
}

size_t ProfileDocument::FindSection(std::string_view section) const {
  for (size_t i = 0; i < m_lines.size(); ++i) {
    if (m_lines[i].kind == LineKind::Section && SameName(m_lines[i].name, section)) return i;
  }
  return std::string::npos;
}

size_t ProfileDocument::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < m_lines.size() && m_lines[i].kind != LineKind::Section) ++i;
  return i;
}

// Each byte is folded before mixing, because names that SameName treats as equal must hash alike
// for the map to find them. The cast keeps bytes above 0x7F from being sign-extended.
size_t ProfileDocument::NameHash::operator()(std::string_view name) const {
  size_t h = 1469598103934665603ull;
  for (char c : name) h = (h ^ static_cast<unsigned char>(Fold(c))) * 1099511628211ull;
  return h;
}

void ProfileDocument::BuildIndex() {
  m_index.clear();
  m_sectionOf.assign(m_lines.size(), std::string::npos);
  m_found.assign(m_lines.size(), false);
  NameMap<size_t>* keys = nullptr;  // the section being read, when it is the first of its name
  size_t header = std::string::npos;
  for (size_t i = 0; i < m_lines.size(); ++i) {
    const ProfileLine& line = m_lines[i];
    if (line.kind == LineKind::Section) {
      // An existing entry is left alone, so a repeated header sets keys to null and its keys are
      // not indexed. For the lines [a], x=1, x=2, [A], y=3, m_found is true only for the first
      // two, and m_sectionOf is 0, 0, 0, 3, 3. Keys before the first header get npos.
      const auto [it, first] = m_index.try_emplace(std::string_view(line.name));
      keys = first ? &it->second : nullptr;
      header = i;
      m_found[i] = first;
    } else if (line.kind == LineKind::Key && keys) {
      m_found[i] = keys->try_emplace(std::string_view(line.name), i).second;
    }
    m_sectionOf[i] = header;
  }
  m_hint.store(0, std::memory_order_relaxed);
  m_indexed = true;
}

const std::string* ProfileDocument::FindValue(std::string_view section, std::string_view key) const {
  if (m_indexed) {
    // The few lines after the last one found first: a key read in file order is there.
    const size_t hint = m_hint.load(std::memory_order_relaxed);
    for (size_t i = hint; i < hint + 16 && i < m_lines.size(); ++i) {
      const ProfileLine& line = m_lines[i];
      if (line.kind != LineKind::Key || !m_found[i] || !SameName(line.name, key)) continue;
      const size_t header = m_sectionOf[i];
      // Since m_found marks only the first key of a name in the first section of a name, a hit
      // here is the same line the hash lookup would return.
      if (header == std::string::npos || !m_found[header] ||
          !SameName(m_lines[header].name, section))
        continue;
      m_hint.store(i + 1, std::memory_order_relaxed);
      return &line.value;
    }
    const auto s = m_index.find(section);
    if (s == m_index.end()) return nullptr;
    const auto k = s->second.find(key);
    if (k == s->second.end()) return nullptr;
    m_hint.store(k->second + 1, std::memory_order_relaxed);
    // The pointer refers to the line's own string, so it must not be used after an edit.
    return &m_lines[k->second].value;
  }
  size_t header = FindSection(section);
  if (header == std::string::npos) return nullptr;
  size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    if (m_lines[i].kind == LineKind::Key && SameName(m_lines[i].name, key)) return &m_lines[i].value;
  }
  return nullptr;
}

std::vector<std::string> ProfileDocument::SectionNames() const {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const ProfileLine& line : m_lines) {
    if (line.kind == LineKind::Section && seen.insert(FoldName(line.name)).second) {
      names.push_back(line.name);
    }
  }
  return names;
}

bool ProfileDocument::KeyNames(std::string_view section, std::vector<std::string>& names) const {
  names.clear();
  size_t header = FindSection(section);
  // No such section gives false, while a section without keys gives true and an empty list.
  if (header == std::string::npos) return false;
  std::set<std::string> seen;
  size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    if (m_lines[i].kind == LineKind::Key && seen.insert(FoldName(m_lines[i].name)).second) {
      names.push_back(m_lines[i].name);
    }
  }
  return true;
}

void ProfileDocument::Insert(size_t at, std::string text) {
  m_indexed = false;
  // The line before may be a last line without an ending; it needs one now.
  if (at > 0 && m_lines[at - 1].eol.empty()) m_lines[at - 1].eol = m_newline;
  ProfileLine line;
  line.text = std::move(text);
  line.eol = m_newline;
  // Fills in the new line's kind and name, so that a later step finds it: SetValue on a missing
  // section adds the header and then the key this way.
  Classify(line);
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

bool ProfileDocument::SetValue(std::string_view section, std::string_view key,
                               std::string_view value) {
  m_indexed = false;
  size_t header = FindSection(section);
  if (header == std::string::npos) {
    Insert(m_lines.size(), HeaderLine(section));
    Insert(m_lines.size(), KeyLine(key, value));
    return true;
  }
  size_t end = SectionEnd(header);
  // Starting at the header puts the first key of an empty section right below it. Otherwise the
  // new key follows the last one, ahead of any blank lines or comments that close the section.
  size_t lastKey = header;
  for (size_t i = header + 1; i < end; ++i) {
    ProfileLine& line = m_lines[i];
    if (line.kind != LineKind::Key) continue;
    lastKey = i;
    if (!SameName(line.name, key)) continue;
    // Keep the name and spacing as written; only the value changes.
    std::string text;
    if (line.valuePos != std::string::npos) {
      // The kept part ends just before the raw value, so setting new on 'Name = "old"' gives 'Name
      // = new', without the quotes.
      text = line.text.substr(0, line.valuePos);
    } else {
      std::string_view t = line.text;
      while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
      text = std::string(t) + "=";
    }
    text += value;
    // Reporting no change for identical text lets the caller skip rewriting the file.
    if (text == line.text) return false;
    line.text = std::move(text);
    Classify(line);
    return true;
  }
  Insert(lastKey + 1, KeyLine(key, value));
  return true;
}

bool ProfileDocument::DeleteKey(std::string_view section, std::string_view key) {
  m_indexed = false;
  size_t header = FindSection(section);
  if (header == std::string::npos) return false;
  size_t end = SectionEnd(header);
  bool changed = false;
  // Every duplicate goes, so that the key reads as missing afterwards.
  for (size_t i = end; i-- > header + 1;) {
    if (m_lines[i].kind == LineKind::Key && SameName(m_lines[i].name, key)) {
      // Going from the end backwards, an erase shifts only lines already visited, so the indexes
      // still to come stay right.
      m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
  }
  return changed;
}

bool ProfileDocument::DeleteSection(std::string_view section) {
  m_indexed = false;
  bool changed = false;
  // Every header of that name goes with its lines, so the section reads as missing afterwards.
  for (size_t header = FindSection(section); header != std::string::npos;
       header = FindSection(section)) {
    // Comments and blank lines up to the next header go too. The erase shifts the lines behind it,
    // so the loop searches again from the top for another header of that name.
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
    changed = true;
  }
  return changed;
}

void ProfileDocument::ReplaceSection(std::string_view section,
                                     const std::vector<std::pair<std::string, std::string>>& keys) {
  DeleteSection(section);
  // Insert also ends a last line that had no ending. After it each new key can simply be appended,
  // in the order given and without merging duplicates.
  Insert(m_lines.size(), HeaderLine(section));
  m_lines.reserve(m_lines.size() + keys.size());
  for (const auto& [key, value] : keys) {
    ProfileLine line;
    line.text = KeyLine(key, value);
    line.eol = m_newline;
    Classify(line);
    m_lines.push_back(std::move(line));
  }
}

}  // namespace hvp::profile
