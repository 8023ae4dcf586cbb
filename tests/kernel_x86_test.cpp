// The SSSE3 and AVX2 kernels against a per-byte code written here from its
// definition, over the tables that steer them onto their two lookup paths.
#include "kernel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using zolva::detail::codec_tables;
using zolva::detail::encode_state;
using zolva::detail::kernel_ops;
using bytes = std::vector<std::uint8_t>;

// --- The code as defined, a byte at a time ---------------------------------

int ones(int b) {
  int n = 0;
  for (int i = 0; i < 8; ++i)
    n += (b >> i) & 1;
  return n;
}

// Upward by d steps is index 2d, downward by 256 - d steps 2(256 - d) - 1;
// the smaller wins, and the same byte is 0.
int delta_index(int prev, int ch) {
  const int d = ((ch - prev) % 256 + 256) % 256;
  if (d == 0) return 0;
  return std::min(2 * d, 2 * (256 - d) - 1);
}

int delta_byte(int prev, int n) {
  int c = n % 2 == 0 ? prev + n / 2 : prev - n / 2 - 1;
  if (c < 0) c += 256;
  if (c >= 256) c -= 256;
  return c;
}

struct rank_order {
  std::vector<int> v1, v2;
};

// Bytes by their one bits, ties in ascending order.
rank_order true_order() {
  rank_order r{std::vector<int>(256), std::vector<int>(256)};
  std::iota(r.v1.begin(), r.v1.end(), 0);
  std::stable_sort(r.v1.begin(), r.v1.end(), [](int a, int b) { return ones(a) < ones(b); });
  for (int i = 0; i < 256; ++i)
    r.v2[r.v1[i]] = i;
  return r;
}

struct coded {
  bytes out;
  std::uint64_t ones_in = 0, ones_out = 0;
};

coded reference_encode(const rank_order &r, const bytes &in, int prev = 0) {
  coded c;
  for (const std::uint8_t ch : in) {
    const int code = r.v1[delta_index(prev, ch)];
    c.out.push_back(static_cast<std::uint8_t>(code));
    c.ones_in += static_cast<unsigned>(ones(ch));
    c.ones_out += static_cast<unsigned>(ones(code));
    prev = ch;
  }
  return c;
}

bytes reference_decode(const rank_order &r, const bytes &in, int prev = 0) {
  bytes out;
  for (const std::uint8_t b : in) {
    prev = delta_byte(prev, r.v2[b]);
    out.push_back(static_cast<std::uint8_t>(prev));
  }
  return out;
}

TEST(kernel_x86_reference, gives_the_worked_rows) {
  const rank_order r = true_order();
  struct row {
    int prev, ch, index, out;
  };
  const row rows[] = {{0, 0, 0, 0x00},     {0, 255, 1, 0x01},    {0, 1, 2, 0x02},
                      {0, 254, 3, 0x04},   {0, 2, 4, 0x08},      {65, 66, 2, 0x02},
                      {66, 65, 1, 0x01},   {255, 0, 2, 0x02},    {0, 127, 254, 0xFE},
                      {0, 129, 253, 0xFD}, {0, 128, 255, 0xFF},  {10, 138, 255, 0xFF},
                      {97, 32, 129, 0x8B}, {200, 72, 255, 0xFF}, {128, 0, 255, 0xFF}};
  for (const row &w : rows) {
    EXPECT_EQ(delta_index(w.prev, w.ch), w.index) << w.prev << " " << w.ch;
    EXPECT_EQ(r.v1[w.index], w.out) << w.prev << " " << w.ch;
    EXPECT_EQ(delta_byte(w.prev, w.index), w.ch) << w.prev << " " << w.ch;
  }
  EXPECT_EQ(reference_encode(r, {'A', 'B', 'C'}).out, (bytes{0x8D, 0x02, 0x02}));
  EXPECT_EQ(reference_encode(r, {'H', 'e', 'l', 'l', 'o'}).out,
            (bytes{0xB1, 0x45, 0x0C, 0x00, 0x20}));
}

