// The HTML Help library's work: a topic of a compiled help file (.chm) is extracted with chmlib,
// with what it links to, into a cache folder and handed to the shell's opener.
//
// Cache layout: ${XDG_CACHE_HOME:-$HOME/.cache}/hvp/chm/<key>/<names inside the .chm>, where
// <key> is the file's name (letters, digits, '.', '-', '_' kept, anything else '_', at most 64
// characters), a '-' and 16 hex digits of a hash of the file's absolute path, size, modification
// time and inode: a changed file gets a folder of its own and is extracted again. Folders are
// made private to the user (0700), files 0600; each file is written whole or not at all.
//
// A .chm is outside input; names that reach the file system come only from the requested topic
// and from links in the extracted pages, never from the file's directory, and each is checked
// first (ResolveChmName): percent-decoded, then "." and ".." resolved inside the file's root;
// refused when ".." climbs above the root, when a byte is a control character, a backslash or a
// colon, when the first level starts with '#' or '$' (the file's internal objects), when a level
// is longer than 255 bytes, deeper than 32 levels or the whole longer than 512 bytes. Inside the
// cache folder every level is opened without following symbolic links, so an entry planted
// there cannot lead outside; a file of that name that is not a plain file is left alone and the
// object is not extracted.
//
// Links followed: href, src and background attributes and url(...) in pages (.htm, .html,
// .xhtml), url(...) and @import in stylesheets (.css); relative ones only (no scheme, no leading
// '/'), without their "#fragment" or "?query". Extraction is bounded: at most 1000 objects,
// 10000 names looked up and 64 MiB per request, and no object above 16 MiB.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_types.h"

namespace hvp::hhctrl {

// pszFile as HtmlHelpA takes it: "file.chm::/topic" (a window type after '>' is dropped), a
// plain "file.chm" (its default topic: compiled, empty topic), or any other path (a page).
struct HelpRequest {
  std::string file;
  std::string topic;
  bool compiled = false;
};
HelpRequest ParseHelpRequest(std::string_view pszFile);

// The name inside a .chm ("/Filters/a.htm") that link names relative to the folder base (a name
// ending with '/'); a link starting with '/' is taken from the root. Nullopt when unsafe (above).
std::optional<std::string> ResolveChmName(std::string_view base, std::string_view link);

// The links of a page or stylesheet as written (entities decoded), relative ones only.
std::vector<std::string> FindRelativeLinks(std::string_view text, bool stylesheet);

// The cache folder the .chm's topics go to (not created).
std::string ChmCacheFolder(const std::string& chmPath);

// Extracts the topic ("" = the file's default topic) and what it links to; the extracted
// topic's path, or empty when the file or topic cannot be read or written.
std::string ExtractChmTopic(const std::string& chmPath, const std::string& topic);

// HtmlHelpA's work (see platform/shell/html_help.h).
HWND ShowHelp(HWND hwndCaller, LPCSTR pszFile, UINT uCommand, DWORD_PTR dwData);

}  // namespace hvp::hhctrl
