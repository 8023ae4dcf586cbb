// The SSSE3 kernel: 16 bytes per step. Only the functions marked ZOLVA_SSSE3
// use the instruction set, and they run only where runs_here() says so.
#include "kernel.hpp"

#include <algorithm>

#include <immintrin.h>

#define ZOLVA_SSSE3 __attribute__((target("ssse3")))

namespace zolva::detail {

namespace {

ZOLVA_SSSE3 inline __m128i row(const std::uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

ZOLVA_SSSE3 inline __m128i bytes(int v) { return _mm_set1_epi8(static_cast<char>(v)); }

ZOLVA_SSSE3 inline __m128i low_nibbles(__m128i v) { return _mm_and_si128(v, bytes(15)); }
ZOLVA_SSSE3 inline __m128i high_nibbles(__m128i v) {
  return _mm_and_si128(_mm_srli_epi16(v, 4), bytes(15));
}

// An empty statement that the compiler must assume changes v. Between the
// steps of a chain it keeps them in their written order with one running
// value, where the compiler would regroup them into a tree whose partial
// results do not fit in the registers.
ZOLVA_SSSE3 inline __m128i in_order(__m128i v) {
  asm("" : "+x"(v));
  return v;
}

// The 256-entry table of `rows` at every lane of x (see kernel_x86.hpp).
ZOLVA_SSSE3 inline __m128i lookup(const std::uint8_t (*rows)[16], __m128i x) {
  const __m128i sixteen = bytes(16);
  __m128i a = x, b = _mm_xor_si128(x, bytes(0x80));
  __m128i r = _mm_xor_si128(_mm_shuffle_epi8(row(rows[0]), a), _mm_shuffle_epi8(row(rows[8]), b));
  for (int k = 1; k < 8; ++k) {
    a = _mm_adds_epu8(a, sixteen);
    b = _mm_adds_epu8(b, sixteen);
    r = _mm_xor_si128(r, _mm_shuffle_epi8(row(rows[k]), a));
    r = in_order(_mm_xor_si128(r, _mm_shuffle_epi8(row(rows[8 + k]), b)));
  }
  return r;
}

// v2 at every lane, by its nibble form, from the lanes' nibbles.
ZOLVA_SSSE3 inline __m128i rank(const x86_tables &x, __m128i lo, __m128i hi) {
  const __m128i sixteen = bytes(16);
  __m128i a = _mm_add_epi8(hi, _mm_shuffle_epi8(row(x.rank_start), lo));
  __m128i r = _mm_shuffle_epi8(row(x.rank_rows[0]), a);
  for (int k = 1; k < 5; ++k) {
    a = in_order(_mm_add_epi8(a, sixteen));
    r = _mm_xor_si128(r, _mm_shuffle_epi8(row(x.rank_rows[k]), a));
  }
  return _mm_add_epi8(r, _mm_shuffle_epi8(row(x.rank_low), lo));
}

// byte2n(0, d) at every lane: 2s for the signed byte s >= 0, -2s - 1 below.
ZOLVA_SSSE3 inline __m128i delta_index(__m128i d) {
  return _mm_xor_si128(_mm_add_epi8(d, d), _mm_cmpgt_epi8(_mm_setzero_si128(), d));
}

// n2offset(r) & 255 at every lane: (r + 1) / 2, negated for odd r. A 16-bit
// shift by 7 takes each byte's own bit 0 to its bit 7, the sign; 1 keeps the
// even lanes positive.
ZOLVA_SSSE3 inline __m128i rank_offset(__m128i r) {
  const __m128i sign = _mm_or_si128(_mm_slli_epi16(r, 7), bytes(1));
  return _mm_sign_epi8(_mm_avg_epu8(r, _mm_setzero_si128()), sign);
}

ZOLVA_SSSE3 inline std::uint64_t sum_bytes(__m128i v) {
  const __m128i s = _mm_sad_epu8(v, _mm_setzero_si128());
  return static_cast<unsigned>(_mm_cvtsi128_si32(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s))));
}

ZOLVA_SSSE3 inline unsigned last_byte(__m128i v) {
  return static_cast<unsigned>(_mm_extract_epi16(v, 7)) >> 8;
}

// Byte counters hold at most 8 per step, so they are summed into the state
// every 31 steps.
constexpr std::size_t steps_per_count = 31;

// The vector part of encode: returns where the bytes left over begin.
template <bool nibble_rank>
ZOLVA_SSSE3 std::size_t encode_vectors(const codec_tables &t, const std::uint8_t *in,
                                       std::uint8_t *out, std::size_t n, encode_state &state) {
  const x86_tables &x = t.x86;
  const __m128i nibble_ones = row(x.nibble_ones);
  // The input one step behind comes from the previous load, not from memory,
  // where in place it is already overwritten.
  __m128i carry = bytes(static_cast<int>(state.prev));
  std::size_t i = 0;
  while (n - i >= 16) {
    __m128i ones_in = _mm_setzero_si128(), ones_out = _mm_setzero_si128();
    const std::size_t end = i + 16 * std::min((n - i) / 16, steps_per_count);
    for (; i < end; i += 16) {
      const __m128i ch = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
      const __m128i prev = _mm_alignr_epi8(ch, carry, 15);
      const __m128i d = _mm_sub_epi8(ch, prev);
      ones_in = _mm_add_epi8(ones_in, _mm_shuffle_epi8(nibble_ones, low_nibbles(ch)));
      ones_in = _mm_add_epi8(ones_in, _mm_shuffle_epi8(nibble_ones, high_nibbles(ch)));
      const __m128i code = lookup(x.enc_rows, d);
      const __m128i lo = low_nibbles(code), hi = high_nibbles(code);
      ones_out = _mm_add_epi8(ones_out, _mm_shuffle_epi8(nibble_ones, lo));
      ones_out = _mm_add_epi8(ones_out, _mm_shuffle_epi8(nibble_ones, hi));
      // Decoding the code must give d back: v2[code] == byte2n(0, d), or
      // step[code] == d where v2 has no nibble form.
      const __m128i back = nibble_rank ? _mm_cmpeq_epi8(rank(x, lo, hi), delta_index(d))
                                       : _mm_cmpeq_epi8(lookup(x.step_rows, code), d);
      if (_mm_movemask_epi8(back) != 0xffff)
        check_failed(t, static_cast<unsigned>(_mm_cvtsi128_si32(prev)) & 255, in + i, 16);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), code);
      carry = ch;
    }
    state.ones_in += sum_bytes(ones_in);
    state.ones_out += sum_bytes(ones_out);
  }
  if (i != 0) state.prev = last_byte(carry);
  return i;
}

