#include <quil/buffered.hpp>

namespace quil::detail {

int source_read(readable &source, char *buf, int size) { return source.read(buf, size); }

int sink_write(writable &sink, const char *buf, int size) { return sink.write(buf, size); }

int drop_written(char *buf, int count, int n) {
  if (n >= count) return 0;
  const int rest = count - n;
  std::memmove(buf, buf + n, static_cast<std::size_t>(rest));
  return rest;
}

} // namespace quil::detail
