// Module resources: the bytes a module (.so) carries for FindResource-style lookups, keyed by
// (type, name), each an integer id or a string (compared ignoring ASCII case), as on Windows.
//
// How a module carries them: one or more resource blocks in the ELF section ".hvp_rsrc" (the
// linker concatenates the blocks of several objects). A block is generated at build time as a
// C++ source (ModuleResourceSource, or the hvp_rsrc_embed tool) and compiled into the module.
// Block layout, little-endian, 16-byte aligned, its size a multiple of 16:
//   "HVPRSRC\0", u32 block size, u32 entry count,
//   entries of 6 u32: type id, type string offset (0: the id counts), name id, name string
//   offset, data offset, data size — offsets from the block start;
//   then the NUL-terminated strings and the data, zero padding.
// Readers find the section through the file's section headers (no loading, no symbol) and
// check every offset against the file, so a damaged module is refused rather than misread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/hresult.h"
#include "platform/core/win_types.h"

namespace hvp::rsrc {

struct ResourceId {
  uint32_t id = 0;
  std::string name;  // empty: the integer id
  static ResourceId Int(uint32_t id) { return {id, {}}; }
  static ResourceId Str(std::string name) { return {0, std::move(name)}; }
  bool Matches(const ResourceId& other) const;
};

struct ResourceEntry {
  ResourceId type;
  ResourceId name;
  std::vector<uint8_t> data;
};

inline constexpr const char* kResourceSection = ".hvp_rsrc";

// One block holding these entries.
std::vector<uint8_t> BuildResourceBlock(const std::vector<ResourceEntry>& entries);
// A C++ translation unit that puts that block into the section of the module it is linked in.
std::string ModuleResourceSource(const std::vector<ResourceEntry>& entries, const std::string& symbol);

// Every resource of a module file, in block order. S_OK (possibly none: a module without the
// section); HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the file cannot be read,
// ERROR_BAD_FORMAT when it is no 64-bit little-endian ELF file or its section table is
// damaged, ERROR_INVALID_DATA when a resource block is damaged.
HRESULT ReadModuleResources(const std::string& path, std::vector<ResourceEntry>* out);
// The same over bytes of the section itself.
HRESULT ParseResourceSection(const uint8_t* data, size_t size, std::vector<ResourceEntry>* out);
// One resource: ERROR_RESOURCE_TYPE_NOT_FOUND / ERROR_RESOURCE_NAME_NOT_FOUND (as HRESULTs)
// when absent, or the reader's codes.
HRESULT FindModuleResource(const std::string& path, const ResourceId& type, const ResourceId& name,
                           std::vector<uint8_t>* data);
// From a loaded module's handle (its file is read).
HRESULT FindModuleResource(HMODULE module, const ResourceId& type, const ResourceId& name,
                           std::vector<uint8_t>* data);
// The whole of a regular file; false for a folder, a device or an unreadable file.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>* bytes);
// True when the file starts with the ELF magic.
bool IsElfImage(const uint8_t* data, size_t size);

}  // namespace hvp::rsrc