// The vector part of decode: the steps of 16 bytes, their running sums
// within the vector, plus the sum of everything before.
template <bool nibble_rank>
ZOLVA_SSSE3 std::size_t decode_vectors(const codec_tables &t, const std::uint8_t *in,
                                       std::uint8_t *out, std::size_t n, unsigned &prev) {
  const x86_tables &x = t.x86;
  __m128i carry = bytes(static_cast<int>(prev));
  std::size_t i = 0;
  for (const std::size_t end = n & ~std::size_t{15}; i < end; i += 16) {
    const __m128i ch = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
    __m128i s = nibble_rank ? rank_offset(rank(x, low_nibbles(ch), high_nibbles(ch)))
                            : lookup(x.step_rows, ch);
    s = _mm_add_epi8(s, _mm_slli_si128(s, 1));
    s = _mm_add_epi8(s, _mm_slli_si128(s, 2));
    s = _mm_add_epi8(s, _mm_slli_si128(s, 4));
    s = _mm_add_epi8(s, _mm_slli_si128(s, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_add_epi8(s, carry));
    carry = _mm_add_epi8(carry, _mm_shuffle_epi8(s, bytes(15)));
  }
  if (i != 0) prev = static_cast<unsigned>(_mm_cvtsi128_si32(carry)) & 255;
  return i;
}

ZOLVA_SSSE3 ZOLVA_ALIGN_STACK void encode(const codec_tables &t, const std::uint8_t *in,
                                          std::uint8_t *out, std::size_t n, encode_state &state) {
  const std::size_t done = t.x86.v2_nibbles ? encode_vectors<true>(t, in, out, n, state)
                                            : encode_vectors<false>(t, in, out, n, state);
  encode_bytes(t, in + done, out + done, n - done, state);
}

ZOLVA_SSSE3 ZOLVA_ALIGN_STACK unsigned decode(const codec_tables &t, const std::uint8_t *in,
                                              std::uint8_t *out, std::size_t n, unsigned prev) {
  const std::size_t done = t.x86.v2_nibbles ? decode_vectors<true>(t, in, out, n, prev)
                                            : decode_vectors<false>(t, in, out, n, prev);
  return decode_bytes(t, in + done, out + done, n - done, prev);
}

bool runs_here() {
  // Also called from static initialisers, before the runtime may have read
  // the CPU's features.
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

} // namespace

const kernel_ops ssse3_kernel = {"ssse3", runs_here, encode, decode};

} // namespace zolva::detail
