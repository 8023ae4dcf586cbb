// The AVX-512 kernel (F, BW, VL, VBMI): 64 bytes per step, each 256-entry
// lookup a byte permutation across the whole register. Only the functions
// marked with a target below use those instructions, and they run only where
// runs_here() says so: the CPU has them and the operating system saves the
// 512-bit registers.
//
// A 256-entry lookup takes four registers, two vpermi2b and a blend by bit
// 7; or, where the tables fold (codec_tables::folds), 128 entries in two
// registers by one vpermi2b, and a fix of the upper half's sign. The one
// bits are counted with VPOPCNTDQ where the CPU has it, else BITALG, else
// nibble shuffles. The kernel's other forms are the slower bit counts (in
// the tests' build only BITALG's, which no CPU without VPOPCNTDQ has) and,
// in the tests' build only, the lookup it does not take.
//
// 32-bit code keeps tables and partial results on the stack. Each loop
// realigns its own frame to 64 bytes; Linux builds then spill with aligned
// moves, 32-bit Windows builds (whose callers guarantee 4) with unaligned
// ones only, as for AVX2: nothing here may ask for more alignment than
// that (no aligned 64-byte locals).
#include "kernel.hpp"

// Compiled by every build, empty where the CPU is another.
#if ZOLVA_X86

// GCC 12 takes the placeholder source of the unmasked forms of some AVX-512
// intrinsics (_mm512_undefined_*) for a value that is, or may be, used
// uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#define ZOLVA_AVX512_ISA "avx512f,avx512bw,avx512vl,avx512vbmi"
#define ZOLVA_AVX512 ZOLVA_TARGET(ZOLVA_AVX512_ISA)

