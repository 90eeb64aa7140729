// The one shape of every kernel family: a table of entry points per family, filled once per level
// the way dav1d's DSP init does it. The scalar reference fills every entry, then each instruction-set
// level up to the one asked for overwrites the entries it implements; a level with nothing faster
// for an entry leaves the one below it in place.
#pragma once
#include "engine/cpu_features.h"

template <class Table>
using KernelTableInit = void (*)(Table&);

// The table of each level, Scalar to Avx2, built once from the per-level init functions.
template <class Table>
struct KernelTablesByLevel {
  Table at[3];

  KernelTablesByLevel(KernelTableInit<Table> scalar, KernelTableInit<Table> sse2,
                      KernelTableInit<Table> avx2) {
    const KernelTableInit<Table> init[3] = {scalar, sse2, avx2};
    for (int level = 0; level < 3; ++level) {
      at[level] = Table{};
      for (int l = 0; l <= level; ++l) init[l](at[level]);
    }
  }

  const Table& operator[](CpuLevel level) const { return at[static_cast<int>(level)]; }
};
