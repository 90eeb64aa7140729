// Our binary type-library form, little-endian:
//   header (24 bytes): magic "HVPTLIB\x1A", u16 format version (1), u16 0, u32 payload size,
//                      u32 CRC-32 of the payload, u32 0
//   payload: the library's attributes, its imports, its imported references, its types,
//            each list a u32 count followed by the items; strings are a u32 byte count + UTF-8.
// The reader checks every count and length against the bytes left before it allocates, takes
// nothing on trust, and validates the references once the whole payload has been read.
#include <array>
#include <cstring>

#include "platform/oleaut/typelib_data.h"

namespace hvp::oleaut {
namespace {

constexpr uint8_t kMagic[8] = {'H', 'V', 'P', 'T', 'L', 'I', 'B', 0x1A};
constexpr uint16_t kFormatVersion = 1;
constexpr size_t kHeaderSize = 24;

class Writer {
 public:
  void U8(uint8_t v) { m_b.push_back(v); }
  void U16(uint16_t v) {
    for (int i = 0; i < 2; ++i) m_b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    for (uint8_t b : g.Data4) U8(b);
  }
  void Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size()));
    m_b.insert(m_b.end(), s.begin(), s.end());
  }
  void Elem(const TlElem& e) {
    U16(e.vt);
    U8(e.pointers);
    U32(e.href);
  }
  std::vector<uint8_t>& bytes() { return m_b; }

 private:
  std::vector<uint8_t> m_b;
};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
  bool ok() const { return m_ok; }
  bool AtEnd() const { return m_pos == m_n; }

  uint8_t U8() {
    if (!Need(1)) return 0;
    return m_p[m_pos++];
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t v = static_cast<uint16_t>(m_p[m_pos] | (m_p[m_pos + 1] << 8));
    m_pos += 2;
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(m_p[m_pos + i]) << (8 * i);
    m_pos += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  GUID Guid() {
    GUID g{};
    g.Data1 = U32();
    g.Data2 = U16();
    g.Data3 = U16();
    for (uint8_t& b : g.Data4) b = U8();
    return g;
  }
  std::string Str() {
    uint32_t len = U32();
    if (!Need(len)) return {};
    std::string s(reinterpret_cast<const char*>(m_p + m_pos), len);
    m_pos += len;
    return s;
  }
  TlElem Elem() {
    TlElem e;
    e.vt = U16();
    e.pointers = U8();
    e.href = U32();
    return e;
  }
  // A count of items that each take at least minSize bytes: more than the bytes left can hold
  // means the data is corrupt (and must not size an allocation).
  uint32_t Count(size_t minSize) {
    uint32_t n = U32();
    if (m_ok && n > (m_n - m_pos) / minSize) m_ok = false;
    return m_ok ? n : 0;
  }

 private:
  bool Need(size_t k) {
    if (!m_ok || k > m_n - m_pos) {
      m_ok = false;
      return false;
    }
    return true;
  }
  const uint8_t* m_p;
  size_t m_n;
  size_t m_pos = 0;
  bool m_ok = true;
};

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

