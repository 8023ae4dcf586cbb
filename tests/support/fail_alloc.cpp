#include "fail_alloc.hpp"

#include <cstdlib>
#include <new>

namespace {
std::size_t countdown = 0; // 0: not armed
std::size_t calls = 0;

void *allocate(std::size_t size) {
  ++calls;
  if (countdown != 0 && --countdown == 0) throw std::bad_alloc();
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
} // namespace

namespace test_support {
void fail_allocation_at(std::size_t n) { countdown = n; }
void stop_failing() { countdown = 0; }
std::size_t allocations() { return calls; }
void reset_allocations() { calls = 0; }
} // namespace test_support

// After allocate(), which every form below calls.
#include "replace_new.hpp"
