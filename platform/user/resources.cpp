// Module resources through the module's resource table; script compilation for the build tool.
#include "platform/user/resources.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/hresult.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/module.h"
#include "platform/kernel/never_destroyed.h"
#include "platform/oleaut/module_resource.h"
#include "platform/user/dialog_template.h"

namespace hvp::user {

// Handles both ends of one resource format: CompileResourceScript turns a script into typed byte
// blocks, and HvpFindResource, LoadStringA and LoadIconA get them back from a module. Strings sit
// sixteen to a block as length-prefixed UTF-16, so string 37 is index 5 of block 3; the compiler
// and LoadStringA must split ids the same way. StringFromBlock walks the lengths up to the index
// wanted. Text outside the blocks is UTF-8, converted by Utf16 going in and Utf8 coming out.
bool StringFromBlock(const std::vector<uint8_t>& block, unsigned index, std::u16string* out) {
  size_t pos = 0;
  for (unsigned i = 0; i < 16; ++i) {
    if (block.size() - pos < 2 || pos > block.size()) return false;
    size_t len = block[pos] | (block[pos + 1] << 8);
    pos += 2;
    // Compares in 16-bit units, which keeps both the copy and the advance of pos inside the block.
    if ((block.size() - pos) / 2 < len) return false;
    if (i == index) {
      out->resize(len);
      for (size_t k = 0; k < len; ++k)
        (*out)[k] = static_cast<char16_t>(block[pos + 2 * k] | (block[pos + 2 * k + 1] << 8));
      // An unused slot has length 0, so an empty string counts as absent.
      return len > 0;
    }
    pos += 2 * len;
  }
  return false;
}

namespace {

// Low byte first, as StringFromBlock reads it: 0x1234 is stored as 34 12.
void PutU16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

// The lead byte gives the number of continuation bytes, each adding six bits: E2 82 AC starts as
// 2, becomes 0x82, then 0x20AC. A sequence cut off by the end of the text stops there.
std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    uint32_t c = static_cast<unsigned char>(s[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    if (c >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed: 0x1F600 leaves 0xF600, giving D83D and DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair into one code point; the increment of i consumes the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// An integer name is a small number carried in the pointer itself, so it must not be read as text.
// Null takes this path too and becomes id 0.
rsrc::ResourceId IdOf(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return rsrc::ResourceId::Int(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)));
  return rsrc::ResourceId::Str(name ? name : "");
}

}  // namespace

// Emits dialogs, then string blocks, then icons. The type numbers 5, 6 and 3 must match RT_DIALOG,
// RT_STRING and RT_ICON, by which the resources are looked up. After a failure, out may already
// hold some entries.
bool CompileResourceScript(const std::string& text, const std::string& baseDir, std::vector<CompiledResource>* out,
                           std::string* error) {
  ResourceScript rs;
  if (!ParseResourceScript(text, &rs, error)) return false;
  out->clear();
  for (auto& d : rs.dialogs) out->push_back({5, d.id, BuildDialogTemplate(d.tmpl)});
  std::map<uint32_t, std::map<unsigned, std::string>> blocks;
  for (auto& [id, s] : rs.strings) {
    if (blocks[(id >> 4) + 1].count(id & 15)) {
      if (error) *error = "string " + std::to_string(id) + " defined twice";
      return false;
    }
    blocks[(id >> 4) + 1][id & 15] = s;
  }
  for (auto& [block, strings] : blocks) {
    std::vector<uint8_t> b;
    // Missing strings are written as length 0, since StringFromBlock finds an index by counting
    // slots. A block holding only "Hello" takes 16 * 2 + 10 = 42 bytes.
    for (unsigned i = 0; i < 16; ++i) {
      auto it = strings.find(i);
      std::u16string u = it == strings.end() ? std::u16string() : Utf16(it->second);
      PutU16(&b, static_cast<uint16_t>(u.size()));
      for (char16_t c : u) PutU16(&b, c);
    }
    out->push_back({6, block, std::move(b)});
  }
  for (auto& icon : rs.icons) {
    std::vector<uint8_t> png;
    std::string path = icon.file.size() && icon.file[0] == '/' ? icon.file : baseDir + "/" + icon.file;
    // Only the size and the first four bytes are checked; the picture is decoded in LoadIconA.
    if (!rsrc::ReadRegularFile(path, &png) || png.size() < 8 || std::memcmp(png.data(), "\x89PNG", 4) != 0) {
      if (error) *error = "icon " + std::to_string(icon.id) + ": cannot read PNG file " + path;
      return false;
    }
    out->push_back({3, icon.id, std::move(png)});
  }
  return true;
}

}  // namespace hvp::user

using namespace hvp::user;

bool HvpFindResource(HINSTANCE inst, LPCSTR type, LPCSTR name, std::vector<uint8_t>* out) {
  HMODULE module = inst ? inst : GetModuleHandleA(nullptr);
  HRESULT hr = hvp::rsrc::FindModuleResource(module, IdOf(type), IdOf(name), out);
  if (SUCCEEDED(hr)) return true;
  if (hr == HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND)) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  else if (hr == HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND)) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  else SetLastError(ERROR_INVALID_DATA);
  return false;
}

