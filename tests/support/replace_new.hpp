// Every form of the global allocation and deallocation functions, written
// once over `void *allocate(std::size_t)`, which the one source that
// includes this defines first, outside any namespace or in an unnamed one:
// it counts the call, may throw std::bad_alloc, and takes the block from
// malloc. So every form is an allocation point that a test can make fail:
// the nothrow ones (stable_sort asks them for its buffer) give null then,
// and the aligned ones (the pool asks them for its chunks) keep malloc's
// block just before the aligned one. All forms are replaced together, since
// a form left to a sanitizer runtime would hand out blocks from its own
// allocator that the deletes here would then give to free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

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

template <class Allocate> void *or_null(Allocate &&allocate_now) noexcept {
  try {
    return allocate_now();
  } catch (...) {
    return nullptr;
  }
}

} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return or_null([&] { return allocate(size); });
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return or_null([&] { return allocate(size); });
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

void *operator new(std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void *operator new[](std::size_t size, std::align_val_t a) { return allocate_aligned(size, a); }
void *operator new(std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  return or_null([&] { return allocate_aligned(size, a); });
}
void *operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t &) noexcept {
  return or_null([&] { return allocate_aligned(size, a); });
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
