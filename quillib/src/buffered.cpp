/*
 * Moves bytes between a raw buffer and a source or sink, and returns the buffer's block to its
 * pool.
 */
#include <quil/buffered.hpp>

namespace quil::detail {

int source_read(readable &source, char *buf, int size) { return source.read(buf, size); }

int sink_write(writable &sink, const char *buf, int size) { return sink.write(buf, size); }

// Returns how many bytes remain, moved to the front: count 10 and n 4 leave 6. n must not be a
// failed write's -1.
int drop_written(char *buf, int count, int n) {
  if (n >= count) return 0;
  const int rest = count - n;
  std::memmove(buf, buf + n, static_cast<std::size_t>(rest));
  return rest;
}

void release_buffer(block_pool &pool, char *buf, int capacity) noexcept {
  pool.free(buf, static_cast<std::uint32_t>(capacity));
}

// Whatever this write leaves goes with the buffer, so nothing is moved.
void last_write_and_release(block_pool &pool, writable &sink, char *buf, int count,
                            int capacity) noexcept {
  if (count > 0) sink.write(buf, count);
  release_buffer(pool, buf, capacity);
}

} // namespace quil::detail
