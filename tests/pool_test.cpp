#include <quil/pool.hpp>

#include <fail_alloc.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

using quil::block_pool;

namespace {

// A free block holds a pointer-sized link, so the 4-byte class has blocks of
// at least a pointer's size.
constexpr std::uint32_t smallest_block = sizeof(void *) > 4 ? sizeof(void *) : 4;

char *alloc(block_pool &pool, std::uint32_t size) { return static_cast<char *>(pool.alloc(size)); }

static_assert(!std::is_copy_constructible_v<block_pool> && !std::is_copy_assignable_v<block_pool>);
static_assert(!std::is_move_constructible_v<block_pool> && !std::is_move_assignable_v<block_pool>);
static_assert(block_pool::max_chunks == 1073741823u);

TEST(block_pool, block_size_of_every_class_boundary) {
  struct row {
    std::uint32_t request, block;
  };
  const row rows[] = {
      {0, smallest_block},
      {1, smallest_block},
      {4, smallest_block},
      {5, 8},
      {9, 12},
      {12, 12},
      {13, 16},
      {255, 256},
      {256, 256},
      {257, 288},
      {288, 288},
      {289, 320},
      {8161, 8192},
      {8192, 8192},
      {8193, 8193},
      {100000, 100000},
  };
  for (const row &r : rows)
    EXPECT_EQ(block_pool::block_size(r.request), r.block) << "request " << r.request;
}

// Whether two request sizes draw from one free list: a block given back with
// one size comes straight back for the other only if they share a class.
TEST(block_pool, requests_share_a_free_list_only_within_a_class) {
  struct row {
    std::uint32_t a, b;
    bool same;
  };
  const row rows[] = {
      {0, 1, true},      {1, 4, true},        {4, 5, false},      {5, 8, true},
      {8, 9, false},     {253, 256, true},    {256, 257, false},  {257, 288, true},
      {288, 289, false}, {8160, 8161, false}, {8161, 8192, true},
  };
  for (const row &r : rows) {
    block_pool pool(16384, 1024);
    void *p = pool.alloc(r.a);
    pool.free(p, r.a);
    EXPECT_EQ(pool.alloc(r.b) == p, r.same) << r.a << " and " << r.b;
  }
}

// A chunk holds max(chunk_size / b, min_blocks) blocks exactly b bytes apart,
// handed out in address order; the next request after the last one cuts a
// second chunk.
TEST(block_pool, chunk_holds_its_blocks_contiguously_then_a_new_chunk_follows) {
  struct row {
    std::uint32_t chunk_size, min_blocks, request, block, blocks;
  };
  const row rows[] = {
      {16384, 1024, 1, smallest_block, 16384 / smallest_block},
      {16384, 1024, 4, smallest_block, 16384 / smallest_block},
      {16384, 1024, 8, 8, 2048},
      {16384, 1024, 12, 12, 1365},
      {16384, 1024, 16, 16, 1024},
      {16384, 1024, 20, 20, 1024},
      {16384, 1024, 256, 256, 1024},
      {16384, 1024, 257, 288, 1024},
      {16384, 1024, 1056, 1056, 1024},
      {16384, 1024, 4096, 4096, 1024},
      {16384, 1024, 8192, 8192, 1024},
      {64, 2, 8, 8, 8},
      {64, 2, 100, 100, 2},
      {1, 1, 8192, 8192, 1},
      {100000, 1, 20, 20, 5000},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "chunk " << r.chunk_size << ", min " << r.min_blocks
                                    << ", request " << r.request);
    block_pool pool(r.chunk_size, r.min_blocks);
    char *const first = alloc(pool, r.request);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 4, 0u);
    char *last = first;
    for (std::uint32_t i = 1; i < r.blocks; ++i) {
      char *p = alloc(pool, r.request);
      if (p != first + std::size_t(i) * r.block) {
        ADD_FAILURE() << "block " << i << " is not " << r.block << " bytes after the previous";
        break;
      }
      last = p;
    }
    // The last block lies wholly inside the chunk.
    std::memset(last, 0xA5, r.block);
    EXPECT_EQ(pool.chunk_count(), 1u);
    EXPECT_EQ(pool.blocks_cut(), r.blocks);
    EXPECT_EQ(pool.blocks_out(), r.blocks);