// --- Table sets -------------------------------------------------------------

// A code whose v1 and v2 are still inverse, with v2 as given.
rank_order from_v2(std::vector<int> v2) {
  rank_order r{std::vector<int>(256), std::move(v2)};
  for (int b = 0; b < 256; ++b)
    r.v1[r.v2[b]] = b;
  return r;
}

struct table_set {
  const char *name;
  rank_order order;
  bool nibble_form; // whether v2 is G(high nibble, ones of low nibble) + L(low nibble)
};

std::vector<table_set> table_sets() {
  std::vector<table_set> sets;
  sets.push_back({"rank", true_order(), true});
  std::vector<int> v2(256);
  std::iota(v2.begin(), v2.end(), 0);
  sets.push_back({"identity", from_v2(v2), true});
  // Two bytes of one class traded: the nibble form fails at them only.
  v2 = true_order().v2;
  std::swap(v2[0x35], v2[0x36]);
  sets.push_back({"rank, two swapped", from_v2(v2), false});
  std::mt19937 rng(12);
  std::iota(v2.begin(), v2.end(), 0);
  std::shuffle(v2.begin(), v2.end(), rng);
  sets.push_back({"random", from_v2(v2), false});
  return sets;
}

codec_tables tables_of(const rank_order &r) {
  return zolva::detail::make_codec_tables(r.v1.data(), r.v2.data());
}

TEST(kernel_x86_tables, find_the_nibble_form_exactly_where_v2_has_it) {
  for (const table_set &s : table_sets())
    EXPECT_EQ(tables_of(s.order).x86.v2_nibbles, s.nibble_form) << s.name;
}

// --- The kernels -------------------------------------------------------------

class kernel_x86 : public testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    k = zolva::detail::find_kernel(GetParam());
    ASSERT_NE(k, nullptr);
    if (!k->runs_here()) GTEST_SKIP() << "this CPU has no " << GetParam();
  }

  // Encodes `in` in calls cut at `cuts` (ascending offsets), checking what
  // each call leaves in the state.
  coded encode(const codec_tables &t, const bytes &in, const std::vector<std::size_t> &cuts = {},
               unsigned prev = 0) const {
    coded c;
    c.out.assign(in.size(), 0);
    encode_state state{prev, 0, 0};
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
      const std::size_t to = i < cuts.size() ? cuts[i] : in.size();
      // Exactly sized copies, so that the sanitizer sees any access outside.
      const bytes part(in.begin() + static_cast<std::ptrdiff_t>(from),
                       in.begin() + static_cast<std::ptrdiff_t>(to));
      bytes out(part.size());
      k->encode(t, part.data(), out.data(), part.size(), state);
      std::copy(out.begin(), out.end(), c.out.begin() + static_cast<std::ptrdiff_t>(from));
      EXPECT_EQ(state.prev, to == 0 ? prev : in[to - 1]);
      from = to;
    }
    c.ones_in = state.ones_in;
    c.ones_out = state.ones_out;
    return c;
  }

  bytes decode(const codec_tables &t, const bytes &in, const std::vector<std::size_t> &cuts = {},
               unsigned prev = 0) const {
    bytes result(in.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
      const std::size_t to = i < cuts.size() ? cuts[i] : in.size();
      const bytes part(in.begin() + static_cast<std::ptrdiff_t>(from),
                       in.begin() + static_cast<std::ptrdiff_t>(to));
      bytes out(part.size());
      const unsigned last = k->decode(t, part.data(), out.data(), part.size(), prev);
      EXPECT_EQ(last, to == from ? prev : out.back());
      prev = last;
      std::copy(out.begin(), out.end(), result.begin() + static_cast<std::ptrdiff_t>(from));
      from = to;
    }
    return result;
  }

  const kernel_ops *k = nullptr;
};

