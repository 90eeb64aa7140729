// Test support: forget the registry's connection and open handles so that the next call reads
// HVP_REGISTRY again (a test switching stores, or checking what a fresh process sees).
#pragma once
#include <string>

void HvpRegistryReset();

// The store path the registry would use for these environment values (null = unset).
std::string HvpRegistryPathFor(const char* hvpRegistry, const char* xdgDataHome,
                               const char* home);
