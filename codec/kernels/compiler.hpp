// What differs between compilers and instruction sets, decided here and
// nowhere else: the architecture the code is compiled for, and the
// spellings of inlining, target, unrolling and stack alignment. The kernels
// need GCC's or Clang's vector extensions and target attributes, so those
// are the compilers the codec is built with.
#pragma once

#if !defined(__GNUC__)
#error "the codec's kernels need GCC or Clang (target attributes, vector intrinsics)"
#endif

// The architecture: which kernels a build has (kernel.hpp lists them) and
// which CPU query it makes (cpu.cpp). Every file asks these, never the
// compiler's own macros.
#if defined(__x86_64__) || defined(__i386__)
#define ZOLVA_X86 1
#else
#define ZOLVA_X86 0
#endif
#if defined(__i386__)
#define ZOLVA_X86_32 1
#else
#define ZOLVA_X86_32 0
#endif
#if defined(__aarch64__)
#define ZOLVA_ARM64 1
#else
#define ZOLVA_ARM64 0
#endif
// WebAssembly with SIMD128 (-msimd128): a module of its own, which engines
// without SIMD refuse whole, so its kernel needs nothing asked at run time.
#if defined(__wasm_simd128__)
#define ZOLVA_SIMD128 1
#else
#define ZOLVA_SIMD128 0
#endif

#define ZOLVA_ALWAYS_INLINE inline __attribute__((always_inline))
#define ZOLVA_NOINLINE __attribute__((noinline))
// Code of one function for instruction sets beyond the build's baseline,
// e.g. ZOLVA_TARGET("avx2,popcnt"); it runs only where the CPU has them.
#define ZOLVA_TARGET(isa) __attribute__((target(isa)))

// A name that other objects of the codec use but no other module: reached
// directly, not through the global offset table (position-independent
// code), as the shared library's version script hides it anyway. PE has
// no such visibility.
#if defined(_WIN32)
#define ZOLVA_HIDDEN
#else
#define ZOLVA_HIDDEN __attribute__((visibility("hidden")))
#endif

// Unrolls the loop that follows n times (GCC; Clang unrolls such loops of
// its own accord, and reads the pragma differently).
#define ZOLVA_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define ZOLVA_UNROLL(n)
#else
#define ZOLVA_UNROLL(n) ZOLVA_PRAGMA(GCC unroll n)
#endif

// On 32-bit x86 a caller may keep the stack only 4-byte aligned (the Windows
// convention, and code from other compilers), while the kernels' spills of
// vector registers assume 16: their entry points realign it.
#if ZOLVA_X86_32
#define ZOLVA_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define ZOLVA_ALIGN_STACK
#endif