namespace zolva::detail {

namespace {

alignas(64) const std::uint8_t lanes[64] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

// Byte b of qword j takes byte 8b, the low byte of qword b's total: for j
// >= 1 where b < j, for qword 0 all eight (qwords_before masks the rest).
alignas(64) const std::uint8_t qword_totals[64] = {
    0,  8,  16, 24, 32, 40, 48, 56, 0,  8,  16, 24, 32, 40, 48, 56, 0,  8,  16, 24, 32, 40,
    48, 56, 0,  8,  16, 24, 32, 40, 48, 56, 0,  8,  16, 24, 32, 40, 48, 56, 0,  8,  16, 24,
    32, 40, 48, 56, 0,  8,  16, 24, 32, 40, 48, 56, 0,  8,  16, 24, 32, 40, 48, 56};
constexpr __mmask64 qwords_before = 0x7F3F1F0F070301FFu;
// Every lane but those of qword 0.
constexpr __mmask64 later_qwords = ~__mmask64{0xFF};

ZOLVA_AVX512 inline __m512i bytes(int v) { return _mm512_set1_epi8(static_cast<char>(v)); }

ZOLVA_AVX512 inline __m512i load64(const std::uint8_t *p) { return _mm512_loadu_si512(p); }

// The bit counts, as 64-bit sums per 64-bit lane.
struct ones_nibbles {
  using counter = __m512i;
  static constexpr std::size_t count_steps = ~std::size_t{0};
  static constexpr bool streams = false;
  ZOLVA_AVX512 static counter no_ones() { return _mm512_setzero_si512(); }
  template <class T>
  ZOLVA_AVX512 static counter add_ones(const T &, counter c, __m512i v, const std::uint8_t *) {
    // The one bits of each nibble value: the first 16 of the byte table.
    const __m512i nibble_ones = _mm512_broadcast_i32x4(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(popcount_table.data())));
    const __m512i lo = _mm512_and_si512(v, bytes(15));
    const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(v, 4), bytes(15));
    const __m512i n =
        _mm512_add_epi8(_mm512_shuffle_epi8(nibble_ones, lo), _mm512_shuffle_epi8(nibble_ones, hi));
    return _mm512_add_epi64(c, _mm512_sad_epu8(n, _mm512_setzero_si512()));
  }
  ZOLVA_AVX512 static std::uint64_t total(counter c) {
#if ZOLVA_X86_32
    // The reduction's last add done in the vector: in general registers
    // 32-bit code took the sums through the stack in halves and loaded
    // them whole, which waits for the stores.
    const __m256i a = _mm256_add_epi64(_mm512_castsi512_si256(c), _mm512_extracti64x4_epi64(c, 1));
    const __m128i b = _mm_add_epi64(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    return static_cast<std::uint64_t>(_mm_add_epi64(b, _mm_unpackhi_epi64(b, b))[0]);
#else
    return static_cast<std::uint64_t>(_mm512_reduce_add_epi64(c));
#endif
  }
};

#define ZOLVA_AVX512_BITALG ZOLVA_TARGET(ZOLVA_AVX512_ISA ",avx512bitalg")
struct ones_bitalg : ones_nibbles {
  template <class T>
  ZOLVA_AVX512_BITALG static counter add_ones(const T &, counter c, __m512i v,
                                              const std::uint8_t *) {
    return _mm512_add_epi64(c, _mm512_sad_epu8(_mm512_popcnt_epi8(v), _mm512_setzero_si512()));
  }
};

#define ZOLVA_AVX512_POPCNT ZOLVA_TARGET(ZOLVA_AVX512_ISA ",avx512vpopcntdq")
struct ones_popcnt : ones_nibbles {
  static constexpr bool streams = true;
  template <class T>
  ZOLVA_AVX512_POPCNT static counter add_ones(const T &, counter c, __m512i v,
                                              const std::uint8_t *) {
    return _mm512_add_epi64(c, _mm512_popcnt_epi64(v));
  }
};

// The operations of kernel_vector.hpp. With `fold`, for tables that fold:
// enc[d] for d >= 128 is ~enc[d ^ 0x80], and step[b] for b >= 128 is
// step[~b] ^ 0x80, so the lower 128 entries serve.
template <bool fold, class Ones> struct avx512_ops : Ones {
  using vec = __m512i;
  static constexpr std::size_t width = 64, unroll = 4;
  // Decode looks up the next vector's steps before it sums this one's:
  // measured faster, the lookup's latency then hidden; slower in 32-bit
  // code, whose 8 vector registers the two vectors' values overfill.
  static constexpr bool decode_ahead = many_vector_registers;
  // vpermt2b makes them from the vector before at the cost of one shuffle.
  static constexpr bool previous_loaded = false;
  struct tables {
    ZOLVA_AVX512 explicit tables(const codec_tables &t)
        : enc{load64(t.enc), load64(t.enc + 64), load64(t.enc + 128), load64(t.enc + 192)},
          step{load64(t.step), load64(t.step + 64), load64(t.step + 128), load64(t.step + 192)},
          behind(_mm512_add_epi8(load64(lanes), bytes(63))), before(load64(qword_totals)),
          spread(_mm512_and_si512(load64(lanes), bytes(8))) {}
    __m512i enc[4], step[4];
    // Lane 0 from the previous vector's lane 63, lane i from this one's i - 1.
    __m512i behind;
    // Into byte b of qword j, the total of qword b; byte 0 of each qword
    // over the qword: see qword_sums.
    __m512i before, spread;
  };
  static bool usable(const codec_tables &t) { return !fold || t.folds; }

  // Loaded once: the compiler would load again for each lookup that takes
  // the index as its destination, and from memory far beyond the caches
  // the loads that wait on one line then measured slower.
  ZOLVA_AVX512 static vec load(const std::uint8_t *p) {
    __m512i v = load64(p);
    asm("" : "+v"(v));
    return v;
  }
  ZOLVA_AVX512 static void store(std::uint8_t *p, vec v) { _mm512_storeu_si512(p, v); }

  // Short pieces by masked loads and stores, which touch no byte past n;
  // the bit counts count vectors, not memory. Each reaches at most to the
  // next 16 bytes past n: a masked access still waits for a store to any
  // byte of its whole width, even one it leaves out, and a 64-byte one
  // would so wait for a caller's store to a neighbouring buffer (about 3x
  // slower, calls on adjacent heap blocks).
  static constexpr bool masked = true, short_in_registers = false;
#if ZOLVA_X86_32
  // 32-bit code would build a 64-bit mask in two halves in memory and
  // load it whole, which waits for both stores (a short call took twice
  // as long), and it does so for a 64-bit mask narrowed or inverted too:
  // each mask is made in a mask register, by a compare of the lane
  // numbers at its own width, or for a constant by a load of all of it.
  ZOLVA_AVX512 static __mmask64 first(std::size_t n) {
    return _mm512_cmplt_epu8_mask(load64(lanes), bytes(static_cast<int>(n)));
  }
  ZOLVA_AVX512 static __mmask64 only(std::size_t i) {
    return _mm512_cmpeq_epi8_mask(load64(lanes), bytes(static_cast<int>(i)));
  }
  ZOLVA_AVX512 static __mmask64 last(std::size_t r) {
    return _mm512_cmpge_epu8_mask(load64(lanes), bytes(static_cast<int>(64 - r)));
  }
  ZOLVA_AVX512 static __mmask32 first_of32(std::size_t n) {
    return _mm256_cmplt_epu8_mask(_mm256_load_si256(reinterpret_cast<const __m256i *>(lanes)),
                                  _mm256_set1_epi8(static_cast<char>(n)));
  }
  ZOLVA_AVX512 static __mmask16 first_of16(std::size_t n) {
    return _mm_cmplt_epu8_mask(_mm_load_si128(reinterpret_cast<const __m128i *>(lanes)),
                               _mm_set1_epi8(static_cast<char>(n)));
  }
  ZOLVA_AVX512 static __mmask64 constant(const __mmask64 &m) {
    __mmask64 k;
    asm("kmovq %1, %0" : "=k"(k) : "m"(m));
    return k;
  }
#else
  ZOLVA_AVX512 static __mmask64 first(std::size_t n) { return (__mmask64{1} << n) - 1; }
  ZOLVA_AVX512 static __mmask64 only(std::size_t i) { return __mmask64{1} << i; }
  ZOLVA_AVX512 static __mmask64 last(std::size_t r) { return ~first(64 - r); }
  ZOLVA_AVX512 static __mmask32 first_of32(std::size_t n) {
    return static_cast<__mmask32>(first(n));
  }
  ZOLVA_AVX512 static __mmask16 first_of16(std::size_t n) {
    return static_cast<__mmask16>(first(n));
  }
  ZOLVA_AVX512 static __mmask64 constant(const __mmask64 &m) { return m; }
#endif
  ZOLVA_AVX512 static __m256i first32(const std::uint8_t *p, std::size_t n) {
    if (n <= 16) return _mm256_zextsi128_si256(_mm_maskz_loadu_epi8(first_of16(n), p));
    return _mm256_maskz_loadu_epi8(first_of32(n), p);
  }
  ZOLVA_AVX512 static vec load_first(const std::uint8_t *p, std::size_t n) {
    if (n <= 32) return _mm512_zextsi256_si512(first32(p, n));
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), first32(p + 32, n - 32), 1);
  }
  ZOLVA_AVX512 static void store_first32(std::uint8_t *p, __m256i v, std::size_t n) {
    if (n <= 16)
      _mm_mask_storeu_epi8(p, first_of16(n), _mm256_castsi256_si128(v));
    else
      _mm256_mask_storeu_epi8(p, first_of32(n), v);
  }
  ZOLVA_AVX512 static void store_first(std::uint8_t *p, vec v, std::size_t n) {
    if (n <= 32) return store_first32(p, _mm512_castsi512_si256(v), n);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm512_castsi512_si256(v));
    store_first32(p + 32, _mm512_extracti64x4_epi64(v, 1), n - 32);
  }
  ZOLVA_AVX512 static vec first_lanes(vec v, std::size_t n) {
    return _mm512_maskz_mov_epi8(first(n), v);
  }
  // The last r lanes of a whole vector: where a call of 64 bytes or more
  // ends, a window inside the buffers.
  ZOLVA_AVX512 static vec last_lanes(vec v, std::size_t r) {
    return _mm512_maskz_mov_epi8(last(r), v);
  }
  ZOLVA_AVX512 static void store_last(std::uint8_t *p, vec v, std::size_t r) {
    _mm512_mask_storeu_epi8(p, last(r), v);
  }
  ZOLVA_AVX512 static vec put_lane(vec v, std::size_t i, unsigned b) {
    return _mm512_mask_mov_epi8(v, only(i), bytes(static_cast<int>(b)));
  }

  // Both passes measured faster streaming their large calls (by 16 to 31
  // percent, calls of 16 to 128 MiB). Encode streams in the form with
  // VPOPCNTDQ only, which every CPU with BITALG has too: the others are
  // for older CPUs, and kept small.
  static constexpr bool stream_encode = Ones::streams, stream_decode = true;
  ZOLVA_AVX512 static void stream(std::uint8_t *p, vec v) {
    _mm512_stream_si512(reinterpret_cast<__m512i *>(p), v);
  }
  ZOLVA_AVX512 static void fence() { _mm_sfence(); }
  ZOLVA_AVX512 static vec splat(unsigned b) { return bytes(static_cast<int>(b)); }
  ZOLVA_AVX512 static vec previous(const tables &t, vec ch, vec carry) {
    return _mm512_permutex2var_epi8(carry, t.behind, ch);
  }
  ZOLVA_AVX512 static vec add(vec a, vec b) { return _mm512_add_epi8(a, b); }
  ZOLVA_AVX512 static vec sub(vec a, vec b) { return _mm512_sub_epi8(a, b); }

  // A 256-entry table in four registers at every lane of x.
  ZOLVA_AVX512 static vec lookup256(const __m512i *r, vec x) {
    const __m512i low = _mm512_permutex2var_epi8(r[0], x, r[1]);
    const __m512i high = _mm512_permutex2var_epi8(r[2], x, r[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
  }

  ZOLVA_AVX512 static vec code(const tables &t, vec d) {
    if (!fold) return lookup256(t.enc, d);
    // vpermi2b reads the low 7 bits: enc[d & 127], inverted for d >= 128.
    const __m512i r = _mm512_permutex2var_epi8(t.enc[0], d, t.enc[1]);
    return _mm512_mask_sub_epi8(r, _mm512_movepi8_mask(d), bytes(0xFF), r);
  }
  ZOLVA_AVX512 static vec step(const tables &t, vec x) {
    if (!fold) return lookup256(t.step, x);
    // For x >= 128 the index ~x, that is min(x, ~x) (vpermi2b reads its low
    // 7 bits), and bit 7 of the entry flipped.
    const __m512i r = _mm512_permutex2var_epi8(
        t.step[0], _mm512_min_epu8(x, _mm512_ternarylogic_epi32(x, x, x, 0x55)), t.step[1]);
    return _mm512_ternarylogic_epi32(r, x, bytes(0x80), 0x78);
  }

  // Running sums in two chains side by side, so that each vector's own
  // work is short: within each qword by three shifts, and into `before`
  // the sum of the qwords before each, spread over the qword (over qword 0
  // the vector's total): vpsadbw sums each qword, a zero-masked vpermb puts
  // into qword j the totals of qwords 0..j-1 (into qword 0 all eight), a
  // second vpsadbw sums them and vpshufb spreads each sum.
  ZOLVA_AVX512 static vec qword_sums(const tables &t, vec s, vec &before) {
    const __m512i zero = _mm512_setzero_si512();
    before = _mm512_shuffle_epi8(
        _mm512_sad_epu8(_mm512_maskz_permutexvar_epi8(constant(qwords_before), t.before,
                                                      _mm512_sad_epu8(s, zero)),
                        zero),
        t.spread);
    s = _mm512_add_epi8(s, _mm512_slli_epi64(s, 8));
    s = _mm512_add_epi8(s, _mm512_slli_epi64(s, 16));
    return _mm512_add_epi8(s, _mm512_slli_epi64(s, 32));
  }
  ZOLVA_AVX512 static vec prefix_sum(const tables &t, vec s) {
    __m512i before;
    s = qword_sums(t, s, before);
    return _mm512_mask_add_epi8(s, constant(later_qwords), s, before);
  }
  // The same plus the byte before (the carry, in every lane); the carry goes
  // on by the vector's total, so that the only step from one vector's carry
  // to the next is one add.
  ZOLVA_AVX512 static vec running_sum(const tables &t, vec s, vec &carry) {
    __m512i before;
    s = _mm512_add_epi8(qword_sums(t, s, before), carry);
    carry = _mm512_add_epi8(carry, _mm512_broadcastq_epi64(_mm512_castsi512_si128(before)));
    return _mm512_mask_add_epi8(s, constant(later_qwords), s, before);
  }
  ZOLVA_AVX512 static vec last_splat(vec v) { return _mm512_permutexvar_epi8(bytes(63), v); }
  ZOLVA_AVX512 static unsigned first_byte(vec v) {
    return static_cast<unsigned>(_mm_cvtsi128_si32(_mm512_castsi512_si128(v))) & 255;
  }
  ZOLVA_AVX512 static unsigned last_byte(vec v) {
    return static_cast<unsigned>(_mm_extract_epi8(_mm512_extracti32x4_epi32(v, 3), 15)) & 255;
  }
};

template <bool fold> using with_nibbles = avx512_ops<fold, ones_nibbles>;
template <bool fold> using with_bitalg = avx512_ops<fold, ones_bitalg>;
template <bool fold> using with_popcnt = avx512_ops<fold, ones_popcnt>;

// The loops once for each bit count, each with the target its count needs.
namespace nibbles {
#define ZOLVA_VECTOR_TARGET ZOLVA_AVX512
#include "kernel_vector.hpp"
#undef ZOLVA_VECTOR_TARGET
} // namespace nibbles
namespace bitalg {
#define ZOLVA_VECTOR_TARGET ZOLVA_AVX512_BITALG
#include "kernel_vector.hpp"
#undef ZOLVA_VECTOR_TARGET
} // namespace bitalg
namespace popcnt {
#define ZOLVA_VECTOR_TARGET ZOLVA_AVX512_POPCNT
#include "kernel_vector.hpp"
#undef ZOLVA_VECTOR_TARGET
} // namespace popcnt

// The instruction sets of ZOLVA_AVX512_ISA, and those of the bit counts.
constexpr cpu_features needs = cpu_avx512f | cpu_avx512bw | cpu_avx512vl | cpu_avx512vbmi;
#if defined(ZOLVA_TEST_FORMS)
constexpr cpu_features bitalg_needs = needs | cpu_avx512bitalg;
#endif
constexpr cpu_features popcnt_needs = needs | cpu_avx512vpopcntdq;

// The 128-entry lookups where the tables fold. Encode takes them always:
// without a check it looks up only enc, and one vpermi2b with a masked
// complement measured about 9 percent faster in cache than two and a
// blend. Decode takes them only in 32-bit code, whose 8 vector registers
// cannot hold four-register tables; with 32 registers its 256-entry
// lookup measured faster.
constexpr bool encode_folds = true;
#if ZOLVA_X86_32
constexpr bool decode_folds = true;
#else
constexpr bool decode_folds = false;
#endif

constexpr encode_fn encode_popcnt =
    popcnt::vector_encode<with_popcnt<encode_folds>, with_popcnt<false>>;
constexpr encode_fn encode_nibbles =
    nibbles::vector_encode<with_nibbles<encode_folds>, with_nibbles<false>>;
constexpr decode_fn decode =
    nibbles::vector_decode<with_nibbles<decode_folds>, with_nibbles<false>>;

const kernel_ops nibbles_form{"avx512", "avx512 nibbles", 64, needs, encode_nibbles, decode};
#if defined(ZOLVA_TEST_FORMS)
// The bit count by BITALG, for the tests: every CPU with BITALG has
// VPOPCNTDQ too, whose form dispatch takes first.
const kernel_ops bitalg_form{"avx512",
                             "avx512 bitalg",
                             64,
                             bitalg_needs,
                             bitalg::vector_encode<with_bitalg<encode_folds>, with_bitalg<false>>,
                             decode};
// The other lookups, for the tests.
const kernel_ops lookup_form{
    "avx512",
    "avx512 other lookups",
    64,
    needs,
    nibbles::vector_encode<with_nibbles<!encode_folds>, with_nibbles<false>>,
    nibbles::vector_decode<with_nibbles<!decode_folds>, with_nibbles<false>>,
    nullptr,
    true};
const kernel_ops *const forms[] = {&bitalg_form, &nibbles_form, &lookup_form, nullptr};
#else
const kernel_ops *const forms[] = {&nibbles_form, nullptr};
#endif

} // namespace

const kernel_ops avx512_kernel{
    "avx512", "avx512 vpopcntdq", 64, popcnt_needs, encode_popcnt, decode, forms};

} // namespace zolva::detail

#endif // ZOLVA_X86
