/*
 * Holds popcount, byte2n, n2byte and the tables v1 and v2 against slow references and hand-worked
 * rows. The delta tests sweep all pairs of byte values outside the fixture, while the table tests
 * use a fixture that calls build_tables first, because v1 and v2 are shared by the whole program.
 * The worked rows follow the full path: byte2n turns a pair into an index, v1 turns that into the
 * output byte, and v2 and n2byte lead back.
 */
#include "rank.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

using zolva::byte2n;
using zolva::n2byte;
using zolva::v1;
using zolva::v2;

namespace {

// References written straight from the definitions, deliberately slow.
int slow_popcount(std::uint32_t v) {
  int n = 0;
  for (int bit = 0; bit < 8; ++bit)
    n += (v >> bit) & 1;
  return n;
}

// The shorter way round the circle; a tie (128 steps) goes downward.
int slow_byte2n(int prev, int ch) {
  // For prev 255 and ch 0, below is 0 and above is 256, so down is 509 and up is 2, and the wrap
  // upward wins.
  const int below = ch < prev ? ch : ch - 256;
  const int above = ch < prev ? ch + 256 : ch;
  // Downward indices are odd and upward ones even, so they never collide: at 128 steps down is 255
  // and up is 256.
  const int down = 2 * (prev - below) - 1;
  const int up = 2 * (above - prev);
  if (ch == prev) return 0;
  return up <= down ? up : down;
}

int slow_n2byte(int prev, int n) {
  // Odd n goes down (n + 1) / 2 steps: 1 gives prev - 1 and 255 gives prev - 128. No step exceeds
  // 128, so one correction by 256 is enough.
  int c = n % 2 == 0 ? prev + n / 2 : prev - n / 2 - 1;
  if (c < 0) c += 256;
  if (c >= 256) c -= 256;
  return c;
}

TEST(rank, popcount_counts_the_low_eight_bits) {
  for (std::uint32_t v = 0; v < 256; ++v)
    ASSERT_EQ(zolva::popcount(v), slow_popcount(v)) << v;
  EXPECT_EQ(zolva::popcount(0x00), 0);
  EXPECT_EQ(zolva::popcount(0xFF), 8);
  EXPECT_EQ(zolva::popcount(0x100), 0);
  EXPECT_EQ(zolva::popcount(0x1FE), 7);
  EXPECT_EQ(zolva::popcount(0xFFFFFFFFu), 8);
}

TEST(rank, delta_code_matches_its_definition_for_every_pair) {
  for (int prev = 0; prev < 256; ++prev) {
    std::set<int> seen;
    for (int ch = 0; ch < 256; ++ch) {
      const int n = byte2n(prev, ch);
      ASSERT_EQ(n, slow_byte2n(prev, ch)) << "byte2n(" << prev << ", " << ch << ")";
      // Here ch serves as the index, so the inner loop also covers all 256 values of n.
      ASSERT_EQ(n2byte(prev, ch), slow_n2byte(prev, ch)) << "n2byte(" << prev << ", " << ch << ")";
      ASSERT_EQ(n2byte(prev, n), ch) << "prev " << prev << ", ch " << ch;
      seen.insert(n);
    }
    // 256 distinct non-negative indices with 255 as the largest can only be 0 to 255.
    ASSERT_EQ(seen.size(), 256u) << "byte2n(" << prev << ", .) is not a bijection";
    EXPECT_EQ(*seen.rbegin(), 255);
  }
}

TEST(rank, delta_code_edge_cases) {
  for (int p = 0; p < 256; ++p) {
    EXPECT_EQ(byte2n(p, p), 0);
    EXPECT_EQ(n2byte(p, 0), p);
  }
  struct row {
    int prev, ch, n;
  };
  const row rows[] = {
      {0, 128, 255}, {128, 0, 255}, {10, 138, 255},  {200, 72, 255}, // 128 steps: downward
      {255, 0, 2},   {0, 255, 1},   {1, 0, 1},       {0, 1, 2},      // across the wrap
      {0, 127, 254}, {0, 129, 253}, {128, 255, 254}, {255, 128, 253}, {127, 255, 255},
  };
  for (const row &r : rows) {
    EXPECT_EQ(byte2n(r.prev, r.ch), r.n) << "byte2n(" << r.prev << ", " << r.ch << ")";
    EXPECT_EQ(n2byte(r.prev, r.n), r.ch) << "n2byte(" << r.prev << ", " << r.n << ")";
  }
}

class rank_tables : public testing::Test {
protected:
  static void SetUpTestSuite() { zolva::build_tables(); }
};

TEST_F(rank_tables, worked_rows_of_the_byte_code) {
  struct row {
    int prev, ch, n, out;
  };
  const row rows[] = {
      {0, 0, 0, 0x00},     {0, 255, 1, 0x01},   {0, 1, 2, 0x02},     {0, 254, 3, 0x04},
      {0, 2, 4, 0x08},     {65, 66, 2, 0x02},   {66, 65, 1, 0x01},   {255, 0, 2, 0x02},
      {0, 127, 254, 0xFE}, {0, 129, 253, 0xFD}, {0, 128, 255, 0xFF}, {10, 138, 255, 0xFF},
      {97, 32, 129, 0x8B},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "prev " << r.prev << ", ch " << r.ch);
    EXPECT_EQ(byte2n(r.prev, r.ch), r.n);
    EXPECT_EQ(v1[r.n], r.out);
    EXPECT_EQ(n2byte(r.prev, v2[r.out]), r.ch);
  }
}

