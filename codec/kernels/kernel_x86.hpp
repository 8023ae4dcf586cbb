// Tables of the SSSE3 and AVX2 kernels, theirs alone: rows of the codec's
// tables laid out for byte shuffles. Those of the codec's own tables are
// made and proven when the program is compiled (kernel_x86.cpp).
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

#include "compiler.hpp"
#include "kernel.hpp"
#include "rank_order.hpp"

#include <cstddef>
#include <cstdint>

namespace zolva::detail {

// Whether the code has 16 vector registers (x86-64) rather than 8: some
// loop shapes measured faster with them and slower without.
#if ZOLVA_X86_32
constexpr bool many_vector_registers = false;
#else
constexpr bool many_vector_registers = true;
#endif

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

namespace x86_detail {

// Row k of a chain holds what the lanes of high nibble 7 - k gain over
// those of 8 - k, so that XOR-ing rows 0..7-h gives the entry of h.
constexpr void solve_rows(const std::uint8_t *table, std::uint8_t (*rows)[16]) {
  for (int half = 0; half < 2; ++half) {
    const std::uint8_t *t = table + 128 * half;
    std::uint8_t(*r)[16] = rows + 8 * half;
    for (int l = 0; l < 16; ++l) {
      r[0][l] = t[16 * 7 + l];
      for (int k = 1; k < 8; ++k)
        r[k][l] = static_cast<std::uint8_t>(t[16 * (7 - k) + l] ^ t[16 * (8 - k) + l]);
    }
  }
}

// The nibble form of v2 (nibble_ones filled first), or false when this v2
// does not have it.
constexpr bool solve_rank_nibbles(const std::uint8_t *v2, x86_tables &x) {
  // The smallest nibble of each popcount: there low[l] is 0.
  constexpr int first[5] = {0, 1, 3, 7, 15};
  std::uint8_t g[16][5] = {};
  for (int h = 0; h < 16; ++h)
    for (int q = 0; q < 5; ++q)
      g[h][q] = v2[16 * h + first[q]];
  for (int l = 0; l < 16; ++l) {
    const unsigned q = x.nibble_ones[l];
    x.rank_start[l] = static_cast<std::uint8_t>(16 * q + 48);
    x.rank_low[l] = static_cast<std::uint8_t>(v2[l] - v2[first[q]]);
  }
  for (int b = 0; b < 256; ++b) {
    const int h = b >> 4, l = b & 15;
    if (((g[h][x.nibble_ones[l]] + x.rank_low[l]) & 255) != v2[b]) return false;
  }
  // A lane of popcount q takes rows 0..4-q.
  for (int h = 0; h < 16; ++h) {
    x.rank_rows[0][h] = g[h][4];
    for (int k = 1; k < 5; ++k)
      x.rank_rows[k][h] = static_cast<std::uint8_t>(g[h][4 - k] ^ g[h][5 - k]);
  }
  return true;
}

} // namespace x86_detail

// The rows of the tables t. v2 is read back from step: step[b] is
// n2offset(v2[b]) & 255, which takes offsets o below 128 from the rank 2o
// and the others from 511 - 2o.
constexpr x86_tables make_x86_tables(const codec_tables &t) {
  x86_tables x{};
  std::uint8_t v2[256] = {};
  for (int b = 0; b < 256; ++b)
    v2[b] = static_cast<std::uint8_t>(t.step[b] < 128 ? 2 * t.step[b] : 511 - 2 * t.step[b]);
  for (int l = 0; l < 16; ++l)
    x.nibble_ones[l] = popcount_table[l];
  x86_detail::solve_rows(t.enc, x.enc_rows);
  x86_detail::solve_rows(t.step, x.step_rows);
  x.v2_nibbles = x86_detail::solve_rank_nibbles(v2, x);
  return x;
}

// The rows of the codec's tables (default_codec_tables), made and proven
// when the program is compiled.
extern ZOLVA_HIDDEN const x86_tables default_x86_rows;

// The rows for the tables t. The library's kernels have those of the
// codec's tables alone, the only tables the codec hands them (any others
// they leave to the scalar kernel); the tests' build of the kernels makes
// the rows of other tables for the call (kernel_x86_tests.cpp).
//
// The address of the library's rows is hidden from the compiler: knowing
// it, the compiler addresses every row that the SSSE3 loops read from
// memory from the instruction pointer, a longer instruction each (about
// 290 bytes more code; SSSE3 encode measured 1 to 3 percent faster, a
// trade left for a change of its own). Through a register, as when the rows were
// part of the codec's tables, the loops' code stays the size it was.
#if defined(ZOLVA_TEST_FORMS)
const x86_tables &x86_rows(const codec_tables &t);
#else
inline const x86_tables &x86_rows(const codec_tables &) {
  const x86_tables *rows = &default_x86_rows;
  asm("" : "+r"(rows));
  return *rows;
}
#endif

} // namespace zolva::detail
