// Reading and replacing profile files on disk. A replacement is atomic (an unnamed file in the same
// folder, fsync, then named over the old one: a kill leaves the old file or the new one and no
// temporary; see platform/kernel/atomic_file.h) and runs under an exclusive flock of the folder, so concurrent writers in
// any thread or process apply their edits one after another and none is lost. Readers take no lock:
// they see the old file or the new one, never a half-written one.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/core/win_types.h"

namespace hvp::profile {

// The Win32 code for an errno value of a file operation.
DWORD Win32FromErrno(int error);

// The whole file into text; false (text empty) when it is missing or cannot be read.
bool ReadProfileFile(const char* path, std::string& text);

// The parsed file, shared while the file is unchanged (same file, size, modification and change
// times), so that reading many keys parses it once. Null when it is missing or cannot be read.
std::shared_ptr<const class ProfileDocument> LoadProfileDocument(const char* path);

// Under the folder's lock, reads the file (empty when missing), lets edit change the text and, when
// edit returns true, replaces the file with the new text (creating it if missing), keeping its
// permissions. ERROR_SUCCESS, or the Win32 code of the failure; the old file then stays as it was.
DWORD UpdateProfileFile(const char* path, const std::function<bool(std::string& text)>& edit);

}  // namespace hvp::profile
