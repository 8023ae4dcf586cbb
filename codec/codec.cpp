// The coders of <zolva/codec.hpp>: encoder and decoder hand each call to the
// kernel in use (dispatch.cpp chooses it) over the codec's tables
// (codec_tables.cpp), carrying the previous byte and the counters from one
// call to the next. Overlapping buffers are coded in pieces that never read
// a byte after it has been overwritten (overlap.hpp); every other call is
// one kernel call.
#include <zolva/codec.hpp>

#include "compiler.hpp"
#include "kernel.hpp"
#include "overlap.hpp"

namespace zolva {

namespace {

using detail::kernel_ops;

// Overlapping buffers, out of line: the common call keeps its short path
// and its small frame.
ZOLVA_NOINLINE void encode_apart_pieces(const kernel_ops &k, const std::uint8_t *in,
                                        std::uint8_t *out, std::size_t n,
                                        detail::encode_state &state) {
  const detail::codec_tables &t = detail::default_tables();
  detail::encode_overlapping([&](const std::uint8_t *a, std::uint8_t *b, std::size_t m,
                                 detail::encode_state &s) { k.encode(t, a, b, m, s); },
                             in, out, n, state);
}

ZOLVA_NOINLINE unsigned decode_apart_pieces(const kernel_ops &k, const std::uint8_t *in,
                                            std::uint8_t *out, std::size_t n, unsigned prev) {
  const detail::codec_tables &t = detail::default_tables();
  return detail::decode_overlapping([&](const std::uint8_t *a, std::uint8_t *b, std::size_t m,
                                        unsigned p) { return k.decode(t, a, b, m, p); },
                                    in, out, n, prev);
}

} // namespace

void encoder::encode(const void *in, void *out, std::size_t n) {
  const auto *from = static_cast<const std::uint8_t *>(in);
  auto *to = static_cast<std::uint8_t *>(out);
  const kernel_ops &k = detail::kernel_in_use();
  detail::encode_state state{prev_, ones_in_, ones_out_};
  if (detail::overlap_apart(in, out, n))
    encode_apart_pieces(k, from, to, n, state);
  else
    k.encode(detail::default_tables(), from, to, n, state);
  prev_ = state.prev;
  ones_in_ = state.ones_in;
  ones_out_ = state.ones_out;
  bytes_ += n;
}

void decoder::decode(const void *in, void *out, std::size_t n) {
  const auto *from = static_cast<const std::uint8_t *>(in);
  auto *to = static_cast<std::uint8_t *>(out);
  const kernel_ops &k = detail::kernel_in_use();
  prev_ = detail::overlap_apart(in, out, n)
              ? decode_apart_pieces(k, from, to, n, prev_)
              : k.decode(detail::default_tables(), from, to, n, prev_);
  bytes_ += n;
}

} // namespace zolva
