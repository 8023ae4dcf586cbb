#include "reference.hpp"

namespace test_support {

int reference_ones(unsigned byte) {
  int n = 0;
  for (int bit = 0; bit < 8; ++bit)
    n += (byte >> bit) & 1;
  return n;
}

const reference_ranks &reference_rank_order() {
  static const reference_ranks ranks = [] {
    reference_ranks r{};
    int rank = 0;
    for (int ones = 0; ones <= 8; ++ones)
      for (int b = 0; b < 256; ++b)
        if (reference_ones(static_cast<unsigned>(b)) == ones) {
          r.byte_of[rank] = b;
          r.rank_of[b] = rank++;
        }
    return r;
  }();
  return ranks;
}

// The shorter way round the circle: ch's representative below prev gives
// the downward index, the one above the upward index; a tie (128 steps)
// goes downward.
int reference_index(int prev, int ch) {
  if (ch == prev) return 0;
  const int below = ch < prev ? ch : ch - 256;
  const int above = ch < prev ? ch + 256 : ch;
  const int down = 2 * (prev - below) - 1;
  const int up = 2 * (above - prev);
  return up <= down ? up : down;
}

int reference_byte(int prev, int n) {
  int c = n % 2 == 0 ? prev + n / 2 : prev - (n + 1) / 2;
  if (c < 0) c += 256;
  if (c > 255) c -= 256;
  return c;
}

void reference_encoder::encode(const std::uint8_t *in, std::uint8_t *out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const int ch = in[i];
    const int code = ranks->byte_of[reference_index(static_cast<int>(prev), ch)];
    ones_in += static_cast<unsigned>(reference_ones(static_cast<unsigned>(ch)));
    ones_out += static_cast<unsigned>(reference_ones(static_cast<unsigned>(code)));
    out[i] = static_cast<std::uint8_t>(code);
    prev = static_cast<unsigned>(ch);
  }
}

std::string reference_encode(const std::string &in) {
  std::string out(in.size(), '\0');
  reference_encoder coder;
  coder.encode(reinterpret_cast<const std::uint8_t *>(in.data()),
               reinterpret_cast<std::uint8_t *>(&out[0]), in.size());
  return out;
}

namespace {

std::string repeated(const std::string &s, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += s;
  return out;
}

} // namespace

// The two streams of 300 bytes fill several vectors of every kernel, and
// leave a tail. After ABC, each A is two steps down from C (index 3, the
// byte 0x04) and B and C one step up (0x02). 0x80 is 128 steps from 0 and
// 0 from 0x80: index 255 each time, the byte 0xFF.
const worked_example worked_examples[7] = {
    {"ABC", "\x8D\x02\x02", 7, 6},
    {"Hello", std::string("\xB1\x45\x0C\x00\x20", 5), 20, 10},
    {"\x80", "\xFF", 1, 8},
    {std::string(1, '\0'), std::string(1, '\0'), 0, 0},
    {"", "", 0, 0},
    {repeated("ABC", 100), "\x8D\x02\x02" + repeated("\x04\x02\x02", 99), 700, 6 + 99 * 3},
    {repeated(std::string("\0\x80", 2), 150), std::string(1, '\0') + repeated("\xFF", 299), 150,
     299 * 8},
};

} // namespace test_support
