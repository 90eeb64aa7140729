#include "platform/profile/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/core/hresult.h"

namespace hvp::profile {
namespace {

// Closes a descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  void Reset(int fd = -1) {
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
  }
  int Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

// 0, or the errno of the failing read.
int ReadAll(int fd, std::string& text) {
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.append(chunk, static_cast<size_t>(n));
  }
}

int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Opens an existing regular file for reading without blocking on a FIFO or device.
int OpenRegular(int dirfd, const char* name, int& error) {
  int fd = openat(dirfd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = errno;
    close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    close(fd);
    return -1;
  }
  return fd;
}

std::atomic<unsigned> g_tempCounter{0};

}  // namespace

DWORD Win32FromErrno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EIO:
      return ERROR_WRITE_FAULT;
    default:
      return ERROR_WRITE_FAULT;
  }
}

bool ReadProfileFile(const char* path, std::string& text) {
  text.clear();
  int error = 0;
  Fd fd(OpenRegular(AT_FDCWD, path, error));
  if (fd.get() < 0) return false;
  if (ReadAll(fd.get(), text) != 0) {
    text.clear();
    return false;
  }
  return true;
}

DWORD UpdateProfileFile(const char* path, const std::function<bool(std::string& text)>& edit) {
  if (path == nullptr || *path == '\0') return ERROR_PATH_NOT_FOUND;
  // Write through a symbolic link to its target rather than replace the link with a file.
  std::string target = path;
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = realpath(path, nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) return ERROR_PATH_NOT_FOUND;

  Fd dirfd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.get() < 0) return Win32FromErrno(errno);
  while (flock(dirfd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return Win32FromErrno(errno);
  }
  // The lock is released when dirfd closes.

  std::string text;
  bool exists = false;
  struct stat old {};
  int error = 0;
  Fd in(OpenRegular(dirfd.get(), base.c_str(), error));
  if (in.get() >= 0) {
    exists = true;
    if (fstat(in.get(), &old) != 0) return Win32FromErrno(errno);
    if (int e = ReadAll(in.get(), text)) return Win32FromErrno(e);
    in.Reset();
    // rename would replace a read-only file; the owner's protection must hold.
    if (faccessat(dirfd.get(), base.c_str(), W_OK, AT_EACCESS) != 0) return Win32FromErrno(errno);
  } else if (error != ENOENT) {
    return Win32FromErrno(error);
  }

  if (!edit(text)) return ERROR_SUCCESS;

  std::string temp;
  Fd out;
  for (int attempt = 0; out.get() < 0; ++attempt) {
    temp = ".~profile-" + std::to_string(getpid()) + "-" + std::to_string(g_tempCounter++) + ".tmp";
    out.Reset(openat(dirfd.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0 && (errno != EEXIST || attempt > 100)) return Win32FromErrno(errno);
  }
  int e = 0;
  if (exists) {
    if (fchmod(out.get(), old.st_mode & 07777) != 0) e = errno;
    // Only a privileged writer can keep another owner; otherwise the file becomes the writer's.
    if (e == 0 && fchown(out.get(), old.st_uid, old.st_gid) != 0) {
    }
  }
  if (e == 0) e = WriteAll(out.get(), text);
  if (e == 0 && fsync(out.get()) != 0) e = errno;
  if (e == 0 && close(out.Release()) != 0) e = errno;
  if (e == 0 && renameat(dirfd.get(), temp.c_str(), dirfd.get(), base.c_str()) != 0) e = errno;
  if (e != 0) {
    out.Reset();
    unlinkat(dirfd.get(), temp.c_str(), 0);
    return Win32FromErrno(e);
  }
  // Makes the rename itself durable; some file systems refuse fsync on a folder, which is harmless.
  fsync(dirfd.get());
  return ERROR_SUCCESS;
}

}  // namespace hvp::profile
