/*
 * Puts a fixed-width version number in front of an object's stream data. Save writes the number
 * through WriteInt and then lets the derived class append its data; Load takes the same steps in
 * the same order, and both stop at the first failure. WriteInt and ReadInt are free functions, so
 * a derived class can also use them for its own fields.
 */
#include "platform/dshow/persist_stream.h"

#include <cstdio>

CPersistStream::CPersistStream(IUnknown* punk, HRESULT* phr) {
  (void)punk;
  (void)phr;
}

CPersistStream::~CPersistStream() = default;

HRESULT CPersistStream::IsDirty() { return m_fDirty ? S_OK : S_FALSE; }

HRESULT CPersistStream::SetDirty(BOOL bDirty) {
  m_fDirty = bDirty;
  return S_OK;
}

HRESULT CPersistStream::Load(IStream* pStm) {
  if (!pStm) return E_POINTER;
  HRESULT hr = S_OK;
  int version = ReadInt(pStm, hr);
  if (FAILED(hr)) return hr;
  // Stored before the derived class reads, so that ReadFromStream can branch on LoadedVersion().
  // It stays set even if that read then fails.
  m_dwVersion = static_cast<DWORD>(version);
  return ReadFromStream(pStm);
}

HRESULT CPersistStream::Save(IStream* pStm, BOOL fClearDirty) {
  if (!pStm) return E_POINTER;
  HRESULT hr = WriteInt(pStm, static_cast<int>(GetSoftwareVersion()));
  if (FAILED(hr)) return hr;
  hr = WriteToStream(pStm);
  if (FAILED(hr)) return hr;
  // Reached only after both writes succeeded; a failed save leaves the flag as it was.
  m_fDirty = fClearDirty ? FALSE : TRUE;
  return S_OK;
}

HRESULT CPersistStream::GetSizeMax(ULARGE_INTEGER* pcbSize) {
  if (!pcbSize) return E_POINTER;
  pcbSize->QuadPart = PERSIST_VERSION_BYTES + static_cast<ULONGLONG>(SizeMax());
  return S_OK;
}

DWORD CPersistStream::GetSoftwareVersion() { return 0; }
int CPersistStream::SizeMax() { return 0; }
HRESULT CPersistStream::WriteToStream(IStream* pStream) {
  (void)pStream;
  return S_OK;
}
HRESULT CPersistStream::ReadFromStream(IStream* pStream) {
  (void)pStream;
  return S_OK;
}

HRESULT WriteInt(IStream* pIStream, int n) {
  if (!pIStream) return E_POINTER;
  char text[32];
  // The width of eleven counts the sign: 5 becomes "00000000005" and -5 becomes "-0000000005",
  // each followed by the blank.
  int len = std::snprintf(text, sizeof(text), "%011d ", n);
  if (len != 12) return E_UNEXPECTED;  // every 32-bit number fits the eleven places
  WCHAR wide[12];
  for (int i = 0; i < 12; ++i) wide[i] = static_cast<WCHAR>(text[i]);
  return pIStream->Write(wide, sizeof(wide), nullptr);
}

int ReadInt(IStream* pIStream, HRESULT& hr) {
  if (!pIStream) {
    hr = E_POINTER;
    return 0;
  }
  WCHAR wide[12];
  ULONG read = 0;
  hr = pIStream->Read(wide, sizeof(wide), &read);
  if (FAILED(hr)) return 0;
  if (read != sizeof(wide)) {
    hr = VFW_E_FILE_TOO_SHORT;
    return 0;
  }
  // Eleven characters of an optionally signed decimal number, then the blank.
  if (wide[11] != u' ') {
    hr = VFW_E_INVALID_FILE_FORMAT;
    return 0;
  }
  int i = 0;
  bool negative = false;
  if (wide[0] == u'-') {
    negative = true;
    i = 1;
  }
  // Eleven digits reach at most 99999999999, which 64 bits hold, so the range check after the loop
  // sees the true value: -2147483648 passes and 2147483648 is refused.
  int64_t value = 0;
  for (; i < 11; ++i) {
    if (wide[i] < u'0' || wide[i] > u'9') {
      hr = VFW_E_INVALID_FILE_FORMAT;
      return 0;
    }
    value = value * 10 + (wide[i] - u'0');
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) {
    hr = VFW_E_INVALID_FILE_FORMAT;
    return 0;
  }
  hr = S_OK;
  return static_cast<int>(value);
}
