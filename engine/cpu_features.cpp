/*
 * Probes the CPU for its highest usable level, lets HVP_CPU lower it, and keeps the outcome for
 * the process; the list of supported levels ignores HVP_CPU.
 */
#include "engine/cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace {

CpuLevel HighestSupported() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return CpuLevel::Avx2;
  if (__builtin_cpu_supports("sse2")) return CpuLevel::Sse2;
  return CpuLevel::Scalar;
}

CpuLevel Choose() {
  const CpuLevel highest = HighestSupported();
  const char* forced = std::getenv("HVP_CPU");
  if (!forced) return highest;
  // An unrecognised HVP_CPU value matches none of the names below and leaves the highest level in
  // force.
  CpuLevel want = highest;
  if (std::strcmp(forced, "scalar") == 0) want = CpuLevel::Scalar;
  else if (std::strcmp(forced, "sse2") == 0) want = CpuLevel::Sse2;
  else if (std::strcmp(forced, "avx2") == 0) want = CpuLevel::Avx2;
  // A level the CPU cannot run would crash: fall back to the highest it can.
  return want <= highest ? want : highest;
}

}  // namespace

const char* CpuLevelName(CpuLevel level) {
  switch (level) {
    case CpuLevel::Scalar: return "scalar";
    case CpuLevel::Sse2: return "sse2";
    case CpuLevel::Avx2: return "avx2";
  }
  return "?";
}

std::vector<CpuLevel> SupportedCpuLevels() {
  std::vector<CpuLevel> levels;
  const CpuLevel highest = HighestSupported();
  // Relies on the enumerators being consecutive from 0: with Avx2 as the highest, l takes 0, 1 and
  // 2.
  for (int l = 0; l <= static_cast<int>(highest); ++l) levels.push_back(static_cast<CpuLevel>(l));
  return levels;
}

CpuLevel ActiveCpuLevel() {
  static const CpuLevel level = Choose();
  return level;
}
