// The kernel tables: at every level this CPU runs, each entry is that level's own function (a
// dispatcher that hands out a lower level's function fails here, whatever bytes it writes), the
// entry points call the table of the level in force, and HVP_CPU picks that level.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/field_interpolation_levels.h"
#include "engine/interlace_detector_levels.h"

extern char** environ;

namespace {

struct FieldEntries {
  CpuLevel level;
  FieldKernelTable expected;
};

std::vector<FieldEntries> ExpectedFieldTables() {
  return {
      {CpuLevel::Scalar,
       {field_kernels_scalar::AverageLine, field_kernels_scalar::InterpolateField,
        field_kernels_scalar::InterpolateFieldResize}},
      {CpuLevel::Sse2,
       {field_kernels_sse2::AverageLine, field_kernels_sse2::InterpolateField,
        field_kernels_sse2::InterpolateFieldResize}},
      {CpuLevel::Avx2,
       {field_kernels_avx2::AverageLine, field_kernels_avx2::InterpolateField,
        field_kernels_avx2::InterpolateFieldResize}},
  };
}

bool Supported(CpuLevel level) {
  for (CpuLevel l : SupportedCpuLevels()) {
    if (l == level) return true;
  }
  return false;
}

TEST(KernelTablesTest, FieldEntriesAreTheLevelsOwnFunctions) {
  size_t checked = 0;
  for (const FieldEntries& e : ExpectedFieldTables()) {
    if (!Supported(e.level)) continue;
    const FieldKernelTable& table = FieldKernelsAt(e.level);
    const char* name = CpuLevelName(e.level);
    EXPECT_EQ(table.averageLine, e.expected.averageLine) << name;
    EXPECT_EQ(table.interpolateField, e.expected.interpolateField) << name;
    EXPECT_EQ(table.interpolateFieldResize, e.expected.interpolateFieldResize) << name;
    ++checked;
  }
  EXPECT_EQ(checked, SupportedCpuLevels().size());
}

TEST(KernelTablesTest, DetectorEntryIsTheLevelsOwnFunction) {
  const struct {
    CpuLevel level;
    decltype(InterlaceDetectorTable::isInterlaced) expected;
  } cases[] = {
      {CpuLevel::Scalar, detector_kernels_scalar::IsInterlaced},
      {CpuLevel::Sse2, detector_kernels_sse2::IsInterlaced},
      {CpuLevel::Avx2, detector_kernels_avx2::IsInterlaced},
  };
  for (const auto& c : cases) {
    if (!Supported(c.level)) continue;
    EXPECT_EQ(InterlaceDetectorAt(c.level).isInterlaced, c.expected) << CpuLevelName(c.level);
  }
}

TEST(KernelTablesTest, EntryPointsUseTheTableOfTheLevelInForce) {
  EXPECT_EQ(&FieldKernels(), &FieldKernelsAt(ActiveCpuLevel()));
  EXPECT_TRUE(Supported(ActiveCpuLevel()));
  // Without HVP_CPU the highest level the CPU has is in force.
  if (!std::getenv("HVP_CPU")) {
    EXPECT_EQ(ActiveCpuLevel(), SupportedCpuLevels().back());
  }
}

// Runs this program again with HVP_CPU set, on this test alone; the child checks the level it got.
int RunChild(const std::string& forced, const std::string& expected) {
  const std::string filter = "--gtest_filter=KernelTablesTest.HvpCpuPicksTheLevel";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "HVP_CPU=", 8) != 0 && std::strncmp(*e, "HVP_EXPECT_CPU=", 15) != 0) {
      env.emplace_back(*e);
    }
  }
  env.push_back("HVP_CPU=" + forced);
  env.push_back("HVP_EXPECT_CPU=" + expected);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::vector<char*> argv = {self.data(), const_cast<char*>(filter.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KernelTablesTest, HvpCpuPicksTheLevel) {
  if (const char* expected = std::getenv("HVP_EXPECT_CPU")) {
    // The child: the level in force and the tables the entry points use.
    EXPECT_STREQ(CpuLevelName(ActiveCpuLevel()), expected);
    EXPECT_EQ(&FieldKernels(), &FieldKernelsAt(ActiveCpuLevel()));
    return;
  }
  for (CpuLevel level : SupportedCpuLevels()) {
    EXPECT_EQ(RunChild(CpuLevelName(level), CpuLevelName(level)), 0) << CpuLevelName(level);
  }
  // A name it does not know leaves the highest level in force.
  const char* highest = CpuLevelName(SupportedCpuLevels().back());
  EXPECT_EQ(RunChild("fastest", highest), 0);
}

}  // namespace
