// The kernels behind <zolva/codec.hpp>: one encode and one decode routine
// per instruction set, all over the same tables, chosen once at start-up.
//
// Every kernel must give exactly the bytes of the per-byte definition, for
// any n (0 included) and any alignment, and be safe in place (in == out):
// no input byte may be read after its position has been written. A kernel
// either carries the previous input byte itself or loads it again before
// the store that overwrites it.
//
// Kernels code without any check: the codec's tables are proven when the
// program is compiled (codec_tables.cpp; the x86 kernels' own rows of them
// beside those kernels, kernel_x86.cpp), for all 256 delta indices, and a
// vector kernel's own lookups are tested against the definition before
// its first use in a process (self_test). The previous byte a kernel is
// handed is taken modulo 256, so a state that was never set up gives
// wrong bytes at worst.
//
// The kernels of a build are listed once, below, by the architecture it is
// compiled for, slowest first, as ZOLVA_KERNEL_LIST(X): X(NAME) for each.
// kernel_NAME.cpp defines `const kernel_ops NAME_kernel` (every build
// compiles every kernel's file; those of other architectures are empty).
// Each kernel says which CPU features it needs (cpu.hpp), and dispatch
// takes it only where the CPU has all of them.
#pragma once

#include "compiler.hpp"
#include "cpu.hpp"
#include "rank_order.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if ZOLVA_X86
#define ZOLVA_KERNEL_LIST(X) X(scalar) X(ssse3) X(avx2) X(avx512)
#elif ZOLVA_ARM64
#define ZOLVA_KERNEL_LIST(X) X(scalar) X(neon)
#elif ZOLVA_SIMD128
#define ZOLVA_KERNEL_LIST(X) X(scalar) X(simd128)
#else
#define ZOLVA_KERNEL_LIST(X) X(scalar)
#endif

namespace zolva::detail {

// What every kernel looks up, on every architecture. Made by
// make_codec_tables from v1 (rank to byte) and v2 (byte to rank): the
// codec's own when the program is compiled, others by the tests. What one
// instruction set's kernels look up besides is theirs, made from these
// (kernel_x86.hpp).
struct codec_tables {
  // The whole encode of a byte: out = enc[(ch - prev) & 255], which is
  // v1[byte2n(prev, ch)].
  alignas(64) std::uint8_t enc[256];
  // n2offset(v2[b]) & 255: decoding is prev = (prev + step[b]) & 255.
  alignas(64) std::uint8_t step[256];
  // enc again, by prev - ch + 255 (0..510): out = enc_back[255 + prev - ch]
  // needs neither a copy of ch nor a mask.
  std::uint8_t enc_back[511];
  // Whether half of each table gives the other half: enc[d ^ 0x80] ==
  // ~enc[d] and step[~b] == step[b] ^ 0x80 for every d and b, which holds
  // when v1[255 - r] == ~v1[r]. Found entry by entry when the tables are
  // built, so that a kernel may then look up 128 entries instead of 256.
  bool folds;
};

// What the tables are made of: byte2n(0, d), n2offset(n) & 255, v1 and v2.
// Only the proofs and the tests read them, so no kernel's tables hold them.
struct table_sources {
  std::uint8_t index[256], offset[256], v1[256], v2[256];
};

constexpr table_sources make_table_sources(const int *v1, const int *v2) {
  table_sources s{};
  for (int i = 0; i < 256; ++i) {
    s.index[i] = static_cast<std::uint8_t>(byte2n(0, i));
    s.offset[i] = static_cast<std::uint8_t>(n2offset(i) & 255);
    s.v1[i] = static_cast<std::uint8_t>(v1[i]);
    s.v2[i] = static_cast<std::uint8_t>(v2[i]);
  }
  return s;
}

constexpr codec_tables make_codec_tables(const int *v1, const int *v2) {
  const table_sources s = make_table_sources(v1, v2);
  codec_tables t{};
  for (int i = 0; i < 256; ++i) {
    t.enc[i] = s.v1[s.index[i]];
    t.step[i] = s.offset[s.v2[i]];
  }
  for (int i = 0; i < 511; ++i)
    t.enc_back[i] = t.enc[(255 - i) & 255];
  t.folds = true;
  for (int i = 0; i < 256; ++i)
    if (t.enc[i ^ 0x80] != (t.enc[i] ^ 0xFF) || t.step[i ^ 0xFF] != (t.step[i] ^ 0x80))
      t.folds = false;
  return t;
}

// The tables of the rank order, made and proven when the program is
// compiled (codec_tables.cpp): the only tables that the codec hands its
// kernels. A kernel with rows of its own made from them (kernel_x86.hpp)
// knows them by their address.
extern ZOLVA_HIDDEN const codec_tables default_codec_tables;
const codec_tables &default_tables();

struct encode_state {
  unsigned prev;
  std::uint64_t ones_in, ones_out;
};

// Codes n bytes and adds their one bits to the state; state.prev (taken
// modulo 256) becomes the last input byte.
using encode_fn = void (*)(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                           std::size_t n, encode_state &state);
// Decodes n bytes against prev (modulo 256); returns the last decoded byte
// (prev & 255 when n is 0).
using decode_fn = unsigned (*)(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                               std::size_t n, unsigned prev);

struct kernel_ops {
  // Constant-initialised: the kernels are statics that dispatch may read
  // before any constructor of the program has run.
  constexpr kernel_ops(const char *name, const char *label, unsigned width, cpu_features needs,
                       encode_fn encode, decode_fn decode, const kernel_ops *const *forms = nullptr,
                       bool for_tests = false)
      : name(name), label(label), width(width), needs(needs), encode(encode), decode(decode),
        forms(forms), for_tests(for_tests), verdict(0) {}

