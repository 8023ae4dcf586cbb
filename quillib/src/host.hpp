// The host layer: the runtime's descriptor-level calls behind one seam.
//
// One source per host implements these, host_posix.cpp or host_win32.cpp,
// chosen by the build; they are the only sources that include the host's own
// headers. Each call makes the host's call and hands back its result, with
// errno as the host left it. Turning results into portable codes, and
// raising, is the business of file.cpp above.
#pragma once

namespace quil {

// The host's open flag bits. `always` goes into every flag word.
struct host_open_flags {
  int rdonly, wronly, rdwr;
  int append, creat, excl, trunc;
  int always;
};
extern const host_open_flags host_flags;

// Whether a failed close has released the descriptor all the same, so that
// closing the number again could close a file opened in between.
extern const bool host_failed_close_releases;

// -1 with errno on failure, as the runtime's calls. New files are readable
// and writable by their owner.
int host_open(const char *path, int oflag);
int host_close(int fd);
int host_read(int fd, void *buf, int size);
int host_write(int fd, const void *data, int size);
// whence is SEEK_SET, SEEK_CUR or SEEK_END. A position past what a long
// holds fails (errno EOVERFLOW or EINVAL, as the host's own calls would).
long host_seek(int fd, long offset, int whence);
int host_remove(const char *path);

// 1 when path (links followed) names the file open on fd, 0 when it names
// another; -1 when either cannot be examined (errno says why), -2 when both
// exist but the host cannot tell which files they are.
int host_same_file(int fd, const char *path);

// The portable code (errors.hpp) of one of the host's errno values.
int host_error_code(int e);

} // namespace quil
