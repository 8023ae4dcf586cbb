#include "passes.hpp"
#include "rank.hpp"

#include <zolva/codec.hpp>

#include <quil/buffered.hpp>
#include <quil/destroy.hpp>
#include <quil/errors.hpp>
#include <quil/exception.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace zolva {

using namespace quil;

namespace {

constexpr int buffer_size = 4096;

// The output name: the input name, unchanged, and the suffix.
sh_ptr<text_buf> output_name(block_pool &pool, const char_span &name, const char *suffix) {
  sh_ptr<text_buf> text = make_text(pool, char_span());
  text->reserve(1024);
  text->append(name).append(suffix);
  return text;
}

// Opening NAME.vlx with truncate when it is a link to NAME would destroy
// the input, so that is refused before the output is touched.
void refuse_same_file(block_pool &pool, const file &input, text_buf &output) {
  int error = 0;
  if (os_same_file(input.fd(), output.c_str(), error))
    throw make_file_error_exception(pool, QUIL_HERE, "Output file is the input file", code_EINVAL,
                                    output);
  // Not known to be another file (a failed stat): truncating could be fatal.
  if (error != 0)
    throw make_file_error_exception(pool, QUIL_HERE, "Can't open file", error, output);
}

// A write that took nothing yet reported no error must not pass for
// success: the output holds no code then, so the report says "no space".
[[noreturn]] void raise_write_failure(block_pool &pool, const file &output) {
  output.throw_if_error();
  throw make_file_error_exception(pool, QUIL_HERE, "File error", code_ENOSPC, output.name());
}

// Writes once what `writer` holds; a write that takes no byte is a failure
// (a short one is progress). True when nothing is left waiting.
bool flush_some(block_pool &pool, buffered_writer &writer, const file &output) {
  const int before = writer.pending();
  if (writer.flush()) return true;
  if (writer.pending() == before) raise_write_failure(pool, output);
  return false;
}

// The steps shared by both passes around their block loop. Each step codes
// what the reader holds and the writer has room for with one call of
// `code`, straight from one buffer into the other, so the files see the
// same calls as with a byte at a time: a read of the whole buffer when it
// is empty, and a write of the whole buffer when it is full, the read
// first.
template <class Code>
void run_pass(block_pool &pool, const char_span &name, const char *suffix, Code &&code) {
  file input(pool, name, read_only, 0);
  buffered_reader reader(pool, input, buffer_size);
  file output(pool);
  {
    sh_ptr<text_buf> out_name = output_name(pool, name, suffix);
    refuse_same_file(pool, input, *out_name);
    output.open(*out_name, write_only, create | truncate);
  }
  buffered_writer writer(pool, output, buffer_size);

  for (;;) {
    // A failed read ends the loop as the end does; the input raises it below.
    if (reader.buffered().size() == 0 && reader.refill() <= 0) break;
    if (writer.room().size() == 0) flush_some(pool, writer, output);
    const char_span in = reader.buffered();
    const char_room out = writer.room();
    const int n = std::min(in.size(), out.size());
    code(in.begin, out.begin, static_cast<std::size_t>(n));
    reader.consume(n);
    writer.commit(n);
  }

  input.throw_if_error();
  flush_all(pool, writer, output);
  // Some file systems report a failed write only at close.
  output.close();
}

} // namespace

void flush_all(block_pool &pool, buffered_writer &writer, const file &output) {
  while (!flush_some(pool, writer, output)) {
  }
}

void checked_encoder::encode(const void *in, void *out, std::size_t n) {
  const auto *from = static_cast<const std::uint8_t *>(in);
  auto *to = static_cast<std::uint8_t *>(out);
  for (std::size_t i = 0; i < n; ++i) {
    const int ch = from[i];
    const int ch2 = to_index(prev, ch);
    if (to_byte(prev, ch2) != ch) hard_assert("n2byte(prev, ch2)==ch", __FILE__, __LINE__);
    const int ch3 = v1[ch2];
    if (v2[ch3] != ch2) hard_assert("v2[ch3]==ch2", __FILE__, __LINE__);
    ones_in_ += static_cast<unsigned>(popcount(static_cast<std::uint32_t>(ch)));
    ones_out_ += static_cast<unsigned>(popcount(static_cast<std::uint32_t>(ch3)));
    to[i] = static_cast<std::uint8_t>(ch3);
    prev = ch;
  }
  bytes_ += n;
}

void table_decoder::decode(const void *in, void *out, std::size_t n) {
  const auto *from = static_cast<const std::uint8_t *>(in);
  auto *to = static_cast<std::uint8_t *>(out);
  for (std::size_t i = 0; i < n; ++i) {
    prev = n2byte(prev, v2[from[i]]);
    to[i] = static_cast<std::uint8_t>(prev);
  }
}

bool tables_are_the_codecs() {
  if (v1.size() != 256 || v2.size() != 256) return false;
  for (int i = 0; i < 256; ++i)
    if (v1[i] != detail::rank_order.v1[i] || v2[i] != detail::rank_order.v2[i]) return false;
  return true;
}

namespace {

template <class Coder>
void encode_with(block_pool &pool, file &out, const char_span &name, Coder &enc) {
  run_pass(pool, name, ".vlx",
           [&](const void *in, void *code, std::size_t n) { enc.encode(in, code, n); });

  // Every byte read is encoded and every code written once the pass
  // succeeds, so the encoder's figures are those of the files.
  const std::uint64_t bits = 8 * enc.bytes();
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%.4f\t%.4f\n",
                              static_cast<double>(enc.ones_in()) / static_cast<double>(bits),
                              static_cast<double>(enc.ones_out()) / static_cast<double>(bits));
  out.write(line, n);
}

} // namespace

void encode(block_pool &pool, file &out, const char_span &name) {
  if (tables_are_the_codecs()) {
    encoder enc;
    encode_with(pool, out, name, enc);
    return;
  }
  // Tables of the wrong size would be read out of bounds.
  QUIL_HARD_ASSERT(v1.size() == 256 && v2.size() == 256);
  checked_encoder enc(v1.data(), v2.data(), byte2n, n2byte);
  encode_with(pool, out, name, enc);
}

namespace {

template <class Decoder> void decode_with(block_pool &pool, const char_span &name, Decoder &dec) {
  run_pass(pool, name, ".orig",
           [&](const void *code, void *out, std::size_t n) { dec.decode(code, out, n); });
}

} // namespace

void decode(block_pool &pool, file &, const char_span &name) {
  if (tables_are_the_codecs()) {
    decoder dec;
    decode_with(pool, name, dec);
    return;
  }
  // A v2 of the wrong size would be read out of bounds.
  QUIL_HARD_ASSERT(v1.size() == 256 && v2.size() == 256);
  table_decoder dec(v2.data());
  decode_with(pool, name, dec);
}

} // namespace zolva
