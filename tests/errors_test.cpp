/*
 * Holds the error codes to their texts and to the host's errno values. A code is an index into
 * expected_messages, from 0 to 80, and each other number has to give the text of an unknown error.
 * The tests of error_message check that the same texts arrive in a text_buf that lives in the
 * given pool and goes back to it. For code_from_errno the build picks one of two sets: literal
 * numbers on Windows, and elsewhere rows generated from QUIL_ERROR_CODES with the host's own
 * macros.
 */
#include <quil/errors.hpp>

#include "clean_failures.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <new>
#include <string>

using namespace quil;

namespace {

// Written out again rather than taken from the code list, so that a changed
// character there shows up here.
const char *const expected_messages[] = {
    "No error",
    "Argument list too long",
    "Permission denied",
    "Address in use",
    "Address not available",
    "Address family not supported",
    "Resource unavailable, try again",
    "Connection already in progress",
    "Bad file descriptor",
    "Bad message",
    "Device or resource busy",
    "Operation canceled",
    "No child processes",
    "Connection aborted",
    "Connection refused",
    "Connection reset",
    "Resource deadlock would occur",
    "Destination address required",
    "Mathematics argument out of domain of function",
    "Reserved (EDQUOT)",
    "File exists",
    "Bad address",
    "File too large",
    "Host is unreachable",
    "Identifier removed",
    "Illegal byte sequence",
    "Operation in progress",
    "Interrupted function",
    "Invalid argument",
    "I/O error",
    "Socket is connected",
    "Is a directory",
    "Too many levels of symbolic links",
    "Too many open files",
    "Too many links",
    "Message too large",
    "Reserved (EMULTIHOP)",
    "Filename too long",
    "Network is down ",
    "Connection aborted by network",
    "Network unreachable",
    "Too many files open in system",
    "No buffer space available",
    "No message is available on the STREAM head read queue",
    "No such device",
    "No such file or directory",
    "Executable file format error",
    "No locks available",
    "Reserved (ENOLINK)",
    "Not enough space",
    "No message of the desired type",
    "Protocol not available",
    "No space left on device",
    "No STREAM resources",
    "Not a STREAM",
    "Function not supported",
    "The socket is not connected",
    "Not a directory",
    "Directory not empty",
    "Not a socket",
    "Not supported",
    "Inappropriate I/O control operation",
    "No such device or address",
    "Operation not supported on socket",
    "Value too large to be stored in data type",
    "Operation not permitted",
    "Broken pipe",
    "Protocol error",
    "Protocol not supported",
    "Protocol wrong type for socket",
    "Result too large",
    "Read-only file system",
    "Invalid seek",
    "No such process",
    "Reserved (ESTALE)",
    "Stream ioctl() timeout",
    "Connection timed out",
    "Text file busy",
    "Unknown error",
    "Operation would block",
    "Cross-device link",
};
// A missing or extra row stops the build here; a row in the wrong place is found only by comparing
// the texts code by code.
static_assert(sizeof expected_messages / sizeof *expected_messages == error_code_count, "");

using test_support::str;

} // namespace

TEST(error_messages, every_code_has_its_text) {
  for (int code = 0; code < error_code_count; ++code)
    EXPECT_STREQ(error_messages(code), expected_messages[code]) << "code " << code;
}

TEST(error_messages, numbers_outside_the_codes_give_unknown_error) {
  // The last code is 80, so 81 is the first number past the end. The two extremes would expose a
  // range check that overflows.
  for (int code : {-1, 81, 1000, INT_MIN, INT_MAX})
    EXPECT_STREQ(error_messages(code), "Unknown error") << "code " << code;
}

TEST(error_message, makes_a_text_of_the_message_in_the_pool) {
  block_pool pool(16384, 16);
  for (int code = 0; code < error_code_count; ++code) {
    // The handle ends with each round of the loop, so after the last code no block may still be
    // out.
    const sh_ptr<text_buf> t = error_message(pool, code);
    EXPECT_EQ(str(t), expected_messages[code]) << "code " << code;
    // The handle and the text each name a pool, and both have to be the one passed in.
    EXPECT_EQ(&t.pool(), &pool);
    EXPECT_EQ(&t->pool(), &pool);
  }
  EXPECT_EQ(pool.blocks_out(), 0u);
}

TEST(error_message, keeps_the_trailing_space_of_network_is_down) {
  block_pool pool(16384, 16);
  const sh_ptr<text_buf> t = error_message(pool, code_ENETDOWN);
  // The words take 15 characters, so the space is the sixteenth, at index 15. The size is asserted
  // first so that a shorter text isn't read past its end.
  ASSERT_EQ(t->size(), 16);
  EXPECT_EQ(t->data()[15], ' ');
}

TEST(error_message, numbers_outside_the_codes_give_unknown_error) {
  block_pool pool(16384, 16);
  for (int code : {-1, 81, INT_MIN, INT_MAX})
    EXPECT_EQ(str(error_message(pool, code)), "Unknown error") << "code " << code;
}

TEST(error_message, allocation_failure_propagates_and_leaves_nothing_out) {
  // The helper passes what this returns to the action as its second argument; no preparation is
  // needed here, so a plain 0 serves.
  const auto no_state = [](block_pool &) { return 0; };
  EXPECT_GT(test_support::expect_clean_failures(
                false, no_state, [](block_pool &pool, int) { error_message(pool, code_EXDEV); }),
            1u);
}

TEST(code_from_errno, zero_is_no_error) { EXPECT_EQ(code_from_errno(0), no_error); }

#ifdef _WIN32

