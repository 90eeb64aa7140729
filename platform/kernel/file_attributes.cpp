/*
 * Derives Windows attributes from stat, following symbolic links, and turns a failed stat's errno
 * into a Win32 last error. For a missing path, a second stat on its parent folder picks between
 * the two not-found codes.
 */
#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "platform/kernel/last_error.h"
#include "platform/kernel/strings.h"

namespace {
// Windows tells a missing file from a missing folder on the way to it.
DWORD MissingError(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
  // A slash at index 0 means the parent is the root, where substr would give an empty path.
  std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}
}  // namespace

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  if (stat(lpFileName, &st) != 0) {
    switch (errno) {
      case ENOENT: SetLastError(MissingError(lpFileName)); break;
      case ENOTDIR: SetLastError(ERROR_PATH_NOT_FOUND); break;
      case EACCES: SetLastError(ERROR_ACCESS_DENIED); break;
      case ENAMETOOLONG: SetLastError(ERROR_FILENAME_EXCED_RANGE); break;
      default: SetLastError(ERROR_INVALID_NAME); break;
    }
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Read-only means no write bit for anyone: mode 0444 qualifies, 0644 does not.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return FILE_ATTRIBUTE_READONLY;
  return FILE_ATTRIBUTE_NORMAL;
}
