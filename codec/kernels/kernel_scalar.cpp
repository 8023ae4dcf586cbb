// The portable kernel: one lookup per byte each way, unrolled, and the one
// bits counted eight bytes at a time.
#include "kernel.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zolva::detail {

namespace {

// One bits of eight bytes, for CPUs without a population-count
// instruction (there the builtin would be a library call).
struct ones_portable {
  static ZOLVA_ALWAYS_INLINE unsigned count(std::uint64_t w) {
#if defined(__POPCNT__) || ZOLVA_ARM64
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

#if ZOLVA_X86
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

// Codes one byte, one lookup. The input byte is read before its output is
// stored, so in == out works.
ZOLVA_ALWAYS_INLINE void encode_byte(const codec_tables &t, const std::uint8_t *in,
                                     std::uint8_t *out, std::ptrdiff_t &prev) {
  const std::ptrdiff_t ch = *in;
  *out = t.enc_back[255 + prev - ch];
  prev = ch;
}

// Apart from its output, the input stays as it was: it is counted after
// the block is coded.
template <class Ones>
ZOLVA_ALWAYS_INLINE void encode_apart(const codec_tables &t, const std::uint8_t *in,
                                      std::uint8_t *out, std::size_t n, encode_state &state) {
  std::ptrdiff_t prev = state.prev & 255;
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    ZOLVA_UNROLL(16)
    for (std::size_t j = 0; j < 16; ++j)
      encode_byte(t, in + i + j, out + i + j, prev);
  }
  for (; i < n; ++i)
    encode_byte(t, in + i, out + i, prev);
  state.prev = static_cast<unsigned>(prev);
  state.ones_in += count_ones<Ones>(in, n);
  state.ones_out += count_ones<Ones>(out, n);
}

// In place, the input is gone once its outputs are stored: it is counted
// 16 bytes at a time just before they are coded.
template <class Ones>
ZOLVA_ALWAYS_INLINE void encode_in_place(const codec_tables &t, std::uint8_t *buf, std::size_t n,
                                         encode_state &state) {
  std::ptrdiff_t prev = state.prev & 255;
  std::uint64_t ones_in = 0;
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    ones_in += Ones::count(load64(buf + i)) + Ones::count(load64(buf + i + 8));
    ZOLVA_UNROLL(16)
    for (std::size_t j = 0; j < 16; ++j)
      encode_byte(t, buf + i + j, buf + i + j, prev);
  }
  ones_in += count_ones<Ones>(buf + i, n - i);
  for (; i < n; ++i)
    encode_byte(t, buf + i, buf + i, prev);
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
ZOLVA_TARGET("popcnt")
void encode_popcnt(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                   encode_state &state) {
  encode_with<ones_popcnt>(t, in, out, n, state);
}
#endif

unsigned decode(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                unsigned prev) {
  const std::uint8_t *const step = t.step;
  std::uint8_t p = static_cast<std::uint8_t>(prev);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    ZOLVA_UNROLL(16)
    for (std::size_t j = 0; j < 16; ++j) {
      p = static_cast<std::uint8_t>(p + step[in[i + j]]);
      out[i + j] = p;
    }
  }
  for (; i < n; ++i) {
    p = static_cast<std::uint8_t>(p + step[in[i]]);
    out[i] = p;
  }
  return p;
}

#if ZOLVA_HAVE_POPCNT_ENTRY
// The portable bit count, for CPUs without a population-count instruction.
const kernel_ops portable{"scalar", "scalar portable", 1, 0, encode_portable, decode};
const kernel_ops *const forms[] = {&portable, nullptr};
#endif

} // namespace

#if ZOLVA_HAVE_POPCNT_ENTRY
const kernel_ops scalar_kernel{"scalar",      "scalar popcnt", 1,    cpu_popcnt,
                               encode_popcnt, decode,          forms};
#else
const kernel_ops scalar_kernel{"scalar", "scalar", 1, 0, encode_portable, decode};
#endif

} // namespace zolva::detail
