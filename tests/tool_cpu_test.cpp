// The tool's query of the CPU's features (glibc's copy, where the C library
// has one) against the CPU's own answer, feature by feature.
#include <cpu.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if ZOLVA_X86
TEST(tool_cpu_features, agree_with_the_cpus_own_answer) {
  using namespace zolva::detail;
  // glibc leaves out what glibc.cpu.hwcaps masks; the CPU does not.
  const char *tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables != nullptr && std::strstr(tunables, "hwcaps") != nullptr)
    GTEST_SKIP() << "GLIBC_TUNABLES masks CPU features: " << tunables;
  const cpu_features f = cpu_has();
  const cpu_features cpu = x86_cpuid_features();
  for (cpu_features bit = 1; bit != 0; bit <<= 1)
    EXPECT_EQ(f & bit, cpu & bit) << "feature bit " << std::hex << bit;
  EXPECT_EQ(cpu_has(), f);
}
#elif ZOLVA_ARM64
TEST(tool_cpu_features, neon_is_the_baseline) {
  EXPECT_EQ(zolva::detail::cpu_has(), zolva::detail::cpu_neon);
}
#endif
