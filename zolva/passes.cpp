#include "passes.hpp"

#include "rank.hpp"

#include <quil/buffered.hpp>
#include <quil/destroy.hpp>
#include <quil/errors.hpp>
#include <quil/exception.hpp>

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
  if (os_same_file(input.fd(), output.c_str()))
    throw make_file_error_exception(pool, QUIL_HERE, "Output file is the input file", code_EINVAL,
                                    output);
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
  run_pass(pool, name, ".vlx", [&](buffered_reader &reader, buffered_writer &writer, file &output) {
    // Locals named as the tables, so that the checks read as the tables do;
    // as locals they also stay in registers through the loop.
    const int *const v1 = zolva::v1.data();
    const int *const v2 = zolva::v2.data();
    std::uint64_t n_bytes = 0, n_in = 0, n_out = 0;
    int prev = 0;
    for (int ch; (ch = reader.get()) != -1;) {
      const int ch2 = byte2n(prev, ch);
      // clang-format off
      QUIL_HARD_ASSERT(n2byte(prev, ch2)==ch);
      const int ch3 = v1[ch2];
      QUIL_HARD_ASSERT(v2[ch3]==ch2);
      // clang-format on
      ++n_bytes;
      n_in += static_cast<unsigned>(popcount(static_cast<std::uint32_t>(ch)));
      n_out += static_cast<unsigned>(popcount(static_cast<std::uint32_t>(ch3)));
      if (writer.put(static_cast<char>(ch3)) == -1) raise_write_failure(pool, output);
      prev = ch;
    }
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
           [&](buffered_reader &reader, buffered_writer &writer, file &output) {
             const int *const v2 = zolva::v2.data();
             int prev = 0;
             for (int b; (b = reader.get()) != -1;) {
               prev = n2byte(prev, v2[b]);
               if (writer.put(static_cast<char>(prev)) == -1) raise_write_failure(pool, output);
             }
           });
}

} // namespace zolva
