// Files written whole or not at all. The data goes to an unnamed file in the target's folder
// (O_TMPFILE) where the file system offers one, so a process killed while writing leaves nothing
// behind; when complete it is flushed to disk, linked under a temporary name and renamed over the
// target (linkat cannot replace a file), and the folder is flushed. Where there is no unnamed
// file, a named temporary ".<name>.~<pid>-<n>.tmp" takes its place. Temporaries of processes that
// no longer run are removed at the next write into the same folder of a file of that name.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

namespace hvp::kernel {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile() { Discard(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Starts the file `name` in the folder dirfd (which the caller keeps open until Commit or
  // Discard). 0 or an errno value.
  int Open(int dirfd, const std::string& name, mode_t mode = 0666);
  // The same for a path; the folder is opened here.
  int Open(const std::string& path, mode_t mode = 0666);
  int fd() const { return m_fd; }
  // 0 or an errno value.
  int Write(std::string_view data);
  // Flushes the data, gives the file its name (replacing a file of that name) and flushes the
  // folder. 0 or an errno value; on failure the target is as it was and nothing is left behind.
  int Commit();
  // Drops the file; the target stays as it was.
  void Discard();

 private:
  int m_dirfd = -1;
  bool m_ownDir = false;
  int m_fd = -1;
  std::string m_name;
  std::string m_temp;  // the named temporary when the file system has no unnamed files
};

// Writes data as the file at path, whole or not at all. 0 or an errno value.
int WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode = 0666);

// Removes the entries of folder dirfd named prefix + PID + anything + suffix whose process PID is
// no longer running (leftovers of killed writers).
void RemoveStaleTemporaries(int dirfd, std::string_view prefix, std::string_view suffix);

}  // namespace hvp::kernel
