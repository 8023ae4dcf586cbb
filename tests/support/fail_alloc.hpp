// A global allocation that can be told to fail, or to fill what it hands
// out with a pattern. Linking this library replaces operator new and delete
// for the whole test program; unarmed, it behaves as the standard ones.
#pragma once

#include <cstddef>

namespace test_support {

// From now on, the n-th call of operator new (1 = the next one) throws
// std::bad_alloc; every later call succeeds again.
void fail_allocation_at(std::size_t n);
void stop_failing();
// Calls of operator new since the counter was last reset.
std::size_t allocations();
void reset_allocations();
// From now on every block of operator new comes filled with this byte, so
// that a test sees which bytes its code wrote; -1 stops the filling.
void fill_allocations(int byte);

// RAII guard for one armed region.
struct failing_allocation {
  explicit failing_allocation(std::size_t n) { fail_allocation_at(n); }
  ~failing_allocation() { stop_failing(); }
  failing_allocation(const failing_allocation &) = delete;
  failing_allocation &operator=(const failing_allocation &) = delete;
};

struct filled_allocations {
  explicit filled_allocations(unsigned char byte) { fill_allocations(byte); }
  ~filled_allocations() { fill_allocations(-1); }
  filled_allocations(const filled_allocations &) = delete;
  filled_allocations &operator=(const filled_allocations &) = delete;
};

} // namespace test_support