    alloc(pool, r.request);
    EXPECT_EQ(pool.chunk_count(), 2u);
    EXPECT_EQ(pool.blocks_cut(), 2u * r.blocks);
  }
}

// The pool writes only into blocks it has handed out (a link into a block
// given back): the rest of a new chunk keeps what the global heap put there,
// so its pages are not touched before they are used.
TEST(block_pool, a_new_chunk_is_not_written_beyond_the_blocks_handed_out) {
  struct row {
    std::uint32_t request, block, blocks;
  };
  const row rows[] = {{12, 12, 1365}, {24, 24, 1024}, {4096, 4096, 1024}};
  constexpr unsigned char pattern = 0xC3;
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "request " << r.request);
    block_pool pool(16384, 1024);
    char *first;
    {
      test_support::filled_allocations fill(pattern);
      first = alloc(pool, r.request);
    }
    char *second = alloc(pool, r.request);
    char *third = alloc(pool, r.request);
    pool.free(second, r.request);
    pool.free(first, r.request);
    EXPECT_EQ(alloc(pool, r.request), first);
    EXPECT_EQ(alloc(pool, r.request), second);
    EXPECT_EQ(alloc(pool, r.request), third + r.block);
    EXPECT_EQ(pool.blocks_out(), 4u);
    EXPECT_EQ(pool.blocks_free(), r.blocks - 4);

    char *const rest = first + 4 * std::size_t(r.block);
    const std::size_t n = std::size_t(r.blocks - 4) * r.block;
    // The sanitizer build keeps those blocks poisoned; the test may look.
    QUIL_UNPOISON(rest, n);
    const std::size_t written =
        std::size_t(std::find_if(rest, rest + n, [](char c) { return c != char(pattern); }) - rest);
    EXPECT_EQ(written, n) << "byte " << written << " past the fourth block was written";
  }
}

TEST(block_pool, freed_blocks_come_back_last_in_first_out) {
  block_pool pool(16384, 1024);
  char *a = alloc(pool, 24);
  char *b = alloc(pool, 24);
  char *c = alloc(pool, 24);
  pool.free(a, 24);
  pool.free(b, 24);
  EXPECT_EQ(pool.blocks_out(), 1u);
  EXPECT_EQ(alloc(pool, 24), b);
  EXPECT_EQ(alloc(pool, 24), a);
  EXPECT_EQ(alloc(pool, 24), c + 24);
  EXPECT_EQ(pool.blocks_out(), 4u);
  EXPECT_EQ(pool.chunk_count(), 1u);
}

TEST(block_pool, zero_bytes_are_served_and_given_back_as_one) {
  block_pool pool(16384, 1024);
  char *p = alloc(pool, 0);
  EXPECT_EQ(alloc(pool, 1), p + smallest_block);
  pool.free(p, 0);
  EXPECT_EQ(alloc(pool, 1), p);
  EXPECT_EQ(pool.chunk_count(), 1u);
}

TEST(block_pool, requests_above_8192_bytes_go_to_the_global_heap) {
  block_pool pool(16384, 1024);
  test_support::reset_allocations();
  void *p = pool.alloc(8193);
  EXPECT_EQ(test_support::allocations(), 1u);
  EXPECT_EQ(pool.chunk_count(), 0u);
  EXPECT_EQ(pool.blocks_cut(), 0u);
  std::memset(p, 0, 8193);
  pool.free(p, 8193);
  EXPECT_EQ(pool.blocks_free(), 0u);

  test_support::failing_allocation fail(1);
  EXPECT_THROW(pool.alloc(8193), std::bad_alloc);
}

