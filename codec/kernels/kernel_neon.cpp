// The NEON kernel of AArch64: 16 bytes per step, 64 in decode. Advanced
// SIMD is part of every AArch64 CPU, so the kernel runs everywhere the
// build does.
//
// A 256-entry lookup is four TBL/TBX over the table's four 64-byte
// quarters: TBL gives 0 for an index past 63 and TBX keeps the lane it had,
// so each quarter fills exactly the lanes whose index, less 64 times the
// quarter's number, lands inside it. Where the tables fold (codec_tables::
// folds) each lookup needs only the first half, two quarters, and the sign
// of its index: enc[d] is ~enc[d & 0x7F] for d >= 128, and step[b] is
// step[~b] ^ 0x80 for b >= 128. The first halves of enc and step then stay
// in 16 of the 32 vector registers.
#include "kernel.hpp"

// Compiled by every build, empty where the CPU is another.
#if ZOLVA_ARM64

#include <arm_neon.h>

// No instruction set beyond the baseline.
#define ZOLVA_VECTOR_TARGET

namespace zolva::detail {

namespace {

inline uint8x16_t bytes(unsigned v) { return vdupq_n_u8(static_cast<std::uint8_t>(v)); }

// table[i] at every lane, from its first `quarters` quarters: the lanes of
// index 64 * k to 64 * k + 63 fill from quarter k, the others keep what
// they have.
template <std::size_t quarters>
inline uint8x16_t lookup(const uint8x16x4_t (&table)[quarters], uint8x16_t i) {
  uint8x16_t r = vqtbl4q_u8(table[0], i);
  for (unsigned k = 1; k < quarters; ++k)
    r = vqtbx4q_u8(r, table[k], vsubq_u8(i, bytes(64 * k)));
  return r;
}

// All ones in the lanes whose byte has bit 7 set.
inline uint8x16_t high_half(uint8x16_t v) {
  return vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(v), 7));
}

// The operations of kernel_vector.hpp; with `fold`, the lookups over the
// tables' first halves, for tables whose halves fold.
template <bool fold> struct neon_ops {
  using vec = uint8x16_t;
  // Encode four vectors per loop step: fewer instructions per byte.
  static constexpr std::size_t width = 16, unroll = 4;
  static constexpr bool previous_loaded = false;
  static constexpr std::size_t quarters = fold ? 2 : 4;
  struct tables {
    explicit tables(const codec_tables &t) {
      for (std::size_t k = 0; k < quarters; ++k) {
        enc[k] = vld1q_u8_x4(t.enc + 64 * k);
        step[k] = vld1q_u8_x4(t.step + 64 * k);
      }
    }
    uint8x16x4_t enc[quarters], step[quarters];
  };
  static bool usable(const codec_tables &t) { return !fold || t.folds; }

  static vec load(const std::uint8_t *p) { return vld1q_u8(p); }
  static void store(std::uint8_t *p, vec v) { vst1q_u8(p, v); }
  // Short pieces through the stack: under qemu 3 to 7 instructions fewer
  // a call than two overlapping loads and a TBL in registers. The end of a
  // call of a vector or more with its buffers apart as the whole vector
  // that ends it, coded again: 19 to 33 fewer. No stores around the caches.
  static constexpr bool masked = false, short_in_registers = false, windows = true;
  static constexpr bool stream_encode = false, stream_decode = false;
  static vec first_lanes(vec v, std::size_t n) {
    return vandq_u8(v, vld1q_u8(lane_masks.bytes + 64 - n));
  }
  static vec last_lanes(vec v, std::size_t r) {
    return vandq_u8(v, vld1q_u8(lane_masks.bytes + 128 - width + r));
  }
  static std::uint64_t ones_of(const tables &, vec v) { return vaddlvq_u8(vcntq_u8(v)); }
  static vec splat(unsigned b) { return bytes(b); }
  static vec previous(const tables &, vec ch, vec carry) { return vextq_u8(carry, ch, 15); }
  static vec add(vec a, vec b) { return vaddq_u8(a, b); }
  static vec sub(vec a, vec b) { return vsubq_u8(a, b); }

  static vec code(const tables &t, vec d) {
    if (!fold) return lookup(t.enc, d);
    return veorq_u8(lookup(t.enc, vandq_u8(d, bytes(0x7F))), high_half(d));
  }
  static vec step(const tables &t, vec x) {
    if (!fold) return lookup(t.step, x);
    return veorq_u8(lookup(t.step, veorq_u8(x, high_half(x))), vandq_u8(x, bytes(0x80)));
  }

  // Shifted up by 1, 2, 4 and 8 lanes, zeros coming in.
  static vec prefix_sum(const tables &, vec s) {
    const vec zero = bytes(0);
    s = vaddq_u8(s, vextq_u8(zero, s, 15));
    s = vaddq_u8(s, vextq_u8(zero, s, 14));
    s = vaddq_u8(s, vextq_u8(zero, s, 12));
    return vaddq_u8(s, vextq_u8(zero, s, 8));
  }
  static vec last_splat(vec v) { return vdupq_laneq_u8(v, 15); }
  static unsigned first_byte(vec v) { return vgetq_lane_u8(v, 0); }
  static unsigned last_byte(vec v) { return vgetq_lane_u8(v, 15); }

  // Decode 64 bytes a step where it can, taken apart by LD4 into four
  // registers: lane j of register k holds byte 4j + k. The running sums
  // then need little shuffling: three adds give each group of four bytes
  // its sums, one running sum over the 16 groups' totals the sum before
  // each group, and ST4 puts the bytes back in order. The carry is the
  // byte before, in every lane, as for single vectors.
  static constexpr std::size_t block = 64;
  static void decode_block(const tables &t, const std::uint8_t *in, std::uint8_t *out, vec &carry) {
    uint8x16x4_t s = vld4q_u8(in);
    for (uint8x16_t &v : s.val)
      v = step(t, v);
    const vec two = vaddq_u8(s.val[0], s.val[1]), three = vaddq_u8(two, s.val[2]),
              four = vaddq_u8(three, s.val[3]);
    // Lane j: the byte before plus groups 0..j, and plus groups 0..j-1.
    const vec through = vaddq_u8(prefix_sum(t, four), carry);
    const vec before = vextq_u8(carry, through, 15);
    carry = vdupq_laneq_u8(through, 15);
    vst4q_u8(out, {{vaddq_u8(before, s.val[0]), vaddq_u8(before, two), vaddq_u8(before, three),
                    vaddq_u8(before, four)}});
  }

  // Byte counters, at most 8 per vector: summed every 31.
  using counter = uint8x16_t;
  static constexpr std::size_t count_steps = 31;
  static counter no_ones() { return bytes(0); }
  static counter add_ones(const tables &, counter c, vec v, const std::uint8_t *) {
    return vaddq_u8(c, vcntq_u8(v));
  }
  static std::uint64_t total(counter c) { return vaddlvq_u8(c); }
};

#include "kernel_vector.hpp"

} // namespace

// 64 bytes wide: decode's block, whose every byte the self-test must give
// every delta.
const kernel_ops neon_kernel{"neon",
                             "neon",
                             64,
                             cpu_neon,
                             vector_encode<neon_ops<true>, neon_ops<false>>,
                             vector_decode<neon_ops<true>, neon_ops<false>>};

} // namespace zolva::detail

#endif // ZOLVA_ARM64
