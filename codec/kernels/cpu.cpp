// The one query of the CPU's features (cpu.hpp). CPUID is slow where it
// traps to a hypervisor (about 3 microseconds each in the VMs we measure on;
// the leaves a general detector reads cost a tenth of a small file's whole
// run), so this reads no more than it needs: leaf 1, XCR0, and
// leaf 7 only where the 256-bit state is saved. Leaf 7 needs no look at the
// highest leaf first: a CPU whose operating system has enabled XSAVE has
// leaf 0Dh, which describes that state, and so leaf 7 too.
#include "cpu.hpp"

#include <atomic>

#if ZOLVA_X86
#include <cpuid.h>
#endif

namespace zolva::detail {

namespace {

cpu_features query() {
#if ZOLVA_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(1, a, b, c, d);
  const std::uint32_t leaf1_ecx = c;
  std::uint64_t xcr0 = 0;
  std::uint32_t leaf7_ebx = 0, leaf7_ecx = 0;
  if ((leaf1_ecx & bit_OSXSAVE) != 0) {
    unsigned lo = 0, hi = 0;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    xcr0 = (std::uint64_t{hi} << 32) | lo;
    if ((xcr0 & 0x6) == 0x6) {
      __cpuid_count(7, 0, a, b, c, d);
      leaf7_ebx = b;
      leaf7_ecx = c;
    }
  }
  return x86_features(leaf1_ecx, leaf7_ebx, leaf7_ecx, xcr0);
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
