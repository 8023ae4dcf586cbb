// The portable kernel: one lookup per byte each way, unrolled, and the one
// bits counted eight bytes at a time.
#include "kernel.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
#define ZOLVA_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ZOLVA_ALWAYS_INLINE inline
#endif

namespace zolva::detail {

namespace {

bool always() { return true; }

// One bits of eight bytes, for CPUs without a population-count
// instruction (there the builtin would be a library call).
struct ones_portable {
  static ZOLVA_ALWAYS_INLINE unsigned count(std::uint64_t w) {
#if defined(__GNUC__) && (defined(__POPCNT__) || defined(__aarch64__))
    return static_cast<unsigned>(__builtin_popcountll(w));
#elif UINTPTR_MAX > 0xFFFFFFFFu
    w -= (w >> 1) & 0x5555555555555555u;
    w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((w * 0x0101010101010101u) >> 56);
#else
    // In 32-bit halves, joined once their nibbles hold counts of at most 4.
    std::uint32_t a = static_cast<std::uint32_t>(w), b = static_cast<std::uint32_t>(w >> 32);
    a -= (a >> 1) & 0x55555555u;
    b -= (b >> 1) & 0x55555555u;
    a = (a & 0x33333333u) + ((a >> 2) & 0x33333333u);
    b = (b & 0x33333333u) + ((b >> 2) & 0x33333333u);
    a += b;
    a = (a & 0x0F0F0F0Fu) + ((a >> 4) & 0x0F0F0F0Fu);
    return (a * 0x01010101u) >> 24;
#endif
  }
};

#if ZOLVA_X86 && defined(__GNUC__)
#define ZOLVA_HAVE_POPCNT_ENTRY 1
// Only inlined into the entry compiled for the instruction.
struct ones_popcnt {
  static ZOLVA_ALWAYS_INLINE unsigned count(std::uint64_t w) {
    return static_cast<unsigned>(__builtin_popcountll(w));
  }
};
#else
#define ZOLVA_HAVE_POPCNT_ENTRY 0
#endif

std::uint64_t load64(const std::uint8_t *p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

template <class Ones>
ZOLVA_ALWAYS_INLINE std::uint64_t count_ones(const std::uint8_t *p, std::size_t n) {
  std::uint64_t total = 0;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32)
    total += Ones::count(load64(p + i)) + Ones::count(load64(p + i + 8)) +
             Ones::count(load64(p + i + 16)) + Ones::count(load64(p + i + 24));
  for (; i + 8 <= n; i += 8)
    total += Ones::count(load64(p + i));
  if (i < n) {
    std::uint64_t w = 0;
    std::memcpy(&w, p + i, n - i);
    total += Ones::count(w);
  }
  return total;
}

// Codes one byte, one lookup, and ORs into `bad` a word whose low byte is
// nonzero when the code does not decode back: step[code] must be ch - prev,
// so step[code] + (prev - ch) must vanish modulo 256. The input byte is read
// before its output is stored, so in == out works.
ZOLVA_ALWAYS_INLINE void encode_byte(const codec_tables &t, const std::uint8_t *in,
                                     std::uint8_t *out, std::ptrdiff_t &prev, std::size_t &bad) {
  const std::ptrdiff_t ch = *in, down = prev - ch;
  const std::uint8_t code = t.enc_back[255 + down];
  *out = code;
  bad |= t.step_word[code] + static_cast<std::size_t>(down);
  prev = ch;
}

// n bytes; returns the check word of them all.
ZOLVA_ALWAYS_INLINE std::size_t encode_bytes(const codec_tables &t, const std::uint8_t *in,
                                             std::uint8_t *out, std::size_t n,
                                             std::ptrdiff_t &prev) {
  std::size_t bad = 0;
  std::ptrdiff_t p = prev;
  for (std::size_t j = 0; j < n; ++j)
    encode_byte(t, in + j, out + j, p, bad);
  prev = p;
  return bad;
}

// The same for 16 bytes, unrolled.
ZOLVA_ALWAYS_INLINE std::size_t encode_16(const codec_tables &t, const std::uint8_t *in,
                                          std::uint8_t *out, std::ptrdiff_t &prev) {
  std::size_t bad = 0;
  std::ptrdiff_t p = prev;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 16
#endif
  for (std::size_t j = 0; j < 16; ++j)
    encode_byte(t, in + j, out + j, p, bad);
  prev = p;
  return bad;
}

// Apart from its output, the input stays as it was: the check is tested
// once for the block, and the input counted after it.
template <class Ones>
ZOLVA_ALWAYS_INLINE void encode_apart(const codec_tables &t, const std::uint8_t *in,
                                      std::uint8_t *out, std::size_t n, encode_state &state) {
  std::ptrdiff_t prev = state.prev;
  std::size_t bad = 0, i = 0;
  for (; i + 16 <= n; i += 16)
    bad |= encode_16(t, in + i, out + i, prev);
  bad |= encode_bytes(t, in + i, out + i, n - i, prev);
  if ((bad & 255) != 0) check_failed(t, state.prev, in, n);
  state.prev = static_cast<unsigned>(prev);
  state.ones_in += count_ones<Ones>(in, n);
  state.ones_out += count_ones<Ones>(out, n);
}

// In place, the input is gone once its outputs are stored: the check is
// tested per 16 bytes, while their input is still held in the two words
// that the counts need anyway.
template <class Ones>
ZOLVA_ALWAYS_INLINE void encode_in_place(const codec_tables &t, std::uint8_t *buf, std::size_t n,
                                         encode_state &state) {
  std::ptrdiff_t prev = state.prev;
  std::uint64_t ones_in = 0;
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    std::uint8_t saved[16];
    std::memcpy(saved, buf + i, 16);
    const std::ptrdiff_t first = prev;
    if ((encode_16(t, buf + i, buf + i, prev) & 255) != 0)
      check_failed(t, static_cast<unsigned>(first), saved, 16);
    ones_in += Ones::count(load64(saved)) + Ones::count(load64(saved + 8));
  }
  if (i < n) {
    std::uint8_t rest[16] = {};
    const std::size_t m = n - i;
    std::memcpy(rest, buf + i, m);
    const std::ptrdiff_t first = prev;
    if ((encode_bytes(t, rest, buf + i, m, prev) & 255) != 0)
      check_failed(t, static_cast<unsigned>(first), rest, m);
    ones_in += Ones::count(load64(rest)) + Ones::count(load64(rest + 8));
  }
  state.prev = static_cast<unsigned>(prev);
  state.ones_in += ones_in;
  state.ones_out += count_ones<Ones>(buf, n);
}

template <class Ones>
ZOLVA_ALWAYS_INLINE void encode_with(const codec_tables &t, const std::uint8_t *in,
                                     std::uint8_t *out, std::size_t n, encode_state &state) {
  if (in == out)
    encode_in_place<Ones>(t, out, n, state);
  else
    encode_apart<Ones>(t, in, out, n, state);
}

void encode_portable(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                     std::size_t n, encode_state &state) {
  encode_with<ones_portable>(t, in, out, n, state);
}

#if ZOLVA_HAVE_POPCNT_ENTRY
__attribute__((target("popcnt"))) void encode_popcnt(const codec_tables &t, const std::uint8_t *in,
                                                     std::uint8_t *out, std::size_t n,
                                                     encode_state &state) {
  encode_with<ones_popcnt>(t, in, out, n, state);
}
#endif

using encode_fn = void (*)(const codec_tables &, const std::uint8_t *, std::uint8_t *, std::size_t,
                           encode_state &);

encode_fn pick_encode() {
#if ZOLVA_HAVE_POPCNT_ENTRY
  __builtin_cpu_init();
  if (__builtin_cpu_supports("popcnt")) return encode_popcnt;
#endif
  return encode_portable;
}

void encode(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
            encode_state &state) {
  static const encode_fn chosen = pick_encode();
  chosen(t, in, out, n, state);
}

unsigned decode(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                unsigned prev) {
  const std::uint8_t *const step = t.step;
  std::uint8_t p = static_cast<std::uint8_t>(prev);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 16
#endif
    for (std::size_t j = 0; j < 16; ++j) {
      p = static_cast<std::uint8_t>(p + step[in[i + j]]);
      out[i + j] = p;
    }
  for (; i < n; ++i) {
    p = static_cast<std::uint8_t>(p + step[in[i]]);
    out[i] = p;
  }
  return p;
}

// The portable bit count, which "scalar" itself takes only where the CPU
// has no population-count instruction.
const kernel_ops portable = {"scalar_portable", always, encode_portable, decode, nullptr};
const kernel_ops *const forms[] = {&portable, nullptr};

} // namespace

const kernel_ops scalar_kernel = {"scalar", always, encode, decode, forms};

} // namespace zolva::detail
