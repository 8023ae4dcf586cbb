// Every allocation of an operation made to fail in turn, each failure
// checked for what it leaves behind.
#pragma once

#include "fail_alloc.hpp"

#include <quil/pool.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <new>

namespace test_support {

// For n = 1, 2, ...: a fresh pool with one block per chunk, so that every
// allocation that misses a free list reaches operator new; setup(pool) runs
// unarmed, then act(pool, state) with the n-th global allocation failing.
// Each failing n must throw std::bad_alloc and leave blocks_out() as it was.
// With full_chunk_list the pool's list of chunks is at its capacity first,
// so each refill also grows the list. Returns the first n that act survives.
template <class Setup, class Act>
std::size_t expect_clean_failures(bool full_chunk_list, Setup setup, Act act) {
  for (std::size_t n = 1; n < 1000; ++n) {
    quil::block_pool pool(1, 1);
    if (full_chunk_list) {
      // Blocks of a size nothing else here asks for.
      void *blocks[64];
      for (void *&b : blocks)
        b = pool.alloc(quil::block_pool::large_limit);
      for (void *b : blocks)
        pool.free(b, quil::block_pool::large_limit);
      EXPECT_EQ(pool.chunk_count(), pool.chunk_capacity());
    }
    auto state = setup(pool);
    const std::size_t before = pool.blocks_out();
    bool failed = false;
    {
      failing_allocation arm(n);
      try {
        act(pool, state);
      } catch (const std::bad_alloc &) {
        failed = true;
      }
    }
    EXPECT_EQ(pool.blocks_out(), before) << "failing at allocation " << n;
    if (!failed) return n;
  }
  ADD_FAILURE() << "never succeeded";
  return 0;
}

} // namespace test_support
