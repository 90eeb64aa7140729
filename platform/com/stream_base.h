// Shared plumbing of the stream implementations: the COM identity of a stream object and the
// CopyTo loop, which both streams perform through their own Read and the target's Write.
#pragma once
#include "platform/com/stream.h"

class CStreamBase : public CUnknown, public IStream {
 public:
  explicit CStreamBase(const char* name) : CUnknown(name, nullptr) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                 ULARGE_INTEGER* pcbWritten) override;
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
};

// The new position of a seek, or false when the origin is unknown or the result is negative
// (or beyond what a signed 64-bit offset holds).
bool SeekTarget(ULONGLONG current, ULONGLONG size, LARGE_INTEGER move, DWORD origin, ULONGLONG* target);
