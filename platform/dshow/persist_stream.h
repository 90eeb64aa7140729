// CPersistStream: IPersistStream for a filter that stores its state in the graph's stream. Save
// writes the software version as the text "%011d " in 12 UTF-16 characters (24 bytes) before the
// object's data; Load reads it back (it must have that form) before ReadFromStream. The derived
// class supplies GetClassID, SizeMax, WriteToStream, ReadFromStream and GetSoftwareVersion, and
// its IUnknown (DECLARE_IUNKNOWN).
#pragma once
#include "platform/com/stream.h"
#include "platform/dshow/dshow_codes.h"

inline constexpr ULONG PERSIST_VERSION_BYTES = 12 * sizeof(WCHAR);

class CPersistStream : public IPersistStream {
 public:
  CPersistStream(IUnknown* punk, HRESULT* phr);
  virtual ~CPersistStream();

  // S_OK when dirty. Not dirty after construction; after a save, dirty exactly when the caller
  // asked not to clear the flag.
  HRESULT IsDirty() override;
  HRESULT Load(IStream* pStm) override;
  HRESULT Save(IStream* pStm, BOOL fClearDirty) override;
  // The version prefix plus SizeMax().
  HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) override;

  virtual HRESULT SetDirty(BOOL bDirty);
  // The version read by the last Load.
  DWORD LoadedVersion() const { return m_dwVersion; }

 protected:
  virtual DWORD GetSoftwareVersion();  // 0
  virtual int SizeMax();               // 0
  virtual HRESULT WriteToStream(IStream* pStream);   // S_OK, nothing written
  virtual HRESULT ReadFromStream(IStream* pStream);  // S_OK, nothing read

  BOOL m_fDirty = FALSE;
  DWORD m_dwVersion = 0;
};

// The "%011d " text form of a number in UTF-16; ReadInt parses it back. A short read is
// VFW_E_FILE_TOO_SHORT (or the stream's failure), text of another form VFW_E_INVALID_FILE_FORMAT.
HRESULT WriteInt(IStream* pIStream, int n);
int ReadInt(IStream* pIStream, HRESULT& hr);
