#include "fail_alloc.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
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
// The aligned forms (the pool asks them for its chunks) are allocation
// points like the rest; malloc's block is kept just before the aligned one.
void *allocate_aligned(std::size_t size, std::align_val_t alignment) {
  const std::size_t a = static_cast<std::size_t>(alignment);
  char *raw = static_cast<char *>(allocate(size + a + sizeof(void *)));
  char *p = raw + sizeof(void *);
  p += (a - reinterpret_cast<std::uintptr_t>(p) % a) % a;
  std::memcpy(p - sizeof(void *), &raw, sizeof raw);
  return p;
}
void free_aligned(void *p) noexcept {
  if (p == nullptr) return;
  void *raw;
  std::memcpy(&raw, static_cast<char *>(p) - sizeof raw, sizeof raw);
  std::free(raw);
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

void *operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void *operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void *operator new(std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  try {
    return allocate_aligned(size, a);
  } catch (...) {
    return nullptr;
  }
}
void *operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t &tag) noexcept {
  return operator new(size, a, tag);
}
void operator delete(void *p, std::align_val_t) noexcept { free_aligned(p); }
void operator delete[](void *p, std::align_val_t) noexcept { free_aligned(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { free_aligned(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { free_aligned(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept {
  free_aligned(p);
}
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept {
  free_aligned(p);
}
