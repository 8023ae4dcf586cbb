// The CPU's features that the kernels need, as one small set: queried once
// per process, the first time a kernel is chosen, and only here. A kernel
// says what it needs as data (kernel_ops::needs); dispatch takes it where
// the set holds all of that.
//
// A feature counts only where the operating system also saves the
// registers it uses on a context switch (XCR0 on x86: the 256-bit halves
// for AVX2, the mask and 512-bit registers for AVX-512). On AArch64
// Advanced SIMD is part of the baseline.
#pragma once

#include "compiler.hpp"

#include <cstdint>

#if ZOLVA_X86
#include <cpuid.h>
#endif

namespace zolva::detail {

using cpu_features = std::uint32_t;

enum : cpu_features {
  cpu_popcnt = 1u << 0,
  cpu_ssse3 = 1u << 1,
  cpu_avx2 = 1u << 2,
  cpu_avx512f = 1u << 3,
  cpu_avx512bw = 1u << 4,
  cpu_avx512vl = 1u << 5,
  cpu_avx512vbmi = 1u << 6,
  cpu_avx512bitalg = 1u << 7,
  cpu_avx512vpopcntdq = 1u << 8,
  cpu_neon = 1u << 9,
  // No CPU has it: what a kernel needs that never runs (stand-ins in the
  // tests).
  cpu_never = 1u << 30,
};

// The features of this CPU and operating system, from the first call on.
cpu_features cpu_has();

#if ZOLVA_X86
// The bits of CPUID and XCR0 that cpu_has() reads: leaf 1's ECX, leaf 7's
// (subleaf 0) EBX and ECX, and XCR0 (0 where the operating system has not
// enabled XSAVE; leaf 7 is then not asked and its words are 0).
constexpr cpu_features x86_features(std::uint32_t leaf1_ecx, std::uint32_t leaf7_ebx,
                                    std::uint32_t leaf7_ecx, std::uint64_t xcr0) {
  const auto bit = [](std::uint32_t word, int n) { return ((word >> n) & 1u) != 0; };
  cpu_features f = 0;
  if (bit(leaf1_ecx, 23)) f |= cpu_popcnt;
  if (bit(leaf1_ecx, 9)) f |= cpu_ssse3;
  // SSE and AVX state (bits 1 and 2) for the 256-bit registers.
  if ((xcr0 & 0x6) != 0x6) return f;
  if (bit(leaf7_ebx, 5)) f |= cpu_avx2;
  // And the mask registers and both halves of the 512-bit ones (bits 5 to 7).
  if ((xcr0 & 0xE6) != 0xE6) return f;
  if (bit(leaf7_ebx, 16)) f |= cpu_avx512f;
  if (bit(leaf7_ebx, 30)) f |= cpu_avx512bw;
  if (bit(leaf7_ebx, 31)) f |= cpu_avx512vl;
  if (bit(leaf7_ecx, 1)) f |= cpu_avx512vbmi;
  if (bit(leaf7_ecx, 12)) f |= cpu_avx512bitalg;
  if (bit(leaf7_ecx, 14)) f |= cpu_avx512vpopcntdq;
  return f;
}

// The features as the CPU itself reports them. CPUID is slow where it traps
// to a hypervisor (about 3 microseconds each in the VMs we measure on), so
// this asks no more than it needs: leaf 1, XCR0, and leaf 7 only where the
// 256-bit state is saved. Leaf 7 needs no look at the highest leaf first: a
// CPU whose operating system has enabled XSAVE has leaf 0Dh, which
// describes that state, and so leaf 7 too.
inline cpu_features x86_cpuid_features() {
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
}
#endif

} // namespace zolva::detail
