// The AVX2 kernel: 32 bytes per step, as two 128-bit lanes that shuffle
// within themselves. Only the functions marked ZOLVA_AVX2 use the
// instruction set, and they run only where runs_here() says so.
//
// 32-bit code has 8 vector registers, so the compiler keeps most rows and
// some partial results on the stack. It aligns the frame to 32 bytes itself
// and reaches those slots through unaligned moves, 32-bit Windows included,
// whose callers guarantee only 4: nothing here may ask for more alignment
// than that (no aligned 32-byte locals).
#include "kernel.hpp"

#include <algorithm>

#include <immintrin.h>

#define ZOLVA_AVX2 __attribute__((target("avx2")))

namespace zolva::detail {

namespace {

// A 16-byte row in both lanes.
ZOLVA_AVX2 inline __m256i row(const std::uint8_t *p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

ZOLVA_AVX2 inline __m256i bytes(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }

ZOLVA_AVX2 inline __m256i low_nibbles(__m256i v) { return _mm256_and_si256(v, bytes(15)); }
ZOLVA_AVX2 inline __m256i high_nibbles(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), bytes(15));
}

// An empty statement that the compiler must assume changes v. Between the
// steps of a chain it keeps them in their written order with one running
// value, where the compiler would regroup them into a tree whose partial
// results do not fit in the registers.
ZOLVA_AVX2 inline __m256i in_order(__m256i v) {
  asm("" : "+x"(v));
  return v;
}

// The rows of a loop's lookups, loaded once before it: where they do not
// all fit in registers, the compiler reloads them from its own copies.
struct table_rows {
  __m256i r[16];
};
struct rank_rows {
  __m256i start, r[5], low;
};

ZOLVA_AVX2 inline table_rows load_rows(const std::uint8_t (*rows)[16]) {
  table_rows t;
  for (int k = 0; k < 16; ++k)
    t.r[k] = row(rows[k]);
  return t;
}

ZOLVA_AVX2 inline rank_rows load_rank_rows(const x86_tables &x) {
  rank_rows t;
  t.start = row(x.rank_start);
  for (int k = 0; k < 5; ++k)
    t.r[k] = row(x.rank_rows[k]);
  t.low = row(x.rank_low);
  return t;
}

// The 256-entry table of `t` at every lane of x (see kernel_x86.hpp).
ZOLVA_AVX2 inline __m256i lookup(const table_rows &t, __m256i x) {
  const __m256i sixteen = bytes(16);
  __m256i a = x, b = _mm256_xor_si256(x, bytes(0x80));
  __m256i r = _mm256_xor_si256(_mm256_shuffle_epi8(t.r[0], a), _mm256_shuffle_epi8(t.r[8], b));
  for (int k = 1; k < 8; ++k) {
    a = _mm256_adds_epu8(a, sixteen);
    b = _mm256_adds_epu8(b, sixteen);
    r = _mm256_xor_si256(r, _mm256_shuffle_epi8(t.r[k], a));
    r = in_order(_mm256_xor_si256(r, _mm256_shuffle_epi8(t.r[8 + k], b)));
  }
  return r;
}

// v2 at every lane, by its nibble form, from the lanes' nibbles.
ZOLVA_AVX2 inline __m256i rank(const rank_rows &t, __m256i lo, __m256i hi) {
  const __m256i sixteen = bytes(16);
  __m256i a = _mm256_add_epi8(hi, _mm256_shuffle_epi8(t.start, lo));
  __m256i r = _mm256_shuffle_epi8(t.r[0], a);
  for (int k = 1; k < 5; ++k) {
    a = _mm256_add_epi8(a, sixteen);
    r = _mm256_xor_si256(r, _mm256_shuffle_epi8(t.r[k], a));
  }
  return _mm256_add_epi8(r, _mm256_shuffle_epi8(t.low, lo));
}

// byte2n(0, d) at every lane: 2s for the signed byte s >= 0, -2s - 1 below.
ZOLVA_AVX2 inline __m256i delta_index(__m256i d) {
  return _mm256_xor_si256(_mm256_add_epi8(d, d), _mm256_cmpgt_epi8(_mm256_setzero_si256(), d));
}

// n2offset(r) & 255 at every lane: (r + 1) / 2, negated for odd r. A 16-bit
// shift by 7 takes each byte's own bit 0 to its bit 7, the sign; 1 keeps the
// even lanes positive.
ZOLVA_AVX2 inline __m256i rank_offset(__m256i r) {
  const __m256i sign = _mm256_or_si256(_mm256_slli_epi16(r, 7), bytes(1));
  return _mm256_sign_epi8(_mm256_avg_epu8(r, _mm256_setzero_si256()), sign);
}

ZOLVA_AVX2 inline std::uint64_t sum_bytes(__m256i v) {
  const __m256i s4 = _mm256_sad_epu8(v, _mm256_setzero_si256());
  const __m128i s2 = _mm_add_epi64(_mm256_castsi256_si128(s4), _mm256_extracti128_si256(s4, 1));
  return static_cast<unsigned>(_mm_cvtsi128_si32(_mm_add_epi64(s2, _mm_unpackhi_epi64(s2, s2))));
}

ZOLVA_AVX2 inline unsigned first_byte(__m256i v) {
  return static_cast<unsigned>(_mm_cvtsi128_si32(_mm256_castsi256_si128(v))) & 255;
}

// Byte counters hold at most 8 per step, so they are summed into the state
// every 31 steps.
constexpr std::size_t steps_per_count = 31;

// The vector part of encode: returns where the bytes left over begin.
template <bool nibble_rank>
ZOLVA_AVX2 std::size_t encode_vectors(const codec_tables &t, const std::uint8_t *in,
                                      std::uint8_t *out, std::size_t n, encode_state &state) {
  const x86_tables &x = t.x86;
  const table_rows enc = load_rows(x.enc_rows);
  const table_rows step = load_rows(x.step_rows);
  const rank_rows ranks = load_rank_rows(x);
  const __m256i nibble_ones = row(x.nibble_ones);
  // The input one step behind comes from the previous load, not from memory,
  // where in place it is already overwritten.
  __m256i carry = bytes(static_cast<int>(state.prev));
  std::size_t i = 0;
  while (n - i >= 32) {
    __m256i ones_in = _mm256_setzero_si256(), ones_out = _mm256_setzero_si256();
    const std::size_t end = i + 32 * std::min((n - i) / 32, steps_per_count);
    for (; i < end; i += 32) {
      const __m256i ch = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
      const __m256i prev = _mm256_alignr_epi8(ch, _mm256_permute2x128_si256(carry, ch, 0x21), 15);
      const __m256i d = _mm256_sub_epi8(ch, prev);
      ones_in = _mm256_add_epi8(ones_in, _mm256_shuffle_epi8(nibble_ones, low_nibbles(ch)));
      ones_in = _mm256_add_epi8(ones_in, _mm256_shuffle_epi8(nibble_ones, high_nibbles(ch)));
      const __m256i code = lookup(enc, d);
      const __m256i lo = low_nibbles(code), hi = high_nibbles(code);
      ones_out = _mm256_add_epi8(ones_out, _mm256_shuffle_epi8(nibble_ones, lo));
      ones_out = _mm256_add_epi8(ones_out, _mm256_shuffle_epi8(nibble_ones, hi));
      // Decoding the code must give d back: v2[code] == byte2n(0, d), or
      // step[code] == d where v2 has no nibble form.
      const __m256i wrong = nibble_rank ? _mm256_xor_si256(rank(ranks, lo, hi), delta_index(d))
                                        : _mm256_xor_si256(lookup(step, code), d);
      if (!_mm256_testz_si256(wrong, wrong)) check_failed(t, first_byte(prev), in + i, 32);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), code);
      carry = ch;
    }
    state.ones_in += sum_bytes(ones_in);
    state.ones_out += sum_bytes(ones_out);
  }
  if (i != 0) state.prev = static_cast<unsigned>(_mm256_extract_epi8(carry, 31)) & 255;
  return i;
}

