/*
 * Serialises resources into blocks and reads them back out of ELF modules. At build time the
 * entries become one block, which is printed as a C++ array for the resource section. A lookup
 * loads the whole module file, walks its section headers, parses the blocks it finds and then
 * compares type and name. No result is cached, so each lookup reads the file again, and returned
 * entries own copies of their bytes.
 */
#include "platform/oleaut/module_resource.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/kernel/module.h"

namespace hvp::rsrc {
namespace {

constexpr uint8_t kBlockMagic[8] = {'H', 'V', 'P', 'R', 'S', 'R', 'C', 0};
constexpr size_t kBlockHeader = 16;
constexpr size_t kEntrySize = 24;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Overwrites four bytes that must already exist in b. Shifting byte by byte gives little-endian
// output on any host and needs no alignment.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Align16(std::vector<uint8_t>& b) {
  while (b.size() % 16) b.push_back(0);
}

// A NUL-terminated string at offset `off` of a block of `size` bytes.
bool ReadString(const uint8_t* block, size_t size, uint32_t off, std::string* out) {
  // The first test keeps strings out of the header, and the second keeps size - off from wrapping
  // in the search below.
  if (off < kBlockHeader || off >= size) return false;
  const void* end = std::memchr(block + off, 0, size - off);
  if (!end) return false;
  out->assign(reinterpret_cast<const char*>(block + off), static_cast<const uint8_t*>(end) - (block + off));
  // An empty string is refused because an empty name in ResourceId means that the integer id
  // counts.
  return !out->empty();
}

// Needs size to be at least kBlockHeader, which ParseResourceSection checks first. Entries are
// appended, so those of earlier blocks stay in out.
HRESULT ParseBlock(const uint8_t* block, size_t size, std::vector<ResourceEntry>* out) {
  uint32_t count = Get32(block + 12);
  // Dividing avoids an overflow in count * kEntrySize. A 64-byte block has room for (64 - 16) / 24
  // = 2 entries at most.
  if (count > (size - kBlockHeader) / kEntrySize) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = block + kBlockHeader + i * kEntrySize;
    ResourceEntry entry;
    entry.type.id = Get32(e);
    entry.name.id = Get32(e + 8);
    uint32_t typeStr = Get32(e + 4), nameStr = Get32(e + 12);
    uint32_t dataOff = Get32(e + 16), dataSize = Get32(e + 20);
    if (typeStr && !ReadString(block, size, typeStr, &entry.type.name))
      return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    if (nameStr && !ReadString(block, size, nameStr, &entry.name.name))
      return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    // Comparing with size - dataOff avoids a 32-bit sum that could wrap. An offset equal to size
    // passes with size 0, which is what BuildResourceBlock writes for a final empty entry.
    if (dataOff > size || dataSize > size - dataOff) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    entry.data.assign(block + dataOff, block + dataOff + dataSize);
    out->push_back(std::move(entry));
  }
  return S_OK;
}

}  // namespace