TEST_F(rank_tables, ranks_follow_one_bit_count_then_byte_value) {
  // Fatal checks, because the indexing below is not bounds-checked.
  ASSERT_EQ(v1.size(), 256u);
  ASSERT_EQ(v2.size(), 256u);
  for (int r = 0; r < 256; ++r) {
    ASSERT_EQ(v2[v1[r]], r);
    ASSERT_EQ(v1[v2[r]], r);
  }
  for (int r = 1; r < 256; ++r) {
    const int a = slow_popcount(v1[r - 1]), b = slow_popcount(v1[r]);
    // A strict order by bit count, then value, admits only one arrangement of the 256 bytes.
    ASSERT_TRUE(a < b || (a == b && v1[r - 1] < v1[r])) << "ranks " << r - 1 << " and " << r;
  }
  // The first and last rank of each one-bit class.
  struct row {
    int rank, byte;
  };
  // Class sizes are 1, 8, 28, 56, 70, 56, 28, 8, 1, so the classes start at ranks 0, 1, 9, 37, 93
  // and so on.
  const row rows[] = {
      {0, 0x00},   {1, 0x01},   {8, 0x80},   {9, 0x03},   {36, 0xC0},  {37, 0x07},
      {92, 0xE0},  {93, 0x0F},  {162, 0xF0}, {163, 0x1F}, {218, 0xF8}, {219, 0x3F},
      {246, 0xFC}, {247, 0x7F}, {254, 0xFE}, {255, 0xFF},
  };
  for (const row &r : rows)
    EXPECT_EQ(v1[r.rank], r.byte) << "rank " << r.rank;
  EXPECT_EQ(v2[0x03], 9);
  EXPECT_EQ(v2[0x07], 37);
  EXPECT_EQ(v2[0x7F], 247);
  const int seven_bits[] = {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(v1[1 + i], 1 << i);
    EXPECT_EQ(v1[247 + i], seven_bits[i]);
  }
}

TEST_F(rank_tables, building_again_gives_the_same_tables) {
  const std::vector<int> first1 = v1, first2 = v2;
  // Wrong sizes and contents show that a rebuild replaces what is there instead of appending to
  // it.
  v1.assign(300, -1);
  v2.assign(10, -1);
  zolva::build_tables();
  EXPECT_EQ(v1, first1);
  EXPECT_EQ(v2, first2);
}

} // namespace
