// The rank table and the circular delta code.
//
// byte2n(prev, ch) is the delta index of ch against prev: 0 for the same
// byte, then 1 one step down, 2 one step up, 3 two down, 4 two up, ...,
// 254 127 steps up, 255 a difference of exactly 128. v1 ranks the 256 byte
// values by their number of one bits (ties in ascending order): v1[r] is the
// byte of rank r, v2[b] the rank of byte b. Encoding a byte is
// v1[byte2n(prev, ch)], decoding it n2byte(prev, v2[byte]).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zolva {

namespace detail {
constexpr std::array<std::uint8_t, 256> make_popcount_table() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[i] = static_cast<std::uint8_t>((i & 1) + t[i >> 1]);
  return t;
}
// A table rather than the builtin: without a population-count instruction
// enabled, the builtin becomes a library call per byte.
inline constexpr std::array<std::uint8_t, 256> popcount_table = make_popcount_table();
} // namespace detail

// The number of one bits among the low eight bits of v.
constexpr int popcount(std::uint32_t v) { return detail::popcount_table[v & 255]; }

// No data-dependent branches, so that a table built from them, or a loop
// that calls them, costs the same on random data. With s the circular difference as a signed byte
// (-128..127), the index is 2s for s >= 0 and -2s - 1 for s < 0, which is (2s) ^ (s >> 31). The
// conversion to signed char wraps modulo 256 (one sign extension).
constexpr int byte2n(int prev, int ch) {
  const int s = static_cast<signed char>(ch - prev);
  return ((2 * s) ^ (s >> 31)) & 255;
}

// What n2byte adds to prev: n/2 for even n, -(n + 1)/2 for odd n, which is
// (n >> 1) ^ -1.
constexpr int n2offset(int n) { return (n >> 1) ^ -(n & 1); }

constexpr int n2byte(int prev, int n) { return (prev + n2offset(n)) & 255; }

namespace detail {
// The rank order, rank to byte and byte to rank, made when the program is
// compiled: the one source that the codec's tables are built from.
struct rank_order_tables {
  int v1[256];
  int v2[256];
};
constexpr rank_order_tables make_rank_order() {
  rank_order_tables t{};
  int r = 0;
  for (int ones = 0; ones <= 8; ++ones)
    for (int b = 0; b < 256; ++b)
      if (popcount(static_cast<std::uint32_t>(b)) == ones) {
        t.v1[r] = b;
        t.v2[b] = r++;
      }
  return t;
}
inline constexpr rank_order_tables rank_order = make_rank_order();
} // namespace detail

extern std::vector<int> v1;
extern std::vector<int> v2;

// Fills v1 and v2; building them again gives the same tables.
void build_tables();

} // namespace zolva
