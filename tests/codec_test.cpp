// The codec against the reference coder, kernel by kernel: every kernel of
// the build and every other form of each (the scalar kernel's portable bit
// count, say); those this CPU cannot run skip.
#include <zolva/codec.hpp>

#include "kernel.hpp"
#include "kernel_select.hpp"
#include "overlap.hpp"

#include <bytes.hpp>
#include <kernels.hpp>
#include <reference.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using zolva::detail::codec_tables;
using zolva::detail::encode_state;
using zolva::detail::kernel_ops;
using namespace test_support;

namespace {

using bytes = std::vector<std::uint8_t>;

// A buffer whose start is aligned to 64 bytes, so that offsets from it are
// offsets within a vector register's lanes.
class aligned_buffer {
public:
  explicit aligned_buffer(std::size_t n) : storage(n + 64) {}
  std::uint8_t *at(std::size_t offset) {
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    return storage.data() + ((64 - address % 64) % 64) + offset;
  }

private:
  bytes storage;
};

class kernel_test : public testing::TestWithParam<const kernel_ops *> {
protected:
  void SetUp() override {
    if (!k.runs_here()) GTEST_SKIP() << "this CPU cannot run the " << k.name << " kernel";
  }

  const codec_tables &tables = zolva::detail::default_tables();
  const kernel_ops &k = *GetParam();

