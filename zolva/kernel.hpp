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
//
// The kernels of a build are listed once, in zolva/CMakeLists.txt, which
// compiles kernel_NAME.cpp for each and writes the list, slowest first, as
// ZOLVA_KERNEL_LIST(X): X(NAME) for each, into kernel_list.hpp. Each of
// those files defines `const kernel_ops NAME_kernel`.
#pragma once

#include "kernel_list.hpp"

#include <cstddef>
#include <cstdint>

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define ZOLVA_X86 1
#include "kernel_x86.hpp"
#else
#define ZOLVA_X86 0
#endif
#ifndef ZOLVA_ALIGN_STACK
#define ZOLVA_ALIGN_STACK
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
  // Whether half of each table gives the other half: enc[d ^ 0x80] ==
  // ~enc[d] and step[~b] == step[b] ^ 0x80 for every d and b, which holds
  // when v1[255 - r] == ~v1[r]. Checked entry by entry when the tables are
  // built, so that a kernel may then look up 128 entries instead of 256.
  bool folds;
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
  // Other forms of the kernel that it does not take where a faster one
  // runs (a portable bit count, say), for the tests; null, or ended by null.
  // Written out even where null: the build warns of a missing initialiser.
  const kernel_ops *const *forms;
};

#define ZOLVA_DECLARE_KERNEL(name) extern const kernel_ops name##_kernel;
ZOLVA_KERNEL_LIST(ZOLVA_DECLARE_KERNEL)
#undef ZOLVA_DECLARE_KERNEL

// The kernel of that name if this build has it, whether or not this CPU
// runs it; else null.
const kernel_ops *find_kernel(const char *name);

// What a vector kernel leaves over at the end of a call, a byte at a time
// with the same check.
void encode_bytes(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                  encode_state &state);
unsigned decode_bytes(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                      std::size_t n, unsigned prev);

// A kernel's check failed somewhere in in[0, n), coded against prev: runs
// the per-byte checks over those bytes and ends through hard_assert with
// the first that fails ("n2byte(prev, ch2)==ch", then "v2[ch3]==ch2").
[[noreturn]] void check_failed(const codec_tables &t, unsigned prev, const std::uint8_t *in,
                               std::size_t n);

} // namespace zolva::detail
