// The delta code and the rank order written out again on plain integers,
// apart from rank_order.hpp, for the compile-time proofs of the tables
// (codec_tables.cpp for the tables every kernel reads, kernels/kernel_x86.cpp
// for the x86 kernels' rows): a table is held against these, never against
// the functions it was built with.
#pragma once

namespace zolva::detail::definition {

constexpr int ones_of(int b) {
  int n = 0;
  for (; b != 0; b >>= 1)
    n += b & 1;
  return n;
}

// The delta index on plain integers: the representatives of ch below and
// above prev, the downward index 2 * (prev - below) - 1 and the upward one
// 2 * (above - prev), the upward one where it is not larger.
constexpr int index_of(int prev, int ch) {
  const int below = ch < prev ? ch : ch - 256, above = ch < prev ? ch + 256 : ch;
  const int down = 2 * (prev - below) - 1, up = 2 * (above - prev);
  return up <= down ? up : down;
}

// prev + n / 2 for even n, prev - n / 2 - 1 for odd n, brought back into
// 0..255 with one correction.
constexpr int byte_of(int prev, int n) {
  int c = n % 2 == 0 ? prev + n / 2 : prev - n / 2 - 1;
  if (c < 0) c += 256;
  if (c >= 256) c -= 256;
  return c;
}

// The rank order: the pairs (b, ones(b)) by a stable sort on the count.
struct order {
  int v1[256], v2[256];
};
constexpr order sorted_order() {
  int byte[256] = {}, key[256] = {};
  for (int b = 0; b < 256; ++b) {
    // Insertion sort: an entry moves only past larger keys, so it is stable.
    int at = b;
    while (at > 0 && key[at - 1] > ones_of(b)) {
      byte[at] = byte[at - 1];
      key[at] = key[at - 1];
      --at;
    }
    byte[at] = b;
    key[at] = ones_of(b);
  }
  order o{};
  for (int r = 0; r < 256; ++r) {
    o.v1[r] = byte[r];
    o.v2[byte[r]] = r;
  }
  return o;
}
inline constexpr order ranks = sorted_order();

} // namespace zolva::detail::definition
