// Every kernel over tables other than the rank order's, which steer the
// vector kernels onto their general lookups (no nibble form of v2 on x86,
// no fold of the tables), held against the reference coder; the sweeps
// over the rank order's own tables are codec_test's.
#include "kernel.hpp"
#if ZOLVA_X86
#include "kernel_x86.hpp"
#endif

#include <bytes.hpp>
#include <kernels.hpp>
#include <reference.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::every_pair;
using test_support::random_bytes;
using test_support::reference_encoder;
using test_support::reference_rank_order;
using test_support::reference_ranks;
using zolva::detail::codec_tables;
using zolva::detail::encode_state;
using zolva::detail::kernel_ops;
using bytes = std::vector<std::uint8_t>;

// --- Table sets -------------------------------------------------------------

// A code whose v1 and v2 are still inverse, with v2 as given.
reference_ranks from_v2(const std::vector<int> &v2) {
  reference_ranks r{};
  for (int b = 0; b < 256; ++b) {
    r.rank_of[b] = v2[static_cast<std::size_t>(b)];
    r.byte_of[v2[static_cast<std::size_t>(b)]] = b;
  }
  return r;
}

struct table_set {
  const char *name;
  reference_ranks order;
  bool nibble_form; // whether v2 is G(high nibble, ones of low nibble) + L(low nibble)
  bool folds;       // whether v1[255 - r] == ~v1[r] for every rank r
};

// The rank order and four others: the identity has the nibble form and
// the fold as well; the rest lack one or both, so the kernels take their
// general lookups.
std::vector<table_set> table_sets() {
  std::vector<table_set> sets;
  sets.push_back({"rank", reference_rank_order(), true, true});
  std::vector<int> v2(256);
  std::iota(v2.begin(), v2.end(), 0);
  sets.push_back({"identity", from_v2(v2), true, true});
  // Two bytes of one class traded: the nibble form fails at them only, and
  // so does the fold, as their complements keep their ranks.
  v2.assign(reference_rank_order().rank_of, reference_rank_order().rank_of + 256);
  std::swap(v2[0x35], v2[0x36]);
  sets.push_back({"rank, two swapped", from_v2(v2), false, false});
  // Those two and their complements traded: the fold holds again.
  std::swap(v2[0xCA], v2[0xC9]);
  sets.push_back({"rank, two pairs swapped", from_v2(v2), false, true});
  std::mt19937 rng(12);
  std::iota(v2.begin(), v2.end(), 0);
  std::shuffle(v2.begin(), v2.end(), rng);
  sets.push_back({"random", from_v2(v2), false, false});
  return sets;
}

// The sets the sweeps below run over: the rank order's tables are swept by
// codec_test for every kernel.
std::vector<table_set> other_table_sets() {
  std::vector<table_set> sets = table_sets();
  sets.erase(sets.begin());
  return sets;
}

codec_tables tables_of(const reference_ranks &r) {
  return zolva::detail::make_codec_tables(r.byte_of, r.rank_of);
}

TEST(codec_tables, find_the_nibble_form_and_the_fold_exactly_where_they_hold) {
  for (const table_set &s : table_sets()) {
#if ZOLVA_X86
    EXPECT_EQ(zolva::detail::make_x86_tables(tables_of(s.order)).v2_nibbles, s.nibble_form)
        << s.name;
#endif
    EXPECT_EQ(tables_of(s.order).folds, s.folds) << s.name;
  }
}

