// Coding between buffers that overlap without being the same, as memmove
// copies: the result is as if the input had been copied away first, and the
// counters count the input as it was. The kernels need not know: they only
// ever see pieces whose input and output are apart, or the same buffer.
//
// With the output below the input, pieces go from the start; above it, from
// the end, so that no piece writes input that is still to be read. A piece is
// at most as long as the distance of the two buffers, so its own input and
// output are apart. Below `bounce_size` of distance, pieces that short would
// cost a call each for a few bytes: the input of each piece (of at most
// `bounce_size`) is copied to the stack first instead. Nothing is allocated.
//
// Encoding from the end starts each piece from the input byte before it,
// which is still there. Decoding from the end needs the decoded byte before
// each piece, the sum of every step before it: a first pass decodes the
// whole input into a scratch buffer for the last decoded byte, and each piece
// then starts from that minus its own steps, decoded from 0 (decoding is
// adding steps modulo 256).
#pragma once

#include "kernel.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zolva::detail {

constexpr std::size_t bounce_size = 4096;
// From the start, bounced pieces of 1 KiB measured faster than of 4 KiB
// (0.06 against 0.09 ns a byte, encode and decode of 64 MiB one byte apart);
// from the end, whose decoding reads each piece twice, 4 KiB (0.16 against
// 0.24).
constexpr std::size_t bounce_forward = 1024;

// Whether [in, in + n) and [out, out + n) share a byte without starting at
// the same one. Compared as integers: the buffers need not be one object.
// A length that would run past the end of the address space from the higher
// start describes no buffer, so it is no overlap either: such a call (which
// the header forbids) is never coded from the end, whose first read is
// in[n - 1]. No sum here can wrap.
inline bool overlap_apart(const void *in, const void *out, std::size_t n) {
  const auto a = reinterpret_cast<std::uintptr_t>(in);
  const auto b = reinterpret_cast<std::uintptr_t>(out);
  const std::uintptr_t low = a < b ? a : b, high = a < b ? b : a;
  return a != b && high - low < n && n - 1 <= std::numeric_limits<std::uintptr_t>::max() - high;
}

// The length of each piece and whether its input goes through the stack.
struct overlap_plan {
  std::size_t piece;
  bool bounce;
};

inline overlap_plan plan_overlap(const void *in, const void *out) {
  const auto a = reinterpret_cast<std::uintptr_t>(in);
  const auto b = reinterpret_cast<std::uintptr_t>(out);
  const std::size_t distance = a < b ? b - a : a - b;
  if (distance < bounce_size) return {b < a ? bounce_forward : bounce_size, true};
  return {distance, false};
}

inline bool output_below(const void *in, const void *out) {
  return reinterpret_cast<std::uintptr_t>(out) < reinterpret_cast<std::uintptr_t>(in);
}

// encode(in, out, n, state) codes one piece whose buffers are apart.
template <class Encode>
void encode_overlapping(Encode encode, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                        encode_state &state) {
  const overlap_plan plan = plan_overlap(in, out);
  std::uint8_t buffer[bounce_size];
  const auto piece_input = [&](std::size_t at, std::size_t len) {
    if (!plan.bounce) return in + at;
    std::memcpy(buffer, in + at, len);
    return static_cast<const std::uint8_t *>(buffer);
  };
  if (output_below(in, out)) {
    for (std::size_t at = 0; at < n;) {
      const std::size_t len = n - at < plan.piece ? n - at : plan.piece;
      encode(piece_input(at, len), out + at, len, state);
      at += len;
    }
    return;
  }
  const unsigned last = in[n - 1];
  for (std::size_t end = n; end > 0;) {
    const std::size_t len = end < plan.piece ? end : plan.piece, at = end - len;
    encode_state piece{at == 0 ? state.prev : in[at - 1], 0, 0};
    encode(piece_input(at, len), out + at, len, piece);
    state.ones_in += piece.ones_in;
    state.ones_out += piece.ones_out;
    end = at;
  }
  state.prev = last;
}

// decode(in, out, n, prev) decodes one piece whose buffers are apart and
// returns its last decoded byte; so does this.
template <class Decode>
unsigned decode_overlapping(Decode decode, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                            unsigned prev) {
  const overlap_plan plan = plan_overlap(in, out);
  std::uint8_t buffer[bounce_size];
  if (output_below(in, out)) {
    for (std::size_t at = 0; at < n;) {
      const std::size_t len = n - at < plan.piece ? n - at : plan.piece;
      const std::uint8_t *from = in + at;
      if (plan.bounce) from = static_cast<const std::uint8_t *>(std::memcpy(buffer, from, len));
      prev = decode(from, out + at, len, prev);
      at += len;
    }
    return prev;
  }
  // The sum of the steps of in[at, at + len), read only: decoded from 0
  // into the stack buffer, a part at a time.
  const auto steps = [&](std::size_t at, std::size_t len) {
    unsigned sum = 0;
    for (std::size_t done = 0; done < len;) {
      const std::size_t part = len - done < bounce_size ? len - done : bounce_size;
      sum = decode(in + at + done, buffer, part, sum);
      done += part;
    }
    return sum;
  };
  const unsigned last = (prev + steps(0, n)) & 255;
  unsigned after = last;
  for (std::size_t end = n; end > 0;) {
    const std::size_t len = end < plan.piece ? end : plan.piece, at = end - len;
    const unsigned before = (after - steps(at, len)) & 255;
    const std::uint8_t *from = in + at;
    if (plan.bounce) from = static_cast<const std::uint8_t *>(std::memcpy(buffer, from, len));
    decode(from, out + at, len, before);
    after = before;
    end = at;
  }
  return last;
}

} // namespace zolva::detail