bool ResourceId::Matches(const ResourceId& other) const {
  // An integer id never matches a string. When both sides are strings their ids are ignored.
  if (name.empty() != other.name.empty()) return false;
  if (name.empty()) return id == other.id;
  if (name.size() != other.name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (Upper(name[i]) != Upper(other.name[i])) return false;
  return true;
}

// Reserves the entry table first, then appends all strings, then the data, filling in offsets as
// they become known. One entry with a one-letter name and 3 data bytes: the table ends at 40, the
// string takes 40 and 41, the data starts at 48 and the block is 64 bytes.
std::vector<uint8_t> BuildResourceBlock(const std::vector<ResourceEntry>& entries) {
  std::vector<uint8_t> b(kBlockHeader + entries.size() * kEntrySize, 0);
  std::memcpy(b.data(), kBlockMagic, sizeof(kBlockMagic));
  Put32(b, 12, static_cast<uint32_t>(entries.size()));
  auto addString = [&](const std::string& s) -> uint32_t {
    if (s.empty()) return 0;
    uint32_t off = static_cast<uint32_t>(b.size());
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return off;
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t e = kBlockHeader + i * kEntrySize;
    Put32(b, e, entries[i].type.id);
    // addString may reallocate b before Put32 writes, so the entry is addressed by index and not
    // by a pointer.
    Put32(b, e + 4, addString(entries[i].type.name));
    Put32(b, e + 8, entries[i].name.id);
    Put32(b, e + 12, addString(entries[i].name.name));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    Align16(b);
    size_t e = kBlockHeader + i * kEntrySize;
    Put32(b, e + 16, static_cast<uint32_t>(b.size()));
    Put32(b, e + 20, static_cast<uint32_t>(entries[i].data.size()));
    b.insert(b.end(), entries[i].data.begin(), entries[i].data.end());
  }
  Align16(b);
  // The size goes in after the final padding, since the reader uses it to step to the next block.
  Put32(b, 8, static_cast<uint32_t>(b.size()));
  return b;
}

std::string ModuleResourceSource(const std::vector<ResourceEntry>& entries, const std::string& symbol) {
  std::vector<uint8_t> block = BuildResourceBlock(entries);
  std::string s;
  s += "// Generated at build time: the module's resource block (see module_resource.h).\n";
  // Nothing refers to the array by name, so used and retain keep the compiler and linker from
  // dropping it. The symbol is pasted in unchanged and must be a valid C++ identifier.
  s += "__attribute__((section(\".hvp_rsrc\"), used, retain, aligned(16)))\n";
  s += "extern const unsigned char " + symbol + "[" + std::to_string(block.size()) + "] = {";
  for (size_t i = 0; i < block.size(); ++i) {
    if (i % 16 == 0) s += "\n ";
    s.append(" ").append(std::to_string(block[i])).append(",");
  }
  s += "\n};\n";
  return s;
}

HRESULT ParseResourceSection(const uint8_t* data, size_t size, std::vector<ResourceEntry>* out) {
  out->clear();
  size_t pos = 0;
  while (pos < size) {
    size_t left = size - pos;
    // Alignment padding between blocks of different objects is zero.
    if (left >= 16 && std::all_of(data + pos, data + pos + 16, [](uint8_t c) { return c == 0; })) {
      pos += 16;
      continue;
    }
    // A tail shorter than 16 bytes is an error, even if it is all zeros.
    if (left < kBlockHeader || std::memcmp(data + pos, kBlockMagic, sizeof(kBlockMagic)) != 0)
      return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    uint32_t blockSize = Get32(data + pos + 8);
    // The lower bound lets ParseBlock read the header and guarantees that pos advances; the upper
    // bound keeps the block inside the section.
    if (blockSize < kBlockHeader || blockSize > left || blockSize % 16 != 0)
      return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    HRESULT hr = ParseBlock(data + pos, blockSize, out);
    // On failure out still holds the entries parsed so far.
    if (FAILED(hr)) return hr;
    pos += blockSize;
  }
  return S_OK;
}

bool ReadRegularFile(const std::string& path, std::vector<uint8_t>* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    // The size is fixed here: bytes appended to the file later are not read, and a file that
    // shrinks meanwhile ends in a zero read and fails.
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (ok && got < bytes->size()) {
      ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else got += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

bool IsElfImage(const uint8_t* data, size_t size) {
  return data && size >= SELFMAG && std::memcmp(data, ELFMAG, SELFMAG) == 0;
}

HRESULT ReadModuleResources(const std::string& path, std::vector<ResourceEntry>* out) {
  if (!out) return E_POINTER;
  out->clear();
  std::vector<uint8_t> file;
  if (!ReadRegularFile(path, &file)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  const HRESULT bad = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
  if (!IsElfImage(file.data(), file.size()) || file.size() < sizeof(Elf64_Ehdr)) return bad;
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB) return bad;
  if (eh.e_shnum == 0) return S_OK;
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum) return bad;
  if (eh.e_shoff > file.size() || eh.e_shnum > (file.size() - eh.e_shoff) / sizeof(Elf64_Shdr))
    return bad;
  auto section = [&](size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, file.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
    return sh;
  };
  // A SHT_NOBITS section occupies no file bytes, so its range is not checked here. Code that goes
  // on to read the contents must reject that type itself, as both uses below do.
  auto inFile = [&](const Elf64_Shdr& sh) {
    return sh.sh_type == SHT_NOBITS || (sh.sh_offset <= file.size() && sh.sh_size <= file.size() - sh.sh_offset);
  };
  Elf64_Shdr names = section(eh.e_shstrndx);
  if (names.sh_type == SHT_NOBITS || !inFile(names)) return bad;
  // Counting the terminator makes the comparison exact, so a section named ".hvp_rsrc2" does not
  // match.
  const size_t nameLen = std::strlen(kResourceSection) + 1;
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh = section(i);
    if (sh.sh_name >= names.sh_size || names.sh_size - sh.sh_name < nameLen) continue;
    if (std::memcmp(file.data() + names.sh_offset + sh.sh_name, kResourceSection, nameLen) != 0) continue;
    if (sh.sh_type == SHT_NOBITS || !inFile(sh)) return bad;
    return ParseResourceSection(file.data() + sh.sh_offset, sh.sh_size, out);
  }
  return S_OK;
}

HRESULT FindModuleResource(const std::string& path, const ResourceId& type, const ResourceId& name,
                           std::vector<uint8_t>* data) {
  if (!data) return E_POINTER;
  std::vector<ResourceEntry> entries;
  HRESULT hr = ReadModuleResources(path, &entries);
  if (FAILED(hr)) return hr;
  bool typeFound = false;
  // The first match in block order wins when a type and name occur twice. data is left untouched
  // when nothing matches.
  for (ResourceEntry& e : entries) {
    if (!e.type.Matches(type)) continue;
    typeFound = true;
    if (e.name.Matches(name)) {
      *data = std::move(e.data);
      return S_OK;
    }
  }
  return HRESULT_FROM_WIN32(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
}

HRESULT FindModuleResource(HMODULE module, const ResourceId& type, const ResourceId& name,
                           std::vector<uint8_t>* data) {
  char path[4096];
  DWORD n = GetModuleFileNameA(module, path, sizeof path);
  // A path that was cut returns the full buffer size, so the longest one accepted has 4095
  // characters.
  if (n == 0 || n >= sizeof path) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
  return FindModuleResource(std::string(path, n), type, name, data);
}

}  // namespace hvp::rsrc