#if ZOLVA_X86
// What the CPUID words and XCR0 give: a vector feature counts only where
// the operating system saves its registers, AVX2 the SSE and AVX state
// (XCR0 bits 1, 2), AVX-512 also the mask registers and both halves of the
// 512-bit ones (bits 5 to 7).
TEST(cpu_features, count_only_with_the_state_the_os_saves) {
  using namespace zolva::detail;
  constexpr std::uint32_t l1 = 1u << 9 | 1u << 23;                        // SSSE3, POPCNT
  constexpr std::uint32_t l7b = 1u << 5 | 1u << 16 | 1u << 30 | 1u << 31; // AVX2, F, BW, VL
  constexpr std::uint32_t l7c = 1u << 1 | 1u << 12 | 1u << 14;            // VBMI, BITALG, VPOPCNTDQ
  constexpr cpu_features base = cpu_ssse3 | cpu_popcnt;
  constexpr cpu_features avx512 = cpu_avx512f | cpu_avx512bw | cpu_avx512vl | cpu_avx512vbmi |
                                  cpu_avx512bitalg | cpu_avx512vpopcntdq;
  struct row {
    std::uint32_t leaf1_ecx, leaf7_ebx, leaf7_ecx;
    std::uint64_t xcr0;
    cpu_features want;
  };
  const row rows[] = {
      {0, 0, 0, 0, 0},
      {l1, l7b, l7c, 0, base},
      {l1, l7b, l7c, 0x3, base},
      {l1, l7b, l7c, 0x7, base | cpu_avx2},
      {l1, l7b, l7c, 0xE7, base | cpu_avx2 | avx512},
      {l1, l7b, l7c, 0x2FF, base | cpu_avx2 | avx512},
      {l1, l7b, l7c, 0xE6, base | cpu_avx2 | avx512},
      {l1, l7b, l7c, 0xE3, base},
      {l1, l7b, l7c, 0x67, base | cpu_avx2},
      {l1, l7b, l7c, 0xA7, base | cpu_avx2},
      {l1, l7b, l7c, 0xC7, base | cpu_avx2},
      {1u << 9, 1u << 5, 0, 0xE7, cpu_ssse3 | cpu_avx2},
      {l1, l7b & ~(1u << 30), 1u << 1, 0xE7,
       base | cpu_avx2 | cpu_avx512f | cpu_avx512vl | cpu_avx512vbmi},
      {0, 0, 1u << 14, 0xE7, cpu_avx512vpopcntdq},
  };
  for (const row &r : rows)
    EXPECT_EQ(x86_features(r.leaf1_ecx, r.leaf7_ebx, r.leaf7_ecx, r.xcr0), r.want)
        << std::hex << r.leaf1_ecx << " " << r.leaf7_ebx << " " << r.leaf7_ecx << " " << r.xcr0;
}

