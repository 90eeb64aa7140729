// Dialog templates: binary forms read and written, the source form parsed.
#include "platform/user/dialog_template.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "platform/user/dialog.h"

namespace hvp::user {
namespace {

// Cursor over a little-endian block with a sticky error state. A failed read clears the ok flag,
// jumps to the end and yields zero, so a caller can read a run of fields and test ok() once
// afterwards. The bytes are borrowed and must outlive the reader.
class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : m_d(d), m_n(n) {}
  bool ok() const { return m_ok; }
  size_t pos() const { return m_pos; }
  uint16_t U16() {
    // The position stays at or below the size, so this unsigned subtraction cannot wrap.
    if (m_n - m_pos < 2 || m_pos > m_n) return Fail();
    uint16_t v = static_cast<uint16_t>(m_d[m_pos] | (m_d[m_pos + 1] << 8));
    m_pos += 2;
    return v;
  }
  // Two statements fix the read order, low half first; inside one expression C++ could evaluate
  // the two U16 calls in either order.
  uint32_t U32() {
    uint32_t lo = U16();
    uint32_t hi = U16();
    return lo | (hi << 16);
  }
  uint8_t U8() {
    if (m_pos >= m_n) return static_cast<uint8_t>(Fail());
    return m_d[m_pos++];
  }
  // Alignment counts from the start of the block, not from the memory address, so the buffer
  // itself may lie anywhere. Position 18 moves to 20, and 20 stays put.
  void Align4() {
    size_t p = (m_pos + 3) & ~static_cast<size_t>(3);
    if (p > m_n) {
      // Padding after the last item may be missing.
      m_pos = m_n;
      return;
    }
    m_pos = p;
  }
  // UTF-16 string to its terminator, as UTF-8.
  std::string Str() {
    std::string out;
    for (;;) {
      uint32_t c = U16();
      if (!m_ok || c == 0) break;
      // A high surrogate must be followed by a low one. The units D83D DE00 give 0x10000 + (0x3D
      // << 10) + 0x200 = U+1F600. If the input ends here, U16 returns 0, which fails the range
      // test too.
      if (c >= 0xD800 && c < 0xDC00) {
        uint32_t lo = U16();
        if (lo < 0xDC00 || lo > 0xDFFF) {
          Fail();
          break;
        }
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      }
      Utf8(c, &out);
    }
    return out;
  }
  // sz_Or_Ord: 0 none, 0xFFFF then an ordinal, else a string.
  std::string StrOrOrd(int* ordinal) {
    *ordinal = -1;
    if (m_n - m_pos < 2) {
      Fail();
      return {};
    }
    // Peeks at the first unit without consuming it, because Str has to read it again when it turns
    // out to be the first character of a string.
    uint16_t first = static_cast<uint16_t>(m_d[m_pos] | (m_d[m_pos + 1] << 8));
    if (first == 0) {
      m_pos += 2;
      return {};
    }
    if (first == 0xFFFF) {
      m_pos += 2;
      *ordinal = U16();
      return {};
    }
    return Str();
  }
  void Bytes(size_t n, std::vector<uint8_t>* out) {
    // Comparing against what is left, rather than adding n to the position, avoids overflow and
    // rejects the block before anything is copied.
    if (m_n - m_pos < n) {
      Fail();
      return;
    }
    out->assign(m_d + m_pos, m_d + m_pos + n);
    m_pos += n;
  }
  // Appends one code point in one to four bytes. U+20AC takes the three-byte branch and becomes E2
  // 82 AC.
  static void Utf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

 private:
  // Moving to the end makes later non-empty reads fail as well, so nothing is decoded from a
  // misaligned position after an error. The zero result also lets each read return it directly.
  uint16_t Fail() {
    m_ok = false;
    m_pos = m_n;
    return 0;
  }
  const uint8_t* m_d;
  size_t m_n;
  size_t m_pos = 0;
  bool m_ok = true;
};

// Maps the predefined class ordinals of the binary format to names. Null means an unknown ordinal,
// which ParseDialogTemplate treats as damage.
const char* OrdinalClass(int ord) {
  switch (ord) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
    default: return nullptr;
  }
}

