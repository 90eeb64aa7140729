/*
 * Converts GUIDs to and from the braced text form, in narrow and 16-bit characters. Formatting
 * goes through GuidToString, whose ASCII result is widened for the COM-style functions; parsing
 * goes through one template shared by both character widths. The functions keep no state, and only
 * StringFromCLSID and its IID wrapper hand out memory that the caller must free.
 */
#include "platform/com/guid_string.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "platform/com/task_mem.h"

namespace {

int HexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Parses exactly the 38-character braced form from text of length len.
template <typename Char>
bool ParseBraced(const Char* s, size_t len, GUID* g) {
  // The length is tested first so that the fixed indexes below stay inside the text.
  if (len != 38 || s[0] != '{' || s[37] != '}') return false;
  if (s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-') return false;
  auto hex = [&](size_t pos, int digits, uint64_t* out) {
    uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
      // Going through the unsigned type stops a negative char from being sign-extended when
      // widened.
      int d = HexValue(static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(s[pos + i])));
      if (d < 0) return false;
      // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 0x1F.
      v = (v << 4) | static_cast<uint64_t>(d);
    }
    *out = v;
    return true;
  };
  uint64_t d1, d2, d3, b;
  if (!hex(1, 8, &d1) || !hex(10, 4, &d2) || !hex(15, 4, &d3)) return false;
  // Built in a local so that *g stays untouched if a later digit is bad.
  GUID r;
  r.Data1 = static_cast<uint32_t>(d1);
  r.Data2 = static_cast<uint16_t>(d2);
  r.Data3 = static_cast<uint16_t>(d3);
  // Text positions of the eight Data4 bytes, two digits each; the jump from 22 to 25 steps over
  // the dash at 24.
  static const size_t offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!hex(offsets[i], 2, &b)) return false;
    r.Data4[i] = static_cast<uint8_t>(b);
  }
  *g = r;
  return true;
}

}  // namespace

std::string GuidToString(REFGUID g) {
  // Holds exactly the 38 characters and the terminator.
  char buf[CHARS_IN_GUID];
  std::snprintf(buf, sizeof(buf), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

bool GuidFromString(const char* text, GUID* guid) {
  if (!text || !guid) return false;
  return ParseBraced(text, std::strlen(text), guid);
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (!lpsz || cchMax < CHARS_IN_GUID) return 0;
  std::string text = GuidToString(rguid);
  for (size_t i = 0; i < text.size(); ++i) lpsz[i] = static_cast<OLECHAR>(text[i]);
  lpsz[text.size()] = 0;
  return CHARS_IN_GUID;
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  if (!lplpsz) return E_INVALIDARG;
  auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc(CHARS_IN_GUID * sizeof(OLECHAR)));
  *lplpsz = text;
  if (!text) return E_OUTOFMEMORY;
  StringFromGUID2(rclsid, text, CHARS_IN_GUID);
  return S_OK;
}

HRESULT StringFromIID(REFIID riid, LPOLESTR* lplpsz) { return StringFromCLSID(riid, lplpsz); }

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  if (!lpsz) {
    *pclsid = CLSID_NULL;
    return S_OK;
  }
  // ParseBraced leaves its output alone on failure, so the clearing is done here.
  if (!ParseBraced(lpsz, std::char_traits<char16_t>::length(lpsz), pclsid)) {
    *pclsid = CLSID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

// Differs from CLSIDFromString only in the code for malformed text; the output is still cleared,
// and a null string still succeeds.
HRESULT IIDFromString(LPCOLESTR lpsz, IID* lpiid) {
  HRESULT hr = CLSIDFromString(lpsz, lpiid);
  return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}