  // Whether this CPU has every feature the kernel needs.
  bool runs_here() const { return (cpu_has() & needs) == needs; }

  // The name that select_kernel takes, one per instruction set.
  const char *name;
  // What active_kernel() says: the name, then the form where the kernel
  // has more than one ("avx512 vpopcntdq").
  const char *label;
  // The bytes of its widest vector, whose every lane the self-test gives
  // every delta value.
  unsigned width;
  // The CPU features its code uses (0: none beyond the build's baseline).
  cpu_features needs;
  encode_fn encode;
  decode_fn decode;
  // The kernel's other forms, best first: where this one does not run or
  // fails its self-test, dispatch takes the first that runs and passes.
  // Null, or ended by null.
  const kernel_ops *const *forms;
  // A form that dispatch never takes, for the tests (another lookup, say):
  // only in the tests' build of the kernels (ZOLVA_TEST_FORMS).
  bool for_tests;
  // The self-test's verdict once it has run: 0 not yet, 1 passed, 2
  // failed. Threads that find 0 at once each run the test, which gives
  // every one of them the same answer.
  mutable std::atomic<unsigned char> verdict;
};

#define ZOLVA_DECLARE_KERNEL(name) extern const kernel_ops name##_kernel;
ZOLVA_KERNEL_LIST(ZOLVA_DECLARE_KERNEL)
#undef ZOLVA_DECLARE_KERNEL

// The kernel of that name if this build has it, whether or not this CPU
// runs it; else null.
const kernel_ops *find_kernel(const char *name);

// Codes a fixed input that puts every delta value at every lane of k's
// vectors, in pieces whose carry crosses every vector boundary, in place,
// and decodes it back; true when outputs, counters and previous bytes all
// equal those of the per-byte definition. The verdict is kept in k.
bool self_test(const kernel_ops &k);

// Of a list of kernels (slowest first, ended by null), the form that
// dispatch takes for `name`, or for the fastest kernel when name is null:
// the first of the kernel and its forms that this CPU runs and that passes
// its self-test ("scalar" needs none). Null when there is none.
const kernel_ops *pick_kernel(const kernel_ops *const *kernels, const char *name);

// The kernel that coders use (dispatch.cpp): the one chosen at start-up
// until select_kernel names another. Each call reads it once, relaxed, as
// it needs only some valid kernel; the tool's single thread then pays a
// plain load and takes no lock.
extern ZOLVA_HIDDEN std::atomic<const kernel_ops *> kernel_chosen_for_use;
const kernel_ops &first_kernel_in_use();
inline const kernel_ops &kernel_in_use() {
  const kernel_ops *k = kernel_chosen_for_use.load(std::memory_order_relaxed);
  return k != nullptr ? *k : first_kernel_in_use();
}

// Calls of at least this many bytes whose buffers are apart store their
// output around the caches, in the kernels where that measured faster:
// such a call's output would only push out of the cache what the caller
// uses next. The tests set it lower, to reach that path with short calls.
extern std::atomic<std::size_t> stream_threshold;

// For keeping some lanes of a vector of w <= 64 bytes: lane_masks.bytes +
// 64 - n is n bytes of 0xFF, then zeros (the first n lanes); lane_masks.bytes
// + 128 - w + r is w - r zeros, then 0xFF (the last r lanes).
struct lane_mask_bytes {
  std::uint8_t bytes[192];
};
constexpr lane_mask_bytes make_lane_masks() {
  lane_mask_bytes m{};
  for (int i = 0; i < 64; ++i)
    m.bytes[i] = m.bytes[128 + i] = 0xFF;
  return m;
}
alignas(64) inline constexpr lane_mask_bytes lane_masks = make_lane_masks();

} // namespace zolva::detail
