// The time-format half of IMediaSeeking for source pins that seek in media time and in frames:
// capabilities, the supported formats and the format in force. The pin adds the positions, kept
// under the same m_posLock.
#pragma once
#include <mutex>

#include "platform/dshow/interfaces.h"
#include "platform/dshow/media_type.h"

class CSourceSeekingFormats : public IMediaSeeking {
 public:
  static constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                         AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                         AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
  static bool Supported(const GUID& format) {
    return IsEqualGUID(format, TIME_FORMAT_MEDIA_TIME) || IsEqualGUID(format, TIME_FORMAT_FRAME);
  }

  HRESULT GetCapabilities(DWORD* pCapabilities) override;
  HRESULT CheckCapabilities(DWORD* pCapabilities) override;
  HRESULT IsFormatSupported(const GUID* pFormat) override;
  HRESULT QueryPreferredFormat(GUID* pFormat) override;
  HRESULT GetTimeFormat(GUID* pFormat) override;
  HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
  HRESULT SetTimeFormat(const GUID* pFormat) override;

 protected:
  // Positions of the deriving pin are guarded by this lock too (the application seeks while the
  // streaming thread reads them).
  mutable std::mutex m_posLock;
  GUID m_timeFormat = TIME_FORMAT_MEDIA_TIME;
};