  // Encodes `in` in one call from `start` and compares output and state
  // with the reference; then decodes the reference's output back.
  void expect_codes(const std::uint8_t *in, std::size_t n, const reference_encoder &start,
                    std::uint8_t *out) {
    reference_encoder ref = start;
    bytes expected(n);
    ref.encode(in, expected.data(), n);
    encode_state state{start.prev, start.ones_in, start.ones_out};
    k.encode(tables, in, out, n, state);
    ASSERT_EQ(bytes(out, out + n), expected);
    EXPECT_EQ(state.prev, ref.prev);
    EXPECT_EQ(state.ones_in, ref.ones_in);
    EXPECT_EQ(state.ones_out, ref.ones_out);

    bytes decoded(n);
    EXPECT_EQ(k.decode(tables, expected.data(), decoded.data(), n, start.prev), ref.prev);
    ASSERT_EQ(decoded, bytes(in, in + n));
  }
};

std::string label_of(const testing::TestParamInfo<const kernel_ops *> &info) {
  return test_support::test_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(kernels, kernel_test, testing::ValuesIn(built_kernels()), label_of);

TEST(kernel_test_support, a_kernel_prints_as_its_label_and_none_as_null) {
  EXPECT_EQ(testing::PrintToString(built_kernels().front()), built_kernels().front()->label);
  EXPECT_EQ(testing::PrintToString(static_cast<const kernel_ops *>(nullptr)), "null");
}

TEST(every_pair, holds_each_pair_once) {
  const bytes s = every_pair();
  ASSERT_EQ(s.size(), 65537u);
  std::vector<int> seen(65536);
  for (std::size_t i = 1; i < s.size(); ++i)
    ++seen[s[i - 1] * 256u + s[i]];
  for (int pair = 0; pair < 65536; ++pair)
    ASSERT_EQ(seen[pair], 1) << "pair " << pair / 256 << ", " << pair % 256;
}

// Each pair in every lane: shifted by 0..63 bytes, the sequence puts each
// neighbour pair at every position of a vector of up to 64 bytes, the first
// byte of a vector included, whose previous byte comes from the vector
// before.
TEST_P(kernel_test, every_pair_in_every_lane) {
  const bytes pairs = every_pair();
  std::mt19937 gen(1);
  aligned_buffer in(pairs.size() + 64), out(pairs.size() + 64);
  for (std::size_t shift = 0; shift < 64; ++shift) {
    SCOPED_TRACE(testing::Message() << "shifted by " << shift);
    const bytes head = random_bytes(shift, gen);
    std::copy(head.begin(), head.end(), in.at(0));
    std::memcpy(in.at(shift), pairs.data(), pairs.size());
    reference_encoder start;
    start.prev = gen() & 255;
    expect_codes(in.at(0), shift + pairs.size(), start, out.at(0));
  }
}

// Every length from 0 to 300 and from a vector of 32 below a block of
// 4096 to one above it, from a carried state, without a byte written past
// the end.
TEST_P(kernel_test, lengths_around_vectors_and_blocks) {
  std::mt19937 gen(2);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n)
    lengths.push_back(n);
  for (std::size_t n = 4064; n <= 4130; ++n)
    lengths.push_back(n);
  for (const std::size_t n : lengths) {
    SCOPED_TRACE(testing::Message() << "length " << n);
    // Exactly n bytes: a sanitizer sees any read beyond them.
    const bytes in = random_bytes(n, gen);
    bytes out(n + 64, 0xA5);
    reference_encoder start;
    start.prev = gen() & 255;
    start.ones_in = gen();
    start.ones_out = gen();
    expect_codes(in.data(), n, start, out.data());
    ASSERT_EQ(bytes(out.begin() + static_cast<std::ptrdiff_t>(n), out.end()), bytes(64, 0xA5));
  }
}

// Sets the length from which calls stream their stores, for a scope.
class stream_threshold_for_scope {
public:
  explicit stream_threshold_for_scope(std::size_t n)
      : was(zolva::detail::stream_threshold.exchange(n)) {}
  ~stream_threshold_for_scope() { zolva::detail::stream_threshold.store(was); }
  stream_threshold_for_scope(const stream_threshold_for_scope &) = delete;
  stream_threshold_for_scope &operator=(const stream_threshold_for_scope &) = delete;

private:
  std::size_t was;
};

// Every length from 0 to 300, apart and in place, in buffers of exactly
// that length, so that a sanitizer sees any byte read or written outside
// them (the end of a call coded by vectors included); then again with every
// call streaming its stores.
TEST_P(kernel_test, exact_buffers_apart_and_in_place) {
  std::mt19937 gen(9);
  for (const std::size_t threshold : {zolva::detail::stream_threshold.load(), std::size_t{0}}) {
    const stream_threshold_for_scope streaming(threshold);
    for (std::size_t n = 0; n <= 300; ++n) {
      SCOPED_TRACE(testing::Message() << "length " << n << ", threshold " << threshold);
      const bytes in = random_bytes(n, gen);
      reference_encoder ref;
      ref.prev = gen() & 255;
      const reference_encoder start = ref;
      bytes expected(n);
      ref.encode(in.data(), expected.data(), n);

      bytes out(n), back(n);
      encode_state state{start.prev, 0, 0};
      k.encode(tables, in.data(), out.data(), n, state);
      ASSERT_EQ(out, expected);
      EXPECT_EQ(state.prev, ref.prev);
      EXPECT_EQ(state.ones_in, ref.ones_in);
      EXPECT_EQ(state.ones_out, ref.ones_out);
      EXPECT_EQ(k.decode(tables, out.data(), back.data(), n, start.prev), ref.prev);
      ASSERT_EQ(back, in);

      bytes same = in;
      state = {start.prev, 0, 0};
      k.encode(tables, same.data(), same.data(), n, state);
      ASSERT_EQ(same, expected);
      EXPECT_EQ(state.ones_out, ref.ones_out);
      EXPECT_EQ(k.decode(tables, same.data(), same.data(), n, start.prev), ref.prev);
      ASSERT_EQ(same, in);
    }
  }
}

// Streaming stores begin at the first output byte aligned to a vector:
// every alignment of the output, lengths short of it and past it.
TEST_P(kernel_test, streamed_at_every_output_offset) {
  const stream_threshold_for_scope streaming(0);
  std::mt19937 gen(10);
  aligned_buffer buf(1200);
  for (std::size_t offset = 0; offset < 64; ++offset)
    for (const std::size_t n : {offset / 2, 64 + offset, 1000 + offset}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", length " << n);
      const bytes in = random_bytes(n, gen);
      reference_encoder start;
      start.prev = gen() & 255;
      expect_codes(in.data(), n, start, buf.at(offset));
    }
}

// In place, starting at every offset within a vector and ending anywhere.
TEST_P(kernel_test, in_place_at_every_offset) {
  std::mt19937 gen(3);
  aligned_buffer buf(4200);
  for (std::size_t offset = 0; offset < 64; ++offset)
    for (const std::size_t n : {std::size_t{1}, 31 + offset, 200 + 3 * offset, 4096 - offset}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", length " << n);
      const bytes in = random_bytes(n, gen);
      bytes expected(n);
      reference_encoder ref;
      ref.prev = gen() & 255;
      const unsigned prev = ref.prev;
      ref.encode(in.data(), expected.data(), n);

      std::uint8_t *p = buf.at(offset);
      std::memcpy(p, in.data(), n);
      encode_state state{prev, 0, 0};
      k.encode(tables, p, p, n, state);
      ASSERT_EQ(bytes(p, p + n), expected);
      EXPECT_EQ(state.ones_in, ref.ones_in);
      EXPECT_EQ(state.ones_out, ref.ones_out);
      EXPECT_EQ(k.decode(tables, p, p, n, prev), in.back());
      ASSERT_EQ(bytes(p, p + n), in);
    }
}

