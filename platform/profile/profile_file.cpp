#include "platform/profile/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/core/hresult.h"
#include "platform/kernel/atomic_file.h"
#include "platform/profile/profile_document.h"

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

namespace {

// The last file parsed, with what identifies its content.
struct ParsedFile {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  std::shared_ptr<const ProfileDocument> doc;
};

std::mutex g_cacheLock;
ParsedFile g_cache;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(const ParsedFile& f, const std::string& path, const struct stat& st) {
  return f.doc && f.path == path && f.dev == st.st_dev && f.ino == st.st_ino &&
         f.size == st.st_size && SameTime(f.mtime, st.st_mtim) && SameTime(f.ctime, st.st_ctim);
}

void ForgetParsed(const std::string& path) {
  std::lock_guard lock(g_cacheLock);
  if (g_cache.path == path) g_cache = ParsedFile{};
}

}  // namespace

std::shared_ptr<const ProfileDocument> LoadProfileDocument(const char* path) {
  if (path == nullptr) return nullptr;
  // The common case, an unchanged file, costs one stat.
  struct stat current {};
  if (stat(path, &current) == 0 && S_ISREG(current.st_mode)) {
    std::lock_guard lock(g_cacheLock);
    if (SameFile(g_cache, path, current)) return g_cache.doc;
  }
  int error = 0;
  Fd fd(OpenRegular(AT_FDCWD, path, error));
  if (fd.get() < 0) return nullptr;
  struct stat before {};
  if (fstat(fd.get(), &before) != 0) return nullptr;
  {
    std::lock_guard lock(g_cacheLock);
    if (SameFile(g_cache, path, before)) return g_cache.doc;
  }
  std::string text;
  if (ReadAll(fd.get(), text) != 0) return nullptr;
  auto doc = std::make_shared<ProfileDocument>(text);
  doc->BuildIndex();
  struct stat after {};
  // Changed in place while being read: good for this call only.
  if (fstat(fd.get(), &after) != 0 || after.st_size != before.st_size ||
      !SameTime(after.st_mtim, before.st_mtim) || static_cast<off_t>(text.size()) != after.st_size)
    return doc;
  std::lock_guard lock(g_cacheLock);
  g_cache = ParsedFile{path, after.st_dev, after.st_ino, after.st_size, after.st_mtim,
                       after.st_ctim, doc};
  return doc;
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
  // This process's own write must show in its next read even within one clock tick.
  ForgetParsed(path);

  // Leftovers of writers killed before this writer used unnamed files.
  hvp::kernel::RemoveStaleTemporaries(dirfd.get(), ".~profile-", ".tmp");
  hvp::kernel::AtomicFile out;
  int e = out.Open(dirfd.get(), base, 0666);
  if (e != 0) return Win32FromErrno(e);
  if (exists) {
    if (fchmod(out.fd(), old.st_mode & 07777) != 0) e = errno;
    // Only a privileged writer can keep another owner; otherwise the file becomes the writer's.
    if (e == 0 && fchown(out.fd(), old.st_uid, old.st_gid) != 0) {
    }
  }
  if (e == 0) e = out.Write(text);
  if (e == 0) e = out.Commit();
  if (e != 0) return Win32FromErrno(e);
  return ERROR_SUCCESS;
}
}  // namespace hvp::profile
