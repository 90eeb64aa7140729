// The text of a profile (INI) file as lines, with the lookups and edits of the profile calls.
// Edits touch only the lines they concern, so the rest of the file comes back byte for byte.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hvp::profile {

enum class LineKind { Blank, Comment, Section, Key };

struct ProfileLine {
  std::string text;  // without its line ending
  std::string eol;   // "\n", "\r\n" or "\r" (each a line end), or "" on a last line without one
  LineKind kind = LineKind::Blank;
  std::string name;   // section or key name, trimmed
  std::string value;  // key value, trimmed, its matching quotes removed
  // Where the raw value starts in text (after '=' and the blanks behind it); npos without '='.
  size_t valuePos = std::string::npos;
};

// Section and key names compare case-insensitively (ASCII).
bool SameName(std::string_view a, std::string_view b);

class ProfileDocument {
 public:
  explicit ProfileDocument(std::string_view text);

  std::string Text() const;

  // The value of the first key of that name in the first section of that name; null if none.
  const std::string* FindValue(std::string_view section, std::string_view key) const;
  // Every section name once, in file order, spelt as first seen.
  std::vector<std::string> SectionNames() const;
  // Every key name of the first such section once, in file order; false when there is no section.
  bool KeyNames(std::string_view section, std::vector<std::string>& names) const;

  // Each returns whether the text changed.
  bool SetValue(std::string_view section, std::string_view key, std::string_view value);
  bool DeleteKey(std::string_view section, std::string_view key);
  bool DeleteSection(std::string_view section);
  // Every section of that name goes; one with these keys, in this order, is added at the end.
  void ReplaceSection(std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& keys);

  // Makes FindValue a hash lookup until the next edit (for a document read many times).
  void BuildIndex();

 private:
  // Index of the first header of that section, or npos.
  size_t FindSection(std::string_view section) const;
  // One past the last line of the section whose header is at index header.
  size_t SectionEnd(size_t header) const;
  void Insert(size_t at, std::string text);

  std::string m_bom;  // a UTF-8 byte order mark, kept but not parsed
  std::vector<ProfileLine> m_lines;
  std::string m_newline;  // line ending for added lines: the file's own style
  // Names hashed and compared without case, looked up by string_view with no allocation.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
  };
  struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
  };
  template <class T>
  using NameMap = std::unordered_map<std::string_view, T, NameHash, NameEqual>;
  bool m_indexed = false;
  // The first section of each name: its keys' first lines (only that section is read). The names
  // are views of the lines' own names, valid until the next edit (which drops the index).
  NameMap<NameMap<size_t>> m_index;
  // Per line: the header of its section, and whether it is the line a lookup of its key (or, for
  // a header, of its section) finds. A reader asking for the keys in file order, as the stores
  // do, is served from the line after the last one found without a hash lookup.
  std::vector<size_t> m_sectionOf;
  std::vector<bool> m_found;
  mutable std::atomic<size_t> m_hint{0};
};

}  // namespace hvp::profile
