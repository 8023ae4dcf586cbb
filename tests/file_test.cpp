/*
 * Checks the os_ descriptor functions and the file class built on them, using real files in a
 * scratch directory. The os_ functions report failure by return value and an int error code, such
 * as 45 for a missing file. The file object keeps that code in last_error(): its try_ forms, plain
 * read and write just return, while its throwing forms raise a FileErrorException with message,
 * code and file name. Tests follow the descriptor to see who closes it: a file closes in its
 * destructor what it opened, but leaves an attached descriptor open. The last tests inject
 * allocation failures and an ordinary delete.
 */
#include <quil/errors.hpp>
#include <quil/exception.hpp>
#include <quil/file.hpp>

#include <fail_alloc.hpp>
#include <gtest/gtest.h>
#include <support.hpp>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#ifndef _WIN32
#include <fcntl.h> // the host's own open flags, to check the mapping against
#endif

namespace fs = std::filesystem;
using namespace quil;

namespace {

using test_support::read_file;
using test_support::str;
using test_support::write_file;

// Line n of the file layer's source, or "" when it cannot be read.
std::string file_cpp_line(int n) {
  // Read from the source tree at run time, so the tests need the sources in place. Lines count
  // from 1; for n = 0 the loop does not run and the result is "".
  std::ifstream in(ZOLVA_SOURCE_DIR "/quillib/src/file.cpp");
  std::string line;
  for (int i = 0; i < n; ++i)
    if (!std::getline(in, line)) return "";
  return line;
}

// Runs f, which must raise a FileErrorException with exactly these fields
// from a raising statement of quillib/src/file.cpp. Gives that line.
template <class F>
int expect_file_error(F &&f, const std::string &message, int code, const std::string &name) {
  // Returns the raising line so that callers can compare two calls and prove that both raise from
  // one statement. On a wrong type or no exception it records a failure and returns -1, so two
  // equal -1 results cannot hide a problem.
  try {
    f();
  } catch (const sh_ptr<Exception> &e) {
    // The catch clause matches the handle type sh_ptr<Exception>, not the class of the object
    // inside, so the real type has to be found with a cast.
    const auto *fe = dynamic_cast<const FileErrorException *>(e.get());
    if (!fe) {
      ADD_FAILURE() << "not a FileErrorException: " << str(*e->message);
      return -1;
    }
    EXPECT_EQ(str(*fe->message), message);
    EXPECT_EQ(fe->errorCode, code);
    EXPECT_EQ(str(*fe->fileName), name);
    EXPECT_FALSE(fe->nested);
    EXPECT_STREQ(fe->pos.path, "quillib/src/file.cpp");
    // An unreadable source gives "", which does not contain the marker, so the check fails rather
    // than passing unnoticed.
    EXPECT_NE(file_cpp_line(fe->pos.line).find("QUIL_HERE"), std::string::npos)
        << "line " << fe->pos.line << " raises nothing";
    return fe->pos.line;
  }
  ADD_FAILURE() << "nothing raised; expected \"" << message << "\"";
  return -1;
}

// Whether fd names an open descriptor (a pipe or terminal counts too).
bool is_open(int fd) {
  // Seeking by 0 from the current position moves nothing. A pipe cannot seek either, but it fails
  // with a code other than EBADF and so still counts as open.
  int error = 0;
  os_seek(fd, 0, from_current, error);
  return error != code_EBADF;
}

// Every test gets a directory of its own, removed with its contents.
class file_test : public ::testing::Test {
protected:
  std::string path(const char *leaf) const { return (dir / leaf).string(); }
  std::string make(const char *leaf, const std::string &content) const {
    const std::string p = path(leaf);
    write_file(p, content);
    return p;
  }
  // The number the next open gets: equal before and after means nothing leaked.
  int next_fd() {
    // POSIX gives the lowest free number: if 5 is free now and something leaks it, the next call
    // gets 6.
    int error = 0;
    const int fd = os_open(probe.c_str(), read_only, 0, error);
    os_close(fd, error);
    return fd;
  }

