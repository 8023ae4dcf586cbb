// The one query of the CPU's features (cpu.hpp), once per process. The
// codec asks the CPU itself (x86_cpuid_features): glibc 2.33 and later have
// read the features already, at every program's start, but taking them from
// there would make libzolva need GLIBC_2.33 to load at all. The tool, which
// ships on its own, builds this file once more with ZOLVA_CPU_FROM_GLIBC and
// takes glibc's copy where the C library has one: CPUID traps to the
// hypervisor in a VM, at about 3 microseconds a leaf.
#include "cpu.hpp"

#include <atomic>

#if ZOLVA_CPU_FROM_GLIBC && ZOLVA_X86 && defined(__GLIBC__) && defined(__has_include)
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define ZOLVA_CPU_ASKS_GLIBC 1
#endif
#endif

namespace zolva::detail {

namespace {

cpu_features query() {
#if ZOLVA_CPU_ASKS_GLIBC
  // "Active": the CPU has the feature and the operating system saves its
  // registers (glibc checks XCR0 as x86_features does).
  cpu_features f = 0;
  const auto take = [&f](bool active, cpu_features feature) {
    if (active) f |= feature;
  };
  take(CPU_FEATURE_ACTIVE(POPCNT), cpu_popcnt);
  take(CPU_FEATURE_ACTIVE(SSSE3), cpu_ssse3);
  take(CPU_FEATURE_ACTIVE(AVX2), cpu_avx2);
  take(CPU_FEATURE_ACTIVE(AVX512F), cpu_avx512f);
  take(CPU_FEATURE_ACTIVE(AVX512BW), cpu_avx512bw);
  take(CPU_FEATURE_ACTIVE(AVX512VL), cpu_avx512vl);
  take(CPU_FEATURE_ACTIVE(AVX512_VBMI), cpu_avx512vbmi);
  take(CPU_FEATURE_ACTIVE(AVX512_BITALG), cpu_avx512bitalg);
  take(CPU_FEATURE_ACTIVE(AVX512_VPOPCNTDQ), cpu_avx512vpopcntdq);
  return f;
#elif ZOLVA_X86
  return x86_cpuid_features();
#elif ZOLVA_ARM64
  return cpu_neon;
#else
  return 0;
#endif
}

// The set with a bit of its own for "asked": threads that come first at
// once each ask, and store the same answer. A plain atomic, not a guarded
// static, as the codec has no C++ runtime.
constexpr cpu_features asked = 1u << 31;
std::atomic<cpu_features> known{0};

} // namespace

cpu_features cpu_has() {
  cpu_features f = known.load(std::memory_order_relaxed);
  if ((f & asked) == 0) {
    f = query() | asked;
    known.store(f, std::memory_order_relaxed);
  }
  return f & ~asked;
}

} // namespace zolva::detail
