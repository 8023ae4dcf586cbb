/*
 * Exercises quil's character spans, text buffers, searches, shared text handles and message
 * builder on block pools local to a test. The checks watch storage as well as content: data
 * pointers show whether a buffer moved, capacities show how far it grew, and blocks_out() shows
 * whether memory went back. A pool is declared before the texts that draw on it, so it outlives
 * them, and inner scopes end those texts before a final count. Forced allocation failures and
 * spans that claim false lengths drive the error paths, after which the old content must still
 * stand.
 */
#include <quil/text.hpp>

#include <fail_alloc.hpp>
#include <gtest/gtest.h>
#include <support.hpp>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

using quil::block_pool;
using quil::char_span;
using quil::sh_ptr;
using quil::text_buf;
using quil::text_builder;

namespace {

// Distance between neighbouring blocks of the pool's smallest class: a pointer's size, but at
// least 4 bytes, so 8 on a 64-bit platform.
constexpr std::uint32_t smallest_block = sizeof(void *) > 4 ? sizeof(void *) : 4;

using test_support::str;

// Reduces a comparison result to -1, 0 or 1, so that the table below depends on the sign of
// compare and not on its magnitude.
int sign(std::int32_t v) { return (v > 0) - (v < 0); }

// ---- spans -------------------------------------------------------------

TEST(char_span, constructions) {
  const char_span empty;
  EXPECT_EQ(empty.begin, nullptr);
  EXPECT_EQ(empty.end, nullptr);
  EXPECT_EQ(empty.size(), 0);

  // The literal has a zero after two characters. The one-pointer constructor stops there and gives
  // 2, while the pointer pair takes the length as told and gives 5.
  const char *lit = "ab\0cd";
  EXPECT_EQ(char_span(lit).size(), 2);
  EXPECT_EQ(char_span(lit).begin, lit);
  EXPECT_EQ(char_span(lit, lit + 5).size(), 5);

  block_pool pool(16384, 1024);
  const text_buf t(pool, "xyz");
  const char_span s(t);
  EXPECT_EQ(s.begin, t.data());
  EXPECT_EQ(s.end, t.data() + 3);
}

TEST(char_span, compare_orders_unsigned_bytes_then_sizes) {
  struct row {
    const char *a, *b;
    int sign;
  };
  // The high-byte rows catch a comparison of plain char: where char is signed, \x80 is -128 and
  // would sort below \x7f. In "a\xff" against "a\x01z" the second byte decides, although the first
  // text is the shorter one.
  const row rows[] = {
      {"ab", "abc", -1},    {"abc", "ab", 1},       {"b", "abc", 1},   {"abc", "abc", 0},
      {"", "", 0},          {"", "a", -1},          {"a", "", 1},      {"\x80", "\x7f", 1},
      {"\x7f", "\xff", -1}, {"a\xff", "a\x01z", 1}, {"abd", "abc", 1},
  };
  for (const row &r : rows)
    EXPECT_EQ(sign(quil::compare(r.a, r.b)), r.sign) << '"' << r.a << "\" vs \"" << r.b << '"';
  EXPECT_EQ(quil::compare(char_span(), char_span()), 0);
  EXPECT_LT(quil::compare(char_span(), "a"), 0);
}

TEST(char_span, equality_needs_same_size_and_bytes) {
  EXPECT_TRUE(char_span("c") == char_span("c"));
  EXPECT_FALSE(char_span("c") == char_span("cd"));
  EXPECT_FALSE(char_span("cd") == char_span("ce"));
  // Null pointers on one side and a literal's address on the other: empty spans are equal whatever
  // they point at.
  EXPECT_TRUE(char_span() == char_span(""));
  EXPECT_TRUE(char_span("c") != char_span("d"));
  // The arrays differ only after the zero, so a comparison that stopped there, as strcmp does,
  // would call the three-byte spans equal.
  const char x[] = "a\0b", y[] = "a\0c";
  EXPECT_FALSE(char_span(x, x + 3) == char_span(y, y + 3));
  EXPECT_TRUE(char_span(x, x + 2) == char_span(y, y + 2));
}

// ---- text_buf ----------------------------------------------------------

TEST(text_buf, empty_text_has_a_one_byte_buffer_from_the_smallest_class) {
  block_pool pool(16384, 1024);
  {
    const text_buf t(pool, char_span());
    EXPECT_EQ(t.size(), 0);
    EXPECT_EQ(t.capacity(), 1);
    EXPECT_NE(t.data(), nullptr);
    EXPECT_EQ(&t.pool(), &pool);
    // The buffer is the first block of a new 4-byte class chunk.
    void *next = pool.alloc(4);
    // A 1-byte and a 4-byte request are served from the same class, so the next block starts one
    // block size after the text's buffer.
    EXPECT_EQ(next, t.data() + smallest_block);
    pool.free(next, 4);
  }
  EXPECT_EQ(pool.blocks_out(), 0u);
}

TEST(text_buf, construction_copies_without_a_terminating_zero) {
  block_pool pool(16384, 1024);
  // A recycled block shows whether anything was written past the content.
  char *block = static_cast<char *>(pool.alloc(17));
  std::memset(block, 'x', 17);
  pool.free(block, 17);
  const text_buf t(pool, "abcdefghijklmnop");
  EXPECT_EQ(t.data(), block);
  EXPECT_EQ(t.capacity(), 17);
  EXPECT_EQ(str(t), "abcdefghijklmnop");
  EXPECT_EQ(t.data()[16], 'x');
}

// Each old buffer goes back with its own capacity: it is the next block the
// pool hands out for that size.
TEST(text_buf, grows_to_twice_the_capacity_or_the_need) {
  block_pool pool(16384, 1024);
  text_buf t(pool, "abc");
  // Capacity includes the byte kept for the terminator: 3 + 1.
  EXPECT_EQ(t.capacity(), 4);

  const char *old = t.data();
  // The need is 4 + 1 = 5 bytes and twice the capacity is 8, so 8 wins. The append further down
  // needs 4 + 10 + 1 = 15, less than twice 8, and gets 16.
  t.push_back('d');
  EXPECT_EQ(t.capacity(), 8);
  EXPECT_EQ(str(t), "abcd");
  EXPECT_EQ(pool.alloc(4), old);

  old = t.data();
  t.append("0123456789");
  EXPECT_EQ(t.capacity(), 16);
  EXPECT_EQ(str(t), "abcd0123456789");
  EXPECT_EQ(pool.alloc(8), old);

  // Need above twice the capacity: exactly the need.
  t.append(std::string(40, 'z').c_str());
  // 14 + 40 + 1 = 55, above the doubled 32.
  EXPECT_EQ(t.capacity(), 55);
  EXPECT_EQ(t.size(), 54);
  // The text's current buffer, and the two blocks taken above to probe the pool, which are not
  // given back.
  EXPECT_EQ(pool.blocks_out(), 3u);
}

TEST(text_buf, growth_table) {
  struct row {
    const char *name;
    const char *initial;
    std::function<void(text_buf &)> op;
    std::int32_t capacity;
    const char *content; // null: only the first characters are checked
    std::int32_t length;
  };
  // A buffer grows when length + 1 exceeds its capacity, and then to the larger of that need and
  // twice the capacity. "ab" has 3 bytes: one more character needs 4 and gets 6. "a" has 2: ten
  // more characters need 12, above the doubled 4, and get 12. With 1025 bytes, reserve(1025) needs
  // 1026 and gets 2050.
  const row rows[] = {
      {"push_back into the last free byte", "abc",
       [](text_buf &t) {
         t.resize(2);
         t.push_back('x');
       },
       4, "abx", 3},
      {"push_back at full capacity", "ab", [](text_buf &t) { t.push_back('c'); }, 6, "abc", 3},
      {"append that fits exactly", "ab",
       [](text_buf &t) {
         t.reserve(5);
         t.append("cde");
       },
       6, "abcde", 5},
      {"append of the empty span", "ab", [](text_buf &t) { t.append(char_span()); }, 3, "ab", 2},
      {"append above twice the capacity", "a", [](text_buf &t) { t.append("0123456789"); }, 12,
       "a0123456789", 11},
      {"assign shorter keeps the capacity", "abcdef", [](text_buf &t) { t.assign("xy"); }, 7, "xy",
       2},
      {"assign of the empty span", "abc", [](text_buf &t) { t.assign(char_span()); }, 4, "", 0},
      {"assign longer grows", "abcdef", [](text_buf &t) { t.assign("0123456789abcdefghij"); }, 21,
       "0123456789abcdefghij", 20},
      {"assign exactly at capacity grows", "abc", [](text_buf &t) { t.assign("wxyz"); }, 8, "wxyz",
       4},
      {"reserve on an empty text", "", [](text_buf &t) { t.reserve(1024); }, 1025, "", 0},
      {"reserve below the capacity", "",
       [](text_buf &t) {
         t.reserve(1024);
         t.reserve(1024);
         t.reserve(10);
         t.reserve(0);
       },
       1025, "", 0},
      {"reserve one more", "",
       [](text_buf &t) {
         t.reserve(1024);
         t.reserve(1025);
       },
       2050, "", 0},
      {"resize up keeps the old characters", "abc", [](text_buf &t) { t.resize(10); }, 11, nullptr,
       10},
      {"resize down keeps the capacity", "abcdef", [](text_buf &t) { t.resize(2); }, 7, "ab", 2},
      {"clear keeps the buffer", "abcdef", [](text_buf &t) { t.clear(); }, 7, "", 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    block_pool pool(16384, 1024);
    {
      text_buf t(pool, r.initial);
      r.op(t);
      EXPECT_EQ(t.capacity(), r.capacity);
      EXPECT_EQ(t.size(), r.length);
      // The row without content is the upward resize. It sets no expectation for the seven added
      // characters, so the check covers the old three.
      if (r.content)
        EXPECT_EQ(str(t), r.content);
      else
        EXPECT_EQ(std::string(t.data(), std::strlen(r.initial)), r.initial);
      // One block out after the operation means that a replaced buffer went back to the pool.
      EXPECT_EQ(pool.blocks_out(), 1u);
    }
    EXPECT_EQ(pool.blocks_out(), 0u);
  }
}

TEST(text_buf, operations_chain) {
  block_pool pool(16384, 1024);
  text_buf t(pool, "");
  t.assign("ab").append("cd").push_back('e').append("f");
  EXPECT_EQ(str(t), "abcdef");
}

TEST(text_buf, c_str_terminates_without_changing_the_length) {
  block_pool pool(16384, 1024);
  text_buf t(pool, "abc");
  // Four bytes are compared, so the terminator is checked too. The capacity already has room for
  // it, which is why c_str() neither grows the text nor moves it.
  EXPECT_EQ(std::memcmp(t.c_str(), "abc", 4), 0);
  EXPECT_EQ(t.c_str(), t.data());
  EXPECT_EQ(t.size(), 3);
  EXPECT_EQ(t.capacity(), 4);
  text_buf e(pool, char_span());
  EXPECT_STREQ(e.c_str(), "");
}

TEST(text_buf, own_content_as_the_source) {
  block_pool pool(16384, 1024);
  {
    text_buf t(pool, "abcd");
    // The source lies in the buffer that growth replaces, so it must be copied before that buffer
    // is given up. The need of 4 + 4 + 1 = 9 is below the doubled 10; the second append needs 17
    // and gets 20.
    t.append(t);
    EXPECT_EQ(str(t), "abcdabcd");
    EXPECT_EQ(t.capacity(), 10);
    t.append(t);
    EXPECT_EQ(str(t), "abcdabcdabcdabcd");
    EXPECT_EQ(t.capacity(), 20);
  }
  {
    text_buf t(pool, "abc");
    t.append(char_span(t.data() + 1, t.end()));
    EXPECT_EQ(str(t), "abcbc");
  }
  {
    text_buf t(pool, "ab");
    // With 11 bytes there is room for the result, so here the copy runs within one buffer.
    t.reserve(10);
    t.append(t);
    EXPECT_EQ(str(t), "abab");
  }
  {
    text_buf t(pool, "hello world");
    // The source is part of the buffer being overwritten: first its tail moves to the front, then
    // a span that already starts at the front is assigned in place.
    t.assign(char_span(t.data() + 6, t.end()));
    EXPECT_EQ(str(t), "world");
    t.assign(char_span(t.data(), t.data() + 3));
    EXPECT_EQ(str(t), "wor");
  }
  EXPECT_EQ(pool.blocks_out(), 0u);
}

// The new buffer is taken before the old one goes back: when it cannot be
// had, the text keeps its buffer and content.
TEST(text_buf, failed_growth_leaves_the_text_as_it_was) {
  // Each operation must need more than the 4 bytes "abc" has, or it would not reach the allocator:
  // push_back needs 5, assign 6, self-append 7, append 9, and reserve and resize 101.
  const std::pair<const char *, std::function<void(text_buf &)>> ops[] = {
      {"push_back", [](text_buf &t) { t.push_back('d'); }},
      {"append", [](text_buf &t) { t.append("defgh"); }},
      {"self-append", [](text_buf &t) { t.append(t); }},
      {"assign", [](text_buf &t) { t.assign("defgh"); }},
      {"reserve", [](text_buf &t) { t.reserve(100); }},
      {"resize", [](text_buf &t) { t.resize(100); }},
  };
  for (const auto &[name, op] : ops) {
    SCOPED_TRACE(name);
    block_pool pool(1, 1); // one block per chunk: every growth cuts a chunk
    text_buf t(pool, "abc");
    const char *data = t.data();
    {
      // The scope ends the forced failure, so that the same operation can be repeated below and
      // succeed.
      test_support::failing_allocation fail(1);
      EXPECT_THROW(op(t), std::bad_alloc);
    }
    EXPECT_EQ(t.data(), data);
    EXPECT_EQ(t.capacity(), 4);
    EXPECT_EQ(str(t), "abc");
    EXPECT_EQ(pool.blocks_out(), 1u);
    op(t);
    // A new address shows that the operation really needed another buffer, so the failure above
    // struck the growth itself. It must differ, because the old block is still held while the new
    // one is taken.
    EXPECT_NE(t.data(), data);
  }
}

// A text holds at most INT32_MAX - 1 characters: with its terminator, one
// more would need a buffer past INT32_MAX bytes. The spans below view 4
// bytes and claim far more, so a refusal that copied first would read past
// them; the count of operator new calls shows any allocation made first.
// The begin pointer is read through a volatile, so that the compiler does not
// see the 4-byte array behind it and warn of reads that must never happen.
char_span claimed(std::int64_t n) {
  static const char tiny[4] = {'w', 'x', 'y', 'z'};
  const char *volatile begin = tiny;
  return char_span(begin, begin + n);
}
const char_span int32_max_chars = claimed(INT32_MAX);

// Calls of operator new that op makes besides what a std::length_error takes
// on its own (its message may live on the heap).
std::size_t allocations_besides_the_exception(const std::function<void()> &op) {
  // The count is taken once for the exception alone and once for op, and the difference is what op
  // allocated itself. An operation that took a buffer before checking the length would give more
  // than 0.
  test_support::reset_allocations();
  { const std::length_error own("text_buf: text too long"); }
  const std::size_t own = test_support::allocations();
  test_support::reset_allocations();
  EXPECT_THROW(op(), std::length_error);
  return test_support::allocations() - own;
}

TEST(text_buf, refuses_a_text_of_int32_max_characters_or_more) {
  // The text starts with 3 characters, so INT32_MAX - 3 more make INT32_MAX exactly, the smallest
  // total that is refused.
  std::vector<std::pair<const char *, std::function<void(text_buf &)>>> ops = {
      {"assign of INT32_MAX characters", [](text_buf &t) { t.assign(int32_max_chars); }},
      {"append to INT32_MAX characters in all",
       [](text_buf &t) { t.append(claimed(INT32_MAX - 3)); }},
      // length + size passes INT32_MAX: the inline path must not take it.
      {"append of INT32_MAX characters", [](text_buf &t) { t.append(int32_max_chars); }},
      {"reserve of INT32_MAX", [](text_buf &t) { t.reserve(INT32_MAX); }},
      {"resize to INT32_MAX", [](text_buf &t) { t.resize(INT32_MAX); }},
  };
  if (sizeof(std::ptrdiff_t) > 4) {
    // Longer than 32 bits can count: the span's size() reads 3 or 0.
    constexpr std::int64_t beyond = (std::int64_t(1) << 32) + 3;
    // A length check on the 32-bit size would take these two for a text of 3 characters and an
    // empty one, and would not throw.
    ops.push_back({"assign past 2^32 characters", [](text_buf &t) { t.assign(claimed(beyond)); }});
    ops.push_back(
        {"append of 2^32 characters", [](text_buf &t) { t.append(claimed(beyond - 3)); }});
  }
  for (const auto &[name, op] : ops) {
    SCOPED_TRACE(name);
    block_pool pool(16384, 1024);
    text_buf t(pool, "abc");
    const char *data = t.data();
    // A C++17 lambda cannot capture a structured binding by its name, hence the init-capture for
    // op.
    EXPECT_EQ(allocations_besides_the_exception([&, &op = op] { op(t); }), 0u);
    EXPECT_EQ(t.data(), data);
    EXPECT_EQ(t.capacity(), 4);
    EXPECT_EQ(str(t), "abc");
    EXPECT_EQ(pool.blocks_out(), 1u);
  }
}

TEST(text_buf, construction_refuses_int32_max_characters) {
  block_pool pool(16384, 1024);
  // Only the bare text_buf is held to zero allocations. A builder makes its text first and
  // reserves afterwards, so it has blocks to give back when the reservation is refused; the count
  // at the end checks that.
  EXPECT_EQ(allocations_besides_the_exception([&] { text_buf(pool, int32_max_chars); }), 0u);
  EXPECT_THROW(quil::make_text(pool, int32_max_chars), std::length_error);
  EXPECT_THROW(text_builder(pool, INT32_MAX), std::length_error);
  if (sizeof(std::ptrdiff_t) > 4) {
    const std::int64_t two_to_32 = std::int64_t(1) << 32;
    EXPECT_THROW(text_buf(pool, claimed(two_to_32)), std::length_error);
  }
  EXPECT_EQ(pool.blocks_out(), 0u);
}

// Near the limit the doubling stops at INT32_MAX bytes. The blocks (1 GiB
// and 2 GiB) are touched only in a few bytes, so this needs address space,
// not memory; a 32-bit process has too little of it.
TEST(text_buf, grows_up_to_int32_max_bytes_and_no_further) {
  if (sizeof(void *) < 8) GTEST_SKIP() << "needs a 64-bit address space";
  block_pool pool(16384, 1024);
  try {
    text_buf t(pool, "abc");
    t.reserve(1 << 30);
    EXPECT_EQ(t.capacity(), (1 << 30) + 1);
    t.reserve((1 << 30) + 1); // twice the capacity is 2^31 + 2
    // Doubling would give 2147483650, above INT32_MAX = 2147483647, so the capacity is cut to the
    // limit, which still covers the need of 2^30 + 2 bytes.
    EXPECT_EQ(t.capacity(), INT32_MAX);
    EXPECT_EQ(str(t), "abc");
    // This leaves room for one character and the terminator. The character lands at index
    // INT32_MAX - 2, and the zero from c_str() at INT32_MAX - 1, the last byte of the buffer.
    t.resize(INT32_MAX - 2);
    t.push_back('!'); // the longest text: INT32_MAX - 1 characters
    EXPECT_EQ(t.size(), INT32_MAX - 1);
    EXPECT_EQ(t.capacity(), INT32_MAX);
    EXPECT_EQ(std::string(t.data(), 3), "abc");
    EXPECT_EQ(t.data()[INT32_MAX - 2], '!');
    EXPECT_EQ(t.c_str()[INT32_MAX - 1], '\0');

    const char *data = t.data();
    const std::pair<const char *, std::function<void(text_buf &)>> ops[] = {
        {"push_back", [](text_buf &text) { text.push_back('?'); }},
        {"append of one character", [](text_buf &text) { text.append("?"); }},
        {"reserve of INT32_MAX", [](text_buf &text) { text.reserve(INT32_MAX); }},
        {"resize to INT32_MAX", [](text_buf &text) { text.resize(INT32_MAX); }},
        {"assign of INT32_MAX characters", [](text_buf &text) { text.assign(int32_max_chars); }},
    };
    for (const auto &[name, op] : ops) {
      SCOPED_TRACE(name);
      EXPECT_THROW(op(t), std::length_error);
      EXPECT_EQ(t.data(), data);
      EXPECT_EQ(t.size(), INT32_MAX - 1);
      EXPECT_EQ(t.capacity(), INT32_MAX);
      EXPECT_EQ(std::string(t.data(), 3), "abc");
      EXPECT_EQ(t.data()[INT32_MAX - 2], '!');
    }
    // An empty append needs no room, so even a full text must accept it.
    t.append(char_span());
    EXPECT_EQ(t.size(), INT32_MAX - 1);
  } catch (const std::bad_alloc &) {
    // The 1 GiB block is still held while the 2 GiB block is taken, so both must fit at once.
    GTEST_SKIP() << "no room for 3 GiB of blocks";
  }
  EXPECT_EQ(pool.blocks_out(), 0u);
}

// ---- make_text and its handle --------------------------------------------

TEST(make_text, copy_behind_a_new_handle) {
  block_pool pool(16384, 1024);
  {
    char source[] = "abc";
    sh_ptr<text_buf> h = quil::make_text(pool, source);
    // Changing the source afterwards shows that the text has its own copy.
    source[0] = 'X';
    EXPECT_EQ(h.use_count(), 1);
    EXPECT_EQ(&h.pool(), &pool);
    EXPECT_EQ(&h->pool(), &pool);
    EXPECT_EQ(str(*h), "abc");
    EXPECT_EQ(h->capacity(), 4);
    EXPECT_EQ(pool.blocks_out(), 3u); // text, buffer, control block
    // This needs 9 bytes and replaces the buffer, so the release below must give back the grown
    // one and not the one made with the text.
    h->append("defgh");
  }
  EXPECT_EQ(pool.blocks_out(), 0u);
}

// Buffer back to the text's own pool, the text object to the handle's.
TEST(make_text, release_returns_each_block_to_its_pool) {
  block_pool objects(16384, 1024), buffers(16384, 1024);
  {
    sh_ptr<text_buf> h(objects, quil::pool_new<text_buf>(objects, buffers, char_span("abc")));
    h->append("0123456789");
    // The text object and the control block come from the handle's pool, while the grown buffer
    // stays in the pool the text was given.
    EXPECT_EQ(objects.blocks_out(), 2u);
    EXPECT_EQ(buffers.blocks_out(), 1u);
  }
  EXPECT_EQ(objects.blocks_out(), 0u);
  EXPECT_EQ(buffers.blocks_out(), 0u);
}

// The text object, its buffer and the control block each cut a chunk; a
// failure at any of them leaves nothing out.
TEST(make_text, failure_at_any_allocation_leaves_nothing_behind) {
  for (std::size_t fail_at = 1; fail_at <= 3; ++fail_at) {
    SCOPED_TRACE(fail_at);
    block_pool pool(1, 1);
    // Armed after the pool exists, so the count starts with make_text. At 3, two blocks are
    // already out and have to be returned while the exception passes.
    test_support::failing_allocation fail(fail_at);
    EXPECT_THROW(quil::make_text(pool, "abc"), std::bad_alloc);
    EXPECT_EQ(pool.blocks_out(), 0u);
  }
}

// ---- search --------------------------------------------------------------

TEST(text_search, positions_in_a_text) {
  struct row {
    const char *text, *sought;
    char op; // f: find(span), r: rfind(span)
    int at;  // -1: the text's end
  };
  // An empty sought string is a miss in both directions. Matches may overlap, so the last "aa" in
  // "aaa" is at 1. Other rows hold near misses: "aabaa" ends in "aa" without a "b", and in "xab"
  // the text ends before "abc" is complete.
  const row rows[] = {
      {"abcabc", "bc", 'f', 1},
      {"abcabc", "bc", 'r', 4},
      {"abcabc", "abc", 'r', 3},
      {"abcabc", "abc", 'f', 0},
      {"abcabc", "abcabc", 'f', 0},
      {"abcabc", "abcabc", 'r', 0},
      {"abcabc", "abcabcd", 'f', -1},
      {"abcabc", "abcabcd", 'r', -1},
      {"abcabc", "", 'f', -1},
      {"abcabc", "", 'r', -1},
      {"abcabc", "c", 'f', 2},
      {"abcabc", "c", 'r', 5},
      {"abcabc", "ca", 'f', 2},
      {"abcabc", "ca", 'r', 2},
      {"abcabc", "cb", 'f', -1},
      {"abcabc", "cb", 'r', -1},
      {"aaa", "aa", 'f', 0},
      {"aaa", "aa", 'r', 1},
      {"aab", "ab", 'f', 1},
      {"abab-abc", "abc", 'f', 5},
      {"abxaxa", "ab", 'r', 0},
      {"aabaa", "aab", 'r', 0},
      {"axb", "ab", 'r', -1},
      {"bxa", "ab", 'f', -1},
      {"xab", "abc", 'f', -1},
      {"", "a", 'f', -1},
      {"", "a", 'r', -1},
      {"", "", 'f', -1},
  };
  block_pool pool(16384, 1024);
  for (const row &r : rows) {
    const text_buf t(pool, r.text);
    const char *got = r.op == 'f' ? t.find(r.sought) : t.rfind(r.sought);
    // The members report a miss as end(), not as null.
    const char *want = r.at < 0 ? t.end() : t.data() + r.at;
    EXPECT_EQ(got, want) << (r.op == 'f' ? "find" : "rfind") << " \"" << r.sought << "\" in \""
                         << r.text << '"';
  }
}

TEST(text_search, characters_in_a_text) {
  block_pool pool(16384, 1024);
  const text_buf t(pool, "abcabc");
  EXPECT_EQ(t.find('a'), t.data());
  EXPECT_EQ(t.rfind('a'), t.data() + 3);
  EXPECT_EQ(t.find('c'), t.data() + 2);
  EXPECT_EQ(t.rfind('c'), t.data() + 5);
  EXPECT_EQ(t.find('z'), t.end());
  EXPECT_EQ(t.rfind('z'), t.end());
  const text_buf e(pool, char_span());
  EXPECT_EQ(e.find('a'), e.end());
  EXPECT_EQ(e.rfind('a'), e.end());
}

TEST(text_search, searches_stay_inside_the_length) {
  block_pool pool(16384, 1024);
  text_buf t(pool, "xabcz");
  t.resize(3); // the buffer still holds "cz" after the content
  // The bytes "abc" still stand at index 1, but their last one lies outside the length of 3.
  EXPECT_EQ(t.find("abc"), t.end());
  EXPECT_EQ(t.rfind("abc"), t.end());
  EXPECT_EQ(t.find('c'), t.end());
  EXPECT_EQ(t.rfind('c'), t.end());
  EXPECT_FALSE(t.ends_with("abc"));
  // Bytes are bytes: zeros and high bytes are found like any other.
  const char bytes[] = {'a', '\0', 'b', '\xff', '\0', 'b'};
  // Pointer pairs are needed here, because a span made from one pointer stops at the first zero
  // and zero_b would come out empty.
  const text_buf b(pool, char_span(bytes, bytes + sizeof bytes));
  const char zero_b[] = {'\0', 'b'};
  EXPECT_EQ(b.find(char_span(zero_b, zero_b + 2)), b.data() + 1);
  EXPECT_EQ(b.rfind(char_span(zero_b, zero_b + 2)), b.data() + 4);
  EXPECT_EQ(b.find('\xff'), b.data() + 3);
}

TEST(text_search, primitives_reject_empty_and_oversized_ranges) {
  const char *p = "abcabc";
  // Unlike the members, these functions report a miss as null. Their sizes are signed, so a
  // negative one must be refused before it turns into a huge unsigned count.
  EXPECT_EQ(quil::find_char(p, 0, 'a'), nullptr);
  EXPECT_EQ(quil::find_char(p, -1, 'a'), nullptr);
  EXPECT_EQ(quil::rfind_char(p, 0, 'a'), nullptr);
  EXPECT_EQ(quil::rfind_char(p, -1, 'a'), nullptr);
  EXPECT_EQ(quil::find_char(nullptr, 0, 'a'), nullptr);
  EXPECT_EQ(quil::rfind_char(nullptr, 0, 'a'), nullptr);
  EXPECT_EQ(quil::find_span(p, 6, "a", 0), nullptr);
  EXPECT_EQ(quil::rfind_span(p, 6, "a", -1), nullptr);
  EXPECT_EQ(quil::find_span(p, 0, "a", 1), nullptr);
  EXPECT_EQ(quil::rfind_span(p, -2, "a", 1), nullptr);
  // "abc" does stand at p, but the range is 2 bytes long, so a match would have to read past its
  // end.
  EXPECT_EQ(quil::find_span(p, 2, "abc", 3), nullptr);
  EXPECT_EQ(quil::rfind_span(p, 2, "abc", 3), nullptr);
  EXPECT_EQ(quil::find_span(p, 6, "cab", 3), p + 2);
  EXPECT_EQ(quil::rfind_span(p, 6, "a", 1), p + 3);
  EXPECT_EQ(quil::rfind_char(p, 6, 'a'), p + 3);
}

TEST(text_search, prefix_and_suffix) {
  struct row {
    const char *text, *s;
    bool starts, ends;
  };
  // The empty string counts as prefix and suffix, although a search for it misses. "abcd" and
  // "zabc" contain the whole text but are longer, so a comparison without a size check would read
  // outside it.
  const row rows[] = {
      {"abc", "", true, true},    {"abc", "a", true, false},     {"abc", "ab", true, false},
      {"abc", "abc", true, true}, {"abc", "abcd", false, false}, {"abc", "zabc", false, false},
      {"abc", "c", false, true},  {"abc", "bc", false, true},    {"abc", "b", false, false},
      {"", "", true, true},       {"", "a", false, false},
  };
  block_pool pool(16384, 1024);
  for (const row &r : rows) {
    const text_buf t(pool, r.text);
    EXPECT_EQ(t.starts_with(r.s), r.starts) << '"' << r.text << "\" starts with \"" << r.s << '"';
    EXPECT_EQ(t.ends_with(r.s), r.ends) << '"' << r.text << "\" ends with \"" << r.s << '"';
  }
}

// ---- text_builder ----------------------------------------------------------

TEST(text_builder, composes_a_message_within_its_reservation) {
  block_pool pool(16384, 1024);
  // A recycled block shows that no terminating zero is written.
  char *block = static_cast<char *>(pool.alloc(1025));
  std::memset(block, 'x', 1025);
  pool.free(block, 1025);

  text_builder b(pool, 1024);
  EXPECT_EQ(b.buf->size(), 0);
  EXPECT_EQ(b.buf->capacity(), 1025);
  EXPECT_EQ(b.buf->data(), block);
  EXPECT_EQ(&b.buf.pool(), &pool);

  b << "Can't attach to \"" << 7 << "\"";
  EXPECT_EQ(str(*b.buf), "Can't attach to \"7\"");
  EXPECT_EQ(b.buf->size(), 19);
  EXPECT_EQ(b.buf->capacity(), 1025);
  EXPECT_EQ(b.buf->data(), block);
  // The first byte after the 19 characters keeps its old fill, so appending wrote no terminator.
  EXPECT_EQ(b.buf->data()[19], 'x');
}

// Runs one append on a fresh builder and copies the result into a std::string before the builder
// and its pool go.
std::string formatted(const std::function<void(text_builder &)> &append) {
  block_pool pool(16384, 1024);
  text_builder b(pool, 1024);
  append(b);
  return str(*b.buf);
}

// The form of %p is left to the C library, so the expected pointer text comes from snprintf on the
// same platform. A negative result, its error sign, becomes an empty string.
std::string printed(const char *format, const void *p) {
  char tmp[64];
  const int n = std::snprintf(tmp, sizeof tmp, format, p);
  return std::string(tmp, n > 0 ? std::size_t(n) : 0);
}

TEST(text_builder, appends_each_kind_of_value) {
  EXPECT_EQ(formatted([](text_builder &b) { b << -5; }), "-5");
  EXPECT_EQ(formatted([](text_builder &b) { b << 0; }), "0");
  // INT_MIN has no positive counterpart in int, so a conversion that simply negated the value
  // would overflow.
  EXPECT_EQ(formatted([](text_builder &b) { b << INT_MIN; }), "-2147483648");
  EXPECT_EQ(formatted([](text_builder &b) { b << 4294967295u; }), "4294967295");
  EXPECT_EQ(formatted([](text_builder &b) { b << 0u; }), "0");
  EXPECT_EQ(formatted([](text_builder &b) { b << -2147483647L - 1; }), "-2147483648");
  // long has 4 or 8 bytes depending on the platform, so the expected digits are computed instead
  // of written out.
  EXPECT_EQ(formatted([](text_builder &b) { b << LONG_MIN; }), std::to_string(LONG_MIN));
  EXPECT_EQ(formatted([](text_builder &b) { b << 4294967295ul; }), "4294967295");
  EXPECT_EQ(formatted([](text_builder &b) { b << ULONG_MAX; }), std::to_string(ULONG_MAX));
  // The explicit length keeps the characters after the zero in the expected string; built from the
  // literal alone it would be "x".
  EXPECT_EQ(formatted([](text_builder &b) { b << 'x' << '\0' << 'y'; }), std::string("x\0y", 3));
  EXPECT_EQ(formatted([](text_builder &b) {
              b << ""
                << "ab" << char_span("cd");
            }),
            "abcd");
  const char bytes[] = {'a', '\0', 'b'};
  EXPECT_EQ(formatted([&](text_builder &b) { b << char_span(bytes, bytes + 3); }),
            std::string(bytes, 3));
  int local = 0;
  const void *p = &local;
  EXPECT_EQ(formatted([&](text_builder &b) { b << p; }), printed("%p", p));
  EXPECT_EQ(formatted([](text_builder &b) { b << static_cast<const void *>(nullptr); }),
            printed("%p", nullptr));
}

TEST(text_builder, built_from_a_text_holds_a_copy_in_that_texts_pool) {
  block_pool pool(16384, 1024), other(16384, 1024);
  sh_ptr<text_buf> given = quil::make_text(pool, "abc");
  {
    text_builder b(given, 1024);
    // The count stays at 1 because the builder copies the text and does not share it, so appending
    // cannot change the given one.
    EXPECT_EQ(given.use_count(), 1);
    EXPECT_NE(b.buf.get(), given.get());
    EXPECT_EQ(&b.buf.pool(), &pool);
    EXPECT_EQ(&b.buf->pool(), &pool);
    EXPECT_EQ(b.buf->capacity(), 1025);
    b << "def" << 12;
    EXPECT_EQ(str(*b.buf), "abcdef12");
    EXPECT_EQ(str(*given), "abc");
    EXPECT_EQ(given->capacity(), 4);
  }
  // What remains is the given text's object, buffer and control block; the builder's own blocks
  // went back with it.
  EXPECT_EQ(pool.blocks_out(), 3u);
  EXPECT_EQ(other.blocks_out(), 0u);
}

// make_text takes three blocks and the reservation a fourth; each one cuts a
// chunk, and a failure at any of them leaves nothing behind.
TEST(text_builder, failed_construction_leaves_nothing_behind) {
  for (std::size_t fail_at = 1; fail_at <= 4; ++fail_at) {
    SCOPED_TRACE(fail_at);
    {
      block_pool pool(1, 1);
      test_support::failing_allocation fail(fail_at);
      EXPECT_THROW(text_builder(pool, 1024), std::bad_alloc);
      EXPECT_EQ(pool.blocks_out(), 0u);
    }
    // The given text is made before the failure is armed, so its three allocations are not counted
    // and the same four positions fall on the builder's copy and reservation.
    block_pool pool(1, 1);
    sh_ptr<text_buf> given = quil::make_text(pool, "abc");
    {
      test_support::failing_allocation fail(fail_at);
      EXPECT_THROW(text_builder(given, 1024), std::bad_alloc);
    }
    // These three blocks belong to the given text, so the failed builder left none of its own.
    EXPECT_EQ(pool.blocks_out(), 3u);
    EXPECT_EQ(given.use_count(), 1);
    EXPECT_EQ(str(*given), "abc");
  }
}

TEST(text_builder, failed_append_keeps_what_was_built) {
  block_pool pool(1, 1);
  // Reserving 3 characters gives 4 bytes, which "abc" and the terminator's place fill, so any
  // further character needs a new buffer.
  text_builder b(pool, 3);
  b << "abc";
  // The number is the telling case: none of its digits may stay behind when the append fails.
  for (const std::function<void()> &append : std::initializer_list<std::function<void()>>{
           [&] { b << 12345; }, [&] { b << "d"; }, [&] { b << 'd'; }}) {
    // A new failure is armed in each pass, since the allocation to be refused is the first one of
    // that append.
    test_support::failing_allocation fail(1);
    EXPECT_THROW(append(), std::bad_alloc);
    EXPECT_EQ(str(*b.buf), "abc");
  }
}

} // namespace
