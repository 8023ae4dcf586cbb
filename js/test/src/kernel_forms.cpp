// A module for the tests alone, never packed: the SIMD128 kernel over
// tables that a test chooses, so that the JavaScript sweeps reach the
// lookups of tables that do not fold (16 rows), which the package's own
// tables never take and its modules do not hold: this one links the
// codec's build with the forms that only tests reach. The test writes v1
// and v2 into ranks(), makes the tables with tables() and codes between
// in() and out().
#include "kernel.hpp"

#include <cstddef>
#include <cstdint>

#define ZOLVA_TEST_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// Room for every pair of bytes (65537) at any shift the sweeps use.
constexpr std::size_t size = 1 << 17;
alignas(16) unsigned char in_buffer[size], out_buffer[size];
int ranks_buffer[512];
zolva::detail::codec_tables tables_now;
zolva::detail::encode_state state;

std::size_t clamp(std::uint32_t n) { return n <= size ? n : size; }

} // namespace

ZOLVA_TEST_EXPORT(zolva_test_in) unsigned char *zolva_test_in() { return in_buffer; }
ZOLVA_TEST_EXPORT(zolva_test_out) unsigned char *zolva_test_out() { return out_buffer; }
ZOLVA_TEST_EXPORT(zolva_test_size) std::uint32_t zolva_test_size() { return size; }
// v1 (rank to byte) at 0..255, v2 (byte to rank) at 256..511.
ZOLVA_TEST_EXPORT(zolva_test_ranks) int *zolva_test_ranks() { return ranks_buffer; }

// Makes the tables from ranks(); returns whether they fold.
ZOLVA_TEST_EXPORT(zolva_test_tables) int zolva_test_tables() {
  tables_now = zolva::detail::make_codec_tables(ranks_buffer, ranks_buffer + 256);
  return tables_now.folds ? 1 : 0;
}

// Codes n bytes of in() into out(), or in place in in() where in_place is
// set, from prev; returns the last input byte (encode) or decoded byte.
ZOLVA_TEST_EXPORT(zolva_test_encode)
unsigned zolva_test_encode(unsigned prev, std::uint32_t n, int in_place) {
  state = {prev, 0, 0};
  zolva::detail::simd128_kernel.encode(tables_now, in_buffer, in_place ? in_buffer : out_buffer,
                                       clamp(n), state);
  return state.prev;
}
ZOLVA_TEST_EXPORT(zolva_test_ones_in) std::uint32_t zolva_test_ones_in() {
  return static_cast<std::uint32_t>(state.ones_in);
}
ZOLVA_TEST_EXPORT(zolva_test_ones_out) std::uint32_t zolva_test_ones_out() {
  return static_cast<std::uint32_t>(state.ones_out);
}
ZOLVA_TEST_EXPORT(zolva_test_decode)
unsigned zolva_test_decode(unsigned prev, std::uint32_t n, int in_place) {
  return zolva::detail::simd128_kernel.decode(tables_now, in_buffer,
                                              in_place ? in_buffer : out_buffer, clamp(n), prev);
}