void expect_same(const coded &got, const coded &want, const std::string &what) {
  EXPECT_EQ(got.out, want.out) << what;
  EXPECT_EQ(got.ones_in, want.ones_in) << what;
  EXPECT_EQ(got.ones_out, want.ones_out) << what;
}

bytes random_bytes(std::size_t n, std::mt19937 &rng) {
  bytes b(n);
  for (std::uint8_t &c : b)
    c = static_cast<std::uint8_t>(rng());
  return b;
}

// Every pair (a, b) of bytes exactly once as neighbours: the Lyndon words of
// length 1 and 2 in order, then the first byte again.
bytes all_pairs() {
  bytes s;
  for (int a = 0; a < 256; ++a) {
    s.push_back(static_cast<std::uint8_t>(a));
    for (int b = a + 1; b < 256; ++b) {
      s.push_back(static_cast<std::uint8_t>(a));
      s.push_back(static_cast<std::uint8_t>(b));
    }
  }
  s.push_back(0);
  return s;
}

TEST(kernel_x86_reference, all_pairs_holds_every_pair_once) {
  const bytes s = all_pairs();
  ASSERT_EQ(s.size(), 65537u);
  std::vector<int> seen(65536);
  for (std::size_t i = 1; i < s.size(); ++i)
    ++seen[s[i - 1] * 256 + s[i]];
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 65536);
}

TEST_P(kernel_x86, codes_every_pair_at_every_lane) {
  const bytes pairs = all_pairs();
  for (const table_set &s : table_sets()) {
    const codec_tables t = tables_of(s.order);
    // Shifting the stream by 0..63 bytes puts each pair at every position
    // of a vector.
    for (std::size_t shift = 0; shift < 64; ++shift) {
      bytes in(shift, 0x5A);
      in.insert(in.end(), pairs.begin(), pairs.end());
      const std::string what = std::string(s.name) + ", shift " + std::to_string(shift);
      expect_same(encode(t, in), reference_encode(s.order, in), what);
      EXPECT_EQ(decode(t, in), reference_decode(s.order, in)) << what;
      if (HasFailure()) return;
    }
  }
}

TEST_P(kernel_x86, codes_every_length_from_any_previous_byte) {
  std::mt19937 rng(7);
  std::vector<std::size_t> lengths(301);
  std::iota(lengths.begin(), lengths.end(), 0);
  for (std::size_t n = 4064; n <= 4130; ++n)
    lengths.push_back(n);
  for (const table_set &s : table_sets()) {
    const codec_tables t = tables_of(s.order);
    for (const std::size_t n : lengths) {
      const bytes in = random_bytes(n, rng);
      const int prev = static_cast<int>(rng() & 255);
      const std::string what = std::string(s.name) + ", " + std::to_string(n) + " bytes";
      expect_same(encode(t, in, {}, static_cast<unsigned>(prev)),
                  reference_encode(s.order, in, prev), what);
      EXPECT_EQ(decode(t, in, {}, static_cast<unsigned>(prev)), reference_decode(s.order, in, prev))
          << what;
      if (HasFailure()) return;
    }
  }
}

TEST_P(kernel_x86, any_split_into_calls_gives_the_same_bytes) {
  std::mt19937 rng(3);
  const rank_order r = true_order();
  const codec_tables t = tables_of(r);
  const bytes in = random_bytes(20000, rng);
  const coded want = reference_encode(r, in);
  const bytes want_decoded = reference_decode(r, in);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0;;) {
      // Short calls as well as ones of many vectors, and empty ones.
      at += rng() % 4 == 0 ? rng() % 3000 : rng() % 70;
      if (at >= in.size()) break;
      cuts.push_back(at);
    }
    expect_same(encode(t, in, cuts), want, "round " + std::to_string(round));
    EXPECT_EQ(decode(t, in, cuts), want_decoded) << "round " << round;
  }
}

