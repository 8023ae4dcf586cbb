// The SSSE3 kernel: 16 bytes per step. Only the functions marked
// ZOLVA_VECTOR_TARGET use the instruction set, and they run only where
// runs_here() says so.
#include "kernel.hpp"

#include <immintrin.h>

#define ZOLVA_VECTOR_TARGET __attribute__((target("ssse3")))

namespace zolva::detail {

namespace {

ZOLVA_VECTOR_TARGET inline __m128i row(const std::uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

ZOLVA_VECTOR_TARGET inline __m128i bytes(int v) { return _mm_set1_epi8(static_cast<char>(v)); }

ZOLVA_VECTOR_TARGET inline __m128i low_nibbles(__m128i v) { return _mm_and_si128(v, bytes(15)); }
ZOLVA_VECTOR_TARGET inline __m128i high_nibbles(__m128i v) {
  return _mm_and_si128(_mm_srli_epi16(v, 4), bytes(15));
}

// An empty statement that the compiler must assume changes v. Between the
// steps of a chain it keeps them in their written order with one running
// value, where the compiler would regroup them into a tree whose partial
// results do not fit in the registers.
ZOLVA_VECTOR_TARGET inline __m128i in_order(__m128i v) {
  asm("" : "+x"(v));
  return v;
}

// The 256-entry table of `rows` at every lane of x (see kernel_x86.hpp).
ZOLVA_VECTOR_TARGET inline __m128i lookup(const std::uint8_t (*rows)[16], __m128i x) {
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
ZOLVA_VECTOR_TARGET inline __m128i rank(const x86_tables &x, __m128i lo, __m128i hi) {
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
ZOLVA_VECTOR_TARGET inline __m128i delta_index(__m128i d) {
  return _mm_xor_si128(_mm_add_epi8(d, d), _mm_cmpgt_epi8(_mm_setzero_si128(), d));
}

// n2offset(r) & 255 at every lane: (r + 1) / 2, negated for odd r. A 16-bit
// shift by 7 takes each byte's own bit 0 to its bit 7, the sign; 1 keeps the
// even lanes positive.
ZOLVA_VECTOR_TARGET inline __m128i rank_offset(__m128i r) {
  const __m128i sign = _mm_or_si128(_mm_slli_epi16(r, 7), bytes(1));
  return _mm_sign_epi8(_mm_avg_epu8(r, _mm_setzero_si128()), sign);
}

// The operations of kernel_vector.hpp; with nibble_rank, the check and the
// decode go through v2's nibble form, for tables that have it.
template <bool nibble_rank> struct ssse3_ops {
  using vec = __m128i;
  static constexpr std::size_t width = 16, unroll = 1;
  struct tables {
    explicit tables(const codec_tables &t) : x(t.x86) {}
    const x86_tables &x;
  };
  static bool usable(const codec_tables &t) { return !nibble_rank || t.x86.v2_nibbles; }

  ZOLVA_VECTOR_TARGET static vec load(const std::uint8_t *p) { return row(p); }
  ZOLVA_VECTOR_TARGET static void store(std::uint8_t *p, vec v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
  }
  ZOLVA_VECTOR_TARGET static vec splat(unsigned b) { return bytes(static_cast<int>(b)); }
  ZOLVA_VECTOR_TARGET static vec previous(const tables &, vec ch, vec carry) {
    return _mm_alignr_epi8(ch, carry, 15);
  }
  ZOLVA_VECTOR_TARGET static vec add(vec a, vec b) { return _mm_add_epi8(a, b); }
  ZOLVA_VECTOR_TARGET static vec sub(vec a, vec b) { return _mm_sub_epi8(a, b); }

  ZOLVA_VECTOR_TARGET static vec code(const tables &t, vec d) { return lookup(t.x.enc_rows, d); }
  // Lanes of all ones where the code decodes back: v2[code] == byte2n(0,
  // d), or step[code] == d.
  ZOLVA_VECTOR_TARGET static vec mismatch(const tables &t, vec code, vec d) {
    return nibble_rank
               ? _mm_cmpeq_epi8(rank(t.x, low_nibbles(code), high_nibbles(code)), delta_index(d))
               : _mm_cmpeq_epi8(lookup(t.x.step_rows, code), d);
  }
  ZOLVA_VECTOR_TARGET static bool any(vec same) { return _mm_movemask_epi8(same) != 0xffff; }
  ZOLVA_VECTOR_TARGET static vec step(const tables &t, vec x) {
    return nibble_rank ? rank_offset(rank(t.x, low_nibbles(x), high_nibbles(x)))
                       : lookup(t.x.step_rows, x);
  }

  ZOLVA_VECTOR_TARGET static vec prefix_sum(const tables &, vec s) {
    s = _mm_add_epi8(s, _mm_slli_si128(s, 1));
    s = _mm_add_epi8(s, _mm_slli_si128(s, 2));
    s = _mm_add_epi8(s, _mm_slli_si128(s, 4));
    return _mm_add_epi8(s, _mm_slli_si128(s, 8));
  }
  ZOLVA_VECTOR_TARGET static vec last_splat(vec v) { return _mm_shuffle_epi8(v, bytes(15)); }
  ZOLVA_VECTOR_TARGET static unsigned first_byte(vec v) {
    return static_cast<unsigned>(_mm_cvtsi128_si32(v)) & 255;
  }
  ZOLVA_VECTOR_TARGET static unsigned last_byte(vec v) {
    return static_cast<unsigned>(_mm_extract_epi16(v, 7)) >> 8;
  }

  // Byte counters, at most 8 per vector: summed every 31.
  using counter = __m128i;
  static constexpr std::size_t count_steps = 31;
  ZOLVA_VECTOR_TARGET static counter no_ones() { return _mm_setzero_si128(); }
  ZOLVA_VECTOR_TARGET static counter add_ones(const tables &t, counter c, vec v) {
    const __m128i nibble_ones = row(t.x.nibble_ones);
    c = _mm_add_epi8(c, _mm_shuffle_epi8(nibble_ones, low_nibbles(v)));
    return _mm_add_epi8(c, _mm_shuffle_epi8(nibble_ones, high_nibbles(v)));
  }
  ZOLVA_VECTOR_TARGET static std::uint64_t total(counter c) {
    const __m128i s = _mm_sad_epu8(c, _mm_setzero_si128());
    return static_cast<unsigned>(_mm_cvtsi128_si32(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s))));
  }
};

#include "kernel_vector.hpp"

bool runs_here() {
  // Also called from static initialisers, before the runtime may have read
  // the CPU's features.
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

} // namespace

const kernel_ops ssse3_kernel = {"ssse3", runs_here,
                                 vector_encode<ssse3_ops<true>, ssse3_ops<false>>,
                                 vector_decode<ssse3_ops<true>, ssse3_ops<false>>, nullptr};

} // namespace zolva::detail
