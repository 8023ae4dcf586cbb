#include <quil/pool.hpp>

#include <new>
#include <stdexcept>

namespace quil {

namespace {
// Chunks start on a cache line, and so do blocks whose size is a multiple
// of 64: a 4096-byte stream buffer 16 bytes past a line (where the heap puts
// a plain chunk) makes the kernel copy every read and write more slowly, at
// about a fifth of a whole pass.
constexpr std::align_val_t chunk_alignment{64};
} // namespace

block_pool::block_pool(std::uint32_t chunk_size, std::uint32_t min_blocks)
    : st_(new state{chunk_size, min_blocks, {}, {}, {}, 0}) {
  try {
    st_->chunks.reserve(64);
  } catch (...) {
    delete st_;
    throw;
  }
}

block_pool::~block_pool() {
  // Blocks still handed out die with their chunks.
  for (void *chunk : st_->chunks)
    ::operator delete(chunk, chunk_alignment);
  delete st_;
}

void *block_pool::cut(std::uint32_t size) {
  size_class &c = class_of(size);
  if (c.uncut == c.end) return refill(size);
  char *block = c.uncut;
  c.uncut += block_size(size);
  QUIL_UNPOISON(block, block_size(size));
  return block;
}

void *block_pool::refill(std::uint32_t size) {
  const std::uint32_t b = block_size(size);
  std::uint32_t blocks = st_->chunk_size / b;
  if (blocks < st_->min_blocks) blocks = st_->min_blocks;
  const std::size_t bytes = std::size_t(blocks) * b;

  // Room for the new entry first, so that nothing can fail after the chunk
  // exists. Past the reserved 64 the list grows by exactly one entry.
  std::vector<void *> &chunks = st_->chunks;
  if (chunks.size() == chunks.capacity()) {
    if (chunks.size() + 1 > max_chunks) throw std::length_error("vector::reserve");
    chunks.reserve(chunks.size() + 1);
  }
  char *chunk = static_cast<char *>(::operator new(bytes, chunk_alignment));
  chunks.push_back(chunk);
  st_->blocks_cut += blocks;

  // The first block is handed out; the others stay uncut and untouched, so
  // the pages of a large chunk are mapped in only as its blocks are used.
  size_class &c = class_of(size);
  c.uncut = chunk + b;
  c.end = chunk + bytes;
  QUIL_POISON(chunk + b, bytes - b);
  return chunk;
}

std::size_t block_pool::blocks_free() const noexcept {
  std::size_t n = 0;
  auto walk = [&n](const size_class &c, std::uint32_t b) {
    n += std::size_t(c.end - c.uncut) / b;
    for (void *block = c.head; block;) {
      ++n;
      QUIL_UNPOISON(block, sizeof(void *));
      void *next = load_link(block);
      QUIL_POISON(block, b);
      block = next;
    }
  };
  for (int i = 0; i < small_classes; ++i)
    walk(st_->small[i], block_size(4u * (i + 1)));
  for (int i = 0; i < large_classes; ++i)
    walk(st_->large[i], 288u + 32u * i);
  return n;
}

} // namespace quil
