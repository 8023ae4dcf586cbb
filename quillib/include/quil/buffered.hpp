// Buffered reading and writing over any `readable` or `writable`.
//
// A pool buffer of fixed size sits in front of the source or sink, so that
// byte-at-a-time work calls it once per buffer. Neither class throws on a
// failed transfer: results are -1 or short counts, and the reason stays in
// the source or sink (for a `file`, `throw_if_error`).
//
// Why the members are all inline: `get` and `put` run once per byte. The
// compiler keeps `pos`, `end` and `count` in registers only while the
// reader or writer never escapes into a call it cannot see into; one
// out-of-line member receiving `this` (a slow path, a destructor, `flush`)
// makes every byte store and reload them, since a char store may alias
// them. So each slow path's single source or sink call sits in an
// out-of-line helper of namespace detail that receives the source or sink,
// the buffer and the sizes, never the object, and the members around it
// stay thin and inline. The destructors are one such call each: a compiler
// may leave a destructor on the unwinding path out of line, and that call
// alone lets the object escape.
//
// Block work goes through spans of the buffers themselves, with no copy:
//
//   for (;;) {
//     if (reader.buffered().size() == 0 && reader.refill() <= 0) break;
//     if (writer.room().size() == 0) writer.flush(); // and fail if nothing went
//     const int n = std::min(reader.buffered().size(), writer.room().size());
//     transform(reader.buffered().begin, writer.room().begin, n);
//     reader.consume(n);
//     writer.commit(n);
//   }
//
// A span stays valid until the next call on its object that reaches the
// source or sink.
#pragma once

#include <quil/file.hpp>
#include <quil/pool.hpp>
#include <quil/text.hpp>

#include <cstring>

namespace quil {

namespace detail {
// One call of the source or sink; out of line so that the callers' objects
// never escape.
int source_read(readable &source, char *buf, int size);
int sink_write(writable &sink, const char *buf, int size);
// Drops the first n of count waiting bytes; returns the new count.
int drop_written(char *buf, int count, int n);
void release_buffer(block_pool &pool, char *buf, int capacity) noexcept;
// One write attempt for count waiting bytes, then the buffer goes back.
void last_write_and_release(block_pool &pool, writable &sink, char *buf, int count,
                            int capacity) noexcept;
} // namespace detail

// Room to fill in a writer's buffer: begin up to end.
struct char_room {
  char *begin = nullptr;
  char *end = nullptr;

  std::int32_t size() const { return static_cast<std::int32_t>(end - begin); }
};

class buffered_reader {
public:
  buffered_reader(block_pool &pool, readable &source, int size)
      : pool(pool), source(source),
        buf(static_cast<char *>(pool.alloc(static_cast<std::uint32_t>(size)))), capacity(size),
        pos(0), end(0) {}
  ~buffered_reader() { detail::release_buffer(pool, buf, capacity); }
  buffered_reader(const buffered_reader &) = delete;
  buffered_reader &operator=(const buffered_reader &) = delete;

  // The next byte as 0..255, or -1 at the end or after a failed read.
  int get() {
    if (pos < end) return static_cast<unsigned char>(buf[pos++]);
    return fill_and_get();
  }

  // The end is not remembered: every call asks the source again.
  int fill_and_get() {
    const int n = detail::source_read(source, buf, capacity);
    if (n <= 0) return -1;
    end = n;
    pos = 1;
    return static_cast<unsigned char>(buf[0]);
  }

  // Bytes stored at dst, 0 at the end, -1 on failure. What the buffer cannot
  // serve is read straight into dst with one more call; the result may be short.
  int read(void *dst, int size) {
    if (size == 0) return 0;
    if (pos == end) {
      const int n = detail::source_read(source, buf, capacity);
      if (n <= 0) return n;
      pos = 0;
      end = n;
    }
    const int avail = end - pos;
    if (size <= avail) {
      std::memcpy(dst, buf + pos, static_cast<std::size_t>(size));
      pos += size;
      return size;
    }
    std::memcpy(dst, buf + pos, static_cast<std::size_t>(avail));
    pos = end = 0;
    const int n = detail::source_read(source, static_cast<char *>(dst) + avail, size - avail);
    return n == -1 ? avail : avail + n;
  }

