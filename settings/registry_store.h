// The settings in the machine-wide registry key: committed whole when a filter is destroyed (or
// on request), loaded when one is created. Loading stores the scalars directly and restores the
// segments through the automation interface, in front of any segments already present.
#pragma once
#include "interfaces/hvp_deinterlace.h"
#include "interfaces/settings_key.h"  // kSettingsRegistryKey
#include "settings/deinterlace_settings.h"

// Deletes the key and writes every value again, as one registry transaction (another process,
// or a kill, sees the old key or the new one). Registry failures are not reported; a failed
// commit leaves the key as it was. The load reads one commit's values, in one transaction.
void CommitSettingsToRegistry(const SharedSettings& settings);
// S_OK, or E_INVALIDARG when the stored segment count exceeds kMaxStoredSegments (the values
// read before it stay applied; no segment and nothing after it is read).
HRESULT LoadSettingsFromRegistry(SharedSettings& settings, IHVPDeinterlace* face);