// Inputs of several kinds, cut into calls at random points, give the bytes
// and the counts of one call over the whole.
TEST_P(kernel_test, any_split_into_calls_gives_the_same_stream) {
  std::mt19937 gen(4);
  std::vector<bytes> inputs;
  inputs.push_back(random_bytes(20000, gen));
  bytes smooth, runs;
  for (int i = 0; i < 20000; ++i) {
    smooth.push_back(
        static_cast<std::uint8_t>(128 + (i / 7 % 40) - 20 + static_cast<int>(gen() % 3)));
    runs.push_back(static_cast<std::uint8_t>(i / 97 % 3 == 0 ? 0x80 : i / 300));
  }
  inputs.push_back(smooth);
  inputs.push_back(runs);

  for (const bytes &in : inputs) {
    reference_encoder ref;
    bytes expected(in.size());
    ref.encode(in.data(), expected.data(), in.size());
    for (int round = 0; round < 20; ++round) {
      bytes code(in.size()), back(in.size());
      encode_state state{0, 0, 0};
      unsigned prev = 0;
      for (std::size_t at = 0; at < in.size();) {
        // Mostly short pieces, now and then a long one.
        const std::size_t piece = gen() % 8 == 0 ? gen() % 5000 : gen() % 70;
        const std::size_t n = std::min(piece, in.size() - at);
        k.encode(tables, in.data() + at, code.data() + at, n, state);
        prev = k.decode(tables, expected.data() + at, back.data() + at, n, prev);
        at += n;
      }
      ASSERT_EQ(code, expected) << "round " << round;
      ASSERT_EQ(back, in) << "round " << round;
      EXPECT_EQ(prev, ref.prev);
      EXPECT_EQ(state.prev, ref.prev);
      EXPECT_EQ(state.ones_in, ref.ones_in);
      EXPECT_EQ(state.ones_out, ref.ones_out);
    }
  }
}

// The streams worked out by hand, the long ones through the vector loops.
TEST_P(kernel_test, codes_the_worked_examples) {
  for (const worked_example &e : worked_examples) {
    SCOPED_TRACE(testing::Message() << e.in.size() << " bytes from " << e.in.substr(0, 5));
    const std::size_t n = e.in.size();
    const bytes in(e.in.begin(), e.in.end());
    bytes out(n), back(n);
    encode_state state{0, 0, 0};
    k.encode(tables, in.data(), out.data(), n, state);
    EXPECT_EQ(std::string(out.begin(), out.end()), e.out);
    EXPECT_EQ(state.ones_in, e.ones_in);
    EXPECT_EQ(state.ones_out, e.ones_out);
    EXPECT_EQ(k.decode(tables, out.data(), back.data(), n, 0), n == 0 ? 0u : in.back());
    EXPECT_EQ(back, in);
  }
}

// --- Through the public classes --------------------------------------------------

struct auto_kernel_after {
  ~auto_kernel_after() { zolva::detail::select_kernel("auto"); }
};

// What active_kernel() says names the kernel: its name, alone or followed
// by a space and its form.
bool names_kernel(const std::string &label, const std::string &name) {
  return label == name || label.rfind(name + ' ', 0) == 0;
}

