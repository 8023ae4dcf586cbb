// The SSSE3 kernel: 16 bytes per step. Only the functions marked
// ZOLVA_VECTOR_TARGET use the instruction set, and they run only where
// runs_here() says so.
#include "kernel.hpp"
#include "kernel_x86.hpp"

// Compiled by every build, empty where the CPU is another.
#if ZOLVA_X86

#include <immintrin.h>

#define ZOLVA_VECTOR_TARGET ZOLVA_TARGET("ssse3")

namespace zolva::detail {

namespace {

// Decode by the folded lookup of step, looking up the next vector's steps
// before it sums this one's: measured faster, and fewer instructions, than
// v2's nibble form one vector at a time, except in 32-bit code, whose 8
// vector registers hold neither.
constexpr bool wide_decode = many_vector_registers;

// kernel_shuffle.hpp's primitives at 16 bytes.
struct ssse3 {
  using vec = __m128i;
  // Decode two vectors per loop step: as fast, and fewer instructions.
  static constexpr std::size_t width = 16, unroll = 2;
  // Rows read where they are used, and the rank's chain kept in order: both
  // measured faster here.
  static constexpr bool hold_rows = false;
  // Read only by the nibble-form rank, which 32-bit code alone takes.
  [[maybe_unused]] static constexpr bool rank_in_order = true;
  // Every second index of the folded step (64-bit decode) taken in order
  // from the one before, where the compiler would add a constant to the
  // input for each: with the short calls' code beside the loop it kept those
  // constants on the stack and loaded each again. 2-3 percent faster, and
  // fewer instructions than main's loop; the whole chain in order was 1
  // percent slower.
  static constexpr bool step_in_order = true;
  // The previous bytes loaded from memory rather than shifted in by
  // palignr: measured faster.
  static constexpr bool previous_loaded = true;
  static constexpr bool decode_ahead = wide_decode;

  ZOLVA_VECTOR_TARGET static vec row(const std::uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  }
  ZOLVA_VECTOR_TARGET static vec splat(unsigned b) { return _mm_set1_epi8(static_cast<char>(b)); }
  ZOLVA_VECTOR_TARGET static vec zero() { return _mm_setzero_si128(); }
  ZOLVA_VECTOR_TARGET static vec shuffle(vec t, vec i) { return _mm_shuffle_epi8(t, i); }
  ZOLVA_VECTOR_TARGET static vec xor_(vec a, vec b) { return _mm_xor_si128(a, b); }
  ZOLVA_VECTOR_TARGET static vec and_(vec a, vec b) { return _mm_and_si128(a, b); }
  ZOLVA_VECTOR_TARGET static vec or_(vec a, vec b) { return _mm_or_si128(a, b); }
  ZOLVA_VECTOR_TARGET static vec add(vec a, vec b) { return _mm_add_epi8(a, b); }
  ZOLVA_VECTOR_TARGET static vec sub(vec a, vec b) { return _mm_sub_epi8(a, b); }
  ZOLVA_VECTOR_TARGET static vec adds_epu8(vec a, vec b) { return _mm_adds_epu8(a, b); }
  ZOLVA_VECTOR_TARGET static vec avg_epu8(vec a, vec b) { return _mm_avg_epu8(a, b); }
  ZOLVA_VECTOR_TARGET static vec sign(vec a, vec b) { return _mm_sign_epi8(a, b); }
  ZOLVA_VECTOR_TARGET static vec cmpgt(vec a, vec b) { return _mm_cmpgt_epi8(a, b); }
  template <int n> ZOLVA_VECTOR_TARGET static vec srli16(vec v) { return _mm_srli_epi16(v, n); }
  template <int n> ZOLVA_VECTOR_TARGET static vec slli16(vec v) { return _mm_slli_epi16(v, n); }

