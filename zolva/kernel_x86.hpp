// Tables of the SSSE3 and AVX2 kernels, part of codec_tables on x86.
//
// A byte shuffle looks up 16 entries at once, and gives 0 in every lane
// whose index has bit 7 set. A 256-entry table becomes 16 rows of 16 along
// two chains of indices: x, x + 16, x + 32, ... (adding with unsigned
// saturation, so an index that passed 255 stays there), and x ^ 0x80 the
// same way. On the first chain a lane of high nibble h < 8 takes rows
// 0..7-h at its low nibble and then no more, so the XOR of the 16 shuffles
// is a triangular XOR of the rows that build_x86_tables solves exactly from
// the table; the second chain does the same for h >= 8.
//
// The rank of a byte b = 16h + l has a cheaper form when v2 is the rank
// order by one bits (or any v2 of that shape): v2[b] = G(h, popcount(l)) +
// low[l]. G is then five rows along one chain that starts at
// h + 16 * popcount(l) + 48, so a lane with popcount(l) == q takes rows
// 0..4-q. The shape is checked entry by entry against the v2 the tables are
// built from; without it the kernels use the 16-row lookups.
#pragma once

#include <cstddef>
#include <cstdint>

// On 32-bit x86 a caller may keep the stack only 4-byte aligned (the Windows
// convention, and code from other compilers), while the kernels' spills of
// vector registers assume 16: their entry points realign it.
#if defined(__i386__)
#define ZOLVA_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define ZOLVA_ALIGN_STACK
#endif

namespace zolva::detail {

struct x86_tables {
  // enc and step as 16 rows each: rows 0..7 along the chain from x, rows
  // 8..15 along the chain from x ^ 0x80.
  alignas(16) std::uint8_t enc_rows[16][16];
  alignas(16) std::uint8_t step_rows[16][16];
  // v2 by its nibbles, valid when v2_nibbles is set.
  alignas(16) std::uint8_t rank_rows[5][16];
  alignas(16) std::uint8_t rank_start[16]; // 16 * popcount(l) + 48
  alignas(16) std::uint8_t rank_low[16];
  // popcount(l), for the bit counts.
  alignas(16) std::uint8_t nibble_ones[16];
  bool v2_nibbles;
};

// Fills x from the 256-entry tables enc, step and v2.
void build_x86_tables(x86_tables &x, const std::uint8_t *enc, const std::uint8_t *step,
                      const std::uint8_t *v2);

} // namespace zolva::detail
