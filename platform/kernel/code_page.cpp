// UTF-8 <-> UTF-16 conversion behind MultiByteToWideChar / WideCharToMultiByte.
#include <cstring>
#include <string>

#include "platform/kernel/last_error.h"
#include "platform/kernel/strings.h"

namespace {

// Stands in for ill-formed input when decoding. It fits one UTF-16 unit; its UTF-8 form is the
// bytes EF BF BD used further down.
constexpr char16_t kReplacement = 0xFFFD;

// These pages are converted as UTF-8 too; they differ from CP_UTF8 only in the flags accepted and
// in how the default character is handled.
bool IsAnsiPage(UINT cp) { return cp == CP_ACP || cp == CP_OEMCP || cp == CP_THREAD_ACP; }

bool InRange(unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// Decodes per the Unicode "maximal subpart" practice: each ill-formed subsequence becomes one
// U+FFFD and decoding resumes at the first byte that broke it. Returns false if any was replaced.
bool DecodeUtf8(const unsigned char* s, size_t n, std::u16string* out) {
  bool valid = true;
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out->push_back(b);
      ++i;
      continue;
    }
    int extra;
    uint32_t cp;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII. They, stray
    // continuation bytes and F5 to FF reach the last branch, which replaces a single byte.
    if (InRange(b, 0xC2, 0xDF)) {
      extra = 1;
      cp = b & 0x1F;
    } else if (InRange(b, 0xE0, 0xEF)) {
      extra = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (InRange(b, 0xF0, 0xF4)) {
      extra = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      out->push_back(kReplacement);
      valid = false;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      // Only the first continuation byte has a narrowed range; checking it there rejects overlong
      // forms, surrogates and values past U+10FFFF without a test on the finished code point.
      unsigned first = k == 0 ? lo : 0x80, last = k == 0 ? hi : 0xBF;
      if (j >= n || !InRange(s[j], first, last)) {
        ok = false;
        break;
      }
      // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
      cp = (cp << 6) | (s[j] & 0x3F);
    }
    if (!ok) {
      out->push_back(kReplacement);
      valid = false;
      // j is the byte that did not fit, and it is decoded afresh: E2 82 41 gives U+FFFD and then
      // 'A'. For a sequence cut off by the end of input j equals n and the loop ends.
      i = j;
      continue;
    }
    if (cp >= 0x10000) {
      // Splits the 20 bits left into a surrogate pair: U+1F600 leaves 0xF600, giving D83D and
      // DE00.
      cp -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
    i = j;
  }
  return valid;
}

// Writes the shortest form, one to four bytes: U+00E9 becomes C3 A9. It does not check cp;
// EncodeUtf8 keeps surrogates away from it, and a surrogate pair cannot exceed U+10FFFF.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Encodes; an unpaired surrogate is written as `invalid` (which may be empty). Returns false if
// any was met.
bool EncodeUtf8(const char16_t* s, size_t n, const std::string& invalid, std::string* out) {
  bool valid = true;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    // A pair is joined into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
    // high surrogate in the last position has no partner and falls to the next branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      AppendUtf8(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00), out);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out->append(invalid);
      valid = false;
    } else {
      AppendUtf8(c, out);
    }
  }
  return valid;
}

// Zero is the failure result of both conversions, so the callers can set the error and return in
// one step.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

// Checks code page, flags and then arguments, decodes into a temporary string, and copies only
// once the result is known to fit. A failed call therefore leaves the caller's buffer untouched.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (CodePage != CP_UTF8 && !IsAnsiPage(CodePage)) return Fail(ERROR_INVALID_PARAMETER);
  if (CodePage == CP_UTF8) {
    if (dwFlags & ~MB_ERR_INVALID_CHARS) return Fail(ERROR_INVALID_FLAGS);
  } else {
    const DWORD known = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
    // MB_PRECOMPOSED and MB_COMPOSITE exclude each other. Apart from MB_ERR_INVALID_CHARS, the
    // accepted flags do not affect the result.
    if ((dwFlags & ~known) || ((dwFlags & MB_PRECOMPOSED) && (dwFlags & MB_COMPOSITE))) {
      return Fail(ERROR_INVALID_FLAGS);
    }
  }
  // An input length of 0 is an error, and -1 is the only negative one allowed. A null output
  // buffer is accepted only with size 0, the size query.
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (!lpWideCharStr && cchWideChar != 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // With -1 the terminator is converted and counted: "Hi" returns 3. With an explicit length of 2
  // it returns 2 and no terminator is added.
  size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  std::u16string wide;
  bool valid = DecodeUtf8(reinterpret_cast<const unsigned char*>(lpMultiByteStr), n, &wide);
  if (!valid && (dwFlags & MB_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  // Keeps the cast to int below from overflowing.
  if (wide.size() > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
  int needed = static_cast<int>(wide.size());
  if (cchWideChar == 0) return needed;
  if (needed > cchWideChar) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(lpWideCharStr, wide.data(), wide.size() * sizeof(char16_t));
  return needed;
}

// The reverse direction, with the same order of checks and the same -1 and size-query rules. The
// code page decides what replaces an unpaired surrogate: U+FFFD for CP_UTF8, one default byte for
// the others.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        BOOL* lpUsedDefaultChar) {
  if (CodePage != CP_UTF8 && !IsAnsiPage(CodePage)) return Fail(ERROR_INVALID_PARAMETER);
  std::string invalid;
  if (CodePage == CP_UTF8) {
    if (dwFlags & ~WC_ERR_INVALID_CHARS) return Fail(ERROR_INVALID_FLAGS);
    // CP_UTF8 takes no default character, so passing either pointer is an error rather than being
    // ignored.
    if (lpDefaultChar || lpUsedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
    invalid = "\xEF\xBF\xBD";
  } else {
    const DWORD known =
        WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
    if (dwFlags & ~known) return Fail(ERROR_INVALID_FLAGS);
    // The default character is one character of the code page: a single byte here.
    invalid.assign(1, lpDefaultChar && *lpDefaultChar ? lpDefaultChar[0] : '?');
  }
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (!lpMultiByteStr && cbMultiByte != 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  size_t n = cchWideChar == -1 ? std::char_traits<char16_t>::length(lpWideCharStr) + 1
                               : static_cast<size_t>(cchWideChar);
  std::string bytes;
  bool valid = EncodeUtf8(lpWideCharStr, n, invalid, &bytes);
  if (!valid && (dwFlags & WC_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  // Set before the size checks, so a size query or a buffer that is too small reports it as well.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = valid ? FALSE : TRUE;
  if (bytes.size() > 0x7FFFFFFF) return Fail(ERROR_INVALID_PARAMETER);
  int needed = static_cast<int>(bytes.size());
  if (cbMultiByte == 0) return needed;
  if (needed > cbMultiByte) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(lpMultiByteStr, bytes.data(), bytes.size());
  return needed;
}

// For internal callers: it cannot report bad input, which turns into U+FFFD, and it neither needs
// nor adds a terminator.
std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), &out);
  return out;
}

// The counterpart of Utf8ToUtf16; each unpaired surrogate becomes the three bytes of U+FFFD, so
// such input does not survive a round trip.
std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  EncodeUtf8(utf16.data(), utf16.size(), "\xEF\xBF\xBD", &out);
  return out;
}
