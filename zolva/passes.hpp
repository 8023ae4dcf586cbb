// The encode and decode passes: one streaming loop from NAME to NAME.vlx
// (encode, which then prints the statistics line on `out`) or NAME.orig
// (decode). Every failure leaves by a thrown sh_ptr<Exception>.
#pragma once

#include <quil/file.hpp>
#include <quil/pool.hpp>
#include <quil/text.hpp>

#include <cstddef>
#include <cstdint>

namespace quil {
class buffered_writer;
}

namespace zolva {

void encode(quil::block_pool &pool, quil::file &out, const quil::char_span &name);
// `out` is not used; both passes take the same arguments.
void decode(quil::block_pool &pool, quil::file &out, const quil::char_span &name);

// Writes out all that `writer` holds, for as long as each write makes
// progress. A write that takes nothing raises "File error" for `output`
// with its code, or "No space left on device" when it holds none: bytes
// left waiting must not end in success.
void flush_all(quil::block_pool &pool, quil::buffered_writer &writer, const quil::file &output);

// The design's per-byte encode with its two hard assertions, which the
// encode pass runs when v1 and v2 are not the codec's rank order: each
// byte's delta index by `to_index`, checked to decode back by `to_byte`,
// its code by v1, checked by v2. The first byte that fails ends the
// process with "n2byte(prev, ch2)==ch" or "v2[ch3]==ch2". The delta code
// is a parameter only so that a test can break it.
class checked_encoder {
public:
  using delta_fn = int (*)(int, int);
  checked_encoder(const int *v1, const int *v2, delta_fn to_index, delta_fn to_byte)
      : v1(v1), v2(v2), to_index(to_index), to_byte(to_byte) {}
  void encode(const void *in, void *out, std::size_t n);
  std::uint64_t ones_in() const { return ones_in_; }
  std::uint64_t ones_out() const { return ones_out_; }
  std::uint64_t bytes() const { return bytes_; }

private:
  const int *v1, *v2;
  delta_fn to_index, to_byte;
  int prev = 0;
  std::uint64_t ones_in_ = 0, ones_out_ = 0, bytes_ = 0;
};

// The design's per-byte decode, which the decode pass runs when v1 and v2
// are not the codec's rank order, so that it inverts what the encode pass
// wrote with the same tables: each byte is n2byte(prev, v2[b]) and is
// itself the next prev.
class table_decoder {
public:
  explicit table_decoder(const int *v2) : v2(v2) {}
  void decode(const void *in, void *out, std::size_t n);

private:
  const int *v2;
  int prev = 0;
};

// Whether the driver's v1 and v2 are the codec's rank order, for which the
// two assertions are proven for every byte when the program is compiled.
bool tables_are_the_codecs();

} // namespace zolva
