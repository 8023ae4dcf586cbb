// The host layer on POSIX hosts: file descriptors, stat and errno by name.
#include "host.hpp"

#include <quil/errors.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace quil {

// No text mode here, so no binary flag.
const host_open_flags host_flags = {O_RDONLY, O_WRONLY, O_RDWR,  O_APPEND,
                                    O_CREAT,  O_EXCL,   O_TRUNC, 0};

const bool host_failed_close_releases = true;

int host_open(const char *path, int oflag) {
  return ::open(path, oflag, static_cast<mode_t>(S_IRUSR | S_IWUSR));
}
int host_close(int fd) { return ::close(fd); }
int host_read(int fd, void *buf, int size) {
  return static_cast<int>(::read(fd, buf, static_cast<size_t>(size)));
}
int host_write(int fd, const void *data, int size) {
  return static_cast<int>(::write(fd, data, static_cast<size_t>(size)));
}
long host_seek(int fd, long offset, int whence) {
  const off_t pos = ::lseek(fd, static_cast<off_t>(offset), whence);
  if (pos > static_cast<off_t>(LONG_MAX)) {
    errno = EOVERFLOW;
    return -1;
  }
  return static_cast<long>(pos);
}
int host_remove(const char *path) { return std::remove(path); }

int host_same_file(int fd, const char *path) {
  struct stat a, b;
  if (::fstat(fd, &a) != 0 || ::stat(path, &b) != 0) return -1;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
}

namespace {
// Keyed by name: the host's value of each POSIX name maps to that name's
// code. Where names share a value, the first row that matches wins, so the
// rows of the Windows runtime's table come first (EAGAIN before
// EWOULDBLOCK, EDEADLK before EDEADLOCK). Neither EOPNOTSUPP nor ENOTSUP is
// in that table; ENOTSUP is listed first because file operations report it.
struct errno_row {
  int value;
  int code;
};
constexpr errno_row rows[] = {
#define QUIL_IN_TABLE(code, name, win, msg) {win >= 0 ? name : -1, code},
#define QUIL_NONE(code, value, msg)
    QUIL_ERROR_CODES(QUIL_IN_TABLE, QUIL_NONE)
#undef QUIL_IN_TABLE
        {ENOTSUP, 60},
#define QUIL_REST(code, name, win, msg) {win < 0 ? name : -1, code},
    QUIL_ERROR_CODES(QUIL_REST, QUIL_NONE)
#undef QUIL_REST
#undef QUIL_NONE
};
} // namespace

int host_error_code(int e) {
  if (e == 0) return no_error;
  if (e < 0) return unknown_error;
  for (const errno_row &r : rows)
    if (r.value == e) return r.code;
  return unknown_error;
}

} // namespace quil
