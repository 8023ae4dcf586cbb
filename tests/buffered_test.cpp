/*
 * Runs buffered_reader and buffered_writer over sources and sinks that replay a scripted list of
 * results. The tests compare the bytes that come through and also the number, size and address of
 * the calls made underneath, since saving calls and copies is what the buffers are for. A script
 * is used up one entry per call, and once it is spent a call grants everything, so a short script
 * describes only the unusual answers. Line splitting and single writer operations are checked from
 * tables of cases. The last tests check allocation with an endless stream and round-trip a real
 * file.
 */
#include <quil/buffered.hpp>

#include <fail_alloc.hpp>
#include <gtest/gtest.h>
#include <support.hpp>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using namespace quil;

namespace {

constexpr int all = INT_MAX; // a script entry: as much as asked

// Plays a script, one entry per call: deliver up to that many bytes of
// `data`, or 0, or -1. When the script runs out it delivers everything asked.
struct scripted_source : readable {
  scripted_source(std::string data, std::vector<int> script)
      : data(std::move(data)), script(std::move(script)) {}
  void destroy(block_pool &) override {}

  int read(void *buf, int size) override {
    // Recorded before the script is consulted, so calls that fail or deliver nothing are counted
    // too.
    asked.push_back(size);
    where.push_back(buf);
    int n = step < script.size() ? script[step++] : all;
    if (n <= 0) return n;
    // Also capped by the data left, so an empty script still comes to an end: for "abc" and a
    // request of 8 the first call gives 3, the next 0.
    n = std::min({n, size, static_cast<int>(data.size() - at)});
    data.copy(static_cast<char *>(buf), static_cast<std::size_t>(n), at);
    at += static_cast<std::size_t>(n);
    return n;
  }

  std::string data;
  std::vector<int> script;
  // Plain positions, not iterators: a test may append to `data` or `script` in the middle of a run
  // and the source carries on from there.
  std::size_t at = 0, step = 0;
  std::vector<int> asked;
  // Kept to compare addresses, which tells a read into the caller's memory from a fill of the
  // buffer.
  std::vector<void *> where;
};

// The same for a sink: each entry takes up to that many bytes, or 0, or -1.
struct scripted_sink : writable {
  explicit scripted_sink(std::vector<int> script = {}) : script(std::move(script)) {}
  void destroy(block_pool &) override {}

  int write(const void *data, int size) override {
    const char *p = static_cast<const char *>(data);
    // Keeps the whole offer, not just the part taken, so a test can see the unwritten rest being
    // offered again.
    offered.emplace_back(p, p + size);
    where.push_back(data);
    int n = step < script.size() ? script[step++] : all;
    if (n <= 0) return n;
    n = std::min(n, size);
    written.append(p, static_cast<std::size_t>(n));
    return n;
  }

  std::vector<int> script;
  std::size_t step = 0;
  std::vector<std::string> offered;
  std::vector<const void *> where;
  std::string written;
};

using test_support::str;

// Keeps each -1 in its place among the bytes, which shows where an end or a failure was reported.
std::vector<int> gets(buffered_reader &r, int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i)
    v.push_back(r.get());
  return v;
}

static_assert(!std::is_copy_constructible_v<buffered_reader> &&
              !std::is_copy_assignable_v<buffered_reader>);
// Destroying a writer makes a last attempt to write what is waiting, so two copies could both
// write the same bytes.
static_assert(!std::is_copy_constructible_v<buffered_writer> &&
              !std::is_copy_assignable_v<buffered_writer>);

class buffered_test : public ::testing::Test {
protected:
  // A member of the fixture, so it outlives the readers and writers that the test bodies create
  // from it.
  block_pool pool{16384, 1024};
};

// --- Reader ----------------------------------------------------------------------

