// The C runtime's number and path helpers with Windows widths and rules.
#include <cctype>
#include <cstring>
#include <string>

#include "platform/kernel/strings.h"

namespace {

// Digits are produced lowest first and copied out in reverse: 26 in radix 16 collects 'a', '1' and
// writes "1a". The caller's buffer must have room for the digits, a sign and the terminator.
char* UnsignedToText(uint32_t value, bool negative, char* buffer, int radix) {
  if (!buffer) return nullptr;
  if (radix < 2 || radix > 36) {
    buffer[0] = '\0';
    return buffer;
  }
  // Radix 2 is the longest case, 32 digits for a full uint32_t.
  char digits[33];
  int n = 0;
  do {
    uint32_t d = value % static_cast<uint32_t>(radix);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    value /= static_cast<uint32_t>(radix);
  } while (value != 0);
  char* p = buffer;
  if (negative) *p++ = '-';
  while (n > 0) *p++ = digits[--n];
  *p = '\0';
  return buffer;
}

char* SignedToText(int32_t value, char* buffer, int radix) {
  // A minus sign appears only in radix 10; -1 in radix 16 is written as "ffffffff".
  if (radix == 10 && value < 0) {
    // Negating as unsigned keeps -2147483648 free of signed overflow.
    return UnsignedToText(0u - static_cast<uint32_t>(value), true, buffer, radix);
  }
  return UnsignedToText(static_cast<uint32_t>(value), false, buffer, radix);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// size must be at least 1, or size - 1 wraps; longer text is cut to leave room for the terminator.
void CopyPart(char* dst, size_t size, const char* begin, size_t len) {
  if (!dst) return;
  if (len > size - 1) len = size - 1;
  std::memcpy(dst, begin, len);
  dst[len] = '\0';
}

}  // namespace

char* _ltoa(LONG value, char* buffer, int radix) { return SignedToText(value, buffer, radix); }
char* _itoa(INT value, char* buffer, int radix) { return SignedToText(value, buffer, radix); }
char* _ultoa(ULONG value, char* buffer, int radix) { return UnsignedToText(value, false, buffer, radix); }

LONG atol32(const char* str) {
  if (!str) return 0;
  while (std::isspace(static_cast<unsigned char>(*str))) ++str;
  bool negative = false;
  if (*str == '+' || *str == '-') negative = *str++ == '-';
  int64_t value = 0;
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  while (*str >= '0' && *str <= '9') {
    value = value * 10 + (*str++ - '0');
    // Clamping as soon as the limit is passed keeps the int64_t from overflowing; "2147483648"
    // gives 2147483647, and the remaining digits are skipped.
    if (value > limit) {
      value = limit;
      while (*str >= '0' && *str <= '9') ++str;
      break;
    }
  }
  return static_cast<LONG>(negative ? -value : value);
}

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  if (!path) path = "";
  if (drive) drive[0] = '\0';
  size_t len = std::strlen(path);
  size_t nameStart = 0;
  for (size_t i = 0; i < len; ++i) {
    if (IsSeparator(path[i])) nameStart = i + 1;
  }
  // "a/b.tar.gz" gives dir "a/", fname "b.tar" and ext ".gz"; without a dot after the last
  // separator ext is empty.
  size_t extStart = len;
  for (size_t i = len; i > nameStart; --i) {
    if (path[i - 1] == '.') {
      extStart = i - 1;
      break;
    }
  }
  CopyPart(dir, _MAX_DIR, path, nameStart);
  CopyPart(fname, _MAX_FNAME, path + nameStart, extStart - nameStart);
  CopyPart(ext, _MAX_EXT, path + extStart, len - extStart);
}

void _makepath(char* path, const char* drive, const char* dir, const char* fname, const char* ext) {
  if (!path) return;
  std::string out;
  if (drive) out += drive;
  if (dir && *dir) {
    out += dir;
    if (!IsSeparator(out.back())) out += '/';
  }
  if (fname) out += fname;
  if (ext && *ext) {
    if (*ext != '.') out += '.';
    out += ext;
  }
  // Built in a separate string, so path may also be one of the inputs.
  CopyPart(path, _MAX_PATH, out.data(), out.size());
}
