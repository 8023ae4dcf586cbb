#include "fail_alloc.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {
std::size_t countdown = 0; // 0: not armed
std::size_t calls = 0;
int fill = -1; // -1: as malloc gives it

void *allocate(std::size_t size) {
  ++calls;
  if (countdown != 0 && --countdown == 0) throw std::bad_alloc();
  void *p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (fill >= 0) std::memset(p, fill, size);
  return p;
}
} // namespace

namespace test_support {
void fail_allocation_at(std::size_t n) { countdown = n; }
void stop_failing() { countdown = 0; }
std::size_t allocations() { return calls; }
void reset_allocations() { calls = 0; }
void fill_allocations(int byte) { fill = byte; }
} // namespace test_support

// After allocate(), which every form below calls.
#include "replace_new.hpp"
