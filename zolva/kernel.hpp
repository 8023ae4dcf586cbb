// The kernels behind <zolva/codec.hpp>: one encode and one decode routine
// per instruction set, all over the same tables, chosen once at start-up.
//
// Every kernel must give exactly the bytes of the per-byte definition, for
// any n (0 included) and any alignment, and be safe in place (in == out):
// no input byte may be read after its position, or the position after it,
// has been written, so a kernel carries the previous input byte itself
// rather than reading in[i - 1] again.
//
// The encode check: decoding each output must give back its input, that is
// step[out] == (ch - prev) & 255 for every byte, with `step` built from v2
// and the delta code's definition, never from `enc`. A kernel may test the
// check once per vector or once per block; when it fails, it calls
// check_failed() on the bytes concerned before any of their outputs
// overwrite them, which reports the first failing per-byte check.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define ZOLVA_X86 1
#include "kernel_x86.hpp"
#else
#define ZOLVA_X86 0
#endif

namespace zolva::detail {

// What every kernel looks up. Made by make_codec_tables from v1 (rank to
// byte) and v2 (byte to rank).
struct codec_tables {
  // The whole encode of a byte: out = enc[(ch - prev) & 255], which is
  // v1[byte2n(prev, ch)].
  alignas(64) std::uint8_t enc[256];
  // n2offset(v2[b]) & 255: decoding is prev = (prev + step[b]) & 255.
  alignas(64) std::uint8_t step[256];
  // enc again, by prev - ch + 255 (0..510): out = enc_back[255 + prev - ch]
  // needs neither a copy of ch nor a mask.
  std::uint8_t enc_back[511];
  // step as words, so that the scalar check adds an entry to a word with
  // one instruction.
  std::size_t step_word[256];
  // For the per-byte checks: byte2n(0, d), n2offset(n) & 255, v1 and v2.
  std::uint8_t index[256], offset[256], v1[256], v2[256];
#if ZOLVA_X86
  x86_tables x86;
#endif
};

// For tests too, with a deliberately broken v1 or v2.
codec_tables make_codec_tables(const int *v1, const int *v2);
// The tables of the true rank order, built once on first use.
const codec_tables &default_tables();

struct encode_state {
  unsigned prev;
  std::uint64_t ones_in, ones_out;
};

struct kernel_ops {
  const char *name;
  bool (*runs_here)();
  // Codes n bytes and adds their one bits to the state; state.prev becomes
  // the last input byte.
  void (*encode)(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                 encode_state &state);
  // Decodes n bytes against prev; returns the last decoded byte (prev when
  // n is 0).
  unsigned (*decode)(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                     std::size_t n, unsigned prev);
};

extern const kernel_ops scalar_kernel;
// The scalar kernel with its portable bit count, which "scalar" itself
// takes only where the CPU has no population-count instruction; for tests.
extern const kernel_ops scalar_portable_kernel;
#if ZOLVA_X86
extern const kernel_ops ssse3_kernel;
extern const kernel_ops avx2_kernel;
#endif

// The kernel of that name if this build has it, whether or not this CPU
// runs it; else null.
const kernel_ops *find_kernel(const char *name);

// A kernel's check failed somewhere in in[0, n), coded against prev: runs
// the per-byte checks over those bytes and ends through hard_assert with
// the first that fails ("n2byte(prev, ch2)==ch", then "v2[ch3]==ch2").
[[noreturn]] void check_failed(const codec_tables &t, unsigned prev, const std::uint8_t *in,
                               std::size_t n);

} // namespace zolva::detail
