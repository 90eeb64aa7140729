// Where the filter keeps its settings between runs: a key under HKEY_LOCAL_MACHINE that tools may
// read, save and put back.
#pragma once

inline constexpr const char kSettingsRegistryKey[] =
    "SOFTWARE\\HALO Systems, Inc.\\DShow\\Filters\\Deinterlace2";
