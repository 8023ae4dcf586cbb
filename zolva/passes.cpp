#include "passes.hpp"

#include "rank.hpp"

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

// For the per-byte loops: left out of line (their stack tables make the
// compiler refuse), a loop reaches the reader and writer through pointers
// and stores their positions back once per byte.
#if defined(__GNUC__)
#define ZOLVA_INLINE_LOOP __attribute__((always_inline))
#else
#define ZOLVA_INLINE_LOOP
#endif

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

// The steps shared by both passes around their per-byte loop.
template <class Loop>
void run_pass(block_pool &pool, const char_span &name, const char *suffix, Loop &&loop) {
  file input(pool, name, read_only, 0);
  buffered_reader reader(pool, input, buffer_size);
  file output(pool);
  {
    sh_ptr<text_buf> out_name = output_name(pool, name, suffix);
    refuse_same_file(pool, input, *out_name);
    output.open(*out_name, write_only, create | truncate);
  }
  buffered_writer writer(pool, output, buffer_size);

  loop(reader, writer, output);

  input.throw_if_error();
  flush_all(pool, writer, output);
  // Some file systems report a failed write only at close.
  output.close();
}

} // namespace

void flush_all(block_pool &pool, buffered_writer &writer, const file &output) {
  for (;;) {
    const int before = writer.pending();
    if (writer.flush()) return;
    if (writer.pending() == before) raise_write_failure(pool, output);
  }
}

void encode(block_pool &pool, file &out, const char_span &name) {
  // 64-bit, so inputs of 2^28 bytes and more still give right figures.
  std::uint64_t bits = 0, ones_in = 0, ones_out = 0;
  run_pass(pool, name, ".vlx",
           [&](buffered_reader &reader, buffered_writer &writer, file &output) ZOLVA_INLINE_LOOP {
             // Copies of the tables on the stack, named as the tables so that the
             // checks read as they do: addressed from the stack pointer they take no
             // register, and the loop needs all six that survive a call for what it
             // carries (reader and writer positions, prev, ch and two counters).
             int v1[256] = {}, v2[256] = {};
             std::copy_n(zolva::v1.begin(), std::min<std::size_t>(zolva::v1.size(), 256), v1);
             std::copy_n(zolva::v2.begin(), std::min<std::size_t>(zolva::v2.size(), 256), v2);
             // One register counts both bytes (high half) and input one bits plus 8
             // per byte (low half). The low half grows by 8 to 16 per byte, so it
             // reaches 2^31 within 2^28 bytes; it is then moved into the totals, and
             // neither half can overflow. A third counter would be kept in memory.
             std::uint64_t in_step[256], ones[256];
             for (int i = 0; i < 256; ++i) {
               ones[i] = static_cast<unsigned>(popcount(static_cast<std::uint32_t>(i)));
               in_step[i] = (std::uint64_t(1) << 32) + 8 + ones[i];
             }
             std::uint64_t n_bytes = 0, n_in = 0, n_out = 0, in_acc = 0;
             const auto fold = [&] {
               const std::uint64_t n = in_acc >> 32;
               n_bytes += n;
               n_in += (in_acc & 0xFFFFFFFF) - 8 * n;
               in_acc = 0;
             };
             int prev = 0;
             for (int ch; (ch = reader.get()) != -1;) {
               const int ch2 = byte2n(prev, ch);
               // clang-format off
      QUIL_HARD_ASSERT(n2byte(prev, ch2)==ch);
      const int ch3 = v1[ch2];
      QUIL_HARD_ASSERT(v2[ch3]==ch2);
               // clang-format on
               in_acc += in_step[ch];
               n_out += ones[ch3];
               if (static_cast<std::int32_t>(in_acc) < 0) fold();
               if (writer.put(static_cast<char>(ch3)) == -1) raise_write_failure(pool, output);
               prev = ch;
             }
             fold();
             bits = 8 * n_bytes;
             ones_in = n_in;
             ones_out = n_out;
           });

  char line[64];
  const int n = std::snprintf(line, sizeof line, "%.4f\t%.4f\n",
                              static_cast<double>(ones_in) / static_cast<double>(bits),
                              static_cast<double>(ones_out) / static_cast<double>(bits));
  out.write(line, n);
}

void decode(block_pool &pool, file &, const char_span &name) {
  run_pass(pool, name, ".orig",
           [&](buffered_reader &reader, buffered_writer &writer, file &output) ZOLVA_INLINE_LOOP {
             // On the stack, as in encode: one register fewer.
             int v2[256] = {};
             std::copy_n(zolva::v2.begin(), std::min<std::size_t>(zolva::v2.size(), 256), v2);
             int prev = 0;
             for (int b; (b = reader.get()) != -1;) {
               prev = n2byte(prev, v2[b]);
               if (writer.put(static_cast<char>(prev)) == -1) raise_write_failure(pool, output);
             }
           });
}

} // namespace zolva
