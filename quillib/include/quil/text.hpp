// Text as bytes with an explicit length.
//
// `char_span` views characters it does not own. `text_buf` owns a growable
// buffer that is a block of a `block_pool`; it is zero-terminated only when
// `c_str` is asked for. Shared texts travel as `sh_ptr<text_buf>`, made with
// `make_text`. A buffer grows to the larger of twice its capacity and what
// the operation needs, at most INT32_MAX bytes, and never shrinks; a text
// therefore holds at most INT32_MAX - 1 characters, and an operation that
// would make a longer one throws std::length_error and changes nothing.
//
// `text_builder` composes a message in a new pooled text with chained
// appends of strings, spans, characters and numbers.
#pragma once

#include <quil/destroy.hpp>
#include <quil/pool.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quil {

class text_buf;

struct char_span {
  const char *begin = nullptr;
  const char *end = nullptr;

  constexpr char_span() = default;
  constexpr char_span(const char *b, const char *e) : begin(b), end(e) {}
  // A zero-terminated string; the zero is not part of the span.
  char_span(const char *s) : begin(s), end(s + std::strlen(s)) {}
  char_span(const text_buf &text);

  std::int32_t size() const { return static_cast<std::int32_t>(end - begin); }
};

// Three-way comparison of the bytes as unsigned, then of the sizes.
std::int32_t compare(const char_span &a, const char_span &b);
bool operator==(const char_span &a, const char_span &b);
inline bool operator!=(const char_span &a, const char_span &b) { return !(a == b); }

// Search primitives over p[0, n): a pointer into the range, or null.
const char *find_char(const char *p, std::int32_t n, char c);
const char *rfind_char(const char *p, std::int32_t n, char c);
// An empty sequence (m <= 0) is never found.
const char *find_span(const char *p, std::int32_t n, const char *q, std::int32_t m);
const char *rfind_span(const char *p, std::int32_t n, const char *q, std::int32_t m);

class text_buf {
public:
  // capacity = length + 1 exactly; no terminating zero is written.
  text_buf(block_pool &pool, const char_span &s);
  ~text_buf() { pool_.free(data_, static_cast<std::uint32_t>(capacity_)); }
  text_buf(const text_buf &) = delete;
  text_buf &operator=(const text_buf &) = delete;

  // The source may lie inside this text's own buffer.
  text_buf &assign(const char_span &s);
  text_buf &append(const char_span &s) {
    // The room left is compared, not length_ + n, which could overflow.
    const std::ptrdiff_t n = s.end - s.begin;
    if (n < capacity_ - length_) {
      // The empty span has null pointers, which memmove must not be given.
      if (n > 0) std::memmove(data_ + length_, s.begin, static_cast<std::size_t>(n));
      length_ += static_cast<std::int32_t>(n);
      return *this;
    }
    return append_grow(s);
  }
  // The length is stored after the character: a char store may alias it,
  // and a length stored first would be reloaded after it, once per call.
  text_buf &push_back(char c) {
    const std::int32_t n = length_;
    if (n + 1 >= capacity_) grow(std::int64_t(n) + 2);
    data_[n] = c;
    length_ = n + 1;
    return *this;
  }

  // Afterwards capacity is at least n + 1.
  void reserve(std::int32_t n) {
    if (n >= capacity_) grow(std::int64_t(n) + 1);
  }
  // Characters past the old length are left uninitialised.
  void resize(std::int32_t n) {
    reserve(n);
    length_ = n;
  }
  void clear() { length_ = 0; }

  const char *c_str() {
    data_[length_] = '\0';
    return data_;
  }

  char *data() { return data_; }
  const char *data() const { return data_; }
  const char *begin() const { return data_; }
  const char *end() const { return data_ + length_; }
  std::int32_t size() const { return length_; }
  std::int32_t length() const { return length_; }
  std::int32_t capacity() const { return capacity_; }
  block_pool &pool() const { return pool_; }

  // The first or last occurrence, or end() when there is none.
  const char *find(char c) const { return or_end(find_char(data_, length_, c)); }
  const char *find(const char_span &s) const {
    return or_end(find_span(data_, length_, s.begin, s.size()));
  }
  const char *rfind(char c) const { return or_end(rfind_char(data_, length_, c)); }
  const char *rfind(const char_span &s) const {
    return or_end(rfind_span(data_, length_, s.begin, s.size()));
  }
  bool starts_with(const char_span &s) const;
  bool ends_with(const char_span &s) const;

private:
  const char *or_end(const char *p) const { return p ? p : end(); }
  // The one growth rule: min(max(2 * capacity, need), INT32_MAX) for a need
  // above the capacity. A need above INT32_MAX (a text of INT32_MAX
  // characters and its terminator) is std::length_error, raised before
  // anything is allocated or copied.
  static std::int32_t next_capacity(std::int32_t capacity, std::int64_t need);
  // Makes capacity at least need, keeping the content.
  void grow(std::int64_t need);
  // Moves to a new block for need: the first keep characters, then s.
  void regrow(std::int64_t need, std::int32_t keep, const char_span &s);
  text_buf &append_grow(const char_span &s);

  block_pool &pool_;
  char *data_;
  std::int32_t capacity_;
  std::int32_t length_;
};

inline char_span::char_span(const text_buf &text) : begin(text.begin()), end(text.end()) {}

// A new text holding a copy of s, in the pool, behind a new handle.
sh_ptr<text_buf> make_text(block_pool &pool, const char_span &s);

class text_builder {
public:
  // A new empty text in the pool, reserved for n characters.
  text_builder(block_pool &pool, std::int32_t n);
  // A copy of the given text (never the text itself), in the pool of the
  // handle's control block, reserved for n characters.
  text_builder(sh_ptr<text_buf> text, std::int32_t n);

  text_builder &operator<<(const char *s) { return *this << char_span(s); }
  text_builder &operator<<(const char_span &s) {
    buf->append(s);
    return *this;
  }
  text_builder &operator<<(char c) {
    buf->push_back(c);
    return *this;
  }
  text_builder &operator<<(int v);
  text_builder &operator<<(unsigned v);
  text_builder &operator<<(long v);
  text_builder &operator<<(unsigned long v);
  text_builder &operator<<(const void *p);

  sh_ptr<text_buf> buf;
};

} // namespace quil