  // The bytes buffered and not yet taken; empty when the buffer is.
  char_span buffered() const { return char_span(buf + pos, buf + end); }

  // Takes the first n buffered bytes (n <= buffered().size()).
  void consume(int n) { pos += n; }

  // For an empty buffer only: fills it with one source read of the whole
  // capacity. The bytes read, 0 at the end, -1 on failure; on 0 and -1 the
  // buffer stays empty.
  int refill() {
    const int n = detail::source_read(source, buf, capacity);
    if (n <= 0) return n;
    pos = 0;
    end = n;
    return n;
  }

  // The same into a text, whose length becomes the result (empty on -1).
  int read(sh_ptr<text_buf> &dst, int size) {
    dst->clear();
    dst->reserve(size);
    if (size == 0) {
      dst->resize(0);
      return 0;
    }
    const int n = read(dst->data(), size);
    if (n == -1) return -1;
    dst->resize(n);
    return n;
  }

  // One line into dst, without its "\n"; with strip also without a "\r"
  // before it. False when nothing was left.
  bool read_line(sh_ptr<text_buf> &dst, bool strip) {
    text_buf &line = *dst;
    line.clear();
    for (;;) {
      const int c = get();
      if (c == -1) return line.size() != 0;
      if (c != '\n') {
        line.push_back(static_cast<char>(c));
        continue;
      }
      if (!strip)
        line.push_back('\n');
      else if (line.size() != 0 && line.data()[line.size() - 1] == '\r')
        line.resize(line.size() - 1);
      return true;
    }
  }

private:
  block_pool &pool;
  readable &source;
  char *buf;
  int capacity;
  int pos;
  int end;
};

class buffered_writer {
public:
  buffered_writer(block_pool &pool, writable &sink, int size)
      : pool(pool), sink(sink),
        buf(static_cast<char *>(pool.alloc(static_cast<std::uint32_t>(size)))), capacity(size),
        count(0) {}
  // One last attempt for what still waits; the outcome is ignored.
  ~buffered_writer() { detail::last_write_and_release(pool, sink, buf, count, capacity); }
  buffered_writer(const buffered_writer &) = delete;
  buffered_writer &operator=(const buffered_writer &) = delete;

  // The byte as 0..255, or -1 when the buffer was full and could not be written.
  int put(char c) {
    if (count < capacity) {
      buf[count++] = c;
      return static_cast<unsigned char>(c);
    }
    return flush_and_put(c);
  }

  int flush_and_put(char c) {
    const int n = detail::sink_write(sink, buf, count);
    if (n <= 0) return -1;
    count = detail::drop_written(buf, count, n);
    buf[count++] = c;
    return static_cast<unsigned char>(c);
  }

  // Bytes taken over, buffered or written; never -1.
  int write(const void *src, int size) {
    if (size == 0) return 0;
    const int room = capacity - count;
    if (size <= room) {
      std::memcpy(buf + count, src, static_cast<std::size_t>(size));
      count += size;
      return size;
    }
    if (capacity > 0) {
      std::memcpy(buf + count, src, static_cast<std::size_t>(room));
      count = capacity;
      const int n = detail::sink_write(sink, buf, count);
      if (n == -1) return room;
      count = detail::drop_written(buf, count, n);
      if (count > 0) return room;
    }
    const int n = detail::sink_write(sink, static_cast<const char *>(src) + room, size - room);
    return n == -1 ? room : room + n;
  }

  // True when no byte is left waiting; a short write keeps the rest.
  bool flush() {
    if (count == 0) return true;
    const int n = detail::sink_write(sink, buf, count);
    if (n == -1) return false;
    count = detail::drop_written(buf, count, n);
    return count == 0;
  }

  int pending() const { return count; }

  // The free room after the waiting bytes; empty when the buffer is full
  // (flush() makes room).
  char_room room() const { return char_room{buf + count, buf + capacity}; }

  // Adds the first n bytes of room() to the waiting ones (n <= room().size()).
  void commit(int n) { count += n; }

private:
  block_pool &pool;
  writable &sink;
  char *buf;
  int capacity;
  int count;
};

} // namespace quil