TEST(codec, worked_examples_and_counters_with_every_kernel) {
  for (const auto &e : test_support::worked_examples)
    EXPECT_EQ(reference_encode(e.in), e.out) << "the reference, " << e.in.substr(0, 5);
  auto_kernel_after restore;
  for (const char *const *name = zolva::available_kernels(); *name != nullptr; ++name) {
    ASSERT_TRUE(zolva::detail::select_kernel(*name));
    EXPECT_TRUE(names_kernel(zolva::active_kernel(), *name)) << zolva::active_kernel();
    for (const auto &e : test_support::worked_examples) {
      SCOPED_TRACE(testing::Message()
                   << *name << ": " << e.in.size() << " bytes from " << e.in.substr(0, 5));
      for (const std::size_t piece : {e.in.size(), std::size_t{1}}) {
        zolva::encoder enc;
        zolva::decoder dec;
        std::string out(e.in.size(), '?'), back(e.in.size(), '?');
        for (std::size_t at = 0; at < e.in.size(); at += piece) {
          enc.encode(e.in.data() + at, &out[at], piece);
          dec.decode(out.data() + at, &back[at], piece);
        }
        EXPECT_EQ(out, e.out);
        EXPECT_EQ(back, e.in);
        EXPECT_EQ(enc.ones_in(), e.ones_in);
        EXPECT_EQ(enc.ones_out(), e.ones_out);
        EXPECT_EQ(enc.bytes(), e.in.size());
      }
    }
  }
}

// Input and output overlapping by any distance in either direction, with
// every kernel: the bytes, the counters and the byte to go on from are those
// of coding a copy of the input, and the bytes around the output stay. The
// lengths reach from below the distance (no overlap) through several pieces.
TEST(codec, overlapping_buffers_code_as_if_the_input_were_copied_first) {
  auto_kernel_after restore;
  const std::ptrdiff_t shifts[] = {1,  -1,  7,  -7,  15, -15, 16, -16, 17,   -17,
                                   33, -33, 63, -63, 64, -64, 65, -65, 4097, -4097};
  std::mt19937 gen(30);
  for (const char *const *name = zolva::available_kernels(); *name != nullptr; ++name) {
    ASSERT_TRUE(zolva::detail::select_kernel(*name));
    for (const std::ptrdiff_t shift : shifts) {
      const std::size_t distance = static_cast<std::size_t>(shift < 0 ? -shift : shift);
      for (const std::size_t n : {distance / 2, distance - 1, distance, distance + 1,
                                  3 * distance + 5, std::size_t{5000}, std::size_t{30011}}) {
        SCOPED_TRACE(testing::Message() << *name << ": shift " << shift << ", length " << n);
        const bytes in = random_bytes(n, gen);
        const unsigned char prev = static_cast<unsigned char>(gen());
        reference_encoder ref;
        ref.prev = prev;
        bytes expected(n);
        ref.encode(in.data(), expected.data(), n);

        // The input at `from`, the output `shift` bytes away, both inside
        // one buffer with a guard either side.
        bytes area(n + distance + 128, 0x5A);
        std::uint8_t *from = area.data() + 64 + (shift < 0 ? distance : 0);
        std::uint8_t *to = from + shift;
        const auto guards_stay = [&] {
          for (std::size_t i = 0; i < area.size(); ++i) {
            const std::uint8_t *p = area.data() + i;
            if ((p < to || p >= to + n) && (p < from || p >= from + n) && *p != 0x5A) return false;
          }
          return true;
        };

        std::copy(in.begin(), in.end(), from);
        zolva::encoder enc(prev);
        enc.encode(from, to, n);
        ASSERT_EQ(bytes(to, to + n), expected);
        EXPECT_EQ(enc.ones_in(), ref.ones_in);
        EXPECT_EQ(enc.ones_out(), ref.ones_out);
        EXPECT_EQ(enc.prev(), ref.prev);
        EXPECT_TRUE(guards_stay());

        std::fill(area.begin(), area.end(), 0x5A);
        std::copy(expected.begin(), expected.end(), from);
        zolva::decoder dec(prev);
        dec.decode(from, to, n);
        ASSERT_EQ(bytes(to, to + n), in);
        EXPECT_EQ(dec.prev(), ref.prev);
        EXPECT_EQ(dec.bytes(), n);
        EXPECT_TRUE(guards_stay());
      }
    }
  }
}

