// Micro-benchmarks of quil's per-object and per-byte paths against the
// standard library: pool alloc/free pairs, text appends, the buffered
// get/put loop. Run with --benchmark_filter=REGEX to pick some.
#include <quil/buffered.hpp>
#include <quil/pool.hpp>
#include <quil/text.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using quil::block_pool;

// The sizes of one class each; 1024 is in the 32-byte classes.
void pool_sizes(benchmark::internal::Benchmark *b) {
  for (int n : {16, 64, 256, 1024})
    b->Arg(n);
}

// Each pair is one alloc and one free of the same size. The pointer goes
// into an asm barrier, so none of the pairs below can be elided.
void pool_alloc_free(benchmark::State &state) {
  block_pool pool(16384, 1024);
  const auto size = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    void *p = pool.alloc(size);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
    pool.free(p, size);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(pool_alloc_free)->Apply(pool_sizes);

void malloc_free(benchmark::State &state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void *p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
    std::free(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(malloc_free)->Apply(pool_sizes);

void new_delete(benchmark::State &state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void *p = ::operator new(size);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
    ::operator delete(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(new_delete)->Apply(pool_sizes);

// Appends into a text that keeps its buffer from round to round, as a
// reused line buffer does: the cost of the append itself.
constexpr int text_chars = 4096;
constexpr int span_chars = 16;

void text_buf_push_back(benchmark::State &state) {
  block_pool pool(16384, 1024);
  quil::text_buf text(pool, quil::char_span());
  for (auto _ : state) {
    text.clear();
    for (int i = 0; i < text_chars; ++i)
      text.push_back(static_cast<char>('a' + (i & 15)));
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * text_chars);
}
BENCHMARK(text_buf_push_back);

void string_push_back(benchmark::State &state) {
  std::string text;
  for (auto _ : state) {
    text.clear();
    for (int i = 0; i < text_chars; ++i)
      text.push_back(static_cast<char>('a' + (i & 15)));
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * text_chars);
}
BENCHMARK(string_push_back);

const char span_text[span_chars + 1] = "0123456789abcdef";

void text_buf_append(benchmark::State &state) {
  block_pool pool(16384, 1024);
  quil::text_buf text(pool, quil::char_span());
  const quil::char_span piece(span_text, span_text + span_chars);
  for (auto _ : state) {
    text.clear();
    for (int i = 0; i < text_chars / span_chars; ++i)
      text.append(piece);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * text_chars);
}
BENCHMARK(text_buf_append);

void string_append(benchmark::State &state) {
  std::string text;
  for (auto _ : state) {
    text.clear();
    for (int i = 0; i < text_chars / span_chars; ++i)
      text.append(span_text, span_chars);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * text_chars);
}
BENCHMARK(string_append);

// A source that serves one block of memory and then the end, and a sink
// that takes everything: the loop below then measures get and put alone.
class memory_source final : public quil::readable {
public:
  explicit memory_source(const std::vector<char> &data) : data_(data) {}
  void rewind() { pos_ = 0; }
  int read(void *buf, int size) override {
    const int left = static_cast<int>(data_.size()) - pos_;
    const int n = size < left ? size : left;
    std::memcpy(buf, data_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += n;
    return n;
  }
  void destroy(block_pool &) override {}

private:
  const std::vector<char> &data_;
  int pos_ = 0;
};

class memory_sink final : public quil::writable {
public:
  int write(const void *data, int size) override {
    benchmark::DoNotOptimize(data);
    benchmark::ClobberMemory();
    return size;
  }
  void destroy(block_pool &) override {}
};

void get_put_loop(benchmark::State &state) {
  std::vector<char> data(1 << 20);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 2654435761u >> 24);
  block_pool pool(16384, 1024);
  memory_source source(data);
  memory_sink sink;
  for (auto _ : state) {
    source.rewind();
    quil::buffered_reader reader(pool, source, 4096);
    quil::buffered_writer writer(pool, sink, 4096);
    for (int c; (c = reader.get()) != -1;)
      writer.put(static_cast<char>(c));
    writer.flush();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(get_put_loop);

} // namespace

BENCHMARK_MAIN();
