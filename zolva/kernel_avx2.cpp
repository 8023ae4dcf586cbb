// The AVX2 kernel: 32 bytes per step, as two 128-bit lanes that shuffle
// within themselves. Only the functions marked ZOLVA_VECTOR_TARGET use the
// instruction set, and they run only where runs_here() says so.
//
// 32-bit code has 8 vector registers, so the compiler keeps most rows and
// some partial results on the stack. It aligns the frame to 32 bytes itself
// and reaches those slots through unaligned moves, 32-bit Windows included,
// whose callers guarantee only 4: nothing here may ask for more alignment
// than that (no aligned 32-byte locals).
#include "kernel.hpp"

#include <immintrin.h>

#define ZOLVA_VECTOR_TARGET __attribute__((target("avx2")))

namespace zolva::detail {

namespace {

// A 16-byte row in both lanes.
ZOLVA_VECTOR_TARGET inline __m256i row(const std::uint8_t *p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

ZOLVA_VECTOR_TARGET inline __m256i bytes(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }

ZOLVA_VECTOR_TARGET inline __m256i low_nibbles(__m256i v) { return _mm256_and_si256(v, bytes(15)); }
ZOLVA_VECTOR_TARGET inline __m256i high_nibbles(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), bytes(15));
}

// An empty statement that the compiler must assume changes v. Between the
// steps of a chain it keeps them in their written order with one running
// value, where the compiler would regroup them into a tree whose partial
// results do not fit in the registers.
ZOLVA_VECTOR_TARGET inline __m256i in_order(__m256i v) {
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

ZOLVA_VECTOR_TARGET inline table_rows load_rows(const std::uint8_t (*rows)[16]) {
  table_rows t;
  for (int k = 0; k < 16; ++k)
    t.r[k] = row(rows[k]);
  return t;
}

ZOLVA_VECTOR_TARGET inline rank_rows load_rank_rows(const x86_tables &x) {
  rank_rows t;
  t.start = row(x.rank_start);
  for (int k = 0; k < 5; ++k)
    t.r[k] = row(x.rank_rows[k]);
  t.low = row(x.rank_low);
  return t;
}

// The 256-entry table of `t` at every lane of x (see kernel_x86.hpp).
ZOLVA_VECTOR_TARGET inline __m256i lookup(const table_rows &t, __m256i x) {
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
ZOLVA_VECTOR_TARGET inline __m256i rank(const rank_rows &t, __m256i lo, __m256i hi) {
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
ZOLVA_VECTOR_TARGET inline __m256i delta_index(__m256i d) {
  return _mm256_xor_si256(_mm256_add_epi8(d, d), _mm256_cmpgt_epi8(_mm256_setzero_si256(), d));
}

// n2offset(r) & 255 at every lane: (r + 1) / 2, negated for odd r. A 16-bit
// shift by 7 takes each byte's own bit 0 to its bit 7, the sign; 1 keeps the
// even lanes positive.
ZOLVA_VECTOR_TARGET inline __m256i rank_offset(__m256i r) {
  const __m256i sign = _mm256_or_si256(_mm256_slli_epi16(r, 7), bytes(1));
  return _mm256_sign_epi8(_mm256_avg_epu8(r, _mm256_setzero_si256()), sign);
}

// The operations of kernel_vector.hpp; with nibble_rank, the check and the
// decode go through v2's nibble form, for tables that have it.
template <bool nibble_rank> struct avx2_ops {
  using vec = __m256i;
  static constexpr std::size_t width = 32, unroll = 1;
  struct tables {
    ZOLVA_VECTOR_TARGET explicit tables(const codec_tables &t)
        : enc(load_rows(t.x86.enc_rows)), step(load_rows(t.x86.step_rows)),
          ranks(load_rank_rows(t.x86)), nibble_ones(row(t.x86.nibble_ones)) {}
    table_rows enc, step;
    rank_rows ranks;
    __m256i nibble_ones;
  };
  static bool usable(const codec_tables &t) { return !nibble_rank || t.x86.v2_nibbles; }

  ZOLVA_VECTOR_TARGET static vec load(const std::uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  }
  ZOLVA_VECTOR_TARGET static void store(std::uint8_t *p, vec v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
  }
  ZOLVA_VECTOR_TARGET static vec splat(unsigned b) { return bytes(static_cast<int>(b)); }
  ZOLVA_VECTOR_TARGET static vec previous(const tables &, vec ch, vec carry) {
    return _mm256_alignr_epi8(ch, _mm256_permute2x128_si256(carry, ch, 0x21), 15);
  }
  ZOLVA_VECTOR_TARGET static vec add(vec a, vec b) { return _mm256_add_epi8(a, b); }
  ZOLVA_VECTOR_TARGET static vec sub(vec a, vec b) { return _mm256_sub_epi8(a, b); }

  ZOLVA_VECTOR_TARGET static vec code(const tables &t, vec d) { return lookup(t.enc, d); }
  // Nonzero lanes where the code does not decode back: v2[code] !=
  // byte2n(0, d), or step[code] != d.
  ZOLVA_VECTOR_TARGET static vec mismatch(const tables &t, vec code, vec d) {
    return nibble_rank ? _mm256_xor_si256(rank(t.ranks, low_nibbles(code), high_nibbles(code)),
                                          delta_index(d))
                       : _mm256_xor_si256(lookup(t.step, code), d);
  }
  ZOLVA_VECTOR_TARGET static bool any(vec wrong) { return !_mm256_testz_si256(wrong, wrong); }
  ZOLVA_VECTOR_TARGET static vec step(const tables &t, vec x) {
    return nibble_rank ? rank_offset(rank(t.ranks, low_nibbles(x), high_nibbles(x)))
                       : lookup(t.step, x);
  }

  // Running sums within each 128-bit lane, then the first lane's total
  // added to the second.
  ZOLVA_VECTOR_TARGET static vec prefix_sum(const tables &, vec s) {
    s = _mm256_add_epi8(s, _mm256_slli_si256(s, 1));
    s = _mm256_add_epi8(s, _mm256_slli_si256(s, 2));
    s = _mm256_add_epi8(s, _mm256_slli_si256(s, 4));
    s = _mm256_add_epi8(s, _mm256_slli_si256(s, 8));
    const __m256i total = _mm256_shuffle_epi8(s, bytes(15));
    return _mm256_add_epi8(s, _mm256_permute2x128_si256(total, total, 0x08));
  }
  ZOLVA_VECTOR_TARGET static vec last_splat(vec v) {
    const __m256i last = _mm256_shuffle_epi8(v, bytes(15));
    return _mm256_permute2x128_si256(last, last, 0x11);
  }
  ZOLVA_VECTOR_TARGET static unsigned first_byte(vec v) {
    return static_cast<unsigned>(_mm_cvtsi128_si32(_mm256_castsi256_si128(v))) & 255;
  }
  ZOLVA_VECTOR_TARGET static unsigned last_byte(vec v) {
    return static_cast<unsigned>(_mm256_extract_epi8(v, 31)) & 255;
  }

  // Byte counters, at most 8 per vector: summed every 31.
  using counter = __m256i;
  static constexpr std::size_t count_steps = 31;
  ZOLVA_VECTOR_TARGET static counter no_ones() { return _mm256_setzero_si256(); }
  ZOLVA_VECTOR_TARGET static counter add_ones(const tables &t, counter c, vec v) {
    c = _mm256_add_epi8(c, _mm256_shuffle_epi8(t.nibble_ones, low_nibbles(v)));
    return _mm256_add_epi8(c, _mm256_shuffle_epi8(t.nibble_ones, high_nibbles(v)));
  }
  ZOLVA_VECTOR_TARGET static std::uint64_t total(counter c) {
    const __m256i s4 = _mm256_sad_epu8(c, _mm256_setzero_si256());
    const __m128i s2 = _mm_add_epi64(_mm256_castsi256_si128(s4), _mm256_extracti128_si256(s4, 1));
    return static_cast<unsigned>(_mm_cvtsi128_si32(_mm_add_epi64(s2, _mm_unpackhi_epi64(s2, s2))));
  }
};

#include "kernel_vector.hpp"

bool runs_here() {
  // Also called from static initialisers, before the runtime may have read
  // the CPU's features.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

} // namespace

const kernel_ops avx2_kernel = {"avx2", runs_here, vector_encode<avx2_ops<true>, avx2_ops<false>>,
                                vector_decode<avx2_ops<true>, avx2_ops<false>>, nullptr};

} // namespace zolva::detail