// Overlap is decided on the addresses alone (none is read here): buffers
// sharing a byte, not the same start, and a length that fits in the address
// space from the higher start. A huge length with the output above the input
// must not count, for coding from the end would read in[n - 1] first.
TEST(codec, overlap_is_decided_without_overflow) {
  constexpr std::uintptr_t top = std::numeric_limits<std::uintptr_t>::max();
  constexpr std::size_t huge = std::numeric_limits<std::size_t>::max();
  struct row {
    std::uintptr_t in, out;
    std::size_t n;
    bool overlap;
  };
  const row rows[] = {
      {0x1000, 0x1000, 100, false},           // in place
      {0x1000, 0x1008, 9, true},              // out above, sharing one byte
      {0x1000, 0x1008, 8, false},             // out above, touching
      {0x1008, 0x1000, 9, true},              // out below
      {0x1008, 0x1000, 8, false},             //
      {0x1000, 0x9000, huge, false},          // out above, n past the end of memory
      {0x9000, 0x1000, huge - 0x1000, false}, // out below, likewise
      {top - 10, top - 9, 10, true},          // the output ends at the last address
      {top - 10, top - 9, 11, false},         // one more runs past it
      {top - 9, top - 10, 10, true},          //
      {top - 9, top - 10, 11, false},         //
  };
  for (const row &r : rows)
    EXPECT_EQ(zolva::detail::overlap_apart(reinterpret_cast<const void *>(r.in),
                                           reinterpret_cast<const void *>(r.out), r.n),
              r.overlap)
        << std::hex << r.in << " " << r.out << " " << r.n;
}

// Each row is a two-byte stream: prev, then the byte coded against it,
// through its delta index; the reference holds to the rows as the codec
// does.
TEST(codec, worked_rows_of_the_byte_code) {
  struct row {
    int prev, ch, index, out;
  };
  const row rows[] = {
      {0, 0, 0, 0x00},     {0, 255, 1, 0x01},    {0, 1, 2, 0x02},     {0, 254, 3, 0x04},
      {0, 2, 4, 0x08},     {65, 66, 2, 0x02},    {66, 65, 1, 0x01},   {255, 0, 2, 0x02},
      {0, 127, 254, 0xFE}, {0, 129, 253, 0xFD},  {0, 128, 255, 0xFF}, {10, 138, 255, 0xFF},
      {97, 32, 129, 0x8B}, {200, 72, 255, 0xFF}, {128, 0, 255, 0xFF},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "prev " << r.prev << ", ch " << r.ch);
    EXPECT_EQ(reference_index(r.prev, r.ch), r.index);
    EXPECT_EQ(reference_rank_order().byte_of[r.index], r.out);
    EXPECT_EQ(reference_byte(r.prev, r.index), r.ch);
    const std::uint8_t in[2] = {static_cast<std::uint8_t>(r.prev), static_cast<std::uint8_t>(r.ch)};
    std::uint8_t out[2];
    zolva::encoder enc;
    enc.encode(in, out, 2);
    EXPECT_EQ(out[1], r.out);
  }
}

// The installed force_kernel, deprecated, forwards until version 2.
TEST(codec, the_deprecated_force_kernel_still_forwards) {
  auto_kernel_after restore;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  EXPECT_FALSE(zolva::force_kernel("no such kernel"));
  ASSERT_TRUE(zolva::force_kernel("scalar"));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  EXPECT_TRUE(names_kernel(zolva::active_kernel(), "scalar")) << zolva::active_kernel();
}

TEST(codec, forcing_a_kernel_by_name) {
  auto_kernel_after restore;
  const char *const *names = zolva::available_kernels();
  ASSERT_NE(names[0], nullptr);
  EXPECT_STREQ(names[0], "scalar");
  const std::string chosen = zolva::active_kernel();
  ASSERT_TRUE(zolva::detail::select_kernel("scalar"));
  EXPECT_FALSE(zolva::detail::select_kernel("no such kernel"));
  EXPECT_TRUE(names_kernel(zolva::active_kernel(), "scalar")) << zolva::active_kernel();
  ASSERT_TRUE(zolva::detail::select_kernel("auto"));
  EXPECT_EQ(zolva::active_kernel(), chosen);
  // The one chosen at start-up is the last this CPU runs.
  std::size_t n = 0;
  while (names[n] != nullptr)
    ++n;
  EXPECT_TRUE(names_kernel(chosen, names[n - 1])) << chosen;
}

// The list that the benchmarks and the Python module offer: every kernel of
// the build that this CPU runs in some form (every form that runs passes
// its self-test, above), in the build's order, each name once.
TEST(codec, available_kernels_are_the_kernels_of_the_build_this_cpu_runs) {
  std::vector<std::string> expected, listed;
  for (const kernel_ops *k : built_kernels())
    if (!k->for_tests && k->runs_here() && (expected.empty() || expected.back() != k->name))
      expected.push_back(k->name);
  for (const char *const *name = zolva::available_kernels(); *name != nullptr; ++name)
    listed.push_back(*name);
  EXPECT_EQ(listed, expected);
}