TEST_F(buffered_test, get_delivers_three_bytes_then_asks_again_at_every_end) {
  // One fill serves the first three calls; the fourth and the fifth find the buffer empty and each
  // use up one 0.
  scripted_source src("abc", {3, 0, 0});
  buffered_reader r(pool, src, 8);
  EXPECT_EQ(gets(r, 5), (std::vector<int>{'a', 'b', 'c', -1, -1}));
  EXPECT_EQ(src.asked, (std::vector<int>{8, 8, 8}));
  // The script is spent by now, so the next request gets whatever has been added.
  src.data += "d";
  EXPECT_EQ(r.get(), 'd'); // the end is not remembered
}

TEST_F(buffered_test, get_after_a_failure_keeps_what_is_buffered_and_retries) {
  // The first 2 gives 'a' and 'b', each -1 fails exactly one get, and the last 2 gives 'c' and
  // 'd': no byte is lost or repeated around the failures.
  scripted_source src("abcd", {2, -1, -1, 2});
  buffered_reader r(pool, src, 8);
  EXPECT_EQ(gets(r, 6), (std::vector<int>{'a', 'b', -1, -1, 'c', 'd'}));
  EXPECT_EQ(src.asked.size(), 4u);
}

TEST_F(buffered_test, get_gives_bytes_as_unsigned_and_calls_once_per_buffer) {
  // The values run down from 255, so the very first byte would look like -1 if it were returned as
  // a signed char.
  std::string data(10000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(255 - i % 256);
  scripted_source src(data, {});
  buffered_reader r(pool, src, 4096);
  for (std::size_t i = 0; i < data.size(); ++i)
    ASSERT_EQ(r.get(), static_cast<int>(255 - i % 256)) << "byte " << i;
  EXPECT_EQ(r.get(), -1);
  // Three fills bring 4096, 4096 and 1808 bytes; the fourth call is the one that finds the end.
  EXPECT_EQ(src.asked, (std::vector<int>{4096, 4096, 4096, 4096}));
}

TEST_F(buffered_test, read_of_0_bytes_never_calls_the_source) {
  scripted_source src("abc", {});
  buffered_reader r(pool, src, 8);
  char c;
  EXPECT_EQ(r.read(&c, 0), 0);
  EXPECT_TRUE(src.asked.empty());
}

TEST_F(buffered_test, read_after_one_get_continues_in_the_buffer) {
  scripted_source src("abcdef", {});
  buffered_reader r(pool, src, 8);
  char two[2];
  EXPECT_EQ(r.get(), 'a');
  EXPECT_EQ(r.read(two, 2), 2);
  EXPECT_EQ(std::string(two, 2), "bc");
  // The fill made by get already took all six bytes, so read only had to copy.
  EXPECT_EQ(src.asked.size(), 1u);
}

// A read larger than what is buffered: the buffered bytes, then one direct
// source call into the caller's memory for the rest.
TEST_F(buffered_test, read_past_the_buffer_makes_one_direct_call) {
  struct row {
    const char *name;
    std::vector<int> script;
    int result;
  };
  // The entry 10 answers the first fill and the second entry answers the direct call. Once ten
  // bytes have been delivered, an end or a failure of the direct call shows only as a short count,
  // never as 0 or -1.
  const row rows[] = {
      {"direct read complete", {10, all}, 20},
      {"direct read short", {10, 3}, 13},
      {"direct read at the end", {10, 0}, 10},
      {"direct read fails", {10, -1}, 10},
  };
  const std::string data = "0123456789abcdefghijklmnop";
  for (const row &c : rows) {
    scripted_source src(data, c.script);
    buffered_reader r(pool, src, 16);
    char dst[32] = {};
    EXPECT_EQ(r.read(dst, 20), c.result) << c.name;
    EXPECT_EQ(std::string(dst, static_cast<std::size_t>(c.result)),
              data.substr(0, static_cast<std::size_t>(c.result)))
        << c.name;
    // Although 20 exceeds the capacity of 16, an empty buffer is filled first: 16 are asked for
    // and 10 come, then the missing 10 are read straight to dst + 10.
    EXPECT_EQ(src.asked, (std::vector<int>{16, 10})) << c.name;
    ASSERT_EQ(src.where.size(), 2u);
    EXPECT_EQ(src.where[1], dst + 10) << c.name;
    // The buffer was emptied: the next byte comes from a new fill.
    src.script.push_back(all);
    // The result must equal what left the source: after the short read of 13 the next byte is
    // data[13], 'd'.
    EXPECT_EQ(r.get(), data[static_cast<std::size_t>(c.result)]) << c.name;
    EXPECT_EQ(src.asked.size(), 3u) << c.name;
  }
}

TEST_F(buffered_test, read_on_an_empty_buffer_passes_on_the_end_and_failures) {
  scripted_source src("abc", {0, -1, 2});
  buffered_reader r(pool, src, 8);
  char dst[4];
  EXPECT_EQ(r.read(dst, 4), 0);
  EXPECT_EQ(r.read(dst, 4), -1);
  EXPECT_EQ(r.read(dst, 1), 1); // the refill brought 2, one stays
  EXPECT_EQ(r.get(), 'b');
  // Requests of 4 and 1 still ask the source for the full capacity, since they go through the
  // buffer.
  EXPECT_EQ(src.asked, (std::vector<int>{8, 8, 8}));
}

TEST_F(buffered_test, read_into_a_text_takes_the_result_as_length) {
  scripted_source src("wxyz", {});
  buffered_reader r(pool, src, 8);
  sh_ptr<text_buf> text = make_text(pool, "old content");
  // Asking for nothing still empties the text, though the source is not called.
  EXPECT_EQ(r.read(text, 0), 0);
  EXPECT_EQ(text->size(), 0);
  EXPECT_TRUE(src.asked.empty());
  EXPECT_EQ(r.read(text, 10), 4);
  EXPECT_EQ(str(*text), "wxyz");

  scripted_source failing("abc", {-1});
  buffered_reader f(pool, failing, 8);
  text->assign("old");
  // The old content must go even on failure, or a caller could take it for data just read.
  EXPECT_EQ(f.read(text, 10), -1);
  EXPECT_EQ(text->size(), 0);
}

struct line_case {
  const char *input;
  // Removes the line feed and at most one carriage return directly before it. A carriage return
  // without a line feed after it is content: "ab\r" stays whole and "\r\r\n" leaves "\r".
  bool strip;
  std::vector<std::string> lines; // then false with an empty text
};

// googletest finds this by argument-dependent lookup and uses it to describe a failing case.
void PrintTo(const line_case &c, std::ostream *os) {
  *os << '"' << c.input << "\" strip " << c.strip;
}

class read_line_test : public buffered_test, public ::testing::WithParamInterface<line_case> {};

TEST_P(read_line_test, splits_at_line_feeds) {
  const line_case &c = GetParam();
  // A small buffer, so that lines cross refills.
  scripted_source src(c.input, {});
  // With 3 bytes per fill "ab\r\n" arrives as "ab\r" and "\n", so the carriage return to strip
  // comes from an earlier fill than its line feed.
  buffered_reader r(pool, src, 3);
  // Starts with other text to show that read_line replaces the content and does not append to it.
  sh_ptr<text_buf> line = make_text(pool, "junk");
  for (const std::string &expected : c.lines) {
    ASSERT_TRUE(r.read_line(line, c.strip)) << "before \"" << expected << "\"";
    EXPECT_EQ(str(*line), expected);
  }
  EXPECT_FALSE(r.read_line(line, c.strip));
  EXPECT_EQ(line->size(), 0);
}

// Text after the last line feed counts as a line, but nothing after it does not: "\n" is one empty
// line, and empty input has none.
INSTANTIATE_TEST_SUITE_P(
    edge_cases, read_line_test,
    ::testing::Values(
        line_case{"ab\r\n", true, {"ab"}}, line_case{"ab\r\n", false, {"ab\r\n"}},
        line_case{"ab", true, {"ab"}}, line_case{"ab", false, {"ab"}}, line_case{"", true, {}},
        line_case{"", false, {}}, line_case{"\n", true, {""}}, line_case{"\n", false, {"\n"}},
        line_case{"ab\r", true, {"ab\r"}}, line_case{"\r\r\n", true, {"\r"}},
        line_case{"first line\nx\r\n\nlast", true, {"first line", "x", "", "last"}},
        line_case{"first line\nx\r\n\nlast", false, {"first line\n", "x\r\n", "\n", "last"}}));

TEST_F(buffered_test, read_line_keeps_a_partial_line_when_the_source_fails) {
  // The first fill brings "ab\nc", and the two failures strike while the second line is still
  // unfinished.
  scripted_source src("ab\ncd\n", {4, -1, -1});
  buffered_reader r(pool, src, 8);
  sh_ptr<text_buf> line = make_text(pool, "");
  ASSERT_TRUE(r.read_line(line, true));
  EXPECT_EQ(str(*line), "ab");
  // The failure after "c" is not reported here, since there is text to hand over; the next call
  // has none and returns false. The rest of the line then arrives as a line of its own.
  ASSERT_TRUE(r.read_line(line, true));
  EXPECT_EQ(str(*line), "c");
  EXPECT_FALSE(r.read_line(line, true));
  ASSERT_TRUE(r.read_line(line, true));
  EXPECT_EQ(str(*line), "d");
}

TEST_F(buffered_test, the_buffered_span_shows_what_get_would_give_next) {
  scripted_source src("abcdefghij", {3, 0, -1, all});
  buffered_reader r(pool, src, 8);
  // Constructing a reader does not touch the source; the first refill does.
  EXPECT_EQ(r.buffered().size(), 0);
  ASSERT_EQ(r.refill(), 3);
  EXPECT_EQ(std::string(r.buffered().begin, r.buffered().end), "abc");
  // Moves past bytes as two calls of get would, so the span and get stay in step.
  r.consume(2);
  EXPECT_EQ(std::string(r.buffered().begin, r.buffered().end), "c");
  EXPECT_EQ(r.get(), 'c');
  EXPECT_EQ(r.buffered().size(), 0);
  // The end and a failure leave the buffer empty; the source is asked again.
  EXPECT_EQ(r.refill(), 0);
  EXPECT_EQ(r.buffered().size(), 0);
  EXPECT_EQ(r.refill(), -1);
  EXPECT_EQ(r.buffered().size(), 0);
  // Three of the ten bytes were delivered before the end and the failure, which used up none, so 7
  // remain.
  ASSERT_EQ(r.refill(), 7);
  EXPECT_EQ(std::string(r.buffered().begin, r.buffered().end), "defghij");
  EXPECT_EQ(src.asked, (std::vector<int>{8, 8, 8, 8}));
  EXPECT_EQ(r.get(), 'd');
}

TEST_F(buffered_test, committed_room_is_written_after_the_waiting_bytes) {
  scripted_sink sink({2, all});
  buffered_writer w(pool, sink, 8);
  ASSERT_EQ(w.room().size(), 8);
  w.put('a');
  // Asked for again after the put, which took the first of the 8 places.
  char_room room = w.room();
  ASSERT_EQ(room.size(), 7);
  std::memcpy(room.begin, "bcdefgh", 7);
  // Bytes copied into the room count as waiting only from here on.
  w.commit(7);
  EXPECT_EQ(w.pending(), 8);
  EXPECT_EQ(w.room().size(), 0);
  // A short write leaves room at the end, after the rest.
  EXPECT_FALSE(w.flush());
  // The span has to be fetched anew: the sink took "ab", 6 bytes still wait and 2 places are free.
  room = w.room();
  ASSERT_EQ(room.size(), 2);
  std::memcpy(room.begin, "ij", 2);
  w.commit(2);
  EXPECT_TRUE(w.flush());
  EXPECT_EQ(sink.written, "abcdefghij");
  EXPECT_EQ(sink.offered, (std::vector<std::string>{"abcdefgh", "cdefghij"}));
}

// --- Writer ----------------------------------------------------------------------

// One operation on a writer of `capacity` already holding `before`, with
// the sink answering `script`: its result, what each sink call was offered,
// and what is still waiting afterwards.
struct writer_case {
  const char *name;
  int capacity;
  std::string before;
  char op; // 'p' put arg[0], 'w' write arg, 'f' flush
  std::string arg;
  std::vector<int> script;
  // One int for all three operations: the byte as unsigned for put, the count taken for write, and
  // 1 or 0 for flush.
  int result;
  std::vector<std::string> offered;
  std::string waiting;
};

void PrintTo(const writer_case &c, std::ostream *os) { *os << c.name; }

class writer_table_test : public buffered_test,
                          public ::testing::WithParamInterface<writer_case> {};

TEST_P(writer_table_test, one_operation) {
  const writer_case &c = GetParam();
  scripted_sink sink(c.script);
  buffered_writer w(pool, sink, c.capacity);
  // `before` has to fit in `capacity`; otherwise this write would reach the sink and use up script
  // entries meant for the operation under test.
  ASSERT_EQ(w.write(c.before.data(), static_cast<int>(c.before.size())),
            static_cast<int>(c.before.size()));
  ASSERT_TRUE(sink.offered.empty());

  const int result = c.op == 'p'   ? w.put(c.arg[0])
                     : c.op == 'w' ? w.write(c.arg.data(), static_cast<int>(c.arg.size()))
                                   : w.flush();
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(sink.offered, c.offered);

  EXPECT_EQ(w.pending(), static_cast<int>(c.waiting.size()));
  // To learn which bytes wait, the sink is made to take everything and flushed again, and what it
  // had before is cut off. In put_full_part_written it held "ab" and the flush adds "cde".
  const std::string before_flush = sink.written;
  sink.script.clear();
  sink.step = 0;
  EXPECT_TRUE(w.flush());
  EXPECT_EQ(sink.written.substr(before_flush.size()), c.waiting);
}

// googletest needs these names to be unique within the suite and free of spaces and punctuation.
std::string name_of(const ::testing::TestParamInfo<writer_case> &info) { return info.param.name; }

// A put into a full buffer succeeds once the sink takes at least one byte. A write that does not
// fit tops up the buffer, offers it, then offers the rest directly: "ab" and "cdefgh" give "abcd",
// then "efgh". If the buffer is not fully written, the direct call is skipped and the result is 2,
// the bytes that were buffered. If the direct call takes 1, the result is 2 + 1 = 3 and the
// remainder is not kept, so the caller has to offer it again.
INSTANTIATE_TEST_SUITE_P(
    algorithms_and_failures, writer_table_test,
    ::testing::Values(
        writer_case{"put_with_room", 4, "abc", 'p', "d", {}, 'd', {}, "abcd"},
        writer_case{"put_unsigned", 4, "", 'p', "\xff", {}, 255, {}, "\xff"},
        writer_case{"put_full_all_written", 4, "abcd", 'p', "e", {all}, 'e', {"abcd"}, "e"},
        writer_case{"put_full_part_written", 4, "abcd", 'p', "e", {2}, 'e', {"abcd"}, "cde"},
        writer_case{"put_full_nothing_written", 4, "abcd", 'p', "e", {0}, -1, {"abcd"}, "abcd"},
        writer_case{"put_full_sink_fails", 4, "abcd", 'p', "e", {-1}, -1, {"abcd"}, "abcd"},
        writer_case{"write_0", 4, "ab", 'w', "", {}, 0, {}, "ab"},
        writer_case{"write_fits", 4, "ab", 'w', "cd", {}, 2, {}, "abcd"},
        writer_case{
            "write_over_all_written", 4, "ab", 'w', "cdefgh", {all, all}, 6, {"abcd", "efgh"}, ""},
        writer_case{"write_over_buffer_fails", 4, "ab", 'w', "cdefgh", {-1}, 2, {"abcd"}, "abcd"},
        writer_case{"write_over_buffer_takes_0", 4, "ab", 'w', "cdefgh", {0}, 2, {"abcd"}, "abcd"},
        writer_case{"write_over_buffer_takes_part", 4, "ab", 'w', "cdefgh", {3}, 2, {"abcd"}, "d"},
        writer_case{
            "write_over_direct_short", 4, "ab", 'w', "cdefgh", {all, 1}, 3, {"abcd", "efgh"}, ""},
        writer_case{
            "write_over_direct_takes_0", 4, "ab", 'w', "cdefgh", {all, 0}, 2, {"abcd", "efgh"}, ""},
        writer_case{
            "write_over_direct_fails", 4, "ab", 'w', "cdefgh", {all, -1}, 2, {"abcd", "efgh"}, ""},
        writer_case{
            "write_into_a_full_buffer", 4, "abcd", 'w', "ef", {all, all}, 2, {"abcd", "ef"}, ""},
        writer_case{"write_capacity_0", 0, "", 'w', "xyz", {all}, 3, {"xyz"}, ""},
        writer_case{"flush_empty", 4, "", 'f', "", {}, true, {}, ""},
        writer_case{"flush_all", 4, "abc", 'f', "", {all}, true, {"abc"}, ""},
        writer_case{"flush_short", 4, "abc", 'f', "", {1}, false, {"abc"}, "bc"},
        writer_case{"flush_nothing_written", 4, "abc", 'f', "", {0}, false, {"abc"}, "abc"},
        writer_case{"flush_sink_fails", 4, "abc", 'f', "", {-1}, false, {"abc"}, "abc"}),
    name_of);

TEST_F(buffered_test, write_of_5000_into_4096_fills_once_then_writes_directly) {
  const std::string data(5000, 'q');
  scripted_sink sink;
  buffered_writer w(pool, sink, 4096);
  EXPECT_EQ(w.write(data.data(), 5000), 5000);
  ASSERT_EQ(sink.offered.size(), 2u);
  EXPECT_EQ(sink.offered[0].size(), 4096u);
  EXPECT_EQ(sink.offered[1].size(), 904u);
  // The last 904 bytes are offered from the caller's own memory, without a copy through the
  // buffer.
  EXPECT_EQ(sink.where[1], data.data() + 4096);
  EXPECT_EQ(w.pending(), 0);
}

TEST_F(buffered_test, put_calls_the_sink_once_per_buffer) {
  scripted_sink sink;
  {
    buffered_writer w(pool, sink, 4096);
    for (int i = 0; i < 10000; ++i)
      ASSERT_EQ(w.put(static_cast<char>(i)), i % 256);
    // A full buffer is written only when the next byte needs room, at puts 4097 and 8193; the
    // remaining 1808 bytes wait for the destructor.
    EXPECT_EQ(sink.offered.size(), 2u);
  }
  EXPECT_EQ(sink.offered.size(), 3u);
  ASSERT_EQ(sink.written.size(), 10000u);
  for (int i = 0; i < 10000; ++i)
    ASSERT_EQ(static_cast<unsigned char>(sink.written[static_cast<std::size_t>(i)]), i % 256);
}

TEST_F(buffered_test, the_writer_destructor_makes_one_last_attempt) {
  struct row {
    const char *name;
    std::string waiting;
    std::vector<int> script;
    std::size_t calls;
  };
  // The second script entry would answer a retry, and `calls` shows that there is none: when the
  // sink takes 1 of "abc", "bc" is dropped.
  const row rows[] = {
      {"nothing waiting", "", {}, 0},          {"sink fails", "abc", {-1, -1}, 1},
      {"sink takes part", "abc", {1, all}, 1}, {"sink takes all", "abc", {all}, 1},
      {"one byte waiting", "x", {all}, 1},
  };
  for (const row &c : rows) {
    scripted_sink sink(c.script);
    const std::size_t out = pool.blocks_out();
    {
      buffered_writer w(pool, sink, 8);
      w.write(c.waiting.data(), static_cast<int>(c.waiting.size()));
    }
    EXPECT_EQ(sink.offered.size(), c.calls) << c.name;
    // The buffer goes back to the pool even when the last write fails.
    EXPECT_EQ(pool.blocks_out(), out) << c.name;
  }

  scripted_sink sink;
  {
    buffered_writer w(pool, sink, 8);
    w.put('x');
    EXPECT_TRUE(w.flush());
  }
  // The flush left nothing waiting, so the destructor makes no second call.
  EXPECT_EQ(sink.offered.size(), 1u);
}

// --- Both ------------------------------------------------------------------------

struct null_stream : readable, writable {
  // This one definition overrides destroy for both bases.
  void destroy(block_pool &) override {}
  int read(void *buf, int size) override {
    std::fill_n(static_cast<char *>(buf), size, 'n');
    return size;
  }
  int write(const void *, int size) override { return size; }
};

TEST_F(buffered_test, buffers_come_from_the_pool_and_nothing_allocates_afterwards) {
  null_stream io;
  const std::size_t out = pool.blocks_out();
  {
    buffered_reader r(pool, io, 64);
    buffered_writer w(pool, io, 64);
    EXPECT_EQ(pool.blocks_out(), out + 2);
    // Reset only after construction, so what the loop is charged with is its own.
    test_support::reset_allocations();
    char block[200];
    for (int i = 0; i < 1000; ++i) {
      w.put(static_cast<char>(r.get()));
      // Sizes from 0 to 199 around a capacity of 64 exercise both the buffered and the direct
      // path.
      r.read(block, i % 200);
      w.write(block, i % 200);
    }
    w.flush();
    EXPECT_EQ(test_support::allocations(), 0u);
    EXPECT_EQ(pool.blocks_out(), out + 2);
  }
  EXPECT_EQ(pool.blocks_out(), out);

  // This pool has not handed out a block yet, so construction has to allocate and meets the
  // injected failure.
  block_pool fresh(16384, 1024);
  {
    test_support::failing_allocation fail(1);
    // The extra parentheses keep the commas inside the braces from splitting the macro's argument.
    EXPECT_THROW((buffered_reader{fresh, io, 64}), std::bad_alloc);
  }
  {
    test_support::failing_allocation fail(1);
    EXPECT_THROW((buffered_writer{fresh, io, 64}), std::bad_alloc);
  }
}

TEST_F(buffered_test, a_file_round_trip_through_small_buffers) {
  namespace fs = std::filesystem;
  const test_support::scratch_dir dir("zolva_buffered_test");
  const fs::path p = dir / "round_trip";
  const std::string name = p.string();
  std::string data;
  // 7 and 256 have no common factor, so every byte value occurs, 255 included, which must not be
  // taken for -1.
  for (int i = 0; i < 3000; ++i)
    data += static_cast<char>(i * 7 % 256);
  {
    // Qualified because POSIX has a global function of the same name, which could make the bare
    // name ambiguous.
    file out(pool, name.c_str(), write_only, create | quil::truncate);
    // Declared after the file and so destroyed before it, as its destructor may still write.
    buffered_writer w(pool, out, 100);
    for (char c : data)
      ASSERT_NE(w.put(c), -1);
    // Flushed explicitly, since a destructor cannot report that bytes were left unwritten.
    ASSERT_TRUE(w.flush());
    out.throw_if_error();
  }
  {
    file in(pool, name.c_str(), read_only, 0);
    buffered_reader r(pool, in, 100);
    std::string back;
    for (int c; (c = r.get()) != -1;)
      back += static_cast<char>(c);
    // get returns -1 for the end and for a failure alike; only the file can tell which it was.
    in.throw_if_error();
    EXPECT_EQ(back, data);
  }
  fs::remove(p);
}

} // namespace
