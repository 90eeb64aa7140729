// Which instruction-set level the fast kernels run at: chosen once per process from what the CPU
// has, lowered by HVP_CPU=scalar|sse2|avx2.
#pragma once
#include <vector>

enum class CpuLevel { Scalar = 0, Sse2 = 1, Avx2 = 2 };

const char* CpuLevelName(CpuLevel level);
// Every level this CPU can run, lowest first (always Scalar).
std::vector<CpuLevel> SupportedCpuLevels();
// The level in force: the highest supported, or HVP_CPU's if that is supported. Read once.
CpuLevel ActiveCpuLevel();
