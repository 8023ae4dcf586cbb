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

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
// The nothrow forms too: a sanitizer runtime would otherwise serve them with
// its own allocator, and the matching delete above would then free blocks
// that malloc never made.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
