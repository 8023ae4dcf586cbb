// The transform written out plainly from its definition, a byte at a time,
// for the tests and fuzzers to hold the codec against. Deliberately slow,
// and sharing no code with what it checks.
//
// Each byte is coded against the one before it (the first against 0): the
// way from prev to ch round the circle of 256 byte values, as 0 for the
// same byte, 1 one step down, 2 one step up, ..., 254 127 steps up and 255
// for 128 steps, becomes the delta index, and the output is the byte that
// holds that index in the order of all byte values by their one bits, ties
// in ascending order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// The number of one bits of a byte.
int reference_ones(unsigned byte);

// The rank order: byte_of[r] is the byte of rank r (v1), rank_of[b] the
// rank of byte b (v2).
struct reference_ranks {
  int byte_of[256];
  int rank_of[256];
};
const reference_ranks &reference_rank_order();

// The delta index of ch against prev, and the byte of index n against prev.
int reference_index(int prev, int ch);
int reference_byte(int prev, int n);

// An encoder that carries the previous byte and the one-bit counts from
// one call to the next, as the codec's does. Decoding needs no reference:
// the code is a bijection, so decoding the reference's output must give
// back the input.
//
// It codes with the rank order unless told another: a test of tables made
// from another permutation (v1 its byte_of, v2 its rank_of) points `ranks`
// at them.
struct reference_encoder {
  unsigned prev = 0;
  std::uint64_t ones_in = 0, ones_out = 0;
  const reference_ranks *ranks = &reference_rank_order();
  void encode(const std::uint8_t *in, std::uint8_t *out, std::size_t n);
};

// A whole stream, from prev 0.
std::string reference_encode(const std::string &in);

// Streams worked out by hand from the definition, with their one-bit
// counts in and out (ABC: 0.2917 and 0.2500 of 24 bits; Hello: 0.5000 and
// 0.2500 of 40), for every coder's tests to start from.
struct worked_example {
  std::string in, out;
  std::uint64_t ones_in, ones_out;
};
extern const worked_example worked_examples[7];

} // namespace test_support
