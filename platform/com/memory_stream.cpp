// A growable stream in memory. Clones share the bytes and keep their own position, as clones of
// a stream on global memory do.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/com/stream_base.h"
#include "platform/kernel/critsec.h"

namespace {

// Far beyond any stored state; keeps a seek-then-write from asking for absurd allocations.
constexpr ULONGLONG kMaxSize = 1ull << 32;

// Held through shared_ptr by a stream and its clones, so the bytes live until the last of them is
// gone. The lock sits beside the bytes because every sharer must take the same one.
struct SharedBytes {
  CCritSec lock;
  std::vector<BYTE> bytes;
};

class CMemoryStream final : public CStreamBase {
 public:
  explicit CMemoryStream(std::shared_ptr<SharedBytes> data, ULONGLONG pos = 0)
      : CStreamBase("Memory stream"), m_data(std::move(data)), m_pos(pos) {}

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    CAutoLock lock(&m_data->lock);
    const auto& bytes = m_data->bytes;
    ULONG count = 0;
    // The comparison must come first: with 4 bytes and a position of 10, the unsigned subtraction
    // would wrap to a huge count.
    if (m_pos < bytes.size()) count = static_cast<ULONG>(std::min<ULONGLONG>(cb, bytes.size() - m_pos));
    if (count) std::memcpy(pv, bytes.data() + m_pos, count);
    m_pos += count;
    if (pcbRead) *pcbRead = count;
    return count < cb ? S_FALSE : S_OK;
  }

  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    // An empty write leaves the size alone, even when the position is past the end.
    if (cb == 0) return S_OK;
    CAutoLock lock(&m_data->lock);
    auto& bytes = m_data->bytes;
    ULONGLONG end = m_pos + cb;
    // Growing zero-fills any gap left by a seek: with 4 bytes, position 10 and cb 2, the size
    // becomes 12 and bytes 4 to 9 are zero. On failure neither the bytes nor the position change.
    if (end > bytes.size() && !Resize(end)) return STG_E_MEDIUMFULL;
    std::memcpy(bytes.data() + m_pos, pv, cb);
    m_pos = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    CAutoLock lock(&m_data->lock);
    ULONGLONG target;
    if (!SeekTarget(m_pos, m_data->bytes.size(), dlibMove, dwOrigin, &target)) {
      return STG_E_INVALIDFUNCTION;
    }
    m_pos = target;
    if (plibNewPosition) plibNewPosition->QuadPart = m_pos;
    return S_OK;
  }

  HRESULT SetSize(ULARGE_INTEGER libNewSize) override {
    CAutoLock lock(&m_data->lock);
    // Affects all clones, since they share the bytes, but moves no position. A stream left past
    // the new end reads nothing until it seeks back or the data grows.
    return Resize(libNewSize.QuadPart) ? S_OK : STG_E_MEDIUMFULL;
  }

  HRESULT Commit(DWORD) override { return S_OK; }

  HRESULT Stat(STATSTG* pstatstg, DWORD) override {
    if (!pstatstg) return STG_E_INVALIDPOINTER;
    CAutoLock lock(&m_data->lock);
    std::memset(pstatstg, 0, sizeof(*pstatstg));
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = m_data->bytes.size();
    pstatstg->grfMode = STGM_READWRITE;
    return S_OK;
  }

  HRESULT Clone(IStream** ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    // Keeps m_pos steady while it is copied as the clone's starting point; afterwards the two
    // positions move independently.
    CAutoLock lock(&m_data->lock);
    auto* clone = new (std::nothrow) CMemoryStream(m_data, m_pos);
    *ppstm = nullptr;
    if (!clone) return E_OUTOFMEMORY;
    return clone->NonDelegatingQueryInterface(IID_IStream, reinterpret_cast<void**>(ppstm));
  }

 private:
  // The caller must hold the shared lock, since resizing may move the bytes. Failed allocations
  // become false here, so callers can return an HRESULT instead of letting the exception out.
  bool Resize(ULONGLONG size) {
    if (size > kMaxSize) return false;
    try {
      m_data->bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
    return true;
  }

  std::shared_ptr<SharedBytes> m_data;
  // Private to this object, yet guarded by the shared lock.
  ULONGLONG m_pos;
};

}  // namespace

HRESULT CreateMemoryStreamOnBytes(const void* pv, ULONG cb, IStream** ppstm) {
  if (!ppstm) return E_POINTER;
  *ppstm = nullptr;
  // A null source is accepted only with a zero count, which is how CreateMemoryStream asks for an
  // empty stream.
  if (!pv && cb) return E_INVALIDARG;
  auto data = std::make_shared<SharedBytes>();
  if (cb) data->bytes.assign(static_cast<const BYTE*>(pv), static_cast<const BYTE*>(pv) + cb);
  auto* stream = new (std::nothrow) CMemoryStream(std::move(data));
  if (!stream) return E_OUTOFMEMORY;
  return stream->NonDelegatingQueryInterface(IID_IStream, reinterpret_cast<void**>(ppstm));
}

HRESULT CreateMemoryStream(IStream** ppstm) { return CreateMemoryStreamOnBytes(nullptr, 0, ppstm); }