// The codec's own query against GCC's detector (which reads every leaf and
// also checks XCR0), feature by feature.
TEST(cpu_features, agree_with_the_compilers_detector) {
  using namespace zolva::detail;
  __builtin_cpu_init();
  const cpu_features f = cpu_has();
  EXPECT_EQ((f & cpu_popcnt) != 0, __builtin_cpu_supports("popcnt") != 0);
  EXPECT_EQ((f & cpu_ssse3) != 0, __builtin_cpu_supports("ssse3") != 0);
  EXPECT_EQ((f & cpu_avx2) != 0, __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ((f & cpu_avx512f) != 0, __builtin_cpu_supports("avx512f") != 0);
  EXPECT_EQ((f & cpu_avx512bw) != 0, __builtin_cpu_supports("avx512bw") != 0);
  EXPECT_EQ((f & cpu_avx512vl) != 0, __builtin_cpu_supports("avx512vl") != 0);
  EXPECT_EQ((f & cpu_avx512vbmi) != 0, __builtin_cpu_supports("avx512vbmi") != 0);
  EXPECT_EQ((f & cpu_avx512bitalg) != 0, __builtin_cpu_supports("avx512bitalg") != 0);
  EXPECT_EQ((f & cpu_avx512vpopcntdq) != 0, __builtin_cpu_supports("avx512vpopcntdq") != 0);
  EXPECT_EQ(f & (cpu_neon | cpu_never), 0u);
  EXPECT_EQ(cpu_has(), f);
  EXPECT_EQ(x86_cpuid_features(), f);
}
#elif ZOLVA_ARM64
TEST(cpu_features, neon_is_the_baseline) {
  EXPECT_EQ(zolva::detail::cpu_has(), zolva::detail::cpu_neon);
}
#endif

// --- The kernels -------------------------------------------------------------

struct coded {
  bytes out;
  std::uint64_t ones_in = 0, ones_out = 0;
};

// The reference's code of `in` from `prev`, over the tables of `order`.
coded reference_code(const reference_ranks &order, const bytes &in, unsigned prev = 0) {
  reference_encoder ref;
  ref.ranks = &order;
  ref.prev = prev;
  coded c;
  c.out.resize(in.size());
  ref.encode(in.data(), c.out.data(), in.size());
  c.ones_in = ref.ones_in;
  c.ones_out = ref.ones_out;
  return c;
}

class kernel_tables : public testing::TestWithParam<const kernel_ops *> {
protected:
  void SetUp() override {
    k = GetParam();
    if (!k->runs_here()) GTEST_SKIP() << "this CPU cannot run the " << k->name << " kernel";
  }

  // One call over `in`, checking what it leaves in the state. The output
  // is exactly as long as the input, so that a sanitizer sees any access
  // outside either.
  coded encode(const codec_tables &t, const bytes &in, unsigned prev = 0) const {
    coded c;
    c.out.assign(in.size(), 0);
    encode_state state{prev, 0, 0};
    k->encode(t, in.data(), c.out.data(), in.size(), state);
    EXPECT_EQ(state.prev, in.empty() ? prev : in.back());
    c.ones_in = state.ones_in;
    c.ones_out = state.ones_out;
    return c;
  }

  bytes decode(const codec_tables &t, const bytes &in, unsigned prev = 0) const {
    bytes out(in.size());
    const unsigned last = k->decode(t, in.data(), out.data(), in.size(), prev);
    EXPECT_EQ(last, in.empty() ? prev : out.back());
    return out;
  }

  const kernel_ops *k = nullptr;
};

void expect_same(const coded &got, const coded &want, const std::string &what) {
  EXPECT_EQ(got.out, want.out) << what;
  EXPECT_EQ(got.ones_in, want.ones_in) << what;
  EXPECT_EQ(got.ones_out, want.ones_out) << what;
}

// The code is a bijection, so decoding the reference's output must give
// the input back.
TEST_P(kernel_tables, codes_every_pair_at_every_lane) {
  const bytes pairs = every_pair();
  for (const table_set &s : other_table_sets()) {
    const codec_tables t = tables_of(s.order);
    // Shifting the stream by 0..63 bytes puts each pair at every position
    // of a vector.
    for (std::size_t shift = 0; shift < 64; ++shift) {
      bytes in(shift, 0x5A);
      in.insert(in.end(), pairs.begin(), pairs.end());
      const std::string what = std::string(s.name) + ", shift " + std::to_string(shift);
      const coded want = reference_code(s.order, in);
      expect_same(encode(t, in), want, what);
      EXPECT_EQ(decode(t, want.out), in) << what;
      if (HasFailure()) return;
    }
  }
}

TEST_P(kernel_tables, codes_every_length_from_any_previous_byte) {
  std::mt19937 rng(7);
  std::vector<std::size_t> lengths(301);
  std::iota(lengths.begin(), lengths.end(), 0);
  for (std::size_t n = 4064; n <= 4130; ++n)
    lengths.push_back(n);
  for (const table_set &s : other_table_sets()) {
    const codec_tables t = tables_of(s.order);
    for (const std::size_t n : lengths) {
      const bytes in = random_bytes(n, rng);
      const unsigned prev = rng() & 255;
      const std::string what = std::string(s.name) + ", " + std::to_string(n) + " bytes";
      const coded want = reference_code(s.order, in, prev);
      expect_same(encode(t, in, prev), want, what);
      EXPECT_EQ(decode(t, want.out, prev), in) << what;
      if (HasFailure()) return;
    }
  }
}

TEST_P(kernel_tables, counts_full_vectors_without_overflow) {
  // 0xFF and 0x7F alternating differ by 128 everywhere: both sides have
  // nearly eight one bits a byte, over many vectors of one call.
  const reference_ranks &r = reference_rank_order();
  bytes in(4096);
  for (std::size_t i = 0; i < in.size(); ++i)
    in[i] = i % 2 == 0 ? 0xFF : 0x7F;
  const coded got = encode(tables_of(r), in);
  expect_same(got, reference_code(r, in), "alternating");
  EXPECT_EQ(got.ones_in, 2048u * 8 + 2048u * 7);
  EXPECT_EQ(got.ones_out, 1u + 4095u * 8);
}

TEST_P(kernel_tables, works_in_place_at_every_offset) {
  std::mt19937 rng(5);
  for (const table_set &s : other_table_sets()) {
    const codec_tables t = tables_of(s.order);
    for (std::size_t offset = 0; offset < 64; ++offset) {
      const bytes in = random_bytes(300 + offset, rng);
      bytes buf(offset);
      buf.insert(buf.end(), in.begin(), in.end());
      encode_state state{0, 0, 0};
      k->encode(t, buf.data() + offset, buf.data() + offset, in.size(), state);
      const coded want = reference_code(s.order, in);
      const std::string what = std::string(s.name) + ", offset " + std::to_string(offset);
      EXPECT_TRUE(std::equal(want.out.begin(), want.out.end(), buf.begin() + offset)) << what;
      EXPECT_EQ(state.prev, in.back()) << what;
      k->decode(t, buf.data() + offset, buf.data() + offset, in.size(), 0);
      EXPECT_TRUE(std::equal(in.begin(), in.end(), buf.begin() + offset)) << what;
      if (HasFailure()) return;
    }
  }
}

std::string label_of(const testing::TestParamInfo<const kernel_ops *> &info) {
  return test_support::test_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(kernels, kernel_tables, testing::ValuesIn(test_support::built_kernels()),
                         label_of);

} // namespace