uint32_t TypeLibChecksum(const uint8_t* data, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

bool LooksLikeTypeLib(const uint8_t* data, size_t size) {
  return data && size >= sizeof(kMagic) && std::memcmp(data, kMagic, sizeof(kMagic)) == 0;
}

std::vector<uint8_t> SerializeTypeLib(const TlLibrary& lib) {
  Writer w;
  for (size_t i = 0; i < kHeaderSize; ++i) w.U8(0);
  w.Str(lib.name);
  w.Guid(lib.libid);
  w.U32(lib.lcid);
  w.U32(static_cast<uint32_t>(lib.syskind));
  w.U16(lib.majorVersion);
  w.U16(lib.minorVersion);
  w.U16(lib.flags);
  w.Str(lib.help);
  w.Str(lib.helpFile);
  w.U32(lib.helpContext);
  w.U32(static_cast<uint32_t>(lib.imports.size()));
  for (const TlImport& imp : lib.imports) {
    w.Guid(imp.libid);
    w.U16(imp.majorVersion);
    w.U16(imp.minorVersion);
    w.Str(imp.name);
  }
  w.U32(static_cast<uint32_t>(lib.importedRefs.size()));
  for (const TlImportedRef& r : lib.importedRefs) {
    w.U32(r.import);
    w.Guid(r.guid);
    w.Str(r.name);
  }
  w.U32(static_cast<uint32_t>(lib.types.size()));
  for (const TlType& t : lib.types) {
    w.U32(static_cast<uint32_t>(t.kind));
    w.Str(t.name);
    w.Guid(t.guid);
    w.U16(t.flags);
    w.U16(t.majorVersion);
    w.U16(t.minorVersion);
    w.U16(t.cbSizeVft);
    w.Str(t.help);
    w.U32(t.helpContext);
    w.U32(static_cast<uint32_t>(t.funcs.size()));
    for (const TlFunc& f : t.funcs) {
      w.Str(f.name);
      w.I32(f.memid);
      w.U32(static_cast<uint32_t>(f.invkind));
      w.U16(static_cast<uint16_t>(f.oVft));
      w.Elem(f.result);
      w.U16(f.flags);
      w.Str(f.help);
      w.U32(f.helpContext);
      w.U32(static_cast<uint32_t>(f.params.size()));
      for (const TlParam& p : f.params) {
        w.Str(p.name);
        w.Elem(p.type);
        w.U16(p.flags);
      }
    }
    w.U32(static_cast<uint32_t>(t.vars.size()));
    for (const TlVar& v : t.vars) {
      w.Str(v.name);
      w.I32(v.memid);
      w.I32(v.value);
      w.Str(v.help);
    }
    w.U32(static_cast<uint32_t>(t.impls.size()));
    for (const TlImpl& impl : t.impls) {
      w.U32(impl.href);
      w.I32(impl.flags);
    }
  }
  std::vector<uint8_t>& b = w.bytes();
  std::memcpy(b.data(), kMagic, sizeof(kMagic));
  b[8] = static_cast<uint8_t>(kFormatVersion);
  b[9] = static_cast<uint8_t>(kFormatVersion >> 8);
  size_t payload = b.size() - kHeaderSize;
  PutLE32(b.data() + 12, static_cast<uint32_t>(payload));
  PutLE32(b.data() + 16, TypeLibChecksum(b.data() + kHeaderSize, payload));
  return std::move(b);
}

HRESULT ParseTypeLib(const uint8_t* data, size_t size, TlLibrary* out) {
  if (!out) return E_POINTER;
  if (!LooksLikeTypeLib(data, size)) return TYPE_E_CANTLOADLIBRARY;
  if (size < kHeaderSize) return TYPE_E_INVALIDSTATE;
  uint16_t version = static_cast<uint16_t>(data[8] | (data[9] << 8));
  if (version > kFormatVersion) return TYPE_E_UNSUPFORMAT;
  if (version != kFormatVersion) return TYPE_E_INVALIDSTATE;
  if (data[10] != 0 || data[11] != 0 || GetLE32(data + 20) != 0) return TYPE_E_INVALIDSTATE;
  uint32_t payload = GetLE32(data + 12);
  if (payload != size - kHeaderSize) return TYPE_E_INVALIDSTATE;
  if (GetLE32(data + 16) != TypeLibChecksum(data + kHeaderSize, payload)) return TYPE_E_INVALIDSTATE;

  Reader r(data + kHeaderSize, payload);
  TlLibrary lib;
  lib.name = r.Str();
  lib.libid = r.Guid();
  lib.lcid = r.U32();
  lib.syskind = static_cast<SYSKIND>(r.U32());
  lib.majorVersion = r.U16();
  lib.minorVersion = r.U16();
  lib.flags = r.U16();
  lib.help = r.Str();
  lib.helpFile = r.Str();
  lib.helpContext = r.U32();
  for (uint32_t n = r.Count(24); n > 0 && r.ok(); --n) {
    TlImport imp;
    imp.libid = r.Guid();
    imp.majorVersion = r.U16();
    imp.minorVersion = r.U16();
    imp.name = r.Str();
    lib.imports.push_back(std::move(imp));
  }
  for (uint32_t n = r.Count(24); n > 0 && r.ok(); --n) {
    TlImportedRef ref;
    ref.import = r.U32();
    ref.guid = r.Guid();
    ref.name = r.Str();
    lib.importedRefs.push_back(std::move(ref));
  }
  for (uint32_t n = r.Count(48); n > 0 && r.ok(); --n) {
    TlType t;
    t.kind = static_cast<TYPEKIND>(r.U32());
    t.name = r.Str();
    t.guid = r.Guid();
    t.flags = r.U16();
    t.majorVersion = r.U16();
    t.minorVersion = r.U16();
    t.cbSizeVft = r.U16();
    t.help = r.Str();
    t.helpContext = r.U32();
    for (uint32_t nf = r.Count(35); nf > 0 && r.ok(); --nf) {
      TlFunc f;
      f.name = r.Str();
      f.memid = r.I32();
      f.invkind = static_cast<INVOKEKIND>(r.U32());
      f.oVft = static_cast<SHORT>(r.U16());
      f.result = r.Elem();
      f.flags = r.U16();
      f.help = r.Str();
      f.helpContext = r.U32();
      for (uint32_t np = r.Count(13); np > 0 && r.ok(); --np) {
        TlParam p;
        p.name = r.Str();
        p.type = r.Elem();
        p.flags = r.U16();
        f.params.push_back(std::move(p));
      }
      t.funcs.push_back(std::move(f));
    }
    for (uint32_t nv = r.Count(16); nv > 0 && r.ok(); --nv) {
      TlVar v;
      v.name = r.Str();
      v.memid = r.I32();
      v.value = r.I32();
      v.help = r.Str();
      t.vars.push_back(std::move(v));
    }
    for (uint32_t ni = r.Count(8); ni > 0 && r.ok(); --ni) {
      TlImpl impl;
      impl.href = r.U32();
      impl.flags = r.I32();
      t.impls.push_back(impl);
    }
    lib.types.push_back(std::move(t));
  }
  if (!r.ok() || !r.AtEnd()) return TYPE_E_INVALIDSTATE;
  HRESULT hr = ValidateTypeLib(lib);
  if (FAILED(hr)) return hr;
  *out = std::move(lib);
  return S_OK;
}

}  // namespace hvp::oleaut
