/*
 * Answers the format questions of IMediaSeeking from a fixed capability mask and two supported
 * formats. Only the format in force can change, so just the methods that touch m_timeFormat take
 * the lock.
 */
#include "platform/dshow/source_seeking.h"

HRESULT CSourceSeekingFormats::GetCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  *pCapabilities = kCapabilities;
  return S_OK;
}

HRESULT CSourceSeekingFormats::CheckCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  const DWORD asked = *pCapabilities;
  *pCapabilities &= kCapabilities;
  // S_OK when no asked bit was removed, S_FALSE when some remain, E_FAIL when none do. Asking for
  // 0 therefore gives S_OK.
  if (*pCapabilities == asked) return S_OK;
  return *pCapabilities ? S_FALSE : E_FAIL;
}

HRESULT CSourceSeekingFormats::IsFormatSupported(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  return Supported(*pFormat) ? S_OK : S_FALSE;
}

HRESULT CSourceSeekingFormats::QueryPreferredFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CSourceSeekingFormats::GetTimeFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  *pFormat = m_timeFormat;
  return S_OK;
}

HRESULT CSourceSeekingFormats::IsUsingTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_posLock);
  return IsEqualGUID(*pFormat, m_timeFormat) ? S_OK : S_FALSE;
}

HRESULT CSourceSeekingFormats::SetTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  // Checked before the lock is taken; an unsupported format leaves the one in force as it was.
  if (!Supported(*pFormat)) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_posLock);
  m_timeFormat = *pFormat;
  return S_OK;
}
