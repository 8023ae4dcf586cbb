// The one query of the CPU's features (cpu.hpp), asked of the CPU itself
// (x86_cpuid_features) once per process. glibc 2.33 and later have read
// them already, but taking them from there would make libzolva need
// GLIBC_2.33 to load at all, a weak reference included.
#include "cpu.hpp"

#include <atomic>

namespace zolva::detail {

namespace {

cpu_features query() {
#if ZOLVA_X86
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
