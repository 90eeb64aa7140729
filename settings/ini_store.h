// The settings as one section of a profile (INI) file, named after the filter; other sections
// of the file are left alone. Import goes through the automation setters, so their clamps apply.
#pragma once
#include "interfaces/hvp_deinterlace.h"
#include "settings/deinterlace_settings.h"

// S_OK, or E_FAIL when the file cannot be written: it is written once, whole, so a failure (or a
// kill) leaves it as it was.
HRESULT ExportSettingsToIni(const SharedSettings& settings, const char* section, const char* path);
// S_OK; E_FAIL for a key with an empty value; a stopping setter's code; E_INVALIDARG for a
// segment count above kMaxStoredSegments (segments left as they were). Earlier steps stay applied.
HRESULT ImportSettingsFromIni(IHVPDeinterlace* face, const char* section, const char* path);
