/*
 * Compares and searches character spans, and implements a growable text whose buffer comes from a
 * block pool. The searches take a pointer and a count and return a pointer into the searched
 * characters, or null. A text keeps its capacity at least one above its length; when room runs
 * out, next_capacity picks the new size and regrow moves the characters. A text_builder holds a
 * text of its own and appends formatted numbers and pointers to it.
 */
#include <quil/text.hpp>

#include <cstdio>
#include <limits>
#include <stdexcept>

namespace quil {

// Only the sign of the result has a fixed meaning. Bytes are compared as unsigned values, and a
// common prefix leaves the decision to the lengths: "ab" against "abcd" gives -2, "b" against
// "abc" gives 1.
std::int32_t compare(const char_span &a, const char_span &b) {
  const std::int32_t na = a.size(), nb = b.size();
  const std::int32_t m = na < nb ? na : nb;
  // Empty spans may hold null pointers, which memcmp must not be given even for zero bytes.
  if (m > 0) {
    const int r = std::memcmp(a.begin, b.begin, static_cast<std::size_t>(m));
    if (r != 0) return r < 0 ? -1 : 1;
  }
  return na - nb;
}

bool operator==(const char_span &a, const char_span &b) {
  const std::int32_t n = a.size();
  if (n != b.size()) return false;
  return n == 0 || std::memcmp(a.begin, b.begin, static_cast<std::size_t>(n)) == 0;
}

const char *find_char(const char *p, std::int32_t n, char c) {
  if (n <= 0) return nullptr;
  return static_cast<const char *>(std::memchr(p, c, static_cast<std::size_t>(n)));
}

const char *rfind_char(const char *p, std::int32_t n, char c) {
  if (n <= 0) return nullptr;
  for (const char *q = p + n; q > p;)
    if (*--q == c) return q;
  return nullptr;
}

// An empty pattern is reported as not found, not as a match at the start.
const char *find_span(const char *p, std::int32_t n, const char *q, std::int32_t m) {
  if (n <= 0 || m <= 0 || m > n) return nullptr;
  // One past the last place where a match can start: with n = 5 and m = 2 it is p + 4, so starts 0
  // to 3 are tried and the comparison below stays inside the text.
  const char *const limit = p + (n - m) + 1;
  for (const char *at = p; at < limit; ++at) {
    // memchr jumps to the next place where the first character fits, so only the remaining m - 1
    // are compared.
    at = static_cast<const char *>(std::memchr(at, q[0], static_cast<std::size_t>(limit - at)));
    if (!at) return nullptr;
    if (std::memcmp(at + 1, q + 1, static_cast<std::size_t>(m - 1)) == 0) return at;
  }
  return nullptr;
}

const char *rfind_span(const char *p, std::int32_t n, const char *q, std::int32_t m) {
  if (n <= 0 || m <= 0 || m > n) return nullptr;
  // top is exclusive and moves down to each failed candidate, so that candidate is not found again
  // and the search comes to an end.
  const char *top = p + (n - m) + 1;
  for (;;) {
    const char *at = rfind_char(p, static_cast<std::int32_t>(top - p), q[0]);
    if (!at) return nullptr;
    if (std::memcmp(at + 1, q + 1, static_cast<std::size_t>(m - 1)) == 0) return at;
    if (at == p) return nullptr;
    top = at;
  }
}

namespace {
// The length of a span as the pointers give it: size() is a 32-bit count and
// would hide a span longer than any text can be.
std::int64_t span_length(const char_span &s) { return s.end - s.begin; }
} // namespace

// Doubles the capacity, or takes the need if that is larger, and stops at the 32-bit maximum:
// capacity 16 gives 32 for a need of 17 and 100 for a need of 100. The sums are 64-bit because
// doubling could overflow.
std::int32_t text_buf::next_capacity(std::int32_t capacity, std::int64_t need) {
  constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
  if (need > limit) throw std::length_error("text_buf: text too long");
  std::int64_t cap = 2 * std::int64_t(capacity);
  if (cap < need) cap = need;
  return static_cast<std::int32_t>(cap < limit ? cap : limit);
}

// A new text has no capacity to double: its buffer is exactly the need.
text_buf::text_buf(block_pool &pool, const char_span &s)
    : pool_(pool), data_(nullptr), capacity_(next_capacity(0, span_length(s) + 1)),
      length_(capacity_ - 1) {
  data_ = static_cast<char *>(pool_.alloc(static_cast<std::uint32_t>(capacity_)));
  if (length_ > 0) std::memcpy(data_, s.begin, static_cast<std::size_t>(length_));
}

void text_buf::grow(std::int64_t need) {
  if (need > capacity_) regrow(need, length_, char_span());
}

// The old block goes back only once the new one is filled, so a failed
// allocation leaves the text as it was, and a span that views the old block
// is read while it is still intact.
void text_buf::regrow(std::int64_t need, std::int32_t keep, const char_span &s) {
  const std::int32_t cap = next_capacity(capacity_, need);
  char *block = static_cast<char *>(pool_.alloc(static_cast<std::uint32_t>(cap)));
  if (keep > 0) std::memcpy(block, data_, static_cast<std::size_t>(keep));
  const std::int64_t n = span_length(s);
  if (n > 0) std::memcpy(block + keep, s.begin, static_cast<std::size_t>(n));
  pool_.free(data_, static_cast<std::uint32_t>(capacity_));
  data_ = block;
  capacity_ = cap;
}

text_buf &text_buf::assign(const char_span &s) {
  const std::int64_t n = span_length(s);
  // Strictly less, so that one byte stays spare after the characters. memmove is used because s
  // may view part of this same buffer.
  if (n < capacity_) {
    if (n > 0) std::memmove(data_, s.begin, static_cast<std::size_t>(n));
  } else {
    // Nothing of the old text is kept, but s may still view it; regrow copies s before freeing the
    // old block.
    regrow(n + 1, 0, s);
  }
  length_ = static_cast<std::int32_t>(n);
  return *this;
}

// Moves to a new block without testing whether the old one has room. With length 10 and capacity
// 16, appending 8 characters needs 19 and yields 32. The length changes last, so an exception from
// regrow leaves the text as it was.
text_buf &text_buf::append_grow(const char_span &s) {
  const std::int64_t n = span_length(s);
  regrow(length_ + n + 1, length_, s);
  length_ += static_cast<std::int32_t>(n);
  return *this;
}

bool text_buf::starts_with(const char_span &s) const {
  const std::int32_t n = s.size();
  return n <= length_ && (n == 0 || std::memcmp(data_, s.begin, static_cast<std::size_t>(n)) == 0);
}

// The length test comes first, as otherwise the start of the comparison could lie before the
// buffer.
bool text_buf::ends_with(const char_span &s) const {
  const std::int32_t n = s.size();
  return n <= length_ &&
         (n == 0 || std::memcmp(data_ + length_ - n, s.begin, static_cast<std::size_t>(n)) == 0);
}

void release_object(block_pool &pool, text_buf *text) {
  // The buffer goes back to the text's own pool, the object to the handle's.
  text->~text_buf();
  pool.free(text, sizeof(text_buf));
}

sh_ptr<text_buf> make_text(block_pool &pool, const char_span &s) {
  return sh_ptr<text_buf>(pool, pool_new<text_buf>(pool, pool, s));
}

text_builder::text_builder(block_pool &pool, std::int32_t n) : buf(make_text(pool, char_span())) {
  buf->reserve(n);
}

// Copies the given text into a new one from the same pool, so appending here does not change the
// original.
text_builder::text_builder(sh_ptr<text_buf> text, std::int32_t n)
    : buf(make_text(text.pool(), char_span(*text))) {
  buf->reserve(n);
}

namespace {
// Exactly the characters that the format gives, no terminating zero.
template <class T> void append_formatted(text_buf &buf, const char *format, T value) {
  char tmp[48];
  // A 64-bit decimal takes at most 20 characters with its sign, so it fits in tmp and n is the
  // length actually written. A negative n signals a formatting failure, and nothing is appended.
  const int n = std::snprintf(tmp, sizeof tmp, format, value);
  if (n > 0) buf.append(char_span(tmp, tmp + n));
}
} // namespace

text_builder &text_builder::operator<<(int v) {
  append_formatted(*buf, "%d", v);
  return *this;
}
text_builder &text_builder::operator<<(unsigned v) {
  append_formatted(*buf, "%u", v);
  return *this;
}
text_builder &text_builder::operator<<(long v) {
  append_formatted(*buf, "%ld", v);
  return *this;
}
text_builder &text_builder::operator<<(unsigned long v) {
  append_formatted(*buf, "%lu", v);
  return *this;
}
// The C library decides how %p looks, so this output can differ between hosts.
text_builder &text_builder::operator<<(const void *p) {
  append_formatted(*buf, "%p", p);
  return *this;
}

} // namespace quil
