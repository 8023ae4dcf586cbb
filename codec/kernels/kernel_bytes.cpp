// What a vector kernel leaves over at the end of a call, a byte at a time:
// the kernels' own routines, apart from the codec's classes and registry.
#include "kernel.hpp"
#include "rank_order.hpp"

namespace zolva::detail {

void encode_bytes(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                  encode_state &state) {
  unsigned prev = state.prev & 255;
  std::uint64_t ones_in = 0, ones_out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned ch = in[i], code = t.enc[(ch - prev) & 255];
    ones_in += static_cast<unsigned>(popcount(ch));
    ones_out += static_cast<unsigned>(popcount(code));
    out[i] = static_cast<std::uint8_t>(code);
    prev = ch;
  }
  state.prev = prev;
  state.ones_in += ones_in;
  state.ones_out += ones_out;
}

unsigned decode_bytes(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                      std::size_t n, unsigned prev) {
  prev &= 255;
  for (std::size_t i = 0; i < n; ++i) {
    prev = (prev + t.step[in[i]]) & 255;
    out[i] = static_cast<std::uint8_t>(prev);
  }
  return prev;
}

} // namespace zolva::detail
