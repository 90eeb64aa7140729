#include "platform/kernel/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace hvp::kernel {
namespace {

std::atomic<unsigned> g_counter{0};

std::string TempPrefix(const std::string& name) { return "." + name + ".~"; }
constexpr std::string_view kTempSuffix = ".tmp";

std::string TempName(const std::string& name) {
  return TempPrefix(name) + std::to_string(getpid()) + "-" + std::to_string(g_counter++) +
         std::string(kTempSuffix);
}

bool ProcessGone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

void RemoveStaleTemporaries(int dirfd, std::string_view prefix, std::string_view suffix) {
  const int copy = dup(dirfd);
  if (copy < 0) return;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return;
  }
  // The copy shares its position with dirfd, which an earlier listing may have left at the end.
  rewinddir(dir);
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix)
      continue;
    const std::string_view rest = name.substr(prefix.size());
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || digits > 9) continue;
    const pid_t pid = static_cast<pid_t>(std::atoi(std::string(rest.substr(0, digits)).c_str()));
    if (pid != getpid() && ProcessGone(pid)) unlinkat(dirfd, entry->d_name, 0);
  }
  closedir(dir);
}

int AtomicFile::Open(const std::string& path, mode_t mode) {
  Discard();
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return EISDIR;
  const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return errno;
  const int e = Open(dirfd, name, mode);
  if (e != 0) {
    close(dirfd);
    return e;
  }
  m_ownDir = true;
  return 0;
}

int AtomicFile::Open(int dirfd, const std::string& name, mode_t mode) {
  Discard();
  RemoveStaleTemporaries(dirfd, TempPrefix(name), kTempSuffix);
  m_dirfd = dirfd;
  m_ownDir = false;
  m_name = name;
  m_fd = openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (m_fd >= 0) return 0;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
    const int e = errno;
    m_dirfd = -1;
    return e;
  }
  // No unnamed files here: a named temporary, removed on failure (or by the next writer).
  for (int attempt = 0;; ++attempt) {
    m_temp = TempName(name);
    m_fd = openat(dirfd, m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (m_fd >= 0) return 0;
    if (errno != EEXIST || attempt > 100) {
      const int e = errno;
      m_temp.clear();
      m_dirfd = -1;
      return e;
    }
  }
}

int AtomicFile::Write(std::string_view data) {
  if (m_fd < 0) return EBADF;
  while (!data.empty()) {
    const ssize_t n = write(m_fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

namespace {

// Copies the unnamed file fd into a new named temporary of dirfd (for a system where it cannot
// be linked: no /proc, no privilege for AT_EMPTY_PATH). 0 or an errno value; *temp is its name.
int CopyToNamed(int fd, int dirfd, const std::string& name, std::string* temp) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  int out = -1;
  for (int attempt = 0; out < 0; ++attempt) {
    *temp = TempName(name);
    out = openat(dirfd, temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0 && (errno != EEXIST || attempt > 100)) {
      temp->clear();
      return errno;
    }
  }
  int e = fchmod(out, st.st_mode & 07777) == 0 ? 0 : errno;
  char buffer[65536];
  for (off_t at = 0; e == 0;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) e = errno;
      break;
    }
    for (ssize_t done = 0; e == 0 && done < n;) {
      const ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno != EINTR) e = errno;
      if (w > 0) done += w;
    }
    at += n;
  }
  if (e == 0 && fsync(out) != 0) e = errno;
  if (close(out) != 0 && e == 0) e = errno;
  return e;
}

}  // namespace

int AtomicFile::Commit() {
  if (m_fd < 0) return EBADF;
  int e = fsync(m_fd) == 0 ? 0 : errno;
  if (e == 0 && m_temp.empty()) {
    // Link the unnamed file under a temporary name; /proc needs no privilege, AT_EMPTY_PATH does.
    for (int attempt = 0; e == 0; ++attempt) {
      const std::string temp = TempName(m_name);
      const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
      if (linkat(AT_FDCWD, self.c_str(), m_dirfd, temp.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
          linkat(m_fd, "", m_dirfd, temp.c_str(), AT_EMPTY_PATH) == 0) {
        m_temp = temp;
        break;
      }
      if (errno == EEXIST && attempt < 100) continue;
      // Neither way to link it: its bytes go to a named temporary instead.
      e = CopyToNamed(m_fd, m_dirfd, m_name, &m_temp);
      break;
    }
  }
  if (e == 0 && close(m_fd) != 0) e = errno;
  m_fd = -1;
  if (e == 0 && renameat(m_dirfd, m_temp.c_str(), m_dirfd, m_name.c_str()) != 0) e = errno;
  if (e == 0) {
    m_temp.clear();
    // Makes the rename durable; a file system that refuses fsync on a folder is no failure.
    fsync(m_dirfd);
  }
  Discard();
  return e;
}

void AtomicFile::Discard() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (!m_temp.empty() && m_dirfd >= 0) unlinkat(m_dirfd, m_temp.c_str(), 0);
  m_temp.clear();
  if (m_ownDir && m_dirfd >= 0) close(m_dirfd);
  m_dirfd = -1;
  m_ownDir = false;
}

int WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
  AtomicFile file;
  int e = file.Open(path, mode);
  if (e == 0) e = file.Write(data);
  if (e == 0) e = file.Commit();
  return e;
}

}  // namespace hvp::kernel