TEST(block_pool, chunk_list_reserves_64_entries_then_grows_by_one) {
  block_pool pool(1, 1); // one block per chunk: every request cuts a chunk
  EXPECT_EQ(pool.chunk_capacity(), 64u);
  for (std::size_t n = 1; n <= 66; ++n) {
    alloc(pool, 4);
    ASSERT_EQ(pool.chunk_count(), n);
    ASSERT_EQ(pool.chunk_capacity(), std::max<std::size_t>(64, n));
  }
}

TEST(block_pool, failed_refill_leaves_the_pool_as_it_was) {
  block_pool pool(16384, 1024);
  void *kept = pool.alloc(32);
  pool.free(kept, 32);
  {
    test_support::failing_allocation fail(1);
    EXPECT_THROW(pool.alloc(16), std::bad_alloc);
  }
  EXPECT_EQ(pool.chunk_count(), 1u);
  EXPECT_EQ(pool.blocks_out(), 0u);
  EXPECT_EQ(pool.alloc(32), kept);
  char *p = alloc(pool, 16);
  EXPECT_EQ(alloc(pool, 16), p + 16);
  EXPECT_EQ(pool.chunk_count(), 2u);
}

// Past the reserved 64 entries a refill first grows the chunk list, then
// takes the chunk: a failure of either leaves every chunk and list intact.
TEST(block_pool, failure_at_the_65th_chunk_leaves_the_pool_usable) {
  block_pool pool(1, 1);
  for (int i = 0; i < 64; ++i)
    alloc(pool, 4);
  for (std::size_t fail_at : {1, 2}) {
    test_support::failing_allocation fail(fail_at);
    EXPECT_THROW(pool.alloc(4), std::bad_alloc) << "failing allocation " << fail_at;
    EXPECT_EQ(pool.chunk_count(), 64u);
    EXPECT_EQ(pool.blocks_cut(), 64u);
  }
  alloc(pool, 4);
  EXPECT_EQ(pool.chunk_count(), 65u);
  EXPECT_EQ(pool.chunk_capacity(), 65u);
}

// The state record, then the chunk list's reserve: neither failure leaks
// (the leak checker of the sanitizer build sees the record).
TEST(block_pool, failed_construction_propagates) {
  for (std::size_t fail_at : {1, 2}) {
    test_support::failing_allocation fail(fail_at);
    EXPECT_THROW(block_pool(16384, 1024), std::bad_alloc) << "failing allocation " << fail_at;
  }
}

TEST(block_pool, destruction_frees_chunks_without_touching_blocks_still_out) {
  auto pool = std::make_unique<block_pool>(16384, 1024);
  for (std::uint32_t size : {1u, 12u, 256u, 288u, 8192u}) {
    // Scribbled blocks would break a walk over them.
    std::memset(pool->alloc(size), 0xFF, size);
    std::memset(pool->alloc(size), 0xFF, size);
  }
  EXPECT_EQ(pool->blocks_out(), 10u);
  pool.reset();
}

#ifdef QUIL_ASAN
TEST(block_pool_death, use_of_a_freed_block_is_caught) {
  block_pool pool(16384, 1024);
  auto *p = static_cast<volatile char *>(pool.alloc(16));
  pool.free(const_cast<char *>(p), 16);
  EXPECT_DEATH(p[12] = 1, "use-after-poison");
}

TEST(block_pool_death, blocks_not_yet_handed_out_are_poisoned) {
  block_pool pool(16384, 1024);
  auto *p = static_cast<volatile char *>(pool.alloc(16));
  p[15] = 1;
  EXPECT_DEATH(p[16] = 1, "use-after-poison");
  // The next uncut block is handed out whole, its neighbour still poisoned.
  auto *q = static_cast<volatile char *>(pool.alloc(16));
  ASSERT_EQ(q, p + 16);
  for (int i = 0; i < 16; ++i)
    q[i] = 1;
  EXPECT_DEATH(q[16] = 1, "use-after-poison");
}
#endif

} // namespace