int LoadStringA(HINSTANCE inst, UINT id, LPSTR buf, int n) {
  if (!buf || n <= 0) return 0;
  // Terminated first, so each later failure leaves an empty string.
  buf[0] = 0;
  std::vector<uint8_t> block;
  if (!HvpFindResource(inst, RT_STRING, MAKEINTRESOURCEA(static_cast<WORD>((id >> 4) + 1)), &block)) return 0;
  std::u16string s;
  if (!StringFromBlock(block, id & 15, &s)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  std::string a = Utf8(s);
  // Leaves room for the terminator. The loop below backs out of a split character: "aé" is three
  // bytes, so n = 3 gives len 2, which lands on a continuation byte and drops to 1.
  size_t len = std::min(a.size(), static_cast<size_t>(n - 1));
  while (len > 0 && len < a.size() && (static_cast<unsigned char>(a[len]) & 0xC0) == 0x80) --len;
  std::memcpy(buf, a.data(), len);
  buf[len] = 0;
  return static_cast<int>(len);
}

namespace {

HICON SystemIcon(uint32_t id) {
  // Classic message-box icons: a disc of the icon's colour with its sign in white.
  COLORREF colour;
  char sign;
  switch (id) {
    case 32512: colour = RGB(0, 0, 128), sign = ' '; break;
    case 32513: colour = RGB(255, 0, 0), sign = 'x'; break;
    case 32514: colour = RGB(0, 0, 255), sign = '?'; break;
    case 32515: colour = RGB(255, 204, 0), sign = '!'; break;
    case 32516: colour = RGB(0, 0, 255), sign = 'i'; break;
    default: return nullptr;
  }
  constexpr int N = 32;
  std::vector<uint32_t> px(N * N, 0);
  // Writes an opaque pixel with red in the higher byte, whereas COLORREF keeps red lowest. Points
  // outside the icon are ignored, and unset pixels stay transparent.
  auto set = [&](int x, int y, COLORREF c) {
    if (x >= 0 && y >= 0 && x < N && y < N)
      px[y * N + x] = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  };
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) {
      // Doubled coordinates keep the centre, between pixels 15 and 16, in whole numbers: x = 15
      // gives -1, x = 16 gives 1. The limit of 30 is thus a radius of 15 pixels.
      int dx = 2 * x + 1 - N, dy = 2 * y + 1 - N;
      if (dx * dx + dy * dy <= (N - 2) * (N - 2)) set(x, y, colour);
    }
  COLORREF ink = RGB(255, 255, 255);
  auto bar = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, ink);
  };
  if (sign == '!' || sign == 'i') {
    if (sign == '!') bar(14, 7, 18, 20), bar(14, 22, 18, 26);
    else bar(14, 6, 18, 10), bar(14, 12, 18, 26);
  } else if (sign == '?') {
    bar(10, 7, 22, 10), bar(19, 10, 22, 16), bar(14, 15, 22, 18), bar(14, 18, 17, 21), bar(14, 23, 17, 26);
  } else if (sign == 'x') {
    // Two diagonals of overlapping 2 x 2 squares; at k = 9 they cover columns 9-10 and 20-21.
    for (int k = 9; k < 23; ++k) bar(k, k, k + 2, k + 2), bar(31 - k - 2, k, 31 - k, k + 2);
  }
  return HvpCreateIconFromArgb(N, N, px.data());
}

}  // namespace

HICON LoadIconA(HINSTANCE inst, LPCSTR name) {
  struct Cache {
    std::mutex mutex;
    std::map<std::pair<HINSTANCE, std::string>, HICON> icons;
  };
  static NeverDestroyed<Cache> cache;
  // The "#" keeps integer names apart from plain text names in the cache: 32512 becomes "#32512".
  std::string key = IS_INTRESOURCE(name) ? std::string("#").append(std::to_string(reinterpret_cast<uintptr_t>(name)))
                                         : std::string(name ? name : "");
  // Held until the icon is stored, so two threads cannot create the same icon twice.
  std::lock_guard lk(cache.get().mutex);
  auto it = cache.get().icons.find({inst, key});
  if (it != cache.get().icons.end()) return it->second;
  HICON icon = nullptr;
  if (!inst) {
    if (IS_INTRESOURCE(name)) icon = SystemIcon(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)));
    if (!icon) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  } else {
    std::vector<uint8_t> png;
    if (HvpFindResource(inst, RT_ICON, name, &png)) {
      icon = HvpCreateIconFromPng(png.data(), png.size());
      if (!icon) SetLastError(ERROR_INVALID_DATA);
    }
  }
  // Failures are not cached, so a later call tries again.
  if (icon) cache.get().icons[{inst, key}] = icon;
  return icon;
}