// The kernel in use is shared: one thread forcing kernels one after another
// leaves another thread's coders exact (and a thread sanitizer sees no race).
TEST(codec, forcing_kernels_while_another_thread_codes) {
  auto_kernel_after restore;
  std::mt19937 gen(9);
  const bytes in = random_bytes(3 * 4096 + 17, gen);
  reference_encoder ref;
  bytes expected(in.size());
  ref.encode(in.data(), expected.data(), in.size());
  std::atomic<bool> done{false};
  std::thread coder([&] {
    for (int round = 0; round < 300; ++round) {
      zolva::encoder enc;
      zolva::decoder dec;
      bytes out(in.size()), back(in.size());
      for (std::size_t at = 0; at < in.size(); at += 4096) {
        const std::size_t n = std::min<std::size_t>(4096, in.size() - at);
        enc.encode(in.data() + at, out.data() + at, n);
        dec.decode(out.data() + at, back.data() + at, n);
      }
      EXPECT_EQ(out, expected);
      EXPECT_EQ(back, in);
      EXPECT_EQ(enc.ones_out(), ref.ones_out);
    }
    done = true;
  });
  while (!done)
    for (const char *const *name = zolva::available_kernels(); *name != nullptr; ++name)
      EXPECT_TRUE(zolva::detail::select_kernel(*name));
  coder.join();
}

// The per-byte checks' tables follow the delta code's definition.
TEST(codec, tables_follow_the_definition) {
  const reference_ranks &r = reference_rank_order();
  const codec_tables &t = zolva::detail::default_tables();
  const zolva::detail::table_sources s =
      zolva::detail::make_table_sources(zolva::detail::rank_order.v1, zolva::detail::rank_order.v2);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(s.v1[i], r.byte_of[i]) << i;
    EXPECT_EQ(s.v2[i], r.rank_of[i]) << i;
    EXPECT_EQ(s.index[i], reference_index(0, i)) << i;
    EXPECT_EQ(s.offset[i], reference_byte(0, i)) << i;
  }
  // The rank order's v1[255 - r] is ~v1[r]: its tables fold.
  EXPECT_TRUE(t.folds);
}

// --- Stray states ------------------------------------------------------------------

// A state that was never set up (a C struct left uninitialised, say): the
// kernel takes its previous byte modulo 256 and reads nothing out of
// bounds, which the sanitize build would report.
TEST_P(kernel_test, a_stray_state_codes_against_its_low_byte) {
  std::mt19937 gen(11);
  for (const std::size_t n : {0, 1, 5, 100, 4100}) {
    for (const unsigned stray : {0xDEADBE00u, 0x12345u, 0xFFFFFFFFu, 0x100u}) {
      SCOPED_TRACE(testing::Message() << n << " bytes from " << std::hex << stray);
      const bytes in = random_bytes(n, gen);
      reference_encoder ref;
      ref.prev = stray & 255;
      bytes want(n), out(n), back(n);
      ref.encode(in.data(), want.data(), n);
      encode_state state{stray, 0xFFFFFFFFFFFFFF00u, 7};
      k.encode(tables, in.data(), out.data(), n, state);
      EXPECT_EQ(out, want);
      EXPECT_EQ(state.prev, n == 0 ? stray & 255 : in.back());
      EXPECT_EQ(state.ones_in, 0xFFFFFFFFFFFFFF00u + ref.ones_in);
      EXPECT_EQ(state.ones_out, 7 + ref.ones_out);
      EXPECT_EQ(k.decode(tables, want.data(), back.data(), n, stray),
                n == 0 ? stray & 255 : in.back());
      EXPECT_EQ(back, in);
    }
  }
}

// --- Self-tests and dispatch ------------------------------------------------------

TEST_P(kernel_test, passes_its_self_test) { EXPECT_TRUE(zolva::detail::self_test(k)); }

// Kernels that code the definition but in one place: each must fail its
// self-test, leave the list and give way to the next kernel.
std::uint8_t stash[1 << 16];

// The scalar kernel's first form that this CPU runs: its first counts by
// POPCNT, which not every x86 CPU has (valgrind's has not).
const kernel_ops &scalar_here() {
  const kernel_ops *k = &zolva::detail::scalar_kernel;
  for (const kernel_ops *const *f = k->forms; !k->runs_here() && f != nullptr && *f != nullptr; ++f)
    k = *f;
  return *k;
}

