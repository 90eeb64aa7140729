// The deinterlacing filter as this program drives it: created through COM (or straight from the
// module when its class is not registered), set through IHVPDeinterlace, IHMXCommon and IDispatch,
// printed, and the registry store kept as it was when asked.
#pragma once
#include <string>
#include <vector>

#include "interfaces/hmx_common.h"
#include "interfaces/hvp_deinterlace.h"
#include "platform/com/com_ptr.h"
#include "platform/dshow/interfaces.h"
#include "tools/hvpdeint/options.h"

namespace hvpdeint {

// The filter and its two automation faces, each referenced once.
struct FilterFaces {
  ComPtr<IBaseFilter> filter;
  ComPtr<IHVPDeinterlace> deinterlace;
  ComPtr<IHMXCommon> common;
  std::string origin;  // how it was created, for messages
  // Drops the three references, the faces first (the filter commits its settings when it goes).
  void Release();
};

// The region of interest as the filter reports it (the fields the field mapping needs).
struct Region {
  VARIANT_BOOL EnableROI = VARIANT_FALSE;
  LONG ROILeft = 0;
  LONG ROITop = 0;
  LONG ROIRight = 0;
  LONG ROIBottom = 0;
};

// RunError (kExitFilter) when the filter cannot be created or lacks its faces.
FilterFaces CreateDeinterlaceFilter(const std::string& modulePath);

// Applies the settings options in their documented order. The filter's input should already be
// connected, so the clamps and the field mapping see the real frame. RunError on a refused value.
// The settings as described before anything was applied (stored) and after --reset and
// --settings (base), for telling where a setting in force came from.
struct SettingsOrigins {
  std::string stored, base;
};
void ApplySettings(const Options& options, const FilterFaces& faces, SettingsOrigins* origins = nullptr);
// The settings in force that differ from the defaults, each with where it came from (stored in
// the registry, the settings file, the command line); empty when none. Even and
// StartWithEvenFrame chosen from the input's fields (evenFromInput, startFromInput) are left out:
// their raw values follow the frame's row order, and the summary names the fields in picture terms.
std::string SettingsInForce(const Options& options, const SettingsOrigins& origins, const std::string& now,
                            bool evenFromInput, bool startFromInput);
// Exports the settings in force when --export was given.
void ExportSettings(const Options& options, const FilterFaces& faces);

// The settings in force, one "Name = value" line each.
std::string DescribeSettings(IHVPDeinterlace* d);

// Sets one property by name through IDispatch, as a script would.
void SetByName(const FilterFaces& faces, const std::string& name, const std::string& value);

// The parity of memory rows (0 even, 1 odd) that holds the picture's top or bottom field in the
// work rectangle of this frame (width, signed height, bit count) under this region.
int FieldParity(Field field, LONG width, LONG height, DWORD bitCount, const Region& region);

}  // namespace hvpdeint