// Inverse of OrdinalClass: the array order must follow its cases, since the index is added to
// 0x80. The match ignores case, so "listbox" is index 3 and gives 0x83. -1 means the class has to
// be written by name.
int ClassOrdinal(const std::string& name) {
  static const char* const names[] = {"Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox"};
  for (int i = 0; i < 6; ++i)
    if (strcasecmp(name.c_str(), names[i]) == 0) return 0x80 + i;
  return -1;
}

// Counterpart of Reader: appends little-endian fields to a growing buffer, padding relative to the
// buffer's start so that both sides agree on where items begin.
class Writer {
 public:
  void U16(uint16_t v) {
    m_b.push_back(static_cast<uint8_t>(v));
    m_b.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void U8(uint8_t v) { m_b.push_back(v); }
  void Align4() {
    while (m_b.size() % 4) m_b.push_back(0);
  }
  // Converts UTF-8 to zero-terminated UTF-16, the reverse of Reader::Str.
  void Str(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      uint32_t c = static_cast<unsigned char>(s[i]);
      // The lead byte tells how many continuation bytes follow, and the mask keeps its payload
      // bits: 0x1F, 0x0F or 0x07. For C3 A9, extra is 1, c becomes 3, and (3 << 6) | 0x29 is
      // U+00E9.
      int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      if (extra) c &= (0x3F >> extra);
      ++i;
      // The size test stops a sequence cut off at the end of the string from reading past it.
      for (int k = 0; k < extra && i < s.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
      if (c >= 0x10000) {
        // Code points above 16 bits need a surrogate pair: U+1F600 leaves 0xF600, which splits
        // into D83D and DE00.
        c -= 0x10000;
        U16(static_cast<uint16_t>(0xD800 + (c >> 10)));
        U16(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
      } else {
        U16(static_cast<uint16_t>(c));
      }
    }
    U16(0);
  }
  // Returns a mutable reference so that BuildDialogTemplate can move the buffer out instead of
  // copying it.
  std::vector<uint8_t>& bytes() { return m_b; }

 private:
  std::vector<uint8_t> m_b;
};

}  // namespace

// Decodes into a local template and moves it to the output at the very end, so a failure leaves
// the caller's object untouched. The minimum of 18 bytes is the fixed classic header: two 4-byte
// styles, a 2-byte count and four 2-byte coordinates.
bool ParseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate* out) {
  if (!data || !out || size < 18) return false;
  Reader r(data, size);
  DialogTemplate t;
  // The extended form starts with version 1 and the signature 0xFFFF. A classic template has its
  // style in these four bytes, so this one test selects the layout for the header, the font block
  // and the items.
  bool ex = data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF;
  uint16_t count;
  if (ex) {
    // Steps over the version and signature words already tested above. The extended header then
    // puts the extended style before the style, the reverse of the classic order.
    r.U16();
    r.U16();
    t.helpId = r.U32();
    t.exStyle = r.U32();
    t.style = r.U32();
  } else {
    t.style = r.U32();
    t.exStyle = r.U32();
  }
  count = r.U16();
  t.x = static_cast<int16_t>(r.U16());
  t.y = static_cast<int16_t>(r.U16());
  t.cx = static_cast<int16_t>(r.U16());
  t.cy = static_cast<int16_t>(r.U16());
  int ord;
  t.menu = r.StrOrOrd(&ord);
  t.className = r.StrOrOrd(&ord);
  t.title = r.Str();
  // The font block is present in the data just when this bit is set, so the test must match the
  // data or all later fields shift. DS_SHELLFONT contains the bit and passes as well.
  if (t.style & DS_SETFONT) {
    t.hasFont = true;
    t.pointSize = r.U16();
    if (ex) {
      t.weight = r.U16();
      t.italic = r.U8() != 0;
      // Consumes the character set byte, which the template structure does not keep.
      r.U8();
    }
    t.face = r.Str();
  }
  // Checks the whole header at once before trusting the item count. Inside the loop the same check
  // runs per item, so a large count over short data stops at the first item that runs out.
  if (!r.ok()) return false;
  for (uint16_t i = 0; i < count; ++i) {
    // Items start on 4-byte boundaries, while the strings and extra bytes before them can end
    // anywhere.
    r.Align4();
    DialogItem it;
    if (ex) {
      it.helpId = r.U32();
      it.exStyle = r.U32();
      it.style = r.U32();
    } else {
      it.style = r.U32();
      it.exStyle = r.U32();
    }
    it.x = static_cast<int16_t>(r.U16());
    it.y = static_cast<int16_t>(r.U16());
    it.cx = static_cast<int16_t>(r.U16());
    it.cy = static_cast<int16_t>(r.U16());
    // The id is 32 bits wide in the extended form and 16 in the classic one; reading the wrong
    // width would shift the class and title that follow.
    it.id = ex ? r.U32() : r.U16();
    it.className = r.StrOrOrd(&ord);
    // An ordinal class is turned into its name here, so users of DialogItem deal with names alone.
    // A title ordinal is kept as a number instead, with -1 meaning the title is text.
    if (ord >= 0) {
      const char* name = OrdinalClass(ord);
      if (!name) return false;
      it.className = name;
    }
    it.title = r.StrOrOrd(&it.titleOrdinal);
    uint16_t extra = r.U16();
    if (extra) r.Bytes(extra, &it.extra);
    if (!r.ok()) return false;
    t.items.push_back(std::move(it));
  }
  *out = std::move(t);
  return true;
}