// The scalar kernel's code, then one lane of one difference wrong.
void wrong_lane(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                encode_state &s) {
  std::memcpy(stash, in, n);
  const unsigned first = s.prev & 255;
  scalar_here().encode(t, in, out, n, s);
  for (std::size_t i = 0; i < n; ++i)
    if (i % 64 == 37 && ((stash[i] - (i == 0 ? first : stash[i - 1])) & 255) == 0x93) out[i] ^= 1;
}
// Coded as if each call began the stream: the carry between calls lost.
void no_carry(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
              encode_state &s) {
  s.prev = 0;
  scalar_here().encode(t, in, out, n, s);
}
// One bit too many counted in the output of a short call.
void miscounted(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                encode_state &s) {
  scalar_here().encode(t, in, out, n, s);
  if (n % 64 != 0) ++s.ones_out;
}
// In place, each byte coded against the output before it.
void reads_its_output(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                      std::size_t n, encode_state &s) {
  for (std::size_t i = 0; i < n; ++i) {
    encode_state one{i == 0 ? s.prev : in[i - 1], s.ones_in, s.ones_out};
    scalar_here().encode(t, in + i, out + i, 1, one);
    s = one;
  }
}
unsigned good_decode(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                     std::size_t n, unsigned prev) {
  return scalar_here().decode(t, in, out, n, prev);
}
void good_encode(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                 encode_state &s) {
  scalar_here().encode(t, in, out, n, s);
}
// Decoding that drops the top bit of the last byte of every vector.
unsigned wrong_decode(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                      std::size_t n, unsigned prev) {
  const unsigned last = scalar_here().decode(t, in, out, n, prev);
  for (std::size_t i = 63; i < n; i += 64)
    out[i] &= 0x7F;
  return last;
}
// The codes of two ties of one popcount class traded (0x03 and 0x05, both
// two one bits), and traded back before decoding: the counters and the
// round trip are right, only the codes are wrong.
std::uint8_t trade_ties(std::uint8_t c) { return c == 0x03 ? 0x05 : c == 0x05 ? 0x03 : c; }
void trades_ties(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                 encode_state &s) {
  scalar_here().encode(t, in, out, n, s);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = trade_ties(out[i]);
}
unsigned untrades_ties(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                       std::size_t n, unsigned prev) {
  for (std::size_t i = 0; i < n; ++i)
    stash[i] = trade_ties(in[i]);
  return scalar_here().decode(t, stash, out, n, prev);
}
// The last code of each call rotated by a bit (as many one bits), and
// rotated back before decoding.
std::uint8_t rotl1(std::uint8_t c) { return static_cast<std::uint8_t>(c << 1 | c >> 7); }
std::uint8_t rotr1(std::uint8_t c) { return static_cast<std::uint8_t>(c >> 1 | c << 7); }
void changes_last(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out, std::size_t n,
                  encode_state &s) {
  scalar_here().encode(t, in, out, n, s);
  if (n != 0) out[n - 1] = rotl1(out[n - 1]);
}
unsigned unchanges_last(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                        std::size_t n, unsigned prev) {
  std::memcpy(stash, in, n);
  if (n != 0) stash[n - 1] = rotr1(stash[n - 1]);
  return scalar_here().decode(t, stash, out, n, prev);
}
// The last code of a call shorter than a vector rotated, as a kernel whose
// loads and stores for such calls were wrong would give.
void changes_short_last(const codec_tables &t, const std::uint8_t *in, std::uint8_t *out,
                        std::size_t n, encode_state &s) {
  scalar_here().encode(t, in, out, n, s);
  if (n != 0 && n < 64) out[n - 1] = rotl1(out[n - 1]);
}
constexpr zolva::detail::cpu_features runs = 0, never_runs = zolva::detail::cpu_never;

const kernel_ops wrong_lane_kernel{"broken", "broken lane", 64, runs, wrong_lane, good_decode};
const kernel_ops no_carry_kernel{"broken", "broken carry", 64, runs, no_carry, good_decode};
const kernel_ops miscounted_kernel{"broken", "broken count", 64, runs, miscounted, good_decode};
const kernel_ops in_place_kernel{"broken", "broken in place", 64,
                                 runs,     reads_its_output,  good_decode};
