// The block pool: every object, text, buffer and exception of a run comes
// from one of these.
//
// Requests up to 256 bytes are served in classes of 4 bytes, up to 8192 in
// classes of 32 bytes. Each class is refilled a whole chunk at a time from
// the global heap, aligned to 64 bytes (the first block is at the chunk's
// start), and keeps two things: a singly linked free list threaded through
// the first word of the blocks given back, and the uncut rest of its newest
// chunk, the blocks never handed out, as a range. A request takes the head of
// the free list, else the lowest uncut block, else a new chunk. So a chunk is
// cut one block at a time as it is handed out, and the pool never writes
// into a block before it has handed it out: a new 4 MiB chunk of 4096-byte
// blocks costs the pages of the blocks in use, not all of them. Callers see
// what a chunk cut into a list at once would give: blocks in address order,
// those given back reused last in, first out before any uncut one.
// Larger requests go straight to the global heap. Blocks carry no header: the
// caller gives a block back with the very size it asked for. Chunks are
// returned only when the pool is destroyed.
//
//   block_pool pool(16384, 1024);
//   void* p = pool.alloc(24);   // 24-byte class: a new chunk of 1024 blocks,
//                               // 1023 of them uncut
//   void* q = pool.alloc(24);   // the next uncut block, p + 24
//   pool.free(p, 24);           // on the 24-byte list, reused before q + 24
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUIL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUIL_ASAN 1
#endif
#endif

#ifdef QUIL_ASAN
#include <sanitizer/asan_interface.h>
#define QUIL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define QUIL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define QUIL_POISON(p, n) ((void)(p), (void)(n))
#define QUIL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace quil {

class block_pool {
public:
  static constexpr std::uint32_t small_limit = 256;  // classes of 4 bytes up to here
  static constexpr std::uint32_t large_limit = 8192; // classes of 32 bytes up to here
  static constexpr std::size_t max_chunks = 1073741823;

  // Every class gets max(chunk_size / block size, min_blocks) blocks per
  // chunk, so min_blocks must be at least 1.
  block_pool(std::uint32_t chunk_size, std::uint32_t min_blocks);
  ~block_pool();
  block_pool(const block_pool &) = delete;
  block_pool &operator=(const block_pool &) = delete;

  // A block of at least size bytes; never null (std::bad_alloc instead).
  // A request of 0 bytes is served, and given back, as a request of 1.
  void *alloc(std::uint32_t size) {
    if (size > large_limit) return ::operator new(size);
    size_class &c = class_of(size);
    void *block = c.head;
    if (!block) return cut(size);
    QUIL_UNPOISON(block, block_size(size));
    c.head = load_link(block);
    return block;
  }

  void free(void *block, std::uint32_t size) noexcept {
    if (size > large_limit) {
      ::operator delete(block);
      return;
    }
    size_class &c = class_of(size);
    store_link(block, c.head);
    c.head = block;
    QUIL_POISON(block, block_size(size));
  }

  // Read-only views for tests and diagnostics.
  std::size_t chunk_count() const noexcept { return st_->chunks.size(); }
  std::size_t chunk_capacity() const noexcept { return st_->chunks.capacity(); }
  // Blocks of all chunks so far, and how many of them are free: on free
  // lists (a walk over every list) or not yet cut. Their difference is the
  // blocks handed out.
  std::size_t blocks_cut() const noexcept { return st_->blocks_cut; }
  std::size_t blocks_free() const noexcept;
  std::size_t blocks_out() const noexcept { return blocks_cut() - blocks_free(); }

  // The block size that serves a request (size itself above large_limit).
  // A free block holds its list link, so where a pointer is wider than 4
  // bytes the 4-byte class is served with pointer-sized blocks.
  static std::uint32_t block_size(std::uint32_t size) noexcept {
    if (size <= small_limit) {
      const std::uint32_t b = size == 0 ? 4 : (size + 3) & ~3u;
      return b < sizeof(void *) ? std::uint32_t(sizeof(void *)) : b;
    }
    if (size <= large_limit) return (size + 31) & ~31u;
    return size;
  }

private:
  static constexpr int small_classes = 64;
  static constexpr int large_classes = 248;

  // [uncut, end) is the rest of the class's newest chunk, never handed out
  // and never written by the pool; empty (both null) before the first chunk.
  struct size_class {
    void *head;
    char *uncut;
    char *end;
  };

  struct state {
    std::uint32_t chunk_size;
    std::uint32_t min_blocks;
    std::vector<void *> chunks;
    size_class small[small_classes];
    size_class large[large_classes];
    std::size_t blocks_cut;
  };

  // size must be at most large_limit. (size - (size != 0)) maps 0 onto the
  // class of 1 without a branch.
  size_class &class_of(std::uint32_t size) const noexcept {
    std::uint32_t s = size - (size != 0);
    if (s < small_limit) return st_->small[s >> 2];
    return st_->large[(s - small_limit) >> 5];
  }

  // The class's free list is empty: its lowest uncut block, else the first
  // block of a new chunk. Out of line, so that the inline path stays a pop.
  void *cut(std::uint32_t size);
  void *refill(std::uint32_t size);

  // Blocks of classes such as 12 bytes are only 4-aligned, so the link is
  // copied rather than accessed as a pointer.
  static void *load_link(const void *block) noexcept {
    void *next;
    std::memcpy(&next, block, sizeof next);
    return next;
  }
  static void store_link(void *block, void *next) noexcept {
    std::memcpy(block, &next, sizeof next);
  }

  state *st_;
};

} // namespace quil