// Writes the extended form whatever form the template came from, in the field order that
// ParseDialogTemplate reads. The two functions must change together.
std::vector<uint8_t> BuildDialogTemplate(const DialogTemplate& t) {
  Writer w;
  w.U16(1);
  w.U16(0xFFFF);
  w.U32(t.helpId);
  w.U32(t.exStyle);
  // Sets the bit from hasFont so that the style and the font block below agree; a reader decides
  // by the bit alone whether the block is there.
  DWORD style = t.style | (t.hasFont ? DS_SETFONT : 0);
  w.U32(style);
  w.U16(static_cast<uint16_t>(t.items.size()));
  w.U16(static_cast<uint16_t>(t.x));
  w.U16(static_cast<uint16_t>(t.y));
  w.U16(static_cast<uint16_t>(t.cx));
  w.U16(static_cast<uint16_t>(t.cy));
  if (t.menu.empty()) w.U16(0);
  else w.Str(t.menu);
  if (t.className.empty()) w.U16(0);
  else w.Str(t.className);
  w.Str(t.title);
  if (style & DS_SETFONT) {
    w.U16(static_cast<uint16_t>(t.pointSize));
    w.U16(static_cast<uint16_t>(t.weight));
    w.U8(t.italic ? 1 : 0);
    // The character set byte, 1 being DEFAULT_CHARSET. It is written as a constant because the
    // template structure has no field for it.
    w.U8(1);
    w.Str(t.face);
  }
  for (const DialogItem& it : t.items) {
    w.Align4();
    w.U32(it.helpId);
    w.U32(it.exStyle);
    w.U32(it.style);
    w.U16(static_cast<uint16_t>(it.x));
    w.U16(static_cast<uint16_t>(it.y));
    w.U16(static_cast<uint16_t>(it.cx));
    w.U16(static_cast<uint16_t>(it.cy));
    w.U32(it.id);
    // Standard classes go out as the 0xFFFF marker and an ordinal, other classes as strings.
    // Reading the result back gives the spelling from OrdinalClass, so "BUTTON" returns as
    // "Button".
    int ord = ClassOrdinal(it.className);
    if (ord >= 0) {
      w.U16(0xFFFF);
      w.U16(static_cast<uint16_t>(ord));
    } else {
      w.Str(it.className);
    }
    if (it.titleOrdinal >= 0) {
      w.U16(0xFFFF);
      w.U16(static_cast<uint16_t>(it.titleOrdinal));
    } else {
      w.Str(it.title);
    }
    w.U16(static_cast<uint16_t>(it.extra.size()));
    for (uint8_t b : it.extra) w.U8(b);
  }
  w.Align4();
  // bytes() returns a reference, so without the explicit move the vector would be copied.
  return std::move(w.bytes());
}