const kernel_ops decode_kernel{"broken", "broken decode", 64, runs, good_encode, wrong_decode};
const kernel_ops ties_kernel{"broken", "broken ties", 64, runs, trades_ties, untrades_ties};
const kernel_ops last_code_kernel{"broken", "broken last code", 64,
                                  runs,     changes_last,       unchanges_last};
const kernel_ops short_call_kernel{"broken", "broken short call", 64,
                                   runs,     changes_short_last,  good_decode};
const kernel_ops sound_kernel{"sound", "sound", 64, runs, good_encode, good_decode};
const kernel_ops absent_kernel{"absent", "absent", 64, never_runs, good_encode, good_decode};

TEST(self_test, refuses_every_broken_kernel_and_dispatch_takes_the_next) {
  using zolva::detail::pick_kernel;
  const kernel_ops &scalar = zolva::detail::scalar_kernel;
  EXPECT_TRUE(zolva::detail::self_test(sound_kernel));
  for (const kernel_ops *broken :
       {&wrong_lane_kernel, &no_carry_kernel, &miscounted_kernel, &in_place_kernel, &decode_kernel,
        &ties_kernel, &last_code_kernel, &short_call_kernel}) {
    SCOPED_TRACE(broken->label);
    EXPECT_FALSE(zolva::detail::self_test(*broken));
    // The verdict is kept.
    EXPECT_EQ(broken->verdict.load(), 2);
    const kernel_ops *const list[] = {&scalar, &sound_kernel, broken, nullptr};
    EXPECT_EQ(pick_kernel(list, nullptr), &sound_kernel);
    EXPECT_EQ(pick_kernel(list, "broken"), nullptr);
    EXPECT_EQ(pick_kernel(list, "sound"), &sound_kernel);
  }
  // A kernel's broken form gives way to its next one; one marked for the
  // tests is never taken.
  const kernel_ops *const forms[] = {&sound_kernel, nullptr};
  const kernel_ops with_forms{"broken", "broken lane", 64, runs, wrong_lane, good_decode, forms};
  const kernel_ops *const list[] = {&scalar, &with_forms, nullptr};
  EXPECT_EQ(pick_kernel(list, "broken"), &sound_kernel);
  const kernel_ops test_form{"sound", "sound", 64, runs, good_encode, good_decode, nullptr, true};
  const kernel_ops *const test_forms[] = {&test_form, nullptr};
  const kernel_ops only_test_form{"broken",   "broken lane", 64,        runs,
                                  wrong_lane, good_decode,   test_forms};
  const kernel_ops *const second[] = {&scalar, &only_test_form, nullptr};
  EXPECT_EQ(std::string(pick_kernel(second, nullptr)->name), "scalar");
}

TEST(self_test, a_kernel_this_cpu_cannot_run_is_never_taken) {
  using zolva::detail::pick_kernel;
  const kernel_ops *const list[] = {&zolva::detail::scalar_kernel, &absent_kernel, nullptr};
  EXPECT_EQ(pick_kernel(list, "absent"), nullptr);
  EXPECT_EQ(std::string(pick_kernel(list, nullptr)->name), "scalar");
  // Never tested either.
  EXPECT_EQ(absent_kernel.verdict.load(), 0);
}

// Forcing a kernel of the build that this CPU cannot run (AVX-512 on an
// AVX2 machine, say) fails and leaves the kernel in use as it was.
TEST(codec, forcing_a_kernel_this_cpu_cannot_run_changes_nothing) {
  auto_kernel_after restore;
  ASSERT_TRUE(zolva::detail::select_kernel("scalar"));
  const std::string before = zolva::active_kernel();
  for (const kernel_ops *k : built_kernels()) {
    if (k->for_tests || zolva::detail::find_kernel(k->name) != k) continue;
    bool runs = k->runs_here();
    for (const kernel_ops *const *f = k->forms; f != nullptr && *f != nullptr; ++f)
      runs = runs || (!(*f)->for_tests && (*f)->runs_here());
    if (runs) continue;
    EXPECT_FALSE(zolva::detail::select_kernel(k->name)) << k->name;
    EXPECT_EQ(zolva::active_kernel(), before);
  }
  EXPECT_FALSE(zolva::detail::select_kernel("no such kernel"));
  EXPECT_EQ(zolva::active_kernel(), before);
}

} // namespace