// The vector part of decode: the steps of 32 bytes, their running sums
// within each lane, the first lane's total added to the second, plus the
// sum of everything before.
template <bool nibble_rank>
ZOLVA_AVX2 std::size_t decode_vectors(const codec_tables &t, const std::uint8_t *in,
                                      std::uint8_t *out, std::size_t n, unsigned &prev) {
  const x86_tables &x = t.x86;
  const table_rows step = load_rows(x.step_rows);
  const rank_rows ranks = load_rank_rows(x);
  __m256i carry = bytes(static_cast<int>(prev));
  std::size_t i = 0;
  for (const std::size_t end = n & ~std::size_t{31}; i < end; i += 32) {
    const __m256i ch = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
    __m256i s = nibble_rank ? rank_offset(rank(ranks, low_nibbles(ch), high_nibbles(ch)))
                            : lookup(step, ch);
    s = _mm256_add_epi8(s, _mm256_slli_si256(s, 1));
    s = _mm256_add_epi8(s, _mm256_slli_si256(s, 2));
    s = _mm256_add_epi8(s, _mm256_slli_si256(s, 4));
    s = _mm256_add_epi8(s, _mm256_slli_si256(s, 8));
    // Each lane's total in all its bytes.
    const __m256i total = _mm256_shuffle_epi8(s, bytes(15));
    s = _mm256_add_epi8(s, _mm256_permute2x128_si256(total, total, 0x08));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_add_epi8(s, carry));
    carry = _mm256_add_epi8(carry,
                            _mm256_add_epi8(total, _mm256_permute2x128_si256(total, total, 0x01)));
  }
  if (i != 0) prev = first_byte(carry);
  return i;
}

ZOLVA_AVX2 ZOLVA_ALIGN_STACK void encode(const codec_tables &t, const std::uint8_t *in,
                                         std::uint8_t *out, std::size_t n, encode_state &state) {
  const std::size_t done = t.x86.v2_nibbles ? encode_vectors<true>(t, in, out, n, state)
                                            : encode_vectors<false>(t, in, out, n, state);
  encode_bytes(t, in + done, out + done, n - done, state);
}

ZOLVA_AVX2 ZOLVA_ALIGN_STACK unsigned decode(const codec_tables &t, const std::uint8_t *in,
                                             std::uint8_t *out, std::size_t n, unsigned prev) {
  const std::size_t done = t.x86.v2_nibbles ? decode_vectors<true>(t, in, out, n, prev)
                                            : decode_vectors<false>(t, in, out, n, prev);
  return decode_bytes(t, in + done, out + done, n - done, prev);
}

bool runs_here() {
  // Also called from static initialisers, before the runtime may have read
  // the CPU's features.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

} // namespace

const kernel_ops avx2_kernel = {"avx2", runs_here, encode, decode};

} // namespace zolva::detail