// Linear, case-sensitive lookup that leaves the value alone when the name is unknown. A style must
// be listed here before scripts can use it by name; until then its number works, since
// Lexer::Styles accepts both.
bool StyleValue(const std::string& name, DWORD* value) {
  struct Named {
    const char* name;
    DWORD value;
  };
  static const Named kStyles[] = {
      {"WS_OVERLAPPED", WS_OVERLAPPED}, {"WS_POPUP", WS_POPUP}, {"WS_CHILD", WS_CHILD},
      {"WS_VISIBLE", WS_VISIBLE}, {"WS_DISABLED", WS_DISABLED}, {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS},
      {"WS_CLIPCHILDREN", WS_CLIPCHILDREN}, {"WS_CAPTION", WS_CAPTION}, {"WS_BORDER", WS_BORDER},
      {"WS_DLGFRAME", WS_DLGFRAME}, {"WS_VSCROLL", WS_VSCROLL}, {"WS_HSCROLL", WS_HSCROLL},
      {"WS_SYSMENU", WS_SYSMENU}, {"WS_THICKFRAME", WS_THICKFRAME}, {"WS_GROUP", WS_GROUP},
      {"WS_TABSTOP", WS_TABSTOP}, {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE},
      {"WS_EX_STATICEDGE", WS_EX_STATICEDGE}, {"WS_EX_CONTROLPARENT", WS_EX_CONTROLPARENT},
      {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME}, {"WS_EX_CONTEXTHELP", WS_EX_CONTEXTHELP},
      {"WS_EX_NOPARENTNOTIFY", WS_EX_NOPARENTNOTIFY}, {"WS_EX_TRANSPARENT", WS_EX_TRANSPARENT},
      {"DS_SETFONT", DS_SETFONT}, {"DS_MODALFRAME", DS_MODALFRAME}, {"DS_3DLOOK", DS_3DLOOK},
      {"DS_FIXEDSYS", DS_FIXEDSYS}, {"DS_CONTROL", DS_CONTROL}, {"DS_CENTER", DS_CENTER},
      {"DS_CONTEXTHELP", DS_CONTEXTHELP}, {"DS_SHELLFONT", DS_SHELLFONT},
      {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
      {"BS_CHECKBOX", BS_CHECKBOX}, {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
      {"BS_RADIOBUTTON", BS_RADIOBUTTON}, {"BS_3STATE", BS_3STATE}, {"BS_AUTO3STATE", BS_AUTO3STATE},
      {"BS_GROUPBOX", BS_GROUPBOX}, {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
      {"BS_LEFTTEXT", BS_LEFTTEXT}, {"BS_NOTIFY", BS_NOTIFY}, {"SS_LEFT", SS_LEFT},
      {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT}, {"SS_ICON", SS_ICON},
      {"SS_BLACKRECT", SS_BLACKRECT}, {"SS_GRAYRECT", SS_GRAYRECT}, {"SS_WHITERECT", SS_WHITERECT},
      {"SS_BLACKFRAME", SS_BLACKFRAME}, {"SS_GRAYFRAME", SS_GRAYFRAME}, {"SS_WHITEFRAME", SS_WHITEFRAME},
      {"SS_SIMPLE", SS_SIMPLE}, {"SS_LEFTNOWORDWRAP", SS_LEFTNOWORDWRAP}, {"SS_ETCHEDHORZ", SS_ETCHEDHORZ},
      {"SS_ETCHEDVERT", SS_ETCHEDVERT}, {"SS_ETCHEDFRAME", SS_ETCHEDFRAME}, {"SS_NOPREFIX", SS_NOPREFIX},
      {"SS_NOTIFY", SS_NOTIFY}, {"SS_CENTERIMAGE", SS_CENTERIMAGE}, {"SS_SUNKEN", SS_SUNKEN},
      {"ES_LEFT", ES_LEFT}, {"ES_CENTER", ES_CENTER}, {"ES_RIGHT", ES_RIGHT}, {"ES_MULTILINE", ES_MULTILINE},
      {"ES_UPPERCASE", ES_UPPERCASE}, {"ES_LOWERCASE", ES_LOWERCASE}, {"ES_PASSWORD", ES_PASSWORD},
      {"ES_AUTOVSCROLL", ES_AUTOVSCROLL}, {"ES_AUTOHSCROLL", ES_AUTOHSCROLL}, {"ES_NOHIDESEL", ES_NOHIDESEL},
      {"ES_READONLY", ES_READONLY}, {"ES_WANTRETURN", ES_WANTRETURN}, {"ES_NUMBER", ES_NUMBER},
      {"LBS_NOTIFY", LBS_NOTIFY}, {"LBS_SORT", LBS_SORT}, {"LBS_NOINTEGRALHEIGHT", LBS_NOINTEGRALHEIGHT},
      {"LBS_WANTKEYBOARDINPUT", LBS_WANTKEYBOARDINPUT}, {"LBS_STANDARD", LBS_STANDARD},
      {"CBS_SIMPLE", CBS_SIMPLE}, {"CBS_DROPDOWN", CBS_DROPDOWN}, {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST},
      {"CBS_AUTOHSCROLL", CBS_AUTOHSCROLL}, {"CBS_SORT", CBS_SORT}, {"CBS_HASSTRINGS", CBS_HASSTRINGS},
      {"UDS_WRAP", UDS_WRAP}, {"UDS_SETBUDDYINT", UDS_SETBUDDYINT}, {"UDS_ALIGNRIGHT", UDS_ALIGNRIGHT},
      {"UDS_ALIGNLEFT", UDS_ALIGNLEFT}, {"UDS_AUTOBUDDY", UDS_AUTOBUDDY}, {"UDS_ARROWKEYS", UDS_ARROWKEYS},
      {"UDS_HORZ", UDS_HORZ}, {"UDS_NOTHOUSANDS", UDS_NOTHOUSANDS}, {"TCS_TABS", 0}};
  for (const Named& n : kStyles)
    if (name == n.name) {
      *value = n.value;
      return true;
    }
  return false;
}

namespace {

// Scanner for the source form, working directly on the text with no token list. It holds a
// reference, so the text must outlive it. Helpers that return bool report failure through Fail,
// which lets callers chain them with || and stop at the first problem.
struct Lexer {
  const std::string& s;
  size_t p = 0;
  int line = 1;
  std::string error;

  explicit Lexer(const std::string& text) : s(text) {}
  void Skip() {
    for (;;) {
      while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\r' || s[p] == '\n')) {
        if (s[p] == '\n') ++line;
        ++p;
      }
      // The comment is skipped up to its newline, not past it, so the whitespace loop above still
      // counts that line.
      if (p + 1 < s.size() && s[p] == '/' && s[p + 1] == '/') {
        while (p < s.size() && s[p] != '\n') ++p;
        continue;
      }
      break;
    }
  }
  bool AtEnd() {
    Skip();
    return p >= s.size();
  }
  bool Fail(const std::string& what) {
    // Keeps the first message, since it names the place where parsing went wrong; a later failure
    // on the way out must not replace it.
    if (error.empty()) error = "line " + std::to_string(line) + ": " + what;
    return false;
  }
  bool Peek(char c) {
    Skip();
    return p < s.size() && s[p] == c;
  }
  bool Expect(char c) {
    if (!Peek(c)) return Fail(std::string("expected '") + c + "'");
    ++p;
    return true;
  }
  bool Comma() { return Expect(','); }
  // Returns an empty string at the end of the text or at a character such as a comma or quote,
  // without moving past it. Callers have to treat empty as an error or they could loop without
  // progress.
  std::string Word() {
    Skip();
    size_t b = p;
    while (p < s.size() && (std::isalnum(static_cast<unsigned char>(s[p])) || s[p] == '_' || s[p] == '#')) ++p;
    return s.substr(b, p - b);
  }
  bool PeekWord(const char* w) {
    Skip();
    size_t n = std::strlen(w);
    // The character after the match must not continue a word, so "END" does not match the start of
    // "ENDING".
    return s.compare(p, n, w) == 0 && (p + n >= s.size() || !(std::isalnum(static_cast<unsigned char>(s[p + n])) || s[p + n] == '_'));
  }
  bool Number(long long* v) {
    Skip();
    bool neg = false;
    if (p < s.size() && s[p] == '-') {
      neg = true;
      ++p;
    }
    if (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p]))) return Fail("expected a number");
    long long x = 0;
    if (s.compare(p, 2, "0x") == 0 || s.compare(p, 2, "0X") == 0) {
      p += 2;
      size_t b = p;
      while (p < s.size() && std::isxdigit(static_cast<unsigned char>(s[p]))) {
        x = x * 16 + (std::isdigit(static_cast<unsigned char>(s[p])) ? s[p] - '0' : (std::tolower(s[p]) - 'a' + 10));
        // Testing after each digit keeps x within 32 bits before the next multiplication, so the
        // 64-bit arithmetic cannot overflow however many digits follow.
        if (x > 0xFFFFFFFFLL) return Fail("number too large");
        ++p;
      }
      if (p == b) return Fail("expected hex digits");
    } else {
      while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
        x = x * 10 + (s[p++] - '0');
        if (x > 0xFFFFFFFFLL) return Fail("number too large");
      }
    }
    *v = neg ? -x : x;
    return true;
  }
  bool Int16(int16_t* v) {
    long long x;
    if (!Number(&x)) return false;
    if (x < -32768 || x > 32767) return Fail("coordinate out of range");
    *v = static_cast<int16_t>(x);
    return true;
  }
  // Accepts -1 as well as the full unsigned range; -1 is stored as 0xFFFFFFFF.
  bool Id(DWORD* v) {
    long long x;
    if (!Number(&x)) return false;
    if (x < -1 || x > 0xFFFFFFFFLL) return Fail("bad id");
    *v = static_cast<DWORD>(x);
    return true;
  }
  bool String(std::string* out) {
    Skip();
    if (p >= s.size() || s[p] != '"') return Fail("expected a string");
    ++p;
    out->clear();
    while (p < s.size() && s[p] != '"') {
      char c = s[p++];
      // A raw newline ends the attempt. It is not added to the line count, so the message names
      // the line being read when the string broke off.
      if (c == '\n') return Fail("string not closed");
      if (c == '\\' && p < s.size()) {
        char e = s[p++];
        // Besides n and t, an escaped character stands for itself, which covers the quote and the
        // backslash.
        c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
      }
      *out += c;
    }
    if (p >= s.size()) return Fail("string not closed");
    ++p;
    return true;
  }
  // Reads a list joined with '|' from left to right, starting from zero and replacing the old
  // value. NOT clears bits gathered earlier in the same list: WS_CAPTION | NOT WS_BORDER leaves
  // WS_DLGFRAME, because WS_CAPTION combines the two.
  bool Styles(DWORD* v) {
    *v = 0;
    for (;;) {
      Skip();
      bool negate = false;
      if (PeekWord("NOT")) {
        Word();
        negate = true;
      }
      Skip();
      DWORD one = 0;
      if (p < s.size() && (std::isdigit(static_cast<unsigned char>(s[p])))) {
        long long x;
        if (!Number(&x)) return false;
        one = static_cast<DWORD>(x);
      } else {
        std::string w = Word();
        if (w.empty() || !StyleValue(w, &one)) return Fail("unknown style '" + w + "'");
      }
      if (negate) *v &= ~one;
      else *v |= one;
      if (!Peek('|')) return true;
      ++p;
    }
  }
};