TEST_P(kernel_x86, counts_full_vectors_without_overflow) {
  // 0xFF and 0x7F alternating differ by 128 everywhere: both sides have
  // nearly eight one bits a byte, over many vectors of one call.
  const rank_order r = true_order();
  bytes in(4096);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = i % 2 == 0 ? 0xFF : 0x7F;
  const coded got = encode(tables_of(r), in);
  expect_same(got, reference_encode(r, in), "alternating");
  EXPECT_EQ(got.ones_in, 2048u * 8 + 2048u * 7);
  EXPECT_EQ(got.ones_out, 1u + 4095u * 8);
}

TEST_P(kernel_x86, works_in_place_at_every_offset) {
  std::mt19937 rng(5);
  for (const table_set &s : table_sets()) {
    const codec_tables t = tables_of(s.order);
    for (std::size_t offset = 0; offset < 64; ++offset) {
      const bytes in = random_bytes(300 + offset, rng);
      bytes buf(offset);
      buf.insert(buf.end(), in.begin(), in.end());
      encode_state state{0, 0, 0};
      k->encode(t, buf.data() + offset, buf.data() + offset, in.size(), state);
      const coded want = reference_encode(s.order, in);
      const std::string what = std::string(s.name) + ", offset " + std::to_string(offset);
      EXPECT_TRUE(std::equal(want.out.begin(), want.out.end(), buf.begin() + offset)) << what;
      EXPECT_EQ(state.prev, in.back()) << what;
      k->decode(t, buf.data() + offset, buf.data() + offset, in.size(), 0);
      const bytes decoded = reference_decode(s.order, want.out);
      EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), buf.begin() + offset)) << what;
      if (HasFailure()) return;
    }
  }
}

// abort ends a process with SIGABRT on POSIX and with exit code 3 on Windows.
bool aborted(int status) {
#ifdef _WIN32
  return testing::ExitedWithCode(3)(status);
#else
  return testing::KilledBySignal(SIGABRT)(status);
#endif
}

using kernel_x86_death = kernel_x86;

// In place, so that a check that let outputs overwrite their inputs before
// it reports would find nothing wrong in them any more.
void encode_in_place(const kernel_ops &k, const codec_tables &t, bytes in) {
  encode_state state{0, 0, 0};
  k.encode(t, in.data(), in.data(), in.size(), state);
}

TEST_P(kernel_x86_death, a_broken_rank_table_fails_the_rank_check) {
  // One step up (index 2) and one step down (index 1) trade their codes in
  // v1, or in v2.
  rank_order broken_v1 = true_order(), broken_v2 = true_order();
  std::swap(broken_v1.v1[1], broken_v1.v1[2]);
  std::swap(broken_v2.v2[0x01], broken_v2.v2[0x02]);
  const codec_tables t1 = tables_of(broken_v1), t2 = tables_of(broken_v2);
  ASSERT_FALSE(t2.x86.v2_nibbles);
  // Steps of 3, with one step of 1 at `at`, code to bytes that pass the
  // check however they are read back, so a check that let its outputs
  // overwrite their inputs would find nothing wrong there.
  const auto steps = [](std::size_t at) {
    bytes in(100);
    unsigned c = 0x40;
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = static_cast<std::uint8_t>(c += i == at ? 1 : 3);
    return in;
  };
  encode_in_place(*k, t1, steps(100));
  encode_in_place(*k, t2, steps(100));
  const std::string message = "Hard assertion failed: v2\\[ch3\\]==ch2, file zolva/codec\\.cpp";
  // Inside a vector, and in the bytes after the last.
  for (const std::size_t at : {40, 98}) {
    EXPECT_EXIT(encode_in_place(*k, t1, steps(at)), aborted, message) << "at " << at;
    EXPECT_EXIT(encode_in_place(*k, t2, steps(at)), aborted, message) << "at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(vector, kernel_x86, testing::Values("ssse3", "avx2"));
INSTANTIATE_TEST_SUITE_P(vector, kernel_x86_death, testing::Values("ssse3", "avx2"));

} // namespace
