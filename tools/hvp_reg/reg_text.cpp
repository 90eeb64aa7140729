/*
 * Converts value names, type numbers and data bytes between their stored form and text. Three
 * pairs undo each other, so an export can be read back exactly: EscapeName and UnescapeName, ToHex
 * and FromHex, TypeName and ParseType. The parsing functions return nullopt for text they cannot
 * read and leave the message to the caller. DataFromCommandLine and DisplayData choose the form by
 * registry type and use hex where no better one applies; the display is for reading and may drop
 * bytes. No state is kept between calls.
 */
#include "tools/hvp_reg/reg_text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/registry/registry.h"

namespace hvp::reg {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Accepts both cases, since names are escaped with upper-case digits and data is written with
// lower-case ones. -1 marks a character that is no hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct TypeEntry {
  DWORD type;
  const char* name;
};
constexpr TypeEntry kTypes[] = {
    {REG_NONE, "REG_NONE"},           {REG_SZ, "REG_SZ"},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {REG_BINARY, "REG_BINARY"},
    {REG_DWORD, "REG_DWORD"},         {REG_DWORD_BIG_ENDIAN, "REG_DWORD_BIG_ENDIAN"},
    {REG_LINK, "REG_LINK"},           {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Succeeds only if the whole text is a number no larger than max. The sign check is needed because
// strtoull accepts "-1" and wraps it to a huge value.
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t max) {
  if (text.empty() || text.front() == '-' || text.front() == '+' || text.front() == ' ') {
    return std::nullopt;
  }
  // The copy supplies the terminating zero that strtoull needs and a string_view does not promise.
  const std::string s(text);
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  // errno catches values beyond 64 bits, *end catches trailing characters such as the "z" in
  // "12z".
  if (errno != 0 || *end != '\0' || v > max) return std::nullopt;
  return v;
}

// Lowest byte first, whatever the host's byte order: 0x1234 in 4 bytes gives 34 12 00 00.
std::string LittleEndian(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

uint64_t FromLittleEndian(std::string_view bytes) {
  uint64_t v = 0;
  // Runs from the last byte to the first, so the highest byte is shifted furthest. Callers pass at
  // most 8 bytes.
  for (size_t i = bytes.size(); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

}  // namespace

// The quote becomes %22 and the percent sign %25. Backslash is left alone.
std::string EscapeName(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    if (c == '%' || c == '"' || c < 0x20 || c >= 0x7F) {
      out += '%';
      out += static_cast<char>(std::toupper(kHexDigits[c >> 4]));
      out += static_cast<char>(std::toupper(kHexDigits[c & 15]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::string> UnescapeName(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A '%' too close to the end yields -1 here, so "a%4" is refused without reading past the
    // text.
    const int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string ToHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
  }
  return out;
}

std::optional<std::string> FromHex(std::string_view hex) {
  // Two digits make a byte, so an odd count cannot be valid. Empty text is valid and gives no
  // bytes.
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string TypeName(DWORD type) {
  for (const TypeEntry& t : kTypes) {
    if (t.type == type) return t.name;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", type);
  return buffer;
}

// Names are tried first, then numbers, so the 0x form written by TypeName for an unlisted type
// reads back as the same type.
std::optional<DWORD> ParseType(std::string_view text) {
  for (const TypeEntry& t : kTypes) {
    if (EqualsNoCase(text, t.name)) return t.type;
  }
  const auto n = ParseNumber(text, 0xFFFFFFFFu);
  if (!n) return std::nullopt;
  return static_cast<DWORD>(*n);
}

std::optional<std::string> DataFromCommandLine(DWORD type, std::string_view data) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_LINK:
      return std::string(data) + '\0';
    case REG_MULTI_SZ: {
      // Strings separated by the two characters \0, as reg.exe takes them.
      std::string out;
      size_t start = 0;
      // data itself never changes, so this only skips empty input; the loop ends through the
      // break. The text a\0b gives a, zero, b, zero, and the return adds the zero that closes the
      // list.
      while (!data.empty()) {
        const size_t sep = data.find("\\0", start);
        out += data.substr(start, sep == std::string_view::npos ? sep : sep - start);
        out += '\0';
        if (sep == std::string_view::npos) break;
        start = sep + 2;
      }
      return out + '\0';
    }
    case REG_DWORD: {
      const auto v = ParseNumber(data, 0xFFFFFFFFu);
      if (!v) return std::nullopt;
      return LittleEndian(*v, 4);
    }
    case REG_DWORD_BIG_ENDIAN: {
      const auto v = ParseNumber(data, 0xFFFFFFFFu);
      if (!v) return std::nullopt;
      const std::string le = LittleEndian(*v, 4);
      // Reversing the little-endian bytes gives the big-endian order: 0x12345678 is stored as 12
      // 34 56 78.
      return std::string(le.rbegin(), le.rend());
    }
    case REG_QWORD: {
      const auto v = ParseNumber(data, UINT64_MAX);
      if (!v) return std::nullopt;
      return LittleEndian(*v, 8);
    }
    default:
      return FromHex(data);
  }
}

std::string DisplayData(DWORD type, std::string_view bytes) {
  char buffer[32];
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_LINK:
      // Without a zero byte find returns npos and substr keeps everything, so unterminated data is
      // shown in full.
      return std::string(bytes.substr(0, bytes.find('\0')));
    case REG_MULTI_SZ: {
      std::string out;
      std::string_view rest = bytes;
      // An empty string marks the end of the list, so bytes after it are not shown.
      while (!rest.empty() && rest.front() != '\0') {
        const size_t end = rest.find('\0');
        if (!out.empty()) out += "\\0";
        out += rest.substr(0, end);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
      return out;
    }
    case REG_DWORD:
      // Data of the wrong length for a number type leaves the switch and is shown as hex below;
      // the same holds for the other two number types.
      if (bytes.size() != 4) break;
      std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(FromLittleEndian(bytes)));
      return buffer;
    case REG_DWORD_BIG_ENDIAN: {
      if (bytes.size() != 4) break;
      const std::string le(bytes.rbegin(), bytes.rend());
      std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(FromLittleEndian(le)));
      return buffer;
    }
    case REG_QWORD:
      if (bytes.size() != 8) break;
      std::snprintf(buffer, sizeof buffer, "0x%llx",
                    static_cast<unsigned long long>(FromLittleEndian(bytes)));
      return buffer;
    default:
      break;
  }
  std::string hex = ToHex(bytes);
  for (char& c : hex) c = static_cast<char>(std::toupper(c));
  return hex;
}

}  // namespace hvp::reg