// Parses one control statement whose keyword the caller has already read. CONTROL spells out class
// and styles, ICON refers to an image by number, and the remaining keywords take class and default
// styles from the table. On failure the item may be half filled, and ParseResourceScript drops it.
bool ParseItem(Lexer& lx, const std::string& kind, DialogItem* it) {
  struct Shorthand {
    const char* kind;
    const char* cls;
    DWORD style;
    bool hasText;
  };
  static const Shorthand kShort[] = {
      {"LTEXT", "Static", SS_LEFT | WS_GROUP, true},
      {"CTEXT", "Static", SS_CENTER | WS_GROUP, true},
      {"RTEXT", "Static", SS_RIGHT | WS_GROUP, true},
      {"PUSHBUTTON", "Button", BS_PUSHBUTTON | WS_TABSTOP, true},
      {"DEFPUSHBUTTON", "Button", BS_DEFPUSHBUTTON | WS_TABSTOP, true},
      {"AUTOCHECKBOX", "Button", BS_AUTOCHECKBOX | WS_TABSTOP, true},
      {"AUTORADIOBUTTON", "Button", BS_AUTORADIOBUTTON, true},
      {"GROUPBOX", "Button", BS_GROUPBOX, true},
      {"EDITTEXT", "Edit", ES_LEFT | WS_BORDER | WS_TABSTOP, false},
      {"LISTBOX", "ListBox", LBS_NOTIFY | WS_BORDER, false},
      {"COMBOBOX", "ComboBox", 0, false},
  };
  it->style = WS_CHILD | WS_VISIBLE;
  if (kind == "CONTROL") {
    DWORD s;
    if (!lx.String(&it->title) || !lx.Comma() || !lx.Id(&it->id) || !lx.Comma()) return false;
    // The class may be quoted or a bare word; quotes are needed for names with characters that
    // Word does not accept.
    if (lx.Peek('"')) {
      if (!lx.String(&it->className)) return false;
    } else {
      it->className = lx.Word();
      if (it->className.empty()) return lx.Fail("expected a class");
    }
    if (!lx.Comma() || !lx.Styles(&s) || !lx.Comma()) return false;
    it->style |= s;
    if (!lx.Int16(&it->x) || !lx.Comma() || !lx.Int16(&it->y) || !lx.Comma() || !lx.Int16(&it->cx) ||
        !lx.Comma() || !lx.Int16(&it->cy))
      return false;
    if (lx.Peek(',')) {
      lx.Comma();
      if (!lx.Styles(&it->exStyle)) return false;
    }
    return true;
  }
  if (kind == "ICON") {
    long long icon;
    if (!lx.Number(&icon) || !lx.Comma() || !lx.Id(&it->id) || !lx.Comma() || !lx.Int16(&it->x) ||
        !lx.Comma() || !lx.Int16(&it->y))
      return false;
    it->className = "Static";
    // The icon number becomes the title ordinal, cut to 16 bits because that is the width the
    // binary form gives it.
    it->titleOrdinal = static_cast<int>(icon & 0xFFFF);
    it->style |= SS_ICON;
    // Size and styles are optional here, and styles can follow only after a size. Without them cx
    // and cy stay 0.
    if (lx.Peek(',')) {
      lx.Comma();
      if (!lx.Int16(&it->cx) || !lx.Comma() || !lx.Int16(&it->cy)) return false;
      if (lx.Peek(',')) {
        DWORD s;
        lx.Comma();
        if (!lx.Styles(&s)) return false;
        it->style |= s;
      }
    }
    return true;
  }
  for (const Shorthand& sh : kShort) {
    if (kind != sh.kind) continue;
    it->className = sh.cls;
    it->style |= sh.style;
    // Keywords without text, such as EDITTEXT, go straight to the id, so reading a string for them
    // would reject valid lines.
    if (sh.hasText && (!lx.String(&it->title) || !lx.Comma())) return false;
    if (!lx.Id(&it->id) || !lx.Comma() || !lx.Int16(&it->x) || !lx.Comma() || !lx.Int16(&it->y) ||
        !lx.Comma() || !lx.Int16(&it->cx) || !lx.Comma() || !lx.Int16(&it->cy))
      return false;
    if (lx.Peek(',')) {
      DWORD s;
      lx.Comma();
      if (!lx.Styles(&s)) return false;
      it->style |= s;
      if (lx.Peek(',')) {
        lx.Comma();
        if (!lx.Styles(&it->exStyle)) return false;
      }
    }
    // Swaps the flat border for a sunken client edge. This has to come after the optional lists,
    // because Styles overwrites exStyle and a script may name WS_BORDER again.
    if (kind == "EDITTEXT") it->exStyle |= WS_EX_CLIENTEDGE, it->style &= ~WS_BORDER;
    if (kind == "LISTBOX") it->exStyle |= WS_EX_CLIENTEDGE, it->style &= ~WS_BORDER;
    return true;
  }
  return lx.Fail("unknown control '" + kind + "'");
}

}  // namespace

