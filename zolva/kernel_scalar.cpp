#include "kernel.hpp"

namespace zolva::detail {

namespace {

bool always() { return true; }

void encode(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
            encode_state &state) {
  unsigned prev = state.prev, bad = 0;
  std::uint64_t ones_in = 0, ones_out = 0;
  const unsigned start = prev;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned ch = in[i], d = (ch - prev) & 255, code = t.enc[d];
    bad |= t.step[code] ^ d;
    ones_in += static_cast<unsigned>(__builtin_popcount(ch));
    ones_out += static_cast<unsigned>(__builtin_popcount(code));
    out[i] = static_cast<std::uint8_t>(code);
    prev = ch;
  }
  // TODO(kernels): checked after the outputs are stored, so not yet in-place safe on failure.
  if (bad != 0) check_failed(t, start, in, n);
  state.prev = prev;
  state.ones_in += ones_in;
  state.ones_out += ones_out;
}

unsigned decode(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                unsigned prev) {
  for (std::size_t i = 0; i < n; ++i) {
    prev = (prev + t.step[in[i]]) & 255;
    out[i] = static_cast<std::uint8_t>(prev);
  }
  return prev;
}

} // namespace

const kernel_ops scalar_kernel = {"scalar", always, encode, decode};

} // namespace zolva::detail
