// A test-only LD_PRELOAD library that makes the tool's output and input
// misbehave, driven by the environment:
//
//   ZOLVA_FAULT_MARK   file created when the library is loaded; "fired" is
//                      appended the first time a fault is injected
//   ZOLVA_FAULT_OUT    path suffix of the output (e.g. ".vlx")
//   ZOLVA_FAULT_IN     path suffix of the input (e.g. ".bin")
//   ZOLVA_FAULT_WRITE  short:K   every write on the output takes at most K bytes
//                      zero:N    after N bytes, writes on the output return 0
//                      eio:N     after N bytes, they fail with EIO
//                      enospc:N  after N bytes, they fail with ENOSPC
//   ZOLVA_FAULT_READ   short:K   every read on the input gives at most K bytes
//                      eio:N     after N bytes, reads on the input fail with EIO
//   ZOLVA_FAULT_CLOSE  eio       close of the output releases it and fails with EIO
//
// A transfer that crosses N is cut short at N, as a nearly full device does.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

namespace {

using open_fn = int (*)(const char *, int, ...);
using openat_fn = int (*)(int, const char *, int, ...);
using read_fn = ssize_t (*)(int, void *, size_t);
using write_fn = ssize_t (*)(int, const void *, size_t);
using close_fn = int (*)(int);

template <class F> F next(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

enum class mode { none, limit_chunk, zero, fail };

struct fault {
  mode kind = mode::none;
  long long amount = 0; // K for limit_chunk, N otherwise
  int error = 0;
  long long done = 0; // bytes transferred so far
};

struct state {
  bool ready = false;
  const char *mark = nullptr;
  const char *out_suffix = nullptr;
  const char *in_suffix = nullptr;
  int out_fd = -1;
  int in_fd = -1;
  bool fired = false;
  bool close_fails = false;
  fault write, read;
  read_fn real_read = nullptr;
  write_fn real_write = nullptr;
  close_fn real_close = nullptr;
  open_fn real_open = nullptr;
  open_fn real_open64 = nullptr;
  openat_fn real_openat = nullptr;
  openat_fn real_openat64 = nullptr;
};

state s;

fault parse(const char *setting) {
  fault f;
  if (!setting) return f;
  const char *colon = std::strchr(setting, ':');
  if (!colon) {
    if (std::strcmp(setting, "eio") == 0) f.kind = mode::fail;
    f.error = EIO;
    return f;
  }
  const std::size_t n = static_cast<std::size_t>(colon - setting);
  f.amount = std::atoll(colon + 1);
  if (std::strncmp(setting, "short", n) == 0)
    f.kind = mode::limit_chunk;
  else if (std::strncmp(setting, "zero", n) == 0)
    f.kind = mode::zero;
  else if (std::strncmp(setting, "eio", n) == 0) {
    f.kind = mode::fail;
    f.error = EIO;
  } else if (std::strncmp(setting, "enospc", n) == 0) {
    f.kind = mode::fail;
    f.error = ENOSPC;
  }
  return f;
}

void note(const char *line) {
  if (!s.mark) return;
  const int fd = s.real_open(s.mark, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd == -1) return;
  s.real_write(fd, line, std::strlen(line));
  s.real_close(fd);
}

void fired() {
  if (s.fired) return;
  s.fired = true;
  note("fired\n");
}

__attribute__((constructor)) void load() {
  s.real_read = next<read_fn>("read");
  s.real_write = next<write_fn>("write");
  s.real_close = next<close_fn>("close");
  s.real_open = next<open_fn>("open");
  s.real_open64 = next<open_fn>("open64");
  s.real_openat = next<openat_fn>("openat");
  s.real_openat64 = next<openat_fn>("openat64");
  s.mark = std::getenv("ZOLVA_FAULT_MARK");
  s.out_suffix = std::getenv("ZOLVA_FAULT_OUT");
  s.in_suffix = std::getenv("ZOLVA_FAULT_IN");
  s.write = parse(std::getenv("ZOLVA_FAULT_WRITE"));
  s.read = parse(std::getenv("ZOLVA_FAULT_READ"));
  const char *c = std::getenv("ZOLVA_FAULT_CLOSE");
  s.close_fails = c && std::strcmp(c, "eio") == 0;
  s.ready = true;
  note("loaded\n");
}

bool ends_with(const char *path, const char *suffix) {
  if (!path || !suffix || !*suffix) return false;
  const std::size_t n = std::strlen(path), m = std::strlen(suffix);
  return n >= m && std::strcmp(path + n - m, suffix) == 0;
}

int track(int fd, const char *path) {
  if (fd >= 0 && s.ready) {
    if (ends_with(path, s.out_suffix))
      s.out_fd = fd;
    else if (ends_with(path, s.in_suffix))
      s.in_fd = fd;
  }
  return fd;
}

mode_t mode_arg(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

// How many of size bytes the fault lets through now; -1 sets errno.
ssize_t allowed(fault &f, size_t size) {
  const long long want = static_cast<long long>(size);
  switch (f.kind) {
  case mode::none:
    return static_cast<ssize_t>(size);
  case mode::limit_chunk:
    if (want > f.amount) {
      fired();
      return static_cast<ssize_t>(f.amount);
    }
    return static_cast<ssize_t>(size);
  case mode::zero:
  case mode::fail: {
    const long long left = f.amount - f.done;
    if (want <= left) return static_cast<ssize_t>(size);
    fired();
    if (left > 0) return static_cast<ssize_t>(left);
    if (f.kind == mode::zero) return 0;
    errno = f.error;
    return -1;
  }
  }
  return static_cast<ssize_t>(size);
}

template <class Real, class Buf>
ssize_t transfer(Real real, fault &f, int fd, Buf buf, size_t size) {
  if (size == 0) return real(fd, buf, size);
  const ssize_t n = allowed(f, size);
  if (n <= 0) return n;
  const ssize_t got = real(fd, buf, static_cast<size_t>(n));
  if (got > 0) f.done += got;
  return got;
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t m = mode_arg(flags, ap);
  va_end(ap);
  return track(s.real_open(path, flags, m), path);
}

int open64(const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t m = mode_arg(flags, ap);
  va_end(ap);
  return track(s.real_open64(path, flags, m), path);
}

int openat(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t m = mode_arg(flags, ap);
  va_end(ap);
  return track(s.real_openat(dirfd, path, flags, m), path);
}

int openat64(int dirfd, const char *path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t m = mode_arg(flags, ap);
  va_end(ap);
  return track(s.real_openat64(dirfd, path, flags, m), path);
}

ssize_t read(int fd, void *buf, size_t size) {
  if (!s.ready) return next<read_fn>("read")(fd, buf, size);
  if (fd != s.in_fd) return s.real_read(fd, buf, size);
  return transfer(s.real_read, s.read, fd, buf, size);
}

ssize_t write(int fd, const void *buf, size_t size) {
  if (!s.ready) return next<write_fn>("write")(fd, buf, size);
  if (fd != s.out_fd) return s.real_write(fd, buf, size);
  return transfer(s.real_write, s.write, fd, buf, size);
}

int close(int fd) {
  if (!s.ready) return next<close_fn>("close")(fd);
  if (fd == s.in_fd) s.in_fd = -1;
  if (fd != s.out_fd) return s.real_close(fd);
  s.out_fd = -1;
  const int r = s.real_close(fd);
  if (!s.close_fails || r != 0) return r;
  fired();
  errno = EIO;
  return -1;
}

} // extern "C"