  // Made before the probe, which lives in it.
  const test_support::scratch_dir dir{"zolva_file_test"};
  std::string probe = make("probe", "p");
  block_pool pool{16384, 1024};
};

// --- Primitives ------------------------------------------------------------------

TEST(os_open_flags, maps_access_and_flag_bits_on_their_own) {
  struct row {
    int access, flags, expected;
  };
#ifdef _WIN32
  const row rows[] = {
      {read_only, 0, 0x8000},
      {write_only, create | quil::truncate, 0x8301},
      {read_write, append, 0x8000 | 0x0002 | 0x0008},
      {write_only, create | exclusive, 0x8000 | 0x0001 | 0x0100 | 0x0400},
      {3, 0, 0x8000},
      {-1, 0, 0x8000},
      {read_only, 16 | 32 | 0x100 | 0x4000, 0x8000},
      {read_write, -1, 0x8000 | 0x0002 | 0x0008 | 0x0100 | 0x0400 | 0x0200},
  };
#else
  // Access 3 and -1 are unknown and fall back to reading. The bits 16, 32, 0x100 and 0x4000 must
  // be dropped, while flags of -1 set every bit and so must yield all four known flags and nothing
  // else.
  const row rows[] = {
      {read_only, 0, O_RDONLY},
      {write_only, create | quil::truncate, O_WRONLY | O_CREAT | O_TRUNC},
      {read_write, append, O_RDWR | O_APPEND},
      {write_only, create | exclusive, O_WRONLY | O_CREAT | O_EXCL},
      {3, 0, O_RDONLY},
      {-1, 0, O_RDONLY},
      {read_only, 16 | 32 | 0x100 | 0x4000, O_RDONLY},
      {read_write, -1, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_TRUNC},
  };
#endif
  for (const row &r : rows)
    EXPECT_EQ(os_open_flags(r.access, r.flags), r.expected)
        << "access " << r.access << ", flags " << r.flags;
}

TEST_F(file_test, os_open_of_a_missing_file_fails_with_45_and_creates_nothing) {
  const std::string p = path("missing");
  // Starts at a value that no check expects, so a call that leaves error untouched is noticed. The
  // tests for success use it the same way to show that error is set to 0.
  int error = -5;
  EXPECT_EQ(os_open(p.c_str(), read_only, 0, error), -1);
  EXPECT_EQ(error, 45);
  EXPECT_FALSE(fs::exists(p));
}

TEST_F(file_test, os_open_create_truncate_empties_or_creates_owner_only) {
  const std::string old = make("old", "something");
  int error = -5;
  // The qualifier keeps the flag apart from the POSIX function truncate, which the using directive
  // could otherwise make ambiguous.
  const int fd = os_open(old.c_str(), write_only, create | quil::truncate, error);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(error, 0);
  // Measured while the descriptor is still open and nothing has been written: the open itself
  // empties the file.
  EXPECT_EQ(fs::file_size(old), 0u);
  EXPECT_TRUE(os_close(fd, error));

  const std::string fresh = path("fresh");
  const int fd2 = os_open(fresh.c_str(), write_only, create | quil::truncate, error);
  ASSERT_GE(fd2, 0);
  EXPECT_TRUE(os_close(fd2, error));
  EXPECT_TRUE(fs::exists(fresh));
#ifndef _WIN32
  // Owner read and write is 0600. Group and others must get no access, whatever the umask of the
  // host would have allowed.
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(file_test, os_open_create_exclusive_on_an_existing_file_fails_with_20) {
  const std::string p = make("there", "x");
  int error = 0;
  EXPECT_EQ(os_open(p.c_str(), write_only, create | exclusive, error), -1);
  EXPECT_EQ(error, 20);
  EXPECT_EQ(read_file(p), "x");
}

TEST_F(file_test, os_open_of_a_directory_for_writing_fails_with_31) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows runtime refuses to open a directory at all (2, not 31)";
#else
  int error = 0;
  EXPECT_EQ(os_open(dir.path().string().c_str(), write_only, 0, error), -1);
  EXPECT_EQ(error, 31);
#endif
}

TEST_F(file_test, unknown_access_and_flag_bits_open_for_reading_only) {
  const std::string p = make("ro", "abc");
  // 0x7ff0 leaves the low four bits clear, so no known flag is asked for. The write then fails
  // with 8, the same code as for a descriptor that is not open, and the file keeps its content.
  for (const int access : {3, -1}) {
    int error = 0;
    const int fd = os_open(p.c_str(), access, 0x7ff0, error);
    ASSERT_GE(fd, 0) << "access " << access;
    char c = 0;
    EXPECT_EQ(os_read(fd, &c, 1, error), 1);
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(os_write(fd, "z", 1, error), -1);
    EXPECT_EQ(error, 8);
    EXPECT_TRUE(os_close(fd, error));
  }
  EXPECT_EQ(read_file(p), "abc");
}

TEST_F(file_test, bytes_pass_unchanged_and_the_end_reads_as_0) {
  // The length is given because the data holds a zero byte, where a plain C string would end. Line
  // ends and 0x1a are the bytes that a text mode on Windows would alter or take for the end of the
  // file.
  const std::string bytes("\n\r\x1a\r\n\0\xff.\n", 9);
  const std::string p = path("bin");
  int error = -5;
  const int w = os_open(p.c_str(), write_only, create | quil::truncate, error);
  ASSERT_GE(w, 0);
  EXPECT_EQ(os_write(w, bytes.data(), 9, error), 9);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(os_close(w, error));
  EXPECT_EQ(read_file(p), bytes);

  const int r = os_open(p.c_str(), read_only, 0, error);
  ASSERT_GE(r, 0);
  char back[16];
  EXPECT_EQ(os_read(r, back, 16, error), 9);
  EXPECT_EQ(std::string(back, 9), bytes);
  // Reset so that the 0 expected below must come from this call: the end of the file is a result
  // of 0 bytes, not an error.
  error = -5;
  EXPECT_EQ(os_read(r, back, 16, error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(os_close(r, error));
}

TEST_F(file_test, os_seek_counts_from_each_origin_and_unknown_ones_from_the_start) {
  const std::string p = make("ten", "0123456789");
  int error = 0;
  const int fd = os_open(p.c_str(), read_only, 0, error);
  ASSERT_GE(fd, 0);
  struct row {
    long offset;
    int origin;
    long expected;
  };
  // The rows share one descriptor, so their order matters. The positions run 3, 3 + 2 = 5, 5, 10 -
  // 4 = 6, then 4 and 2 for the unknown origins 7 and -1, then 2 + 1 = 3 and last 10.
  const row rows[] = {
      {3, from_begin, 3}, {2, from_current, 5}, {0, from_current, 5}, {-4, from_end, 6},
      {4, 7, 4},          {2, -1, 2},           {1, from_current, 3}, {0, from_end, 10}};
  for (const row &r : rows) {
    error = -5;
    EXPECT_EQ(os_seek(fd, r.offset, r.origin, error), r.expected)
        << "offset " << r.offset << ", origin " << r.origin;
    EXPECT_EQ(error, 0);
  }
  EXPECT_EQ(os_seek(fd, -1, from_begin, error), -1);
  EXPECT_EQ(error, 28);
  EXPECT_TRUE(os_close(fd, error));
}

TEST(os_primitives, descriptor_minus_1_fails_with_8) {
  int error = 0;
  char c;
  EXPECT_FALSE(os_close(-1, error));
  EXPECT_EQ(error, 8);
  // Cleared before each call; otherwise the 8 from the previous one would satisfy the next check.
  error = 0;
  EXPECT_EQ(os_read(-1, &c, 1, error), -1);
  EXPECT_EQ(error, 8);
  error = 0;
  EXPECT_EQ(os_write(-1, "x", 1, error), -1);
  EXPECT_EQ(error, 8);
  error = 0;
  EXPECT_EQ(os_seek(-1, 0, from_begin, error), -1);
  EXPECT_EQ(error, 8);
}

TEST_F(file_test, os_remove_needs_no_terminating_zero) {
  const std::string p = make("gone", "x");
  const std::string longer = p + "-and-more";
  const std::size_t out = pool.blocks_out();
  // The span ends after "gone", but the characters behind it go on with "-and-more". Reading on to
  // the terminating zero would look for the longer name and give 45 instead of 0.
  EXPECT_EQ(os_remove(pool, char_span(longer.data(), longer.data() + p.size())), 0);
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(os_remove(pool, p.c_str()), 45);
#ifndef _WIN32
  // A name of 300 characters is over the usual limit of 255 for one path component.
  const std::string too_long = path(std::string(300, 'n').c_str());
  EXPECT_EQ(os_remove(pool, too_long.c_str()), 37);
#endif
  // Removal may borrow pool blocks, but success and both kinds of failure must return them.
  EXPECT_EQ(pool.blocks_out(), out);
}

TEST_F(file_test, os_same_file_follows_links) {
  const std::string a = make("a", "same"), b = make("b", "same");
  int error = 0;
  const int fd = os_open(a.c_str(), read_only, 0, error);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(os_same_file(fd, a.c_str(), error));
  // The two files have equal content, so the comparison has to go by identity and not by bytes.
  EXPECT_FALSE(os_same_file(fd, b.c_str(), error));
  EXPECT_FALSE(os_same_file(fd, path("missing").c_str(), error));
  EXPECT_FALSE(os_same_file(-1, a.c_str(), error));

  // Some hosts or file systems refuse to make links, for example symbolic ones without the needed
  // privilege. Each link check is skipped when creating its link fails.
  std::error_code ec;
  fs::create_hard_link(a, path("hard"), ec);
  if (!ec) {
    EXPECT_TRUE(os_same_file(fd, path("hard").c_str(), error));
  }
  fs::create_symlink(a, path("soft"), ec);
  if (!ec) {
    EXPECT_TRUE(os_same_file(fd, path("soft").c_str(), error));
  }
  fs::create_symlink(path("nowhere"), path("dangling"), ec);
  if (!ec) {
    EXPECT_FALSE(os_same_file(fd, path("dangling").c_str(), error));
  }
  EXPECT_TRUE(os_close(fd, error));
}

// Past 4 GiB, so that neither a 32-bit offset nor one wrapped at 4 GiB
// reaches the end. Sparse: only the blocks touched take space.
TEST_F(file_test, a_file_past_4_gib_opens_and_reads_at_both_ends) {
  const std::string p = make("big", "HEAD");
  // 4294967296 + 4096 = 4294971392. Cut to 32 bits this would be 4096, far from the real end.
  const std::uintmax_t size = (std::uintmax_t(1) << 32) + 4096;
  std::error_code ec;
  fs::resize_file(p, size, ec);
  if (ec) GTEST_SKIP() << "no sparse file of 4 GiB here: " << ec.message();

  file f(pool, p.c_str(), read_write, 0);
  char head[4];
  EXPECT_EQ(f.read_or_throw(head, 4), 4);
  EXPECT_EQ(std::string(head, 4), "HEAD");
  // long has 4 bytes on Windows and on 32-bit hosts, and positions are returned as long, so the
  // far end can be reached only where it is wider.
  if (sizeof(long) > 4) {
    EXPECT_EQ(f.seek(-4, from_end), static_cast<long>(size - 4));
    // Written over the last four bytes, so the position ends at size and the file does not grow.
    // The eight bytes read back are then four zeros from the hole followed by TAIL, although 16
    // were asked for.
    EXPECT_EQ(f.write_or_throw("TAIL", 4), 4);
    EXPECT_EQ(f.tell(), static_cast<long>(size));
    EXPECT_EQ(f.seek(-8, from_end), static_cast<long>(size - 8));
    char tail[16];
    EXPECT_EQ(f.read_or_throw(tail, 16), 8);
    EXPECT_EQ(std::string(tail, 8), std::string("\0\0\0\0TAIL", 8));
    EXPECT_EQ(fs::file_size(p), size);
  } else {
    // A position a long cannot hold fails instead of wrapping.
    EXPECT_EQ(f.try_seek(0, from_end), -1);
#ifdef _WIN32
    EXPECT_EQ(f.last_error(), 28); // as the current Windows runtime reports it
#else
    EXPECT_EQ(f.last_error(), 64);
#endif
    // The failed seek must leave the object usable: an absolute seek succeeds and reads the head
    // again.
    EXPECT_EQ(f.seek(0, from_begin), 0);
    EXPECT_EQ(f.read_or_throw(head, 4), 4);
    EXPECT_EQ(std::string(head, 4), "HEAD");
  }
}

// --- The file object -------------------------------------------------------------

TEST_F(file_test, a_new_object_is_closed) {
  file f(pool);
  EXPECT_EQ(f.fd(), -1);
  EXPECT_FALSE(f.owns_fd());
  EXPECT_EQ(f.name().size(), 0);
  EXPECT_EQ(f.last_error(), 0);
  EXPECT_EQ(&f.pool(), &pool);
}

TEST_F(file_test, opening_a_missing_file_raises_45_from_one_statement) {
  const std::string p = path("missing");
  const int line =
      expect_file_error([&] { file f(pool, p.c_str(), read_only, 0); }, "Can't open file", 45, p);
  EXPECT_EQ(expect_file_error([&] { make_file(pool, p.c_str(), read_only, 0); }, "Can't open file",
                              45, p),
            line);
  file f(pool);
  EXPECT_EQ(expect_file_error([&] { f.open(p.c_str(), read_only, 0); }, "Can't open file", 45, p),
            line);
  // The exception carries the path, but the object itself takes no name from a failed open and
  // stays closed.
  EXPECT_EQ(f.fd(), -1);
  EXPECT_EQ(f.name().size(), 0);
  EXPECT_FALSE(f.try_open(p.c_str(), read_only, 0));
  EXPECT_EQ(f.last_error(), 45);
  EXPECT_FALSE(fs::exists(p));

  const std::string there = make("there", "x");
  expect_file_error([&] { file g(pool, there.c_str(), write_only, create | exclusive); },
                    "Can't open file", 20, there);
}

TEST_F(file_test, an_opened_file_is_closed_by_its_destructor) {
  const std::string p = make("f", "abcd");
  int fd;
  {
    file f(pool, p.c_str(), read_only, 0);
    // Copied out because the object is gone when the number is checked.
    fd = f.fd();
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(f.owns_fd());
    EXPECT_EQ(str(f.name()), p);
    EXPECT_EQ(f.last_error(), 0);
    EXPECT_TRUE(is_open(fd));
  }
  EXPECT_FALSE(is_open(fd));
}

TEST_F(file_test, close_sets_the_closed_state_and_raises_8_when_nothing_is_open) {
  const std::string p = make("f", "abcd");
  file f(pool, p.c_str(), read_only, 0);
  const int fd = f.fd();
  EXPECT_TRUE(f.try_close());
  EXPECT_FALSE(is_open(fd));
  EXPECT_EQ(f.fd(), -1);
  EXPECT_FALSE(f.owns_fd());
  EXPECT_EQ(f.name().size(), 0);
  EXPECT_EQ(f.last_error(), 0);
  // A successful close has cleared the name, so this exception has an empty file name. After a
  // failed close the name stays, as the next test shows.
  expect_file_error([&] { f.close(); }, "Can't close file", 8, "");
  EXPECT_FALSE(f.try_close());
  EXPECT_EQ(f.last_error(), 8);

  // A closed object can be opened again.
  f.open(p.c_str(), read_only, 0);
  f.close();
  EXPECT_EQ(f.fd(), -1);
}

// On POSIX hosts a failed close has released the number all the same, so
// the object lets go of it: a file opened meanwhile under that number must
// survive the first object's destructor.
TEST_F(file_test, a_failed_close_lets_go_of_the_descriptor) {
  const std::string a = make("a", "aaaa"), b = make("b", "bbbb");
  // Declared outside the block so that it outlives f. Reading through it at the end proves that
  // the destructor of f did not close the number again.
  file later(pool);
  {
    file f(pool, a.c_str(), read_only, 0);
    const int n = f.fd();
    int error = 0;
    ASSERT_TRUE(os_close(n, error)); // behind the object's back
    EXPECT_FALSE(f.try_close());
    EXPECT_EQ(f.last_error(), 8);
    EXPECT_EQ(str(f.name()), a);
#ifdef _WIN32
    EXPECT_EQ(f.fd(), n);
    EXPECT_TRUE(f.owns_fd());
    f.detach(); // the destructor would close whatever now has the number
#else
    EXPECT_EQ(f.fd(), -1);
    EXPECT_FALSE(f.owns_fd());
    expect_file_error([&] { f.close(); }, "Can't close file", 8, a);
    later.open(b.c_str(), read_only, 0);
    // The lowest free number is the one just released, so later now holds the number that f used
    // to have. The test means nothing without this.
    ASSERT_EQ(later.fd(), n);
#endif
  }
#ifdef _WIN32
  later.open(b.c_str(), read_only, 0);
#endif
  char c = 0;
  EXPECT_EQ(later.read(&c, 1), 1);
  EXPECT_EQ(c, 'b');
}

TEST_F(file_test, attach_names_the_descriptor_and_leaves_it_open) {
  {
    file out(pool, 1);
    EXPECT_EQ(out.fd(), 1);
    EXPECT_FALSE(out.owns_fd());
    EXPECT_EQ(str(out.name()), "(attached to 1)");
    EXPECT_EQ(out.last_error(), 0);
  }
  EXPECT_TRUE(is_open(1));
  int error = -5;
  // Writing zero bytes shows that descriptor 1 still works without adding to the test output.
  EXPECT_EQ(os_write(1, "", 0, error), 0);
  EXPECT_EQ(error, 0);

  file f(pool);
  EXPECT_TRUE(f.try_attach(0));
  EXPECT_EQ(str(f.name()), "(attached to 0)");
  // A refused attach changes last_error() alone; the object stays attached to 0. That is why the
  // exception below names -1 in its message but "(attached to 0)" as its file.
  EXPECT_FALSE(f.try_attach(-1));
  EXPECT_EQ(f.last_error(), 8);
  EXPECT_EQ(f.fd(), 0);
  EXPECT_EQ(str(f.name()), "(attached to 0)");
  expect_file_error([&] { f.attach(-1); }, "Can't attach to \"-1\"", 8, "(attached to 0)");
  // Lets go of the descriptor without closing it, hence the check that 0 is still open.
  EXPECT_TRUE(f.detach());
  EXPECT_EQ(f.fd(), -1);
  EXPECT_EQ(f.name().size(), 0);
  EXPECT_TRUE(is_open(0));
}

TEST_F(file_test, attaching_a_negative_descriptor_raises_8_from_one_statement) {
  const int line = expect_file_error([&] { file f(pool, -1); }, "Can't attach to \"-1\"", 8, "");
  EXPECT_EQ(expect_file_error([&] { make_file(pool, -1); }, "Can't attach to \"-1\"", 8, ""), line);
  file f(pool);
  // A longer number shows that the message is built from the whole value and still comes from the
  // same statement.
  EXPECT_EQ(expect_file_error([&] { f.attach(-1234567); }, "Can't attach to \"-1234567\"", 8, ""),
            line);
}

TEST_F(file_test, only_an_explicit_close_closes_an_attached_descriptor) {
  const std::string p = make("f", "x");
  int error = 0;
  const int fd = os_open(p.c_str(), read_only, 0, error);
  ASSERT_GE(fd, 0);
  { file f(pool, fd); }
  EXPECT_TRUE(is_open(fd));
  file f(pool, fd);
  // Ownership decides what the destructor does, not what an explicit close does: the descriptor is
  // closed although the object does not own it.
  EXPECT_TRUE(f.try_close());
  EXPECT_FALSE(is_open(fd));
}

TEST_F(file_test, reads_writes_and_positions) {
  const std::string p = path("rw");
  const std::string bytes("ab\r\n\x1a\n", 6);
  {
    file w(pool, p.c_str(), write_only, create | quil::truncate);
    EXPECT_EQ(w.write_or_throw(bytes.data(), 6), 6);
    EXPECT_EQ(w.tell(), 6);
  }
  EXPECT_EQ(read_file(p), bytes);

  file r(pool, p.c_str(), read_only, 0);
  EXPECT_EQ(r.tell(), 0);
  EXPECT_EQ(r.seek(0, from_end), 6);
  // Origin 99 is unknown and counts from the start. From position 2 of 6 bytes, the read of 16
  // below gets the remaining 4.
  EXPECT_EQ(r.try_seek(2, 99), 2);
  char buf[16];
  EXPECT_EQ(r.read_or_throw(buf, 16), 4);
  EXPECT_EQ(std::string(buf, 4), bytes.substr(2));
  EXPECT_EQ(r.read(buf, 16), 0);
  EXPECT_EQ(r.last_error(), 0);
  r.throw_if_error();

  expect_file_error([&] { r.seek(-1, from_begin); }, "Can't seek on file", 28, p);
  // The position is 6 here, the refused seek above having left it alone, so the target would be 6
  // - 100 = -94.
  EXPECT_EQ(r.try_seek(-100, from_current), -1);
  EXPECT_EQ(r.last_error(), 28);
  // Raising does not clear the code, so last_error() still gives 28 afterwards.
  expect_file_error([&] { r.throw_if_error(); }, "File error", 28, p);
  EXPECT_EQ(r.last_error(), 28);

  file closed(pool);
  expect_file_error([&] { closed.tell(); }, "Can't tell on file", 8, "");
  expect_file_error([&] { closed.read_or_throw(buf, 1); }, "Can't read from file", 8, "");
  expect_file_error([&] { closed.write_or_throw("x", 1); }, "Can't write to file", 8, "");
}

TEST_F(file_test, read_into_a_text_takes_the_length_read) {
  const std::string p = make("four", "wxyz");
  file f(pool, p.c_str(), read_only, 0);
  sh_ptr<text_buf> text = make_text(pool, "old content");
  EXPECT_EQ(f.read(text, 10), 4);
  EXPECT_EQ(str(*text), "wxyz");
  // At the end of the file the text is emptied, so a caller cannot take the "wxyz" of the previous
  // read for new data. A failed read empties it as well, as the closed file below shows.
  EXPECT_EQ(f.read_or_throw(text, 10), 0);
  EXPECT_EQ(text->size(), 0);

  file closed(pool);
  text->assign("old");
  EXPECT_EQ(closed.read(text, 10), -1);
  EXPECT_EQ(text->size(), 0);
  text->assign("old");
  expect_file_error([&] { closed.read_or_throw(text, 10); }, "Can't read from file", 8, "");
  EXPECT_EQ(text->size(), 0);
}

#ifdef __linux__
// A directory opens for reading here and fails its first read with 31.
TEST_F(file_test, a_failed_read_stays_until_the_next_operation) {
  const std::string d = dir.path().string();
  file f(pool, d.c_str(), read_only, 0);
  char c;
  EXPECT_EQ(f.read(&c, 1), -1);
  EXPECT_EQ(f.last_error(), 31);
  expect_file_error([&] { f.throw_if_error(); }, "File error", 31, d);
  expect_file_error([&] { f.read_or_throw(&c, 1); }, "Can't read from file", 31, d);
  // A read of zero bytes is an operation too: it succeeds, and that clears the stored 31.
  EXPECT_EQ(f.read(&c, 0), 0);
  EXPECT_EQ(f.last_error(), 0);
  f.throw_if_error();
}

TEST_F(file_test, a_full_device_fails_the_write_with_52) {
  // On Linux a write to this device fails as if no space were left, which gives the error without
  // filling a disk.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  file f(pool, "/dev/full", write_only, 0);
  EXPECT_EQ(f.write("x", 1), -1);
  EXPECT_EQ(f.last_error(), 52);
  expect_file_error([&] { f.write_or_throw("xy", 2); }, "Can't write to file", 52, "/dev/full");
  expect_file_error([&] { f.throw_if_error(); }, "File error", 52, "/dev/full");
  EXPECT_EQ(f.write("x", 0), 0);
  EXPECT_EQ(f.last_error(), 0);
  f.throw_if_error();
}
#endif

TEST_F(file_test, remove_raises_45_for_a_missing_file) {
  const std::string p = make("victim", "x");
  file::remove(pool, p.c_str());
  EXPECT_FALSE(fs::exists(p));
  expect_file_error([&] { file::remove(pool, p.c_str()); }, "Can't remove file", 45, p);
#ifndef _WIN32
  const std::string too_long = path(std::string(300, 'n').c_str());
  expect_file_error([&] { file::remove(pool, too_long.c_str()); }, "Can't remove file", 37,
                    too_long);
#endif
}

TEST_F(file_test, make_file_for_each_constructor) {
  sh_ptr<file> closed = make_file(pool);
  EXPECT_EQ(closed->fd(), -1);
  // The dot asks the handle for its pool; the arrow above reaches the file object.
  EXPECT_EQ(&closed.pool(), &pool);

  const std::string p = make("f", "x");
  sh_ptr<file> opened = make_file(pool, p.c_str(), read_only, 0);
  const int fd = opened->fd();
  EXPECT_TRUE(opened->owns_fd());
  EXPECT_EQ(str(opened->name()), p);
  // Both objects now use one descriptor, but just opened owns it.
  sh_ptr<file> attached = make_file(pool, fd);
  EXPECT_EQ(str(attached->name()), "(attached to " + std::to_string(fd) + ")");

  // Both interfaces reach the one object.
  readable &in = *opened;
  char c = 0;
  EXPECT_EQ(in.read(&c, 1), 1);
  EXPECT_EQ(c, 'x');

  const std::size_t out = pool.blocks_out();
  // Assigning an empty handle destroys the attached file. This must come before opened is dropped,
  // because it has to show the descriptor surviving.
  attached = sh_ptr<file>(pool);
  EXPECT_TRUE(is_open(fd));
  // The new empty handle takes a control block of its own, yet fewer blocks are out because the
  // file and its old control block have gone back.
  EXPECT_LT(pool.blocks_out(), out);
  opened = sh_ptr<file>(pool);
  EXPECT_FALSE(is_open(fd));
}

// Wherever an allocation fails, the pool gets every block back and no
// descriptor stays open.
TEST_F(file_test, make_file_leaks_nothing_when_an_allocation_fails) {
  const std::string p = make("f", "x");
  // The baseline for every round; a descriptor leaked by any failed construction would move it.
  const int first_free = next_fd();
  const int attach_to = first_free; // not open: attach does not look
  for (int form = 0; form < 3; ++form) {
    int failures = 0;
    // Round n makes the n-th allocation fail, and the loop ends with the first round in which
    // nothing fails. If a form needs 4 allocations, rounds 1 to 4 fail and round 5 ends it with
    // failures at 4.
    for (std::size_t n = 1;; ++n) {
      block_pool tiny(1, 1); // one block per chunk: every new block reaches operator new
      bool failed = false;
      try {
        test_support::failing_allocation fail(n);
        // The handle lives inside the try block, so in the successful round too the file is
        // destroyed before the blocks and the descriptor are checked.
        sh_ptr<file> f = form == 0   ? make_file(tiny)
                         : form == 1 ? make_file(tiny, p.c_str(), read_only, 0)
                                     : make_file(tiny, attach_to);
      } catch (const std::bad_alloc &) {
        failed = true;
      }
      EXPECT_EQ(tiny.blocks_out(), 0u) << "form " << form << ", allocation " << n;
      EXPECT_EQ(next_fd(), first_free) << "form " << form << ", allocation " << n;
      if (!failed) break;
      ++failures;
    }
    // Keeps the test from passing with nothing injected, which would end the loop in its first
    // round.
    EXPECT_GE(failures, 3) << "form " << form;
  }
}

using file_DeathTest = file_test;

// Global because a signal handler receives nothing but the signal number.
int deleted_fd = -1;

// Runs inside abort, after the destructor: the exit code tells the parent
// whether the descriptor was closed by then.
void exit_with_descriptor_state(int) { std::_Exit(is_open(deleted_fd) ? 43 : 42); }

// Exit code 42 means that the descriptor was closed when abort ran, 43 that it was still open. The
// handler leaves through _Exit, so the child ends with that code and not by SIGABRT, as
// ExitedWithCode requires. File and handler are set up inside the statement and so exist in the
// child alone.
TEST_F(file_DeathTest, ordinary_delete_closes_the_descriptor_then_stops) {
  const std::string p = make("f", "x");
  EXPECT_EXIT(
      {
        file *f = pool_new<file>(pool, pool, p.c_str(), read_only, 0);
        deleted_fd = f->fd();
        std::signal(SIGABRT, exit_with_descriptor_state);
        delete f;
      },
      ::testing::ExitedWithCode(42),
      "Hard assertion failed: false, file quillib/include/quil/destroy.hpp, line ");
}

} // namespace
