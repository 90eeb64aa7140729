// wsprintfA with Windows' rules: no floating point, a 1024-byte limit, "(null)" for a null string.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/user/user.h"

// Builds the text piece by piece in a string: plain characters are copied, and each % item is
// parsed as flags, width, precision, size prefix and type, then formatted, padded and added. A
// null buffer or format returns 0 and writes nothing. The caller's buffer has to hold the text and
// its terminator, up to 1024 bytes.
int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  if (!buffer || !format) return 0;
  constexpr size_t kLimit = 1024;
  std::string out;
  va_list ap;
  va_start(ap, format);
  for (const char* p = format; *p && out.size() < kLimit; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    ++p;
    if (*p == '%') {
      out += '%';
      continue;
    }
    bool left = false, zero = false, alt = false;
    for (;; ++p) {
      if (*p == '-') left = true;
      else if (*p == '0') zero = true;
      else if (*p == '#') alt = true;
      else break;
    }
    int width = 0, precision = -1;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    if (*p == '.') {
      precision = 0;
      ++p;
      while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
    }
    bool wide64 = false;
    if (*p == 'l' || *p == 'h') {
      ++p;
    } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      wide64 = true;
      p += 3;
    }
    std::string field;
    char type = *p;
    // A format that ends inside an item, such as "50%" or "%-5", stops here; the unfinished item
    // adds nothing.
    if (!type) break;
    switch (type) {
      case 'c':
      case 'C':
        field = static_cast<char>(va_arg(ap, int));
        break;
      case 's':
      case 'S': {
        const char* s = va_arg(ap, const char*);
        if (!s) s = "(null)";
        size_t n = std::strlen(s);
        // The precision caps the length: "%.3s" with "abcdef" gives "abc".
        if (precision >= 0 && static_cast<size_t>(precision) < n) n = precision;
        field.assign(s, n);
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        uint64_t mag;
        bool neg = false;
        if (type == 'd' || type == 'i') {
          int64_t v = wide64 ? va_arg(ap, int64_t) : va_arg(ap, int32_t);
          neg = v < 0;
          // Negating after the conversion to unsigned keeps the lowest int64_t defined; it becomes
          // 2^63.
          mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        } else {
          mag = wide64 ? va_arg(ap, uint64_t) : va_arg(ap, uint32_t);
        }
        unsigned base = (type == 'x' || type == 'X') ? 16 : 10;
        const char* digits = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        std::string num;
        do {
          num.insert(num.begin(), digits[mag % base]);
          mag /= base;
        } while (mag);
        if (precision >= 0 && num.size() < static_cast<size_t>(precision))
          num.insert(0, precision - num.size(), '0');
        std::string prefix = neg ? "-" : "";
        if (alt && base == 16) prefix = type == 'X' ? "0X" : "0x";
        // Zeros go between prefix and digits, and a precision or '-' turns them off. "%08d" with
        // -42 inserts 8 - 1 - 2 = 5 zeros: "-0000042".
        if (zero && !left && precision < 0 && prefix.size() + num.size() < static_cast<size_t>(width))
          num.insert(0, width - prefix.size() - num.size(), '0');
        field = prefix + num;
        break;
      }
      default:
        // An unknown type is written as it stands.
        field = type;
        break;
    }
    if (field.size() < static_cast<size_t>(width)) {
      if (left) field.append(width - field.size(), ' ');
      else field.insert(0, width - field.size(), ' ');
    }
    out += field;
  }
  va_end(ap);
  // The loop tests the size only between items, so one long field can overshoot. Cutting to 1023
  // leaves room for the terminator.
  if (out.size() > kLimit - 1) out.resize(kLimit - 1);
  std::memcpy(buffer, out.data(), out.size());
  buffer[out.size()] = 0;
  return static_cast<int>(out.size());
}
