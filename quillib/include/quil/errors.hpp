// Portable error codes: 0 is no error, 1 to 80 the POSIX error names in
// alphabetical order, with 78 "Unknown error" where that word sorts (between
// ETXTBSY and EWOULDBLOCK). 78 is also the code of every errno value that has
// no counterpart.
#pragma once

#include <quil/destroy.hpp>
#include <quil/text.hpp>

#include <cstdint>

namespace quil {

// The one list of codes. Each row: X(code, POSIX name, errno value in the
// 32-bit Windows runtime or -1, message). U(...) rows stand for no name.
// Every table, map and test derives from this list.
#define QUIL_ERROR_CODES(X, U)                                                                     \
  U(0, 0, "No error")                                                                              \
  X(1, E2BIG, 7, "Argument list too long")                                                         \
  X(2, EACCES, 13, "Permission denied")                                                            \
  X(3, EADDRINUSE, -1, "Address in use")                                                           \
  X(4, EADDRNOTAVAIL, -1, "Address not available")                                                 \
  X(5, EAFNOSUPPORT, -1, "Address family not supported")                                           \
  X(6, EAGAIN, 11, "Resource unavailable, try again")                                              \
  X(7, EALREADY, -1, "Connection already in progress")                                             \
  X(8, EBADF, 9, "Bad file descriptor")                                                            \
  X(9, EBADMSG, -1, "Bad message")                                                                 \
  X(10, EBUSY, 16, "Device or resource busy")                                                      \
  X(11, ECANCELED, -1, "Operation canceled")                                                       \
  X(12, ECHILD, 10, "No child processes")                                                          \
  X(13, ECONNABORTED, -1, "Connection aborted")                                                    \
  X(14, ECONNREFUSED, -1, "Connection refused")                                                    \
  X(15, ECONNRESET, -1, "Connection reset")                                                        \
  X(16, EDEADLK, 36, "Resource deadlock would occur")                                              \
  X(17, EDESTADDRREQ, -1, "Destination address required")                                          \
  X(18, EDOM, 33, "Mathematics argument out of domain of function")                                \
  X(19, EDQUOT, -1, "Reserved (EDQUOT)")                                                           \
  X(20, EEXIST, 17, "File exists")                                                                 \
  X(21, EFAULT, 14, "Bad address")                                                                 \
  X(22, EFBIG, 27, "File too large")                                                               \
  X(23, EHOSTUNREACH, -1, "Host is unreachable")                                                   \
  X(24, EIDRM, -1, "Identifier removed")                                                           \
  X(25, EILSEQ, 42, "Illegal byte sequence")                                                       \
  X(26, EINPROGRESS, -1, "Operation in progress")                                                  \
  X(27, EINTR, 4, "Interrupted function")                                                          \
  X(28, EINVAL, 22, "Invalid argument")                                                            \
  X(29, EIO, 5, "I/O error")                                                                       \
  X(30, EISCONN, -1, "Socket is connected")                                                        \
  X(31, EISDIR, 21, "Is a directory")                                                              \
  X(32, ELOOP, -1, "Too many levels of symbolic links")                                            \
  X(33, EMFILE, 24, "Too many open files")                                                         \
  X(34, EMLINK, 31, "Too many links")                                                              \
  X(35, EMSGSIZE, -1, "Message too large")                                                         \
  X(36, EMULTIHOP, -1, "Reserved (EMULTIHOP)")                                                     \
  X(37, ENAMETOOLONG, 38, "Filename too long")                                                     \
  X(38, ENETDOWN, -1, "Network is down ")                                                          \
  X(39, ENETRESET, -1, "Connection aborted by network")                                            \
  X(40, ENETUNREACH, -1, "Network unreachable")                                                    \
  X(41, ENFILE, 23, "Too many files open in system")                                               \
  X(42, ENOBUFS, -1, "No buffer space available")                                                  \
  X(43, ENODATA, -1, "No message is available on the STREAM head read queue")                      \
  X(44, ENODEV, 19, "No such device")                                                              \
  X(45, ENOENT, 2, "No such file or directory")                                                    \
  X(46, ENOEXEC, 8, "Executable file format error")                                                \
  X(47, ENOLCK, 39, "No locks available")                                                          \
  X(48, ENOLINK, -1, "Reserved (ENOLINK)")                                                         \
  X(49, ENOMEM, 12, "Not enough space")                                                            \
  X(50, ENOMSG, -1, "No message of the desired type")                                              \
  X(51, ENOPROTOOPT, -1, "Protocol not available")                                                 \
  X(52, ENOSPC, 28, "No space left on device")                                                     \
  X(53, ENOSR, -1, "No STREAM resources")                                                          \
  X(54, ENOSTR, -1, "Not a STREAM")                                                                \
  X(55, ENOSYS, 40, "Function not supported")                                                      \
  X(56, ENOTCONN, -1, "The socket is not connected")                                               \
  X(57, ENOTDIR, 20, "Not a directory")                                                            \
  X(58, ENOTEMPTY, 41, "Directory not empty")                                                      \
  X(59, ENOTSOCK, -1, "Not a socket")                                                              \
  X(60, ENOTSUP, -1, "Not supported")                                                              \
  X(61, ENOTTY, 25, "Inappropriate I/O control operation")                                         \
  X(62, ENXIO, 6, "No such device or address")                                                     \
  X(63, EOPNOTSUPP, -1, "Operation not supported on socket")                                       \
  X(64, EOVERFLOW, -1, "Value too large to be stored in data type")                                \
  X(65, EPERM, 1, "Operation not permitted")                                                       \
  X(66, EPIPE, 32, "Broken pipe")                                                                  \
  X(67, EPROTO, -1, "Protocol error")                                                              \
  X(68, EPROTONOSUPPORT, -1, "Protocol not supported")                                             \
  X(69, EPROTOTYPE, -1, "Protocol wrong type for socket")                                          \
  X(70, ERANGE, 34, "Result too large")                                                            \
  X(71, EROFS, 30, "Read-only file system")                                                        \
  X(72, ESPIPE, 29, "Invalid seek")                                                                \
  X(73, ESRCH, 3, "No such process")                                                               \
  X(74, ESTALE, -1, "Reserved (ESTALE)")                                                           \
  X(75, ETIME, -1, "Stream ioctl() timeout")                                                       \
  X(76, ETIMEDOUT, -1, "Connection timed out")                                                     \
  X(77, ETXTBSY, -1, "Text file busy")                                                             \
  U(78, -1, "Unknown error")                                                                       \
  X(79, EWOULDBLOCK, -1, "Operation would block")                                                  \
  X(80, EXDEV, 18, "Cross-device link")

// One more than the highest code, because the list runs from 0 to 80 without a gap: 79 named X
// rows plus the two U rows, 0 and 78. A code is therefore valid when it is at least 0 and below
// this number, and an array of this size can be indexed by the code itself. The value is written
// out and not computed from the list, so a row added as 81 needs it raised to 82 in the same
// change.
constexpr int error_code_count = 81;
// Code 0 stands in a U row, so the enum below makes no enumerator for it and this constant is its
// name. It is what the `os_` primitives write to `error` after a call that worked, and what
// `os_remove` returns when the name is gone. Since 0 is the only code that means success, a plain
// test against zero is enough to tell success from failure.
constexpr int no_error = 0;
// The other U row, named here for the same reason. The code is an ordinary member of the range and
// not a marker outside it, so it has its own message and can index a table like its neighbours.
// Being nonzero matters: a failure whose errno value has no counterpart still counts as a failure
// and cannot be mistaken for `no_error`. Its errno column is -1, as in the X rows that have no
// errno value in that runtime.
constexpr int unknown_error = 78;

// code_EBADF == 8 and so on, for the places that name a code.
enum : int {
// Turns a row into one enumerator: X(8, EBADF, 9, ...) gives `code_EBADF = 8,`. The name is an
// operand of ##, so the preprocessor pastes it unexpanded; this keeps the line working where
// <cerrno> has defined EBADF as a macro. Passing the name through another macro that uses it
// without # or ## would expand it first and paste a number instead. The value is set explicitly,
// so the skipped code 78 shifts nothing: `code_EWOULDBLOCK` is 79. The errno value and the message
// are dropped here.
#define QUIL_CODE_NAME(code, name, win, msg) code_##name = code,
// A U row has three arguments, with no name to paste, and expands to nothing at all. Not even a
// comma may remain: the list opens with the U row for 0, and an enum body that starts with a comma
// does not compile.
#define QUIL_CODE_NONE(code, value, msg)
  // Expands to 79 enumerators, from `code_E2BIG` = 1 to `code_EXDEV` = 80; the comma left after
  // the last one is allowed in an enum. The enum is unscoped with `int` beneath it, so a name can
  // be compared with `last_error()` or passed as an `errorCode` without a cast. These are portable
  // codes, not errno values: `code_EAGAIN` is 6 while its row gives errno 11, so a raw errno has
  // to go through `code_from_errno` before it is compared with them. A name used twice in the list
  // stops the build here, but a number used twice does not. The two helper macros are removed
  // straight afterwards, while the list stays defined for other expansions with their own row
  // macros.
  QUIL_ERROR_CODES(QUIL_CODE_NAME, QUIL_CODE_NONE)
#undef QUIL_CODE_NAME
#undef QUIL_CODE_NONE
};

// The message of a code; a number outside 0 to 80 gives that of 78.
const char *error_messages(int code);
// A new text in the pool holding the code's message.
sh_ptr<text_buf> error_message(block_pool &pool, int code);
// The portable code of an errno value read right after a failing call.
int code_from_errno(int e);

} // namespace quil
