/*
 * Checks that a pooled object is destroyed once, by the last handle sharing it, and that its block
 * goes back to the pool. The test types count destructor runs through a pointer to an int owned by
 * the test, so the count can be read after the object is gone. A handle test makes its object with
 * pool_new, gives it to an sh_ptr and compares the counter, use_count() and blocks_out(). Failing
 * allocations and a throwing constructor must bring blocks_out() back to 0. The death tests need a
 * child process, since a hard assertion aborts.
 */
#include <quil/destroy.hpp>

#include <death.hpp>
#include <fail_alloc.hpp>
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

using quil::block_pool;
using quil::destroyable;
using quil::sh_ptr;

namespace {

struct probe : destroyable {
  explicit probe(int *ended) : ended(ended) {}
  ~probe() override { ++*ended; }
  void destroy(block_pool &pool) override { quil::destroy_as(this, pool); }
  int *ended;
};

// Larger than probe and than a control block, in a class of its own.
struct big_probe : probe {
  using probe::probe;
  // Same text as in probe, but here this is a big_probe *, so destroy_as gets the larger type. The
  // inherited override would pass a probe *.
  void destroy(block_pool &pool) override { quil::destroy_as(this, pool); }
  char payload[200] = {};
};

// The shape of a file: two interfaces over one virtual destroyable part.
struct source : virtual destroyable {};
struct sink : virtual destroyable {};
// Virtual inheritance leaves a single destroyable part shared by both interfaces. With plain bases
// there would be two, and converting to destroyable would be ambiguous.
struct source_and_sink : source, sink {
  explicit source_and_sink(int *ended) : ended(ended) {}
  ~source_and_sink() override { ++*ended; }
  void destroy(block_pool &pool) override { quil::destroy_as(this, pool); }
  int *ended;
  char payload[100] = {};
};

// The constructor throws, so the language runs no destructor for this type; pool_new has just the
// raw block to give back.
struct throws_on_construction : destroyable {
  throws_on_construction() { throw std::runtime_error("no"); }
  void destroy(block_pool &pool) override { quil::destroy_as(this, pool); }
};

// A handle is one pointer to its control block; destroyable adds nothing but
// its table of virtual operations.
static_assert(sizeof(sh_ptr<probe>) == sizeof(void *));
static_assert(sizeof(destroyable) == sizeof(void *));

TEST(sh_ptr, copies_share_one_control_block_and_the_last_destroys) {
  block_pool pool(16384, 1024);
  int ended = 0;
  {
    sh_ptr<probe> a(pool, quil::pool_new<probe>(pool, &ended));
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(&a.pool(), &pool);
    // One block for the probe and one for its control block. The copy below adds no third.
    EXPECT_EQ(pool.blocks_out(), 2u);
    {
      sh_ptr<probe> b = a;
      EXPECT_EQ(a.use_count(), 2);
      EXPECT_EQ(b.get(), a.get());
      EXPECT_EQ(pool.blocks_out(), 2u);
    }
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(a->ended, &ended);
    EXPECT_EQ((*a).ended, &ended);
  }
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(pool.blocks_out(), 0u);
}

TEST(sh_ptr, assigning_a_handle_to_itself_or_its_copy_changes_nothing) {
  block_pool pool(16384, 1024);
  int ended = 0;
  sh_ptr<probe> a(pool, quil::pool_new<probe>(pool, &ended));
  sh_ptr<probe> &same = a;
  // The count is 1 here, so an assignment that let go of the old target first would reach 0 and
  // destroy the very object it is about to keep.
  a = same;
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ(ended, 0);

  sh_ptr<probe> copy = a;
  a = copy;
  copy = a;
  EXPECT_EQ(a.use_count(), 2);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(pool.blocks_out(), 2u);
}

TEST(sh_ptr, assigning_over_the_last_handle_destroys_its_object) {
  block_pool pool(16384, 1024);
  int ended_x = 0, ended_y = 0;
  sh_ptr<probe> a(pool, quil::pool_new<probe>(pool, &ended_x));
  sh_ptr<probe> b(pool, quil::pool_new<probe>(pool, &ended_y));
  // Four blocks are out before this. The count of x goes from 1 to 0, which frees its object and
  // control block and leaves the two of y.
  a = b;
  EXPECT_EQ(ended_x, 1);
  EXPECT_EQ(ended_y, 0);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(b.use_count(), 2);
  EXPECT_EQ(pool.blocks_out(), 2u);
}

TEST(sh_ptr, empty_handle_has_a_control_block_of_its_own) {
  block_pool pool(16384, 1024);
  {
    sh_ptr<probe> e(pool);
    EXPECT_EQ(e.get(), nullptr);
    EXPECT_FALSE(e);
    EXPECT_EQ(e.use_count(), 1);
    EXPECT_EQ(&e.pool(), &pool);
    // Just the control block. The handle is a single pointer, so pool() has to be reached through
    // that block even when there is no object.
    EXPECT_EQ(pool.blocks_out(), 1u);

    int ended = 0;
    sh_ptr<probe> full(pool, quil::pool_new<probe>(pool, &ended));
    EXPECT_TRUE(full);
    full = e;
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(e.use_count(), 2);
  }
  EXPECT_EQ(pool.blocks_out(), 0u);
}

// The block of the released object comes straight back for its own size;
// given back with the size of a base class, it would sit on another list.
TEST(sh_ptr, release_frees_an_object_with_its_own_size) {
  block_pool pool(16384, 1024);
  int ended = 0;
  void *object;
  {
    sh_ptr<probe> h(pool, quil::pool_new<big_probe>(pool, &ended));
    object = h.get();
  }
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(pool.blocks_out(), 0u);
  EXPECT_EQ(pool.alloc(sizeof(big_probe)), object);
}

TEST(sh_ptr, object_behind_a_virtual_destroyable_base_is_destroyed_once) {
  block_pool pool(16384, 1024);
  int ended = 0;
  void *object;
  {
    sh_ptr<source_and_sink> h(pool, quil::pool_new<source_and_sink>(pool, &ended));
    object = h.get();
    // The copy goes first, taking the count from 2 to 1, then h takes it to 0; ended must be 1,
    // not 2.
    sh_ptr<source_and_sink> copy = h;
  }
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(pool.blocks_out(), 0u);
  EXPECT_EQ(pool.alloc(sizeof(source_and_sink)), object);
}

TEST(sh_ptr, failed_control_block_destroys_the_object) {
  block_pool pool(1, 1); // one block per chunk: every request cuts a chunk
  int ended = 0;
  probe *p = quil::pool_new<probe>(pool, &ended);
  {
    // Armed after the probe exists, so the request that fails is the one for the control block.
    test_support::failing_allocation fail(1);
    EXPECT_THROW(sh_ptr<probe>(pool, p), std::bad_alloc);
  }
  // The handle owns p from the call on, even when its constructor throws; the caller must not
  // destroy p again.
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(pool.blocks_out(), 0u);

  test_support::failing_allocation fail(1);
  EXPECT_THROW(sh_ptr<probe>{pool}, std::bad_alloc);
  EXPECT_EQ(pool.blocks_out(), 0u);
}

TEST(pool_new, throwing_constructor_gives_the_block_back) {
  block_pool pool(16384, 1024);
  // Taking and returning a block first shows which address the pool hands out next for this size.
  // Getting it again at the end proves that the failed construction returned it to the same list.
  void *first = pool.alloc(sizeof(throws_on_construction));
  pool.free(first, sizeof(throws_on_construction));
  EXPECT_THROW(quil::pool_new<throws_on_construction>(pool), std::runtime_error);
  EXPECT_EQ(pool.blocks_out(), 0u);
  EXPECT_EQ(pool.alloc(sizeof(throws_on_construction)), first);
}

using test_support::aborted;

#if GTEST_USES_SIMPLE_RE
// GoogleTest's simple matcher knows \d but no bracket expressions; the POSIX one is the other way
// round.
const char *const any_line = "\\d+";
#else
const char *const any_line = "[0-9]+";
#endif

TEST(hard_assert_death, prints_expression_file_and_line_then_aborts) {
  EXPECT_EXIT(quil::hard_assert("n > 0", "quillib/src/x.cpp", 42), aborted,
              "^\nHard assertion failed: n > 0, file quillib/src/x\\.cpp, line 42\n");
}

TEST(hard_assert_death, macro_passes_the_condition_text_and_its_position) {
  int calls = 0;
  QUIL_HARD_ASSERT(++calls == 1);
  EXPECT_EQ(calls, 1);
  const std::string head = "\nHard assertion failed: 2 \\+ 2 == 5, file tests/destroy_test\\.cpp";
  // __LINE__ + 1 means the statement directly below, so nothing may be inserted between the two
  // lines.
  const std::string want = head + ", line " + std::to_string(__LINE__ + 1) + "\n";
  EXPECT_EXIT(QUIL_HARD_ASSERT(2 + 2 == 5), aborted, want);
}

TEST(destroyable_death, ordinary_delete_is_a_hard_assertion) {
  int ended = 0;
  const std::string expected = std::string("\nHard assertion failed: false, file "
                                           "quillib/include/quil/destroy\\.hpp, line ") +
                               any_line + "\n";
  EXPECT_EXIT(
      {
        destroyable *d = new probe(&ended);
        delete d;
      },
      aborted, expected);
  // Through a virtual base too.
  EXPECT_EXIT(
      {
        source *s = new source_and_sink(&ended);
        delete s;
      },
      aborted, expected);
}

} // namespace