// Reads top-level statements until the text ends, collecting them in a local script that is moved
// to the output on success. After an error the output is unchanged. The error pointer may be null.
bool ParseResourceScript(const std::string& text, ResourceScript* out, std::string* error) {
  Lexer lx(text);
  ResourceScript rs;
  auto fail = [&] {
    // The fallback message covers a failure that recorded no text of its own.
    if (error) *error = lx.error.empty() ? "line " + std::to_string(lx.line) + ": syntax error" : lx.error;
    return false;
  };
  while (!lx.AtEnd()) {
    std::string kw = lx.Word();
    if (kw == "DIALOG" || kw == "DIALOGEX") {
      ResourceScript::Dialog d;
      if (!lx.Id(&d.id) || !lx.Int16(&d.tmpl.x) || !lx.Comma() || !lx.Int16(&d.tmpl.y) || !lx.Comma() ||
          !lx.Int16(&d.tmpl.cx) || !lx.Comma() || !lx.Int16(&d.tmpl.cy))
        return fail();
      // The options may come in any order, and a repeated one replaces the earlier value. At the
      // end of the text Word returns an empty string, which lands in the error branch, so a
      // missing BEGIN cannot loop forever.
      for (;;) {
        std::string opt = lx.Word();
        if (opt == "STYLE") {
          if (!lx.Styles(&d.tmpl.style)) return fail();
        } else if (opt == "EXSTYLE") {
          if (!lx.Styles(&d.tmpl.exStyle)) return fail();
        } else if (opt == "CAPTION") {
          if (!lx.String(&d.tmpl.title)) return fail();
        } else if (opt == "FONT") {
          long long pt;
          if (!lx.Number(&pt) || !lx.Comma() || !lx.String(&d.tmpl.face)) return fail();
          if (pt <= 0 || pt > 72) {
            lx.Fail("bad point size");
            return fail();
          }
          d.tmpl.pointSize = static_cast<int>(pt);
          d.tmpl.hasFont = true;
        } else if (opt == "BEGIN") {
          break;
        } else {
          lx.Fail("unexpected '" + opt + "'");
          return fail();
        }
      }
      for (;;) {
        std::string kind = lx.Word();
        if (kind == "END") break;
        if (kind.empty()) {
          lx.Fail("expected END");
          return fail();
        }
        DialogItem it;
        if (!ParseItem(lx, kind, &it)) return fail();
        d.tmpl.items.push_back(std::move(it));
      }
      // Done after all options are read, since a STYLE line following FONT replaces the whole
      // style and would lose the bit.
      if (d.tmpl.hasFont) d.tmpl.style |= DS_SETFONT;
      rs.dialogs.push_back(std::move(d));
    } else if (kw == "STRINGTABLE") {
      if (lx.Word() != "BEGIN") {
        lx.Fail("expected BEGIN");
        return fail();
      }
      // A missing END still terminates: at the end of the text Id finds no number and fails.
      while (!lx.PeekWord("END")) {
        DWORD id = 0;
        std::string s;
        if (!lx.Id(&id)) return fail();
        // The comma between id and text is optional.
        if (lx.Peek(',')) lx.Comma();
        if (!lx.String(&s)) return fail();
        // Also rejects -1, which Id accepts and returns as 0xFFFFFFFF.
        if (id > 0xFFFF) {
          lx.Fail("string id above 65535");
          return fail();
        }
        // Entries keep script order, and a repeated id is stored again rather than merged or
        // refused.
        rs.strings.emplace_back(id, s);
      }
      // Consumes the END that PeekWord only looked at; otherwise the outer loop would report it as
      // unexpected.
      lx.Word();
    } else if (kw == "ICON") {
      ResourceScript::Icon icon;
      // Records the file name without opening the file, so a wrong path does not show up here.
      if (!lx.Id(&icon.id) || !lx.String(&icon.file)) return fail();
      rs.icons.push_back(icon);
    } else {
      lx.Fail("unexpected '" + kw + "'");
      return fail();
    }
  }
  *out = std::move(rs);
  return true;
}

}  // namespace hvp::user
