// The circular delta code and the rank order, as constexpr functions and
// tables: what both the codec and the tool's rank tables (rank.hpp) use.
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
// The rank order's one definition, which the codec's tables (made when the
// program is compiled) and the tool's build_tables (at run time, into v1 and
// v2) both follow: the pairs (b, popcount(b)) for b = 0, 1, ..., 255 in this
// order, sorted by a stable sort whose only key is the one-bit count, so
// that bytes of one class stay in ascending order.
struct byte_ones {
  int byte, ones;
};

constexpr void make_rank_pairs(byte_ones *pairs) {
  for (int b = 0; b < 256; ++b)
    pairs[b] = {b, popcount(static_cast<std::uint32_t>(b))};
}

// A counting sort of the 256 pairs by their count: stable, with no heap
// buffer (std::stable_sort takes one, and is not constexpr).
constexpr void sort_rank_pairs(byte_ones *pairs) {
  int rank_of_class[10] = {};
  byte_ones sorted[256] = {};
  for (int i = 0; i < 256; ++i)
    ++rank_of_class[pairs[i].ones + 1];
  for (int c = 1; c < 10; ++c)
    rank_of_class[c] += rank_of_class[c - 1];
  for (int i = 0; i < 256; ++i)
    sorted[rank_of_class[pairs[i].ones]++] = pairs[i];
  for (int i = 0; i < 256; ++i)
    pairs[i] = sorted[i];
}

// The order as two tables, rank to byte and byte to rank, made when the
// program is compiled: what the codec's tables are built from.
struct rank_order_tables {
  int v1[256];
  int v2[256];
};
constexpr rank_order_tables make_rank_order() {
  byte_ones pairs[256] = {};
  make_rank_pairs(pairs);
  sort_rank_pairs(pairs);
  rank_order_tables t{};
  for (int r = 0; r < 256; ++r) {
    t.v1[r] = pairs[r].byte;
    t.v2[pairs[r].byte] = r;
  }
  return t;
}
inline constexpr rank_order_tables rank_order = make_rank_order();
} // namespace detail

} // namespace zolva
