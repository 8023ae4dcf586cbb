// The codec's tables, made when the program is compiled, and the proof that
// they code exactly: the encode pass's two checks for every byte after
// every byte, and every table that every kernel reads, each held against
// the definition of the delta code and the rank order written out again
// (definition.hpp). The rows that only the x86 kernels read are made and
// proven beside them (kernels/kernel_x86.cpp). What a kernel computes from
// the tables is tested at run time (self_test).
#include "definition.hpp"
#include "kernel.hpp"
#include "rank_order.hpp"

#include <utility>

namespace zolva::detail {

constexpr codec_tables default_codec_tables = make_codec_tables(rank_order.v1, rank_order.v2);

namespace {

using namespace definition;

constexpr const codec_tables &tables = default_codec_tables;
constexpr table_sources sources = make_table_sources(rank_order.v1, rank_order.v2);

// --- The proofs ------------------------------------------------------------------

constexpr bool rank_order_is_the_definition() {
  for (int r = 0; r < 256; ++r)
    if (rank_order.v1[r] != ranks.v1[r] || rank_order.v2[r] != ranks.v2[r] ||
        sources.v1[r] != ranks.v1[r] || sources.v2[r] != ranks.v2[r])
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
    if (tables.enc_back[i] != ranks.v1[index_of(0, (255 - i) & 255)]) return false;
  return true;
}

// enc and step: the code of every byte after every prev and the decoding
// of every byte after every prev.
constexpr bool enc_and_step_are_the_definition(int first) {
  for (int prev = first; prev < first + 16; ++prev)
    for (int x = 0; x < 256; ++x)
      if (tables.enc[(x - prev) & 255] != ranks.v1[index_of(prev, x)] ||
          ((prev + tables.step[x]) & 255) != byte_of(prev, ranks.v2[x]))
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

const codec_tables &default_tables() { return default_codec_tables; }

} // namespace zolva::detail
