// What the vector kernels share outside their loops: the per-byte code
// for tables their lookups do not serve, and when calls stream.
#include "kernel.hpp"
#include "kernel_select.hpp"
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

// Calls whose input and output together fill the last-level cache (32 MiB
// on the CPU measured, of the kind C libraries' memcpy streams above): a
// cache would not keep such an output for its reader anyway. There
// streaming measured 16 to 31 percent faster (AVX-512, 16 MiB calls).
std::atomic<std::size_t> stream_threshold{std::size_t{16} << 20};

void set_stream_threshold(std::size_t n) { stream_threshold.store(n, std::memory_order_relaxed); }

} // namespace zolva::detail
