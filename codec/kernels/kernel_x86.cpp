// The x86 kernels' rows of the codec's tables (kernel_x86.hpp), made when
// the program is compiled, and the proof that each of their lookups gives
// the codec's enc, step and v2: the 16-row and folded lookups and v2's
// nibble form, each held against the definition of the delta code and the
// rank order written out again (definition.hpp), as codec_tables.cpp holds
// the tables they are made from.
#include "kernel_x86.hpp"

// Compiled by every build, empty where the CPU is another.
#if ZOLVA_X86

#include "definition.hpp"
#include "kernel.hpp"
#include "rank_order.hpp"

namespace zolva::detail {

constexpr x86_tables default_x86_rows =
    make_x86_tables(make_codec_tables(rank_order.v1, rank_order.v2));

namespace {

using namespace definition;

// A byte shuffle of row r at index a: 0 where a has bit 7, else r[a & 15].
constexpr int shuffle(const std::uint8_t *r, int a) { return a >= 128 ? 0 : r[a & 15]; }
constexpr int add_saturated(int a, int b) { return a + b > 255 ? 255 : a + b; }

// The 256-entry lookup of the x86 kernels: rows 0..7 along x, x + 16, ...
// and rows 8..15 along x ^ 0x80, x ^ 0x80 + 16, ...
constexpr int chains(const std::uint8_t (*rows)[16], int x) {
  int r = 0;
  for (int k = 0; k < 8; ++k)
    r ^= shuffle(rows[k], add_saturated(x, 16 * k)) ^
         shuffle(rows[8 + k], add_saturated(x ^ 0x80, 16 * k));
  return r;
}

// The folded lookup: rows 0..7 along x & 0x7F, complemented for x >= 128.
constexpr int folded_chain(const std::uint8_t (*rows)[16], int x) {
  int r = x >= 128 ? 0xFF : 0;
  for (int k = 0; k < 8; ++k)
    r ^= shuffle(rows[k], (x & 0x7F) + 16 * k);
  return r;
}

// The folded lookup of step: rows 0..7 along ~x for x >= 128, there with
// bit 7 flipped.
constexpr int folded_step_chain(const std::uint8_t (*rows)[16], int x) {
  const int a = x >= 128 ? 255 - x : x;
  int r = x >= 128 ? 0x80 : 0;
  for (int k = 0; k < 8; ++k)
    r ^= shuffle(rows[k], a + 16 * k);
  return r;
}

// v2 by its nibble form: five rows along h + 16 * ones(l) + 48, ..., then
// the low nibble's own part; and a rank's offset as the kernels take it,
// (r + 1) / 2 negated for odd r.
constexpr int nibble_rank(const x86_tables &x, int b) {
  const int h = b >> 4, l = b & 15;
  int a = h + x.rank_start[l], r = 0;
  for (int k = 0; k < 5; ++k, a += 16)
    r ^= shuffle(x.rank_rows[k], a);
  return (r + x.rank_low[l]) & 255;
}
constexpr int rank_offset(int r) { return (r % 2 == 1 ? -((r + 1) / 2) : (r + 1) / 2) & 255; }

constexpr bool x86_rows_are_the_definition() {
  const x86_tables &x = default_x86_rows;
  if (!x.v2_nibbles) return false;
  for (int l = 0; l < 16; ++l)
    if (x.nibble_ones[l] != ones_of(l)) return false;
  for (int v = 0; v < 256; ++v) {
    const int enc = ranks.v1[index_of(0, v)], step = byte_of(0, ranks.v2[v]);
    if (chains(x.enc_rows, v) != enc || folded_chain(x.enc_rows, v) != enc ||
        chains(x.step_rows, v) != step || folded_step_chain(x.step_rows, v) != step ||
        nibble_rank(x, v) != ranks.v2[v] || rank_offset(nibble_rank(x, v)) != step)
      return false;
  }
  return true;
}
static_assert(x86_rows_are_the_definition(),
              "the x86 rows (16-row, folded and nibble-form lookups) give enc, step and v2");

} // namespace

} // namespace zolva::detail

#endif // ZOLVA_X86
