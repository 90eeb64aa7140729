// Resources of a module found from its handle: dialog templates, string tables, icons. A
// damaged resource table is refused, never read out of bounds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/user/user.h"

inline LPCSTR const RT_ICON = MAKEINTRESOURCEA(3);
inline LPCSTR const RT_DIALOG = MAKEINTRESOURCEA(5);
inline LPCSTR const RT_STRING = MAKEINTRESOURCEA(6);

inline LPCSTR const IDI_APPLICATION = MAKEINTRESOURCEA(32512);
inline LPCSTR const IDI_HAND = MAKEINTRESOURCEA(32513);
inline LPCSTR const IDI_ERROR = IDI_HAND;
inline LPCSTR const IDI_QUESTION = MAKEINTRESOURCEA(32514);
inline LPCSTR const IDI_EXCLAMATION = MAKEINTRESOURCEA(32515);
inline LPCSTR const IDI_WARNING = IDI_EXCLAMATION;
inline LPCSTR const IDI_ASTERISK = MAKEINTRESOURCEA(32516);
inline LPCSTR const IDI_INFORMATION = IDI_ASTERISK;

// The string resource id, copied into the buffer as ANSI (cut at a character boundary to fit
// nBufferMax - 1 bytes, always terminated). 0 with an empty buffer when there is no such
// string, and 0 for a null buffer or a size of 0.
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
// A module's icon (PNG), or with a null module one of the system icons. The handle is shared
// and stays valid while the process runs.
HICON LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);

// The resource's bytes (hInstance null: the program). false with
// ERROR_RESOURCE_TYPE_NOT_FOUND / ERROR_RESOURCE_NAME_NOT_FOUND / ERROR_INVALID_DATA.
bool HvpFindResource(HINSTANCE hInstance, LPCSTR type, LPCSTR name, std::vector<uint8_t>* out);

namespace hvp::user {
// The resource entries a script compiles to (dialogs, string blocks, icons), icon files read
// relative to baseDir. false with a message when the script or an icon file is wrong.
struct CompiledResource {
  uint32_t type;
  uint32_t name;
  std::vector<uint8_t> data;
};
bool CompileResourceScript(const std::string& text, const std::string& baseDir,
                           std::vector<CompiledResource>* out, std::string* error);
// One string from a string-table block's bytes; false when absent or when the block is damaged.
bool StringFromBlock(const std::vector<uint8_t>& block, unsigned index, std::u16string* out);
}  // namespace hvp::user
