// The help folder list the help lookup reads (HKLM "SOFTWARE\HALO Systems, Inc.\DShow\Help",
// value "Path"), written with the folder beside the module when it is missing, as the product
// family's installer would, so that F1 finds the filter's help page. An existing value is never
// changed.
#pragma once
#include <string>

namespace hvpprops {

inline constexpr const char kHelpRegistryKey[] = "SOFTWARE\\HALO Systems, Inc.\\DShow\\Help";

// True when the value was written (false: it was there already, or could not be written).
bool WriteHelpPathIfMissing(const std::string& folder);

}  // namespace hvpprops
