#include "passes.hpp"

#include "rank.hpp"

#include <quil/buffered.hpp>
#include <quil/destroy.hpp>
#include <quil/errors.hpp>
#include <quil/exception.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zolva {

using namespace quil;

namespace {

constexpr int buffer_size = 4096;

// For the encode loop: left out of line (its stack tables exceed the
// compiler's inlining limits), it would reach the reader and writer through
// pointers and store their positions back once per byte.
#if defined(__GNUC__)
#define ZOLVA_INLINE_LOOP __attribute__((always_inline))
#else
#define ZOLVA_INLINE_LOOP
#endif

// The encode loop's two checks, reported under the names of what they check
// (the lookups stand for n2byte and the rank table).
#define ZOLVA_CHECK(cond, text) ((cond) ? (void)0 : ::quil::hard_assert(text, __FILE__, __LINE__))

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

// The one bits and the bytes that pass between a file and its reader or
// writer. Counting a block at a time costs a fraction of an instruction per
// byte; counting in the per-byte loop cost a third of its instructions, and
// its counters took registers that the reader, the writer and prev need.
struct block_counts {
  // 64-bit, so inputs of 2^28 bytes and more still give right figures.
  std::uint64_t bytes = 0, ones_in = 0, ones_out = 0;
};

// Eight bytes at a time: with no population-count instruction enabled, the
// builtin would be a library call.
std::uint64_t count_ones(const void *data, int size) {
  const auto *p = static_cast<const unsigned char *>(data);
  std::uint64_t total = 0;
  int i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    w -= (w >> 1) & 0x5555555555555555u;
    w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    total += (w * 0x0101010101010101u) >> 56;
  }
  for (; i < size; ++i)
    total += static_cast<unsigned>(popcount(p[i]));
  return total;
}

// With no counts (decode) both adapters only hand the calls on. The file
// keeps its own error code: the pass still asks the file.
class counting_source final : public readable {
public:
  counting_source(readable &source, block_counts *counts) : source(source), counts(counts) {}
  void destroy(block_pool &pool) override { destroy_as(this, pool); }
  int read(void *buf, int size) override {
    const int n = source.read(buf, size);
    if (n > 0 && counts != nullptr) {
      counts->bytes += static_cast<unsigned>(n);
      counts->ones_in += count_ones(buf, n);
    }
    return n;
  }

private:
  readable &source;
  block_counts *counts;
};

class counting_sink final : public writable {
public:
  counting_sink(writable &sink, block_counts *counts) : sink(sink), counts(counts) {}
  void destroy(block_pool &pool) override { destroy_as(this, pool); }
  // Only what the sink took: a short write's rest comes again.
  int write(const void *data, int size) override {
    const int n = sink.write(data, size);
    if (n > 0 && counts != nullptr) counts->ones_out += count_ones(data, n);
    return n;
  }

private:
  writable &sink;
  block_counts *counts;
};

// The steps shared by both passes around their per-byte loop.
template <class Loop>
void run_pass(block_pool &pool, const char_span &name, const char *suffix, block_counts *counts,
              Loop &&loop) {
  file input(pool, name, read_only, 0);
  counting_source source(input, counts);
  buffered_reader reader(pool, source, buffer_size);
  file output(pool);
  {
    sh_ptr<text_buf> out_name = output_name(pool, name, suffix);
    refuse_same_file(pool, input, *out_name);
    output.open(*out_name, write_only, create | truncate);
  }
  counting_sink sink(output, counts);
  buffered_writer writer(pool, sink, buffer_size);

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
  // Every byte read is encoded and every code written once the pass
  // succeeds, so the blocks' figures are those of the bytes.
  block_counts counts;
  run_pass(pool, name, ".vlx", &counts,
           [&](buffered_reader &reader, buffered_writer &writer, file &output) ZOLVA_INLINE_LOOP {
             // The delta code as two lookups instead of ten operations, with
             // the results of byte2n and n2byte.
             const encode_tables t = make_encode_tables();
             int prev = 0;
             for (int ch; (ch = reader.get()) != -1;) {
               const int ch2 = t.delta.index[static_cast<unsigned>(ch - prev) & 255];
               ZOLVA_CHECK(((prev + t.delta.offset[ch2]) & 255) == ch, "n2byte(prev, ch2)==ch");
               const int ch3 = t.v1[ch2];
               ZOLVA_CHECK(t.v2[ch3] == ch2, "v2[ch3]==ch2");
               if (writer.put(static_cast<char>(ch3)) == -1) raise_write_failure(pool, output);
               prev = ch;
             }
           });

  const std::uint64_t bits = 8 * counts.bytes;
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%.4f\t%.4f\n",
                              static_cast<double>(counts.ones_in) / static_cast<double>(bits),
                              static_cast<double>(counts.ones_out) / static_cast<double>(bits));
  out.write(line, n);
}

void decode(block_pool &pool, file &, const char_span &name) {
  run_pass(pool, name, ".orig", nullptr,
           [&](buffered_reader &reader, buffered_writer &writer, file &output) {
             // n2byte and v2 fused into one lookup, kept on the stack as in encode.
             const std::array<int, 256> steps = decode_steps();
             int prev = 0;
             for (int b; (b = reader.get()) != -1;) {
               prev = (prev + steps[b]) & 255;
               if (writer.put(static_cast<char>(prev)) == -1) raise_write_failure(pool, output);
             }
           });
}

} // namespace zolva