// The runtime's own numbers, literally.
TEST(code_from_errno, maps_the_windows_runtime_values) {
  // The index is the errno value and the entry its code: entry 2 is 45, the code of a missing
  // file. Values the runtime leaves unassigned, such as 15, hold 78, the unknown error.
  const int codes[43] = {0,  65, 45, 73, 27, 29, 62, 1,  46, 8,  12, 6,  49, 2,  21,
                         78, 10, 20, 80, 44, 57, 31, 28, 41, 33, 61, 78, 22, 52, 72,
                         71, 34, 66, 18, 70, 78, 16, 78, 37, 47, 55, 58, 25};
  for (int e = 0; e < 43; ++e)
    EXPECT_EQ(code_from_errno(e), codes[e]) << "errno " << e;
  EXPECT_EQ(code_from_errno(0), 0);
  EXPECT_EQ(code_from_errno(2), 45);
  EXPECT_EQ(code_from_errno(13), 2);
  EXPECT_EQ(code_from_errno(17), 20);
  EXPECT_EQ(code_from_errno(9), 8);
}

TEST(code_from_errno, unassigned_and_out_of_range_values_give_unknown_error) {
  // The first four are the gaps inside the table above, and 43 is the first value after its end.
  for (int e : {15, 26, 35, 37, 43, 1000, -1, INT_MIN, INT_MAX})
    EXPECT_EQ(code_from_errno(e), unknown_error) << "errno " << e;
}

#else

namespace {

struct named_errno {
  const char *name;
  int value;
  int code;
};

// Rows with an errno name expand to its spelling, its host value and its code; rows without one
// expand to nothing. The # operator keeps the spelling, while the second use of the name becomes
// the number.
constexpr named_errno named[] = {
#define QUIL_TEST_ROW(code, name, win, msg) {#name, name, code},
#define QUIL_TEST_NONE(code, win, msg)
    QUIL_ERROR_CODES(QUIL_TEST_ROW, QUIL_TEST_NONE)
#undef QUIL_TEST_ROW
#undef QUIL_TEST_NONE
};

// Gives the first row with this value, or null when no name has it. Where names share a value the
// row is only one of several, so use it to ask whether a value is named, not which code it has.
const named_errno *row_of_value(int value) {
  for (const named_errno &r : named)
    if (r.value == value) return &r;
  return nullptr;
}

// A result above 1 means that the host gives several names the same number, so the value alone
// can't tell which name was meant.
int names_with_value(int value) {
  int n = 0;
  for (const named_errno &r : named)
    n += r.value == value;
  return n;
}

} // namespace

TEST(code_from_errno, each_host_name_maps_to_its_code) {
  for (const named_errno &r : named) {
    SCOPED_TRACE(r.name);
    const int got = code_from_errno(r.value);
    if (names_with_value(r.value) == 1) {
      EXPECT_EQ(got, r.code);
    } else {
      // One of the names that share the value is chosen.
      ASSERT_GT(got, 0);
      ASSERT_LT(got, error_code_count);
      ASSERT_NE(got, unknown_error);
      // On Linux EAGAIN and EWOULDBLOCK are both 11, so the row of EWOULDBLOCK, code 79, gets code
      // 6 back. That passes because the row of code 6 has the value 11 too.
      bool sibling = false;
      for (const named_errno &other : named)
        sibling |= other.code == got && other.value == r.value;
      EXPECT_TRUE(sibling) << "maps to code " << got;
    }
  }
}

TEST(code_from_errno, shared_values_take_the_chosen_name) {
  EXPECT_EQ(code_from_errno(EAGAIN), code_EAGAIN);
  // With equal host values only one code can come out, and it has to be that of EAGAIN; with
  // different values each name keeps its own.
  EXPECT_EQ(code_from_errno(EWOULDBLOCK), EWOULDBLOCK == EAGAIN ? code_EAGAIN : code_EWOULDBLOCK);
  EXPECT_EQ(code_from_errno(ENOTSUP), code_ENOTSUP);
  EXPECT_EQ(code_from_errno(EOPNOTSUPP), EOPNOTSUPP == ENOTSUP ? code_ENOTSUP : code_EOPNOTSUPP);
  EXPECT_EQ(code_from_errno(EDEADLK), code_EDEADLK);
#ifdef EDEADLOCK
  // EDEADLOCK shares the code of EDEADLK, whether or not the host gives them the same number.
  EXPECT_EQ(code_from_errno(EDEADLOCK), code_EDEADLK);
#endif
}

// Keyed by name, not by the Windows runtime's numbers: Linux's ELOOP is 40,
// which would be ENOSYS there.
TEST(code_from_errno, uses_the_host_values) {
  EXPECT_EQ(code_from_errno(ELOOP), 32);
  EXPECT_EQ(code_from_errno(ENOSYS), 55);
  EXPECT_EQ(code_from_errno(ENOENT), 45);
  EXPECT_EQ(code_from_errno(EACCES), 2);
  EXPECT_EQ(code_from_errno(EEXIST), 20);
  EXPECT_EQ(code_from_errno(EBADF), 8);
  EXPECT_EQ(code_from_errno(ENAMETOOLONG), 37);
  EXPECT_EQ(code_from_errno(EXDEV), 80);
}

TEST(code_from_errno, values_without_a_name_give_unknown_error) {
  for (int e = -1000; e <= 1000; ++e)
    if (e != 0 && !row_of_value(e)) {
      EXPECT_EQ(code_from_errno(e), unknown_error) << "errno " << e;
    }
  EXPECT_EQ(code_from_errno(INT_MIN), unknown_error);
  EXPECT_EQ(code_from_errno(INT_MAX), unknown_error);
}

#endif
