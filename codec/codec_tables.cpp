// The codec's tables, made when the program is compiled, and the proof that
// they code exactly: the encode pass's two checks for every byte after
// every byte, and every table a kernel reads, each held against the
// definition of the delta code and the rank order written out again here.
// What a kernel computes from them is tested at run time (self_test).
#include "kernel.hpp"
#include "rank_order.hpp"

#include <utility>

namespace zolva::detail {

namespace {

constexpr codec_tables tables = make_codec_tables(rank_order.v1, rank_order.v2);
constexpr table_sources sources = make_table_sources(rank_order.v1, rank_order.v2);

// --- The definition, written out ---------------------------------------------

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
constexpr order definition = sorted_order();

// --- The proofs ------------------------------------------------------------------

constexpr bool rank_order_is_the_definition() {
  for (int r = 0; r < 256; ++r)
    if (rank_order.v1[r] != definition.v1[r] || rank_order.v2[r] != definition.v2[r] ||
        sources.v1[r] != definition.v1[r] || sources.v2[r] != definition.v2[r])
      return false;
  return true;
}

// The sweeps over every pair take the prev of `first` to `first` + 15:
// sixteen constant evaluations each (below), within any compiler's limit
// on the steps of one.
constexpr bool delta_code_is_the_definition(int first) {
  for (int prev = first; prev < first + 16; ++prev)
    for (int x = 0; x < 256; ++x)
      if (byte2n(prev, x) != index_of(prev, x) || n2byte(prev, x) != byte_of(prev, x)) return false;
  return true;
}

// The two checks of the encode pass, for every byte ch after every prev.
constexpr bool every_code_decodes_back(int first) {
  for (int prev = first; prev < first + 16; ++prev)
    for (int ch = 0; ch < 256; ++ch) {
      const int ch2 = byte2n(prev, ch);
      if (n2byte(prev, ch2) != ch) return false;
      const int ch3 = sources.v1[ch2];
      if (sources.v2[ch3] != ch2) return false;
    }
  return true;
}

// The tables enc and step come from, and enc again by prev - ch + 255.
constexpr bool byte_tables_are_the_definition() {
  for (int i = 0; i < 256; ++i)
    if (sources.index[i] != index_of(0, i) || sources.offset[i] != byte_of(0, i)) return false;
  for (int i = 0; i < 511; ++i)
    if (tables.enc_back[i] != definition.v1[index_of(0, (255 - i) & 255)]) return false;
  return true;
}

// enc and step: the code of every byte after every prev and the decoding
// of every byte after every prev.
constexpr bool enc_and_step_are_the_definition(int first) {
  for (int prev = first; prev < first + 16; ++prev)
    for (int x = 0; x < 256; ++x)
      if (tables.enc[(x - prev) & 255] != definition.v1[index_of(prev, x)] ||
          ((prev + tables.step[x]) & 255) != byte_of(prev, definition.v2[x]))
        return false;
  return true;
}

// Half of enc and step give the other half, as every folded lookup takes
// them: enc[d] is ~enc[d & 0x7F] for d >= 128 (AVX-512, NEON, SIMD128, x86
// rows); step[b] for b >= 128 is step[~b] ^ 0x80 (NEON, SIMD128), that is
// step[127 - b] + 128 (AVX-512).
constexpr bool halves_fold() {
  if (!tables.folds) return false;
  for (int x = 0; x < 256; ++x) {
    const int high = x >= 128 ? 0xFF : 0;
    if (tables.enc[x] != (tables.enc[x & 0x7F] ^ high)) return false;
    if (x >= 128 && (tables.step[x] != (tables.step[~x & 255] ^ 0x80) ||
                     tables.step[x] != ((tables.step[(127 - x) & 127] + 128) & 255)))
      return false;
  }
  return true;
}

#if ZOLVA_X86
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
  const x86_tables &x = tables.x86;
  if (!x.v2_nibbles) return false;
  for (int l = 0; l < 16; ++l)
    if (x.nibble_ones[l] != ones_of(l)) return false;
  for (int v = 0; v < 256; ++v) {
    const int enc = definition.v1[index_of(0, v)], step = byte_of(0, definition.v2[v]);
    if (chains(x.enc_rows, v) != enc || folded_chain(x.enc_rows, v) != enc ||
        chains(x.step_rows, v) != step || folded_step_chain(x.step_rows, v) != step ||
        nibble_rank(x, v) != definition.v2[v] || rank_offset(nibble_rank(x, v)) != step)
      return false;
  }
  return true;
}
static_assert(x86_rows_are_the_definition(),
              "the x86 rows (16-row, folded and nibble-form lookups) give enc, step and v2");
#endif

// One sweep over the prev of one piece, a constant evaluation of its own.
template <bool (*sweep)(int), int piece> constexpr bool piece_holds = sweep(16 * piece);
template <bool (*sweep)(int), int... piece>
constexpr bool every_piece_holds(std::integer_sequence<int, piece...>) {
  return (piece_holds<sweep, piece> && ...);
}
template <bool (*sweep)(int)> constexpr bool for_every_prev() {
  return every_piece_holds<sweep>(std::make_integer_sequence<int, 16>());
}

static_assert(rank_order_is_the_definition(), "the rank order is the stable sort by one bits");
static_assert(for_every_prev<delta_code_is_the_definition>(),
              "byte2n and n2byte follow their definition");
static_assert(for_every_prev<every_code_decodes_back>(),
              "n2byte(prev, ch2)==ch and v2[ch3]==ch2 for every pair");
static_assert(byte_tables_are_the_definition(), "index, offset and enc_back follow the definition");
static_assert(for_every_prev<enc_and_step_are_the_definition>(), "enc and step code every pair");
static_assert(halves_fold(), "the halves of enc and step fold");

} // namespace

const codec_tables &default_tables() { return tables; }

} // namespace zolva::detail
