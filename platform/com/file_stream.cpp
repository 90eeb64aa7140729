// A stream on a file through a POSIX descriptor; reads and writes go to the file at once.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/com/stream_base.h"
#include "platform/com/task_mem.h"
#include "platform/kernel/critsec.h"
#include "platform/kernel/strings.h"

namespace {

// 100-ns units between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ull;

// Unsigned arithmetic lets a negative tv_sec wrap and still sum correctly for dates back to 1601.
// For example, 1 s and 500 ns after the Unix epoch gives the base plus 10000000 plus 5.
FILETIME ToFileTime(const timespec& ts) {
  ULONGLONG t = kUnixEpochAsFileTime + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ull +
                static_cast<ULONGLONG>(ts.tv_nsec) / 100;
  // The first cast keeps the low 32 bits; the shift supplies the high half.
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// Takes errno as a parameter because the stat call below may overwrite it.
HRESULT OpenError(int err, const char* path) {
  switch (err) {
    // ENOENT does not tell which part of the path is missing, so the parent is probed: for
    // "/a/b.txt" an existing "/a" means the file is missing, otherwise the folder is. A name
    // without a slash lies in the current directory, and "/x" has "/" as its parent.
    case ENOENT: {
      std::string p(path);
      size_t slash = p.find_last_of('/');
      if (slash == std::string::npos) return STG_E_FILENOTFOUND;
      struct stat st;
      std::string parent = slash == 0 ? "/" : p.substr(0, slash);
      return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? STG_E_FILENOTFOUND
                                                                   : STG_E_PATHNOTFOUND;
    }
    case ENOTDIR: return STG_E_PATHNOTFOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: return STG_E_ACCESSDENIED;
    case ENOMEM: return STG_E_INSUFFICIENTMEMORY;
    case ENOSPC: return STG_E_MEDIUMFULL;
    case EMFILE: case ENFILE: return HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES);
    default: return STG_E_INVALIDFUNCTION;
  }
}

// Owns the descriptor from construction until the destructor closes it. The position lives in
// m_pos and is passed explicitly to pread and pwrite, so the descriptor's own offset plays no
// part.
class CFileStream final : public CStreamBase {
 public:
  CFileStream(int fd, DWORD mode, std::string path)
      : CStreamBase("File stream"), m_fd(fd), m_mode(mode), m_path(std::move(path)) {}
  ~CFileStream() override { close(m_fd); }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    // The low two bits of the mode hold the access kind; the remaining bits must be masked off
    // before comparing.
    if ((m_mode & 3) == STGM_WRITE) return STG_E_ACCESSDENIED;
    CAutoLock lock(&m_lock);
    ULONG done = 0;
    while (done < cb) {
      ssize_t n = pread(m_fd, static_cast<BYTE*>(pv) + done, cb - done, static_cast<off_t>(m_pos + done));
      // A signal interrupted the call before it transferred data, so the same range is tried
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Bytes delivered before the fault still count: position and reported count both move past
        // them, so a later read continues after them.
        m_pos += done;
        if (pcbRead) *pcbRead = done;
        return STG_E_READFAULT;
      }
      if (n == 0) break;
      done += static_cast<ULONG>(n);
    }
    m_pos += done;
    if (pcbRead) *pcbRead = done;
    // With 4 bytes left and cb of 10, the loop reads 4, then gets 0 and stops, giving S_FALSE with
    // a count of 4.
    return done < cb ? S_FALSE : S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    if ((m_mode & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    CAutoLock lock(&m_lock);
    ULONG done = 0;
    HRESULT hr = S_OK;
    while (done < cb) {
      ssize_t n = pwrite(m_fd, static_cast<const BYTE*>(pv) + done, cb - done,
                         static_cast<off_t>(m_pos + done));
      if (n < 0 && errno == EINTR) continue;
      // A zero result counts as a failure too, since retrying it could loop forever. errno is
      // consulted only when n is negative.
      if (n <= 0) {
        hr = n < 0 && (errno == ENOSPC || errno == EFBIG) ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
        break;
      }
      done += static_cast<ULONG>(n);
    }
    // Runs after a failure as well, so the position matches the bytes that were actually written.
    m_pos += done;
    if (pcbWritten) *pcbWritten = done;
    return hr;
  }

  HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    CAutoLock lock(&m_lock);
    ULONGLONG size = 0;
    // Only a seek from the end needs the size, so other origins skip the fstat and pass 0, which
    // SeekTarget ignores.
    if (dwOrigin == STREAM_SEEK_END) {
      struct stat st;
      if (fstat(m_fd, &st) != 0) return STG_E_SEEKERROR;
      size = static_cast<ULONGLONG>(st.st_size);
    }
    ULONGLONG target;
    if (!SeekTarget(m_pos, size, dlibMove, dwOrigin, &target)) return STG_E_INVALIDFUNCTION;
    // The target may lie past the end of the file; the file itself does not change until a write
    // or SetSize.
    m_pos = target;
    if (plibNewPosition) plibNewPosition->QuadPart = m_pos;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER libNewSize) override {
    if ((m_mode & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    // A larger value would turn negative when cast to the signed off_t.
    if (libNewSize.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    CAutoLock lock(&m_lock);
    // The position stays put, even if the file shrinks to end before it; a nonempty read there
    // returns S_FALSE with no bytes.
    if (ftruncate(m_fd, static_cast<off_t>(libNewSize.QuadPart)) != 0) {
      return errno == EFBIG || errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
    }
    return S_OK;
  }

  HRESULT Commit(DWORD grfCommitFlags) override {
    if ((m_mode & 3) == STGM_READ) return S_OK;
    // Write has already handed the data to the system's cache, which is all this flag asks for, so
    // fsync is skipped.
    if (grfCommitFlags & STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE) return S_OK;
    return fsync(m_fd) == 0 ? S_OK : STG_E_WRITEFAULT;
  }

  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    if (!pstatstg) return STG_E_INVALIDPOINTER;
    struct stat st;
    if (fstat(m_fd, &st) != 0) return STG_E_ACCESSDENIED;
    // Clearing first leaves pwcsName null when no name is wanted or its allocation fails.
    std::memset(pstatstg, 0, sizeof(*pstatstg));
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
    pstatstg->mtime = ToFileTime(st.st_mtim);
    pstatstg->ctime = ToFileTime(st.st_ctim);
    pstatstg->atime = ToFileTime(st.st_atim);
    pstatstg->grfMode = m_mode;
    if (!(grfStatFlag & STATFLAG_NONAME)) {
      std::u16string name = Utf8ToUtf16(m_path);
      // The extra element holds the terminator. The caller frees the block with CoTaskMemFree.
      auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
      if (!text) return E_OUTOFMEMORY;
      std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
      pstatstg->pwcsName = text;
    }
    return S_OK;
  }

  HRESULT Clone(IStream** ppstm) override {
    if (ppstm) *ppstm = nullptr;
    return E_NOTIMPL;
  }

 private:
  // Guards m_pos across a whole transfer. The other fields are const, so Commit and Stat read them
  // without the lock.
  CCritSec m_lock;
  const int m_fd;
  const DWORD m_mode;
  const std::string m_path;
  ULONGLONG m_pos = 0;
};

}  // namespace

HRESULT CreateFileStream(const char* path, DWORD grfMode, IStream** ppstm) {
  if (!ppstm) return E_POINTER;
  *ppstm = nullptr;
  if (!path || !*path) return STG_E_INVALIDPARAMETER;
  int flags = O_CLOEXEC;
  switch (grfMode & 3) {
    case STGM_READ: flags |= O_RDONLY; break;
    case STGM_WRITE: flags |= O_WRONLY; break;
    case STGM_READWRITE: flags |= O_RDWR; break;
    default: return STG_E_INVALIDFLAG;
  }
  if (grfMode & STGM_CREATE) {
    // Refused before open is reached, so a bad flag combination never truncates a file.
    if ((grfMode & 3) == STGM_READ) return STG_E_INVALIDFLAG;
    flags |= O_CREAT | O_TRUNC;
  }
  int fd = open(path, flags, 0666);
  if (fd < 0) return OpenError(errno, path);
  struct stat st;
  // POSIX lets a directory be opened for reading, so it is caught here, with the same code that
  // OpenError gives for EISDIR.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return STG_E_ACCESSDENIED;
  }
  auto* stream = new (std::nothrow) CFileStream(fd, grfMode, path);
  // No stream exists to close the descriptor in its destructor, so it is closed here.
  if (!stream) {
    close(fd);
    return E_OUTOFMEMORY;
  }
  return stream->NonDelegatingQueryInterface(IID_IStream, reinterpret_cast<void**>(ppstm));
}