  ZOLVA_VECTOR_TARGET static vec load(const std::uint8_t *p) { return row(p); }
  ZOLVA_VECTOR_TARGET static void store(std::uint8_t *p, vec v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
  }
  // Stores around the caches gained nothing measurable here (the loops
  // are slower than memory), so the calls do not stream.
  static constexpr bool streams = false;
  ZOLVA_VECTOR_TARGET static void stream(std::uint8_t *p, vec v) {
    _mm_stream_si128(reinterpret_cast<__m128i *>(p), v);
  }
  ZOLVA_VECTOR_TARGET static void fence() { _mm_sfence(); }
  template <class T> ZOLVA_VECTOR_TARGET static vec previous(const T &, vec ch, vec carry) {
    return _mm_alignr_epi8(ch, carry, 15);
  }
  template <class T> ZOLVA_VECTOR_TARGET static vec prefix_sum(const T &, vec s) {
    s = _mm_add_epi8(s, _mm_slli_si128(s, 1));
    s = _mm_add_epi8(s, _mm_slli_si128(s, 2));
    s = _mm_add_epi8(s, _mm_slli_si128(s, 4));
    return _mm_add_epi8(s, _mm_slli_si128(s, 8));
  }
  ZOLVA_VECTOR_TARGET static vec last_splat(vec v) { return _mm_shuffle_epi8(v, splat(15)); }
  ZOLVA_VECTOR_TARGET static unsigned first_byte(vec v) {
    return static_cast<unsigned>(_mm_cvtsi128_si32(v)) & 255;
  }
  ZOLVA_VECTOR_TARGET static unsigned last_byte(vec v) {
    return static_cast<unsigned>(_mm_extract_epi16(v, 7)) >> 8;
  }
  ZOLVA_VECTOR_TARGET static std::uint64_t total(vec c) {
    const __m128i s = _mm_sad_epu8(c, _mm_setzero_si128());
    return static_cast<unsigned>(_mm_cvtsi128_si32(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s))));
  }
};

// The loops once for each bit count, each with the target its count needs:
// the scalar popcnt where the CPU has it (not every SSSE3 CPU does), else
// the nibble shuffles.
namespace nibbles {
#include "kernel_shuffle.hpp"
#include "kernel_vector.hpp"
using fold_ops = shuffle_ops<ssse3, true, false>;
using general_ops = shuffle_ops<ssse3, false, false>;
using decode_ops = shuffle_ops<ssse3, wide_decode, !wide_decode>;
} // namespace nibbles
#undef ZOLVA_VECTOR_TARGET
#define ZOLVA_VECTOR_TARGET ZOLVA_TARGET("ssse3,popcnt")
namespace popcnt {
#include "kernel_shuffle.hpp"
#include "kernel_vector.hpp"
using ones = popcnt_ones<ssse3>;
using fold_ops = shuffle_ops<ssse3, true, false, ones>;
using general_ops = shuffle_ops<ssse3, false, false, ones>;
} // namespace popcnt

constexpr cpu_features needs = cpu_ssse3;
constexpr cpu_features popcnt_needs = needs | cpu_popcnt;

constexpr encode_fn encode_nibbles =
    nibbles::vector_encode<nibbles::fold_ops, nibbles::general_ops>;
constexpr encode_fn encode_popcnt = popcnt::vector_encode<popcnt::fold_ops, popcnt::general_ops>;
// Decoding counts nothing: one form serves both.
constexpr decode_fn decode = nibbles::vector_decode<nibbles::decode_ops, nibbles::general_ops>;
const kernel_ops nibbles_form{"ssse3", "ssse3 nibbles", 16, needs, encode_nibbles, decode};
const kernel_ops *const forms[] = {&nibbles_form, nullptr};

} // namespace

const kernel_ops ssse3_kernel{"ssse3",       "ssse3 popcnt", 16,   popcnt_needs,
                              encode_popcnt, decode,         forms};

} // namespace zolva::detail

#endif // ZOLVA_X86
