// The WebAssembly SIMD128 kernel: 16 bytes per step. A module holds it only
// when built with -msimd128, and an engine without SIMD refuses such a
// module as a whole when validating it: the JavaScript loader then takes
// the module built without it, whose only kernel is scalar. So where this
// kernel is compiled in, it runs.
//
// i8x16.swizzle is a 16-entry lookup that gives 0 for any index of 16 and
// up, so a 128-entry lookup is 8 swizzles of the table's rows at the index
// less 16 times the row's number, OR-ed: exactly one row holds each index.
// The tables fold (codec_tables::folds): enc[d] is ~enc[d & 0x7F] for d >=
// 128, and step[b] is step[~b] ^ 0x80 for b >= 128, so each lookup needs
// only the first half of its table; tables that do not fold (only the
// tests' build has a vector form for them) take 16 rows. Encode and decode
// each have a short form for smooth data, of 2 and 5 swizzles.
#include "kernel.hpp"

// Compiled by every build, empty where the target is another.
#if ZOLVA_SIMD128

#include <wasm_simd128.h>

// No instruction set beyond the module's own.
#define ZOLVA_VECTOR_TARGET

namespace zolva::detail {

namespace {

inline v128_t bytes(unsigned b) { return wasm_u8x16_splat(static_cast<std::uint8_t>(b)); }

// b in every lane, as a value the compiler cannot see: it keeps it in a
// local rather than folding it into a new constant at each use, which the
// engine would build again in every step of the loop.
inline v128_t hidden(unsigned b) {
  v128_t v = bytes(b);
  asm("" : "+r"(v));
  return v;
}

// All ones in the lanes whose byte has bit 7 set. The zero is hidden from
// the compiler, which would otherwise turn the compare into an arithmetic
// shift by 7, which engines on x86 (no byte shifts there) lower to several
// instructions: measured slower than the scalar kernel in Node 20.
inline v128_t high_half(v128_t v) { return wasm_i8x16_lt(v, hidden(0)); }

// table[i] at every lane from its first 16 * rows entries, for i below
// that: row k serves the lanes of i - 16 * k in 0..15, the rest give 0.
// The rows are read from memory at each use: held in locals, they left
// the engine too few registers, and it kept the decode's carry on the
// stack. The indices come along four chains and the rows are OR-ed as a
// tree, which shortens what each vector waits on (measured 5 percent
// faster than one chain each).
template <std::size_t rows> inline v128_t lookup(const std::uint8_t *table, v128_t i) {
  const v128_t sixteen = hidden(16), sixty_four = hidden(64);
  v128_t r[rows], at[4];
  at[0] = i;
  for (std::size_t c = 1; c < 4; ++c)
    at[c] = wasm_i8x16_sub(at[c - 1], sixteen);
  for (std::size_t k = 0; k < rows; ++k) {
    if (k >= 4 && k % 4 == 0)
      for (std::size_t c = 0; c < 4; ++c)
        at[c] = wasm_i8x16_sub(at[c], sixty_four);
    r[k] = wasm_i8x16_swizzle(wasm_v128_load(table + 16 * k), at[k % 4]);
  }
  for (std::size_t n = rows; n > 1; n /= 2)
    for (std::size_t k = 0; k < n / 2; ++k)
      r[k] = wasm_v128_or(r[2 * k], r[2 * k + 1]);
  return r[0];
}

// The folded table's entry x at every lane, for x in 112..127 and 0..15,
// given as (x + 16) & 31: rows 7 and 0 alone. A branch on the lanes per
// vector, which a lookup of 2 swizzles in place of 8 repays: encode of
// smooth data (steps within 9) 0.160 -> 0.086 ns/byte in Node 20, of
// random bytes, where the check never passes, 0.160 -> 0.177.
inline v128_t near_lookup(const std::uint8_t *enc, v128_t z) {
  return wasm_v128_or(wasm_i8x16_swizzle(wasm_v128_load(enc + 112), z),
                      wasm_i8x16_swizzle(wasm_v128_load(enc), wasm_i8x16_sub(z, hidden(16))));
}

// Decode's short form, for the vectors whose bytes have at most 2 one bits
// each (steps of at most 18 either way, as smooth data has them): the 37
// such bytes take a 37-entry table, 3 swizzles, at low[b & 15] +
// high[b >> 4], which these nibble tables make distinct for them. low
// numbers the nibbles of at most 2 one bits (0, then the 4 of one bit,
// then the 6 of two); high gives each high nibble a stretch: 0..10 for 0
// (any such low nibble), 11 + 5 k for the k-th nibble of one bit (low
// nibbles of at most one bit, 0..4), 31 + k for the k-th of two (low
// nibble 0). The entries of nibbles of more bits are never used. A branch
// on the lanes per vector, as encode's: 1 MiB of smooth data decoded
// through the package in Node 20 in 0.96 of the time of 8 swizzles for
// every vector (0.875 with two vectors a turn, below); random bytes, where
// the check never passes, in 1.085.
constexpr std::uint8_t near_low[16] = {0, 1, 2, 5, 3, 6, 7, 0, 4, 8, 9, 0, 10, 0, 0, 0};
constexpr std::uint8_t near_high[16] = {0, 11, 16, 31, 21, 32, 33, 0, 26, 34, 35, 0, 36, 0, 0, 0};

// near_low, near_high, and step[b] at near_low[b & 15] + near_high[b >> 4]
// for b of at most 2 one bits (37 entries, 3 rows).
struct near_tables {
  alignas(16) std::uint8_t rows[80];
};
constexpr bool few_bits(unsigned b) {
  const unsigned y = b & (b - 1);
  return (y & (y - 1)) == 0;
}
constexpr unsigned near_index(unsigned b) { return near_low[b & 15] + near_high[b >> 4]; }
constexpr near_tables make_near_tables(const codec_tables &t) {
  near_tables n{};
  for (int k = 0; k < 16; ++k) {
    n.rows[k] = near_low[k];
    n.rows[16 + k] = near_high[k];
  }
  for (unsigned b = 0; b < 256; ++b)
    if (few_bits(b)) n.rows[32 + near_index(b)] = t.step[b];
  return n;
}
// Each byte of at most 2 one bits finds its own step there: its place
// below 48 and no other such byte's.
constexpr bool near_tables_hold(const codec_tables &t, const near_tables &n) {
  for (unsigned b = 0; b < 256; ++b) {
    if (!few_bits(b)) continue;
    if (near_index(b) >= 48 || n.rows[32 + near_index(b)] != t.step[b]) return false;
    for (unsigned c = 0; c < b; ++c)
      if (few_bits(c) && near_index(c) == near_index(b)) return false;
  }
  return true;
}
// Those of the codec's own tables, made when the program is compiled: made
// at each call, they took as long as decoding 256 bytes.
constexpr codec_tables own_tables = make_codec_tables(rank_order.v1, rank_order.v2);
constexpr near_tables default_near = make_near_tables(own_tables);
static_assert(near_tables_hold(own_tables, default_near), "the short form's tables do not hold");

// The operations of kernel_vector.hpp; with `fold`, the lookups over the
// tables' first halves, for tables whose halves fold; with `near_decode`,
// decode's short form. Encode's operations leave it out: with the short
// form's rows chosen in the tables that encode makes too (for the codec's
// own tables alone), encode took 1.2 times as long in Chromium 156.
template <bool fold, bool near_decode = false> struct simd128_ops {
  using vec = v128_t;
  static constexpr std::size_t width = 16, unroll = 1;
  static constexpr bool previous_loaded = false;
  static constexpr std::size_t rows = fold ? 8 : 16;
  struct tables {
    explicit tables(const codec_tables &t) : enc(t.enc), step(t.step) {}
    const std::uint8_t *enc, *step;
    // The short form's rows, of the codec's own tables, the only ones it is
    // used with.
    const std::uint8_t *near = default_near.rows;
  };
  static bool usable(const codec_tables &t) { return !fold || t.folds; }

  static vec load(const std::uint8_t *p) { return wasm_v128_load(p); }
  static void store(std::uint8_t *p, vec v) { wasm_v128_store(p, v); }
  // Short pieces through a vector on the stack; no stores around the caches.
  static constexpr bool masked = false, short_in_registers = false;
  static constexpr bool stream_encode = false, stream_decode = false;
  static vec first_lanes(vec v, std::size_t n) {
    return wasm_v128_and(v, wasm_v128_load(lane_masks.bytes + 64 - n));
  }
  static vec splat(unsigned b) { return bytes(b); }
  static vec previous(const tables &, vec ch, vec carry) {
    return wasm_i8x16_shuffle(carry, ch, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                              30);
  }
  static vec add(vec a, vec b) { return wasm_i8x16_add(a, b); }
  static vec sub(vec a, vec b) { return wasm_i8x16_sub(a, b); }

  static vec code(const tables &t, vec d) {
    if (!fold) return lookup<rows>(t.enc, d);
    // Where every lane's d & 0x7F lies in 112..127 or 0..15 (steps of at
    // most 16 either way, as smooth data has them), rows 7 and 0 of the
    // folded table serve it alone.
    const vec y = wasm_i8x16_add(d, hidden(16));
    if (!wasm_v128_any_true(wasm_v128_and(y, hidden(0x60))))
      return wasm_v128_xor(near_lookup(t.enc, wasm_v128_and(y, hidden(31))), high_half(d));
    return wasm_v128_xor(lookup<rows>(t.enc, wasm_v128_and(d, bytes(0x7F))), high_half(d));
  }
  static vec step(const tables &t, vec x) {
    // At most 2 one bits in every lane: x & (x - 1) clears the lowest.
    const vec one = hidden(1), fifteen = hidden(15);
    const vec y = wasm_v128_and(x, wasm_i8x16_sub(x, one));
    if (near_decode && !wasm_v128_any_true(wasm_v128_and(y, wasm_i8x16_sub(y, one)))) {
      // The rows read from memory at each use, where the compiler would
      // hold them in locals: measured 0.91 of that time in Chromium 156,
      // 1.00-1.02 in Node 20.
      const std::uint8_t *p = t.near;
      asm("" : "+r"(p));
      // The high nibbles by a 16-bit shift (one instruction, where the
      // engines make a byte shift several), the bits from the next byte
      // masked off.
      const vec i = wasm_i8x16_add(
          wasm_i8x16_swizzle(wasm_v128_load(p), wasm_v128_and(x, fifteen)),
          wasm_i8x16_swizzle(wasm_v128_load(p + 16), wasm_v128_and(wasm_u16x8_shr(x, 4), fifteen)));
      const vec sixteen = hidden(16);
      const vec j = wasm_i8x16_sub(i, sixteen);
      return wasm_v128_or(wasm_v128_or(wasm_i8x16_swizzle(wasm_v128_load(p + 32), i),
                                       wasm_i8x16_swizzle(wasm_v128_load(p + 48), j)),
                          wasm_i8x16_swizzle(wasm_v128_load(p + 64), wasm_i8x16_sub(j, sixteen)));
    }
    if (!fold) return lookup<rows>(t.step, x);
    return wasm_v128_xor(lookup<rows>(t.step, wasm_v128_xor(x, high_half(x))),
                         wasm_v128_and(x, bytes(0x80)));
  }

  // Shifted up by 1, 2, 4 and 8 lanes, zeros coming in.
  static vec prefix_sum(const tables &, vec s) {
    const vec zero = bytes(0);
    s = wasm_i8x16_add(s, wasm_i8x16_shuffle(zero, s, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                             26, 27, 28, 29, 30));
    s = wasm_i8x16_add(s, wasm_i8x16_shuffle(zero, s, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                             25, 26, 27, 28, 29));
    s = wasm_i8x16_add(s, wasm_i8x16_shuffle(zero, s, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                             23, 24, 25, 26, 27));
    return wasm_i8x16_add(s, wasm_i8x16_shuffle(zero, s, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                                19, 20, 21, 22, 23));
  }
  // A swizzle by an index the compiler cannot see, which the engine makes a
  // single byte shuffle: the decode's carry from one vector to the next
  // goes through it, and the shuffle by constant lanes was three
  // instructions in a row (Node 20).
  static vec last_splat(vec v) { return wasm_i8x16_swizzle(v, hidden(15)); }
  static unsigned first_byte(vec v) { return wasm_u8x16_extract_lane(v, 0); }
  static unsigned last_byte(vec v) { return wasm_u8x16_extract_lane(v, 15); }

  // The one bits by i64.popcnt over the bytes in memory (read before the
  // store that in place overwrites them): measured faster than i8x16.popcnt
  // on the vectors, which competes with the lookups.
  using counter = std::uint64_t;
  static constexpr std::size_t count_steps = ~std::size_t{0};
  static counter no_ones() { return 0; }
  static counter add_ones(const tables &, counter c, vec, const std::uint8_t *p) {
    // Loaded again, not extracted from the vector, which the compiler would
    // do for the bytes it has just loaded or stored: two instructions each
    // on x86 against one load.
    asm("" : "+r"(p));
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    return c + static_cast<unsigned>(__builtin_popcountll(a) + __builtin_popcountll(b));
  }
  static std::uint64_t total(counter c) { return c; }
};

#include "kernel_vector.hpp"

// Decode along two chains at once: the vectors from the start of the call,
// which keep the engine's vector units busy, and beside each vector
// `scalar_bytes` bytes of a stretch at its end, a byte at a time on the
// integer units. Decoding is a running sum, so the stretch is decoded from
// 0 and then has the vector part's last byte added. Measured in Node 20
// (64 KiB in place): 0.203 ns/byte with the vectors alone; 0.196, 0.187,
// 0.185, 0.196 and 0.236 with 1, 2, 3, 4 and 8 bytes beside each; an
// encode made the same way was slower than its vectors alone. Only for the
// tables that fold: with both forms made this way the folded one measured
// 0.200 (the compiler then inlines less). Two vectors (and 6 bytes) a
// turn: with decode's short form, 1 MiB through the package took 0.90 of
// the time of one vector a turn (before it, 0.99); 4 a turn took 1.15, 2
// bytes beside each vector 0.97-1.0 and 1.04 on random bytes. Checking two
// vectors at once for the short form measured 0.95 on smooth bytes, but
// 1.12 on random ones.
template <class V>
unsigned decode_two_chains(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                           std::size_t n, unsigned prev) {
  constexpr std::size_t scalar_bytes = 3;
  const std::size_t steps = n / (V::width + scalar_bytes);
  if (steps == 0) return decode_call<V>(t, in, out, n, prev);
  const std::size_t vectors = V::width * steps, stretch = scalar_bytes * steps;
  const typename V::tables tab(t);
  typename V::vec carry = V::splat(prev);
  const std::uint8_t *in2 = in + vectors;
  std::uint8_t *out2 = out + vectors;
  unsigned sum = 0;
  std::size_t i = 0;
  for (; steps - i >= 2; i += 2) {
    decode_vector<V, false>(tab, in + V::width * i, out + V::width * i, carry);
    decode_vector<V, false>(tab, in + V::width * (i + 1), out + V::width * (i + 1), carry);
    for (std::size_t k = 0; k < 2 * scalar_bytes; ++k) {
      sum = (sum + t.step[in2[scalar_bytes * i + k]]) & 255;
      out2[scalar_bytes * i + k] = static_cast<std::uint8_t>(sum);
    }
  }
  for (; i < steps; ++i) {
    decode_vector<V, false>(tab, in + V::width * i, out + V::width * i, carry);
    for (std::size_t k = 0; k < scalar_bytes; ++k) {
      sum = (sum + t.step[in2[scalar_bytes * i + k]]) & 255;
      out2[scalar_bytes * i + k] = static_cast<std::uint8_t>(sum);
    }
  }
  const unsigned base = V::first_byte(carry);
  const typename V::vec add = V::splat(base);
  std::size_t k = 0;
  for (; stretch - k >= V::width; k += V::width)
    V::store(out2 + k, V::add(V::load(out2 + k), add));
  for (; k < stretch; ++k)
    out2[k] = static_cast<std::uint8_t>(out2[k] + base);
  return decode_call<V>(t, in2 + stretch, out2 + stretch, n - vectors - stretch,
                        (base + sum) & 255);
}

ZOLVA_ALIGN_STACK unsigned simd128_decode(const codec_tables &t, const std::uint8_t *in,
                                          std::uint8_t *out, std::size_t n, unsigned prev) {
  prev &= 255;
  if (!simd128_ops<true>::usable(t))
    return vector_decode<simd128_ops<true>, simd128_ops<false>>(t, in, out, n, prev);
  // The short form for the codec's own tables alone (other tables, which
  // only the tests' build has, take the lookups of all).
  if (&t != &default_tables()) return decode_two_chains<simd128_ops<true>>(t, in, out, n, prev);
  return decode_two_chains<simd128_ops<true, true>>(t, in, out, n, prev);
}

constexpr encode_fn simd128_encode = vector_encode<simd128_ops<true>, simd128_ops<false>>;

} // namespace

const kernel_ops simd128_kernel{"simd128", "simd128", 16, 0, simd128_encode, simd128_decode};

} // namespace zolva::detail

#endif // ZOLVA_SIMD128
