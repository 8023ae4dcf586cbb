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
#include "kernel_x86.hpp"

// Compiled by every build, empty where the CPU is another.
#if ZOLVA_X86

#include <immintrin.h>

#define ZOLVA_VECTOR_TARGET ZOLVA_TARGET("avx2,popcnt")

namespace zolva::detail {

namespace {

// kernel_shuffle.hpp's primitives at 32 bytes.
struct avx2 {
  using vec = __m256i;
  static constexpr std::size_t width = 32, unroll = 1;
  // The rows broadcast once before each loop; the rank's chain left to the
  // compiler: both measured faster here.
  static constexpr bool hold_rows = true;
  // Read only by the nibble-form rank, which 32-bit code alone takes.
  [[maybe_unused]] static constexpr bool rank_in_order = false;
  // The folded step's indices left to the compiler: an add chain in order
  // measured slower here.
  static constexpr bool step_in_order = false;
  // The previous bytes loaded from memory rather than shifted in across the
  // 128-bit lanes (vperm2i128 and palignr): measured faster.
  static constexpr bool previous_loaded = true;
  // Decode looks up the next vector's steps before it sums this one's:
  // measured faster, except in 32-bit code (see below).
  static constexpr bool decode_ahead = many_vector_registers;

  // A 16-byte row in both lanes.
  ZOLVA_VECTOR_TARGET static vec row(const std::uint8_t *p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
  }
  ZOLVA_VECTOR_TARGET static vec splat(unsigned b) {
    return _mm256_set1_epi8(static_cast<char>(b));
  }
  ZOLVA_VECTOR_TARGET static vec zero() { return _mm256_setzero_si256(); }
  ZOLVA_VECTOR_TARGET static vec shuffle(vec t, vec i) { return _mm256_shuffle_epi8(t, i); }
  ZOLVA_VECTOR_TARGET static vec xor_(vec a, vec b) { return _mm256_xor_si256(a, b); }
  ZOLVA_VECTOR_TARGET static vec and_(vec a, vec b) { return _mm256_and_si256(a, b); }
  ZOLVA_VECTOR_TARGET static vec or_(vec a, vec b) { return _mm256_or_si256(a, b); }
  ZOLVA_VECTOR_TARGET static vec add(vec a, vec b) { return _mm256_add_epi8(a, b); }
  ZOLVA_VECTOR_TARGET static vec sub(vec a, vec b) { return _mm256_sub_epi8(a, b); }
  ZOLVA_VECTOR_TARGET static vec adds_epu8(vec a, vec b) { return _mm256_adds_epu8(a, b); }
  ZOLVA_VECTOR_TARGET static vec avg_epu8(vec a, vec b) { return _mm256_avg_epu8(a, b); }
  ZOLVA_VECTOR_TARGET static vec sign(vec a, vec b) { return _mm256_sign_epi8(a, b); }
  ZOLVA_VECTOR_TARGET static vec cmpgt(vec a, vec b) { return _mm256_cmpgt_epi8(a, b); }
  template <int n> ZOLVA_VECTOR_TARGET static vec srli16(vec v) { return _mm256_srli_epi16(v, n); }
  template <int n> ZOLVA_VECTOR_TARGET static vec slli16(vec v) { return _mm256_slli_epi16(v, n); }

  ZOLVA_VECTOR_TARGET static vec load(const std::uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  }
  ZOLVA_VECTOR_TARGET static void store(std::uint8_t *p, vec v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
  }
  // Stores around the caches gained nothing measurable here (the loops
  // are slower than memory), so the calls do not stream.
  static constexpr bool streams = false;
  ZOLVA_VECTOR_TARGET static void stream(std::uint8_t *p, vec v) {
    _mm256_stream_si256(reinterpret_cast<__m256i *>(p), v);
  }
  ZOLVA_VECTOR_TARGET static void fence() { _mm_sfence(); }
  template <class T> ZOLVA_VECTOR_TARGET static vec previous(const T &, vec ch, vec carry) {
    return _mm256_alignr_epi8(ch, _mm256_permute2x128_si256(carry, ch, 0x21), 15);
  }
  // Running sums within each 128-bit lane, then the first lane's total
  // added to the second.
  template <class T> ZOLVA_VECTOR_TARGET static vec prefix_sum(const T &, vec s) {
    s = _mm256_add_epi8(s, _mm256_slli_si256(s, 1));
    s = _mm256_add_epi8(s, _mm256_slli_si256(s, 2));
    s = _mm256_add_epi8(s, _mm256_slli_si256(s, 4));
    s = _mm256_add_epi8(s, _mm256_slli_si256(s, 8));
    const __m256i total = _mm256_shuffle_epi8(s, splat(15));
    return _mm256_add_epi8(s, _mm256_permute2x128_si256(total, total, 0x08));
  }
  ZOLVA_VECTOR_TARGET static vec last_splat(vec v) {
    const __m256i last = _mm256_shuffle_epi8(v, splat(15));
    return _mm256_permute2x128_si256(last, last, 0x11);
  }
  ZOLVA_VECTOR_TARGET static unsigned first_byte(vec v) {
    return static_cast<unsigned>(_mm_cvtsi128_si32(_mm256_castsi256_si128(v))) & 255;
  }
  ZOLVA_VECTOR_TARGET static unsigned last_byte(vec v) {
    return static_cast<unsigned>(_mm256_extract_epi8(v, 31)) & 255;
  }
  ZOLVA_VECTOR_TARGET static std::uint64_t total(vec c) {
    const __m256i s4 = _mm256_sad_epu8(c, _mm256_setzero_si256());
    const __m128i s2 = _mm_add_epi64(_mm256_castsi256_si128(s4), _mm256_extracti128_si256(s4, 1));
    return static_cast<unsigned>(_mm_cvtsi128_si32(_mm_add_epi64(s2, _mm_unpackhi_epi64(s2, s2))));
  }
};

#include "kernel_shuffle.hpp"
#include "kernel_vector.hpp"

constexpr cpu_features needs = cpu_avx2 | cpu_popcnt;

// Each measured faster than without it: the folded lookups (8 rows, not
// 16; in decode also faster than v2's nibble form, whose shifts and
// rank_offset cost more than the fold's fix, except in 32-bit code), the
// bit counts by scalar popcnt, which leaves the vector units to the
// lookups, and (above) the previous bytes loaded from memory.
using ones = popcnt_ones<avx2>;
using fold_ops = shuffle_ops<avx2, true, false, ones>;
using general_ops = shuffle_ops<avx2, false, false, ones>;
using decode_ops = shuffle_ops<avx2, many_vector_registers, !many_vector_registers, ones>;

} // namespace

const kernel_ops avx2_kernel{"avx2",
                             "avx2",
                             32,
                             needs,
                             vector_encode<fold_ops, general_ops>,
                             vector_decode<decode_ops, general_ops>};

} // namespace zolva::detail

#endif // ZOLVA_X86
