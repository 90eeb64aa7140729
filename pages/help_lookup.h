// The filter's help, found by the filter's name: one compiled help file shared by the product
// family ("hxfilters.chm", a topic per filter) or loose pages, in the folders of the registered
// help path, the loose pages also beside the module. Paths are joined with '/'.
#pragma once
#include <string>

#include "platform/core/win_types.h"

// Where the help path is registered (under HKEY_LOCAL_MACHINE), and its value.
inline constexpr char kHelpPathKey[] = "SOFTWARE\\HALO Systems, Inc.\\DShow\\Help";
inline constexpr char kHelpPathValue[] = "Path";
inline constexpr char kCompiledHelpFile[] = "hxfilters.chm";

// ShowFilterHelp's results.
inline constexpr int kHelpShown = 0;
inline constexpr int kHelpNotFound = -1;     // the list of missing files was shown
inline constexpr int kHelpNameTooLong = -2;  // more than 260 characters
inline constexpr int kHelpNoPath = -3;       // the help path value is missing or unreadable

// The name without spaces and without \ / : * ? " < > | ; nothing else changes.
std::string MakeHelpTopicName(const char* name);

// Searches each registered folder for hxfilters.chm, then the page "Filters/<topic>.htm", then
// "Filters/<topic>_UI.htm"; then the module's folder for the two pages. Opens the first found.
int ShowFilterHelp(const char* name);

// The document or address opened by the desktop's opener (ShellExecuteA "open").
void OpenWithShell(const char* path);
// "file.chm::/topic" shown by the HTML Help library.
void ShowCompiledHelp(const char* path);

// What the search asks of the file system and hands the compiled help to; tests put recorders
// here. Null members are the real ones.
struct HelpLookupSeam {
  DWORD (*fileAttributes)(const char* path) = nullptr;
  void (*showCompiledHelp)(const char* path) = nullptr;
};
// Installs seam and returns the one it replaces.
HelpLookupSeam SetHelpLookupSeam(const HelpLookupSeam& seam);
