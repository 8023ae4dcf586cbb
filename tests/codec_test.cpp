// The codec against the reference coder, kernel by kernel: every kernel of
// the build and every other form of each (the scalar kernel's portable bit
// count, say); those this CPU cannot run skip.
#include <zolva/codec.hpp>

#include "kernel.hpp"
#include "kernel_select.hpp"

#include <kernels.hpp>
#include <reference.hpp>
#include <support.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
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
  return info.param->name;
}

INSTANTIATE_TEST_SUITE_P(kernels, kernel_test, testing::ValuesIn(built_kernels()), label_of);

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

TEST(codec, worked_examples_and_counters_with_every_kernel) {
  for (const auto &e : test_support::worked_examples)
    EXPECT_EQ(reference_encode(e.in), e.out) << "the reference, " << e.in.substr(0, 5);
  auto_kernel_after restore;
  for (const char *const *name = zolva::available_kernels(); *name != nullptr; ++name) {
    ASSERT_TRUE(zolva::detail::select_kernel(*name));
    EXPECT_STREQ(zolva::active_kernel(), *name);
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
                                  3 * distance + 5, std::size_t{5000}, std::size_t{20011}}) {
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

TEST(codec, forcing_a_kernel_by_name) {
  auto_kernel_after restore;
  const char *const *names = zolva::available_kernels();
  ASSERT_NE(names[0], nullptr);
  EXPECT_STREQ(names[0], "scalar");
  const std::string chosen = zolva::active_kernel();
  ASSERT_TRUE(zolva::detail::select_kernel("scalar"));
  EXPECT_FALSE(zolva::detail::select_kernel("no such kernel"));
  EXPECT_STREQ(zolva::active_kernel(), "scalar");
  ASSERT_TRUE(zolva::detail::select_kernel("auto"));
  EXPECT_EQ(zolva::active_kernel(), chosen);
  // The one chosen at start-up is the last this CPU runs.
  std::size_t n = 0;
  while (names[n] != nullptr)
    ++n;
  EXPECT_EQ(chosen, names[n - 1]);
}

// The list that the benchmarks and the Python module offer: every kernel of
// the build that this CPU runs, in the build's order, and none of their
// other forms (which only these tests reach).
TEST(codec, available_kernels_are_the_kernels_of_the_build_this_cpu_runs) {
  std::vector<std::string> expected, listed;
  for (const kernel_ops *k : built_kernels())
    if (zolva::detail::find_kernel(k->name) == k && k->runs_here()) expected.push_back(k->name);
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
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(t.v1[i], r.byte_of[i]) << i;
    EXPECT_EQ(t.v2[i], r.rank_of[i]) << i;
    EXPECT_EQ(t.index[i], reference_index(0, i)) << i;
    EXPECT_EQ(t.offset[i], reference_byte(0, i)) << i;
  }
  // The rank order's v1[255 - r] is ~v1[r]: its tables fold.
  EXPECT_TRUE(t.folds);
}

// --- The encode checks -------------------------------------------------------------

// v1 with the bytes of ranks 1 and 2 swapped: a byte one step above its
// predecessor is coded 0x01, which decodes one step down.
codec_tables swapped_tables() {
  const reference_ranks &r = reference_rank_order();
  int v1[256], v2[256];
  for (int i = 0; i < 256; ++i) {
    v1[i] = r.byte_of[i];
    v2[i] = r.rank_of[i];
  }
  std::swap(v1[1], v1[2]);
  return zolva::detail::make_codec_tables(v1, v2);
}

// Random bytes none of which is one step from its predecessor, but for
// the byte at `at`, which is one step up.
bytes with_one_step_up_at(std::size_t n, std::size_t at) {
  std::mt19937 gen(static_cast<unsigned>(5 + at));
  bytes in = random_bytes(n, gen);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned prev = i == 0 ? 0 : in[i - 1];
    if (i == at)
      in[i] = static_cast<std::uint8_t>(prev + 1);
    else
      while (((in[i] - prev) & 255) == 1 || ((prev - in[i]) & 255) == 1)
        in[i] = static_cast<std::uint8_t>(in[i] + 3);
  }
  return in;
}

#if GTEST_HAS_DEATH_TEST
TEST_P(kernel_test, a_code_that_does_not_decode_back_ends_the_process) {
  const codec_tables broken = swapped_tables();
  // Not a multiple of any vector: the last byte is in a kernel's tail.
  const std::size_t n = 4096 + 5;
  for (const std::size_t at : {std::size_t{0}, std::size_t{45}, n - 1}) {
    SCOPED_TRACE(testing::Message() << "at " << at);
    bytes in = with_one_step_up_at(n, at), out(n);
    const auto encode = [&](std::uint8_t *to) {
      encode_state state{0, 0, 0};
      k.encode(broken, in.data(), to, n, state);
    };
    EXPECT_DEATH(encode(out.data()), "Hard assertion failed: v2\\[ch3\\]==ch2");
    EXPECT_DEATH(encode(in.data()), "Hard assertion failed: v2\\[ch3\\]==ch2");
  }
  // Without the pair, the same tables pass.
  bytes in = with_one_step_up_at(n, n), out(n);
  encode_state state{0, 0, 0};
  k.encode(broken, in.data(), out.data(), n, state);
  reference_encoder ref;
  bytes expected(n);
  ref.encode(in.data(), expected.data(), n);
  EXPECT_EQ(out, expected);
}
#endif

} // namespace
