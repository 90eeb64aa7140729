/*
 * Supplies what the stream classes have in common: answering interface queries, copying to another
 * stream and working out seek positions. CopyTo relies on the derived class's Read and the
 * target's Write, so it advances both positions as ordinary calls do. It takes no lock of its own
 * around the loop.
 */
#include "platform/com/stream_base.h"

#include <algorithm>
#include <vector>

HRESULT CStreamBase::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IStream || riid == IID_ISequentialStream) {
    return GetInterface(static_cast<IStream*>(this), ppv);
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CStreamBase::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                            ULARGE_INTEGER* pcbWritten) {
  if (pcbRead) pcbRead->QuadPart = 0;
  if (pcbWritten) pcbWritten->QuadPart = 0;
  if (!pstm) return STG_E_INVALIDPOINTER;
  constexpr ULONG kChunk = 64 * 1024;
  // Sized to the smaller of the request and one chunk, so a huge cb, used to copy everything,
  // costs only 64 KB.
  std::vector<BYTE> buffer(static_cast<size_t>(std::min<ULONGLONG>(cb.QuadPart, kChunk)));
  ULONGLONG remaining = cb.QuadPart, totalRead = 0, totalWritten = 0;
  HRESULT hr = S_OK;
  while (remaining > 0) {
    ULONG ask = static_cast<ULONG>(std::min<ULONGLONG>(remaining, kChunk));
    ULONG got = 0;
    hr = Read(buffer.data(), ask, &got);
    if (FAILED(hr)) break;
    totalRead += got;
    // Nothing more to read; this also ends the loop when the source length is an exact multiple of
    // the chunk.
    if (got == 0) break;
    ULONG put = 0;
    hr = pstm->Write(buffer.data(), got, &put);
    totalWritten += put;
    if (FAILED(hr)) break;
    // A short write that reports success would otherwise lose bytes silently.
    if (put < got) {
      hr = STG_E_MEDIUMFULL;
      break;
    }
    remaining -= got;
    if (got < ask) break;  // end of this stream
  }
  if (pcbRead) pcbRead->QuadPart = totalRead;
  if (pcbWritten) pcbWritten->QuadPart = totalWritten;
  // Turns the S_FALSE of a short read into S_OK, so callers detect an early end by comparing the
  // counts.
  return FAILED(hr) ? hr : S_OK;
}

bool SeekTarget(ULONGLONG current, ULONGLONG size, LARGE_INTEGER move, DWORD origin, ULONGLONG* target) {
  int64_t base;
  switch (origin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = static_cast<int64_t>(current); break;
    case STREAM_SEEK_END: base = static_cast<int64_t>(size); break;
    default: return false;
  }
  int64_t result;
  // From position 10 a move of -4 gives 6, while -11 gives -1 and is refused, leaving *target
  // unset.
  if (__builtin_add_overflow(base, move.QuadPart, &result) || result < 0) return false;
  *target = static_cast<ULONGLONG>(result);
  return true;
}
