#include "kernel_x86.hpp"

namespace zolva::detail {

namespace {

unsigned ones(unsigned v) { return static_cast<unsigned>(__builtin_popcount(v)); }

// Row k of a chain holds what the lanes of high nibble 7 - k gain over
// those of 8 - k, so that XOR-ing rows 0..7-h gives the entry of h.
void solve_rows(const std::uint8_t *table, std::uint8_t (*rows)[16]) {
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
bool solve_rank_nibbles(const std::uint8_t *v2, x86_tables &x) {
  // The smallest nibble of each popcount: there low[l] is 0.
  static const int first[5] = {0, 1, 3, 7, 15};
  std::uint8_t g[16][5];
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

} // namespace

void build_x86_tables(x86_tables &x, const std::uint8_t *enc, const std::uint8_t *step,
                      const std::uint8_t *v2) {
  for (int l = 0; l < 16; ++l)
    x.nibble_ones[l] = static_cast<std::uint8_t>(ones(static_cast<unsigned>(l)));
  solve_rows(enc, x.enc_rows);
  solve_rows(step, x.step_rows);
  x.v2_nibbles = solve_rank_nibbles(v2, x);
}

} // namespace zolva::detail
