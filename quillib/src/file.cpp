// The file layer: the only code that knows which host it runs on.
#include <quil/errors.hpp>
#include <quil/file.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace quil {

// --- Host layer ----------------------------------------------------------------

namespace {

#ifdef _WIN32
constexpr int host_rdonly = _O_RDONLY, host_wronly = _O_WRONLY, host_rdwr = _O_RDWR;
constexpr int host_append = _O_APPEND, host_creat = _O_CREAT, host_excl = _O_EXCL,
              host_trunc = _O_TRUNC;
// Every file in binary mode: bytes 10, 13 and 26 pass unchanged.
constexpr int host_always = _O_BINARY;
constexpr int host_mode = _S_IREAD | _S_IWRITE;

int host_open(const char *path, int oflag) { return _open(path, oflag, host_mode); }
int host_close(int fd) { return _close(fd); }
int host_read(int fd, void *buf, int size) { return _read(fd, buf, static_cast<unsigned>(size)); }
int host_write(int fd, const void *data, int size) {
  return _write(fd, data, static_cast<unsigned>(size));
}
// The 32-bit msvcrt's _lseek hands back positions past 2 GiB cut to 32 bits
// (a file of 5 GiB "ends" at 1 GiB). Such a seek fails here as it does in
// the current Windows runtime: EINVAL, and the position stays where it was.
long host_seek(int fd, long offset, int whence) {
  const __int64 before = _lseeki64(fd, 0, SEEK_CUR);
  if (before == -1) return -1;
  const __int64 pos = _lseeki64(fd, offset, whence);
  if (pos == -1) return -1;
  if (pos > LONG_MAX) {
    _lseeki64(fd, before, SEEK_SET);
    errno = EINVAL;
    return -1;
  }
  return static_cast<long>(pos);
}
#else
constexpr int host_rdonly = O_RDONLY, host_wronly = O_WRONLY, host_rdwr = O_RDWR;
constexpr int host_append = O_APPEND, host_creat = O_CREAT, host_excl = O_EXCL,
              host_trunc = O_TRUNC;
// No text mode here, so no binary flag.
constexpr int host_always = 0;
constexpr mode_t host_mode = S_IRUSR | S_IWUSR;

int host_open(const char *path, int oflag) { return ::open(path, oflag, host_mode); }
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
#endif

} // namespace

int os_open_flags(int access, int flags) {
  int oflag = host_always;
  if (access == write_only)
    oflag |= host_wronly;
  else if (access == read_write)
    oflag |= host_rdwr;
  else
    oflag |= host_rdonly;
  if (flags & append) oflag |= host_append;
  if (flags & create) oflag |= host_creat;
  if (flags & exclusive) oflag |= host_excl;
  if (flags & truncate) oflag |= host_trunc;
  return oflag;
}

int os_open(const char *path, int access, int flags, int &error) {
  const int fd = host_open(path, os_open_flags(access, flags));
  error = fd == -1 ? code_from_errno(errno) : 0;
  return fd;
}

bool os_close(int fd, int &error) {
  const int r = host_close(fd);
  error = r == 0 ? 0 : code_from_errno(errno);
  return r == 0;
}

int os_read(int fd, void *buf, int size, int &error) {
  const int n = host_read(fd, buf, size);
  error = n == -1 ? code_from_errno(errno) : 0;
  return n;
}

int os_write(int fd, const void *data, int size, int &error) {
  const int n = host_write(fd, data, size);
  error = n == -1 ? code_from_errno(errno) : 0;
  return n;
}

long os_seek(int fd, long offset, int origin, int &error) {
  const int whence = origin == from_current ? SEEK_CUR : origin == from_end ? SEEK_END : SEEK_SET;
  const long pos = host_seek(fd, offset, whence);
  error = pos == -1 ? code_from_errno(errno) : 0;
  return pos;
}

int os_remove(block_pool &pool, const char_span &name) {
  text_buf path(pool, name);
  return std::remove(path.c_str()) == -1 ? code_from_errno(errno) : 0;
}

namespace {
// A path that does not resolve is not the file, and the open that follows
// reports why; any other failure leaves the question open.
int unexamined(int e) {
  if (e == ENOENT || e == ENOTDIR || e == ENAMETOOLONG || e == EACCES) return 0;
#ifdef ELOOP
  if (e == ELOOP) return 0;
#endif
  return code_from_errno(e);
}
} // namespace

bool os_same_file(int fd, const char *path, int &error) {
  error = 0;
#ifdef _WIN32
  // The runtime's stat has no inode numbers, and its st_dev is 0 for a
  // descriptor but the drive number for a path, so only the volume and file
  // index of the system's handles can decide.
  struct _stat a, b;
  if (_fstat(fd, &a) != 0 || _stat(path, &b) != 0) {
    error = unexamined(errno);
    return false;
  }
  // Both exist; if the system cannot say which files they are, the answer
  // stays open rather than "different".
  BY_HANDLE_FILE_INFORMATION fa, fb;
  HANDLE ha = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (ha == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(ha, &fa)) {
    error = unknown_error;
    return false;
  }
  HANDLE hb = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (hb == INVALID_HANDLE_VALUE) {
    error = unknown_error;
    return false;
  }
  const bool ok = GetFileInformationByHandle(hb, &fb) != 0;
  CloseHandle(hb);
  if (!ok) {
    error = unknown_error;
    return false;
  }
  return fa.dwVolumeSerialNumber == fb.dwVolumeSerialNumber &&
         fa.nFileIndexHigh == fb.nFileIndexHigh && fa.nFileIndexLow == fb.nFileIndexLow;
#else
  struct stat a, b;
  if (::fstat(fd, &a) != 0 || ::stat(path, &b) != 0) {
    error = unexamined(errno);
    return false;
  }
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
#endif
}

// --- The file object -------------------------------------------------------------

file::file(block_pool &pool)
    : pool_(pool), fd_(-1), owns_fd_(false), name_(make_text(pool, char_span())), last_error_(0) {}

file::file(block_pool &pool, const char_span &name, int access, int flags) : file(pool) {
  open(name, access, flags);
}

file::file(block_pool &pool, int fd) : file(pool) { attach(fd); }

file::~file() {
  if (owns_fd_ && fd_ != -1 && os_close(fd_, last_error_)) set_closed();
}

void file::destroy(block_pool &pool) { destroy_as(this, pool); }

void file::set_closed() {
  fd_ = -1;
  owns_fd_ = false;
  name_->clear();
  last_error_ = 0;
}

void file::raise(const source_pos &pos, const char *message) const {
  throw make_file_error_exception(pool_, pos, message, last_error_, *name_);
}

bool file::try_open(const char_span &name, int access, int flags) {
  {
    sh_ptr<text_buf> path = make_text(pool_, name);
    fd_ = os_open(path->c_str(), access, flags, last_error_);
  }
  if (fd_ == -1) return false;
  owns_fd_ = true;
  name_->assign(name);
  return true;
}

void file::open(const char_span &name, int access, int flags) {
  if (!try_open(name, access, flags) && last_error_ != 0)
    throw make_file_error_exception(pool_, QUIL_HERE, "Can't open file", last_error_, name);
}

bool file::try_attach(int fd) {
  if (fd < 0) {
    last_error_ = code_EBADF;
    return false;
  }
  fd_ = fd;
  owns_fd_ = false;
  {
    text_builder text(pool_, 1024);
    text << "(attached to " << fd << ")";
    name_->assign(*text.buf);
  }
  last_error_ = 0;
  return true;
}

void file::attach(int fd) {
  if (try_attach(fd)) return;
  text_builder message(pool_, 1024);
  message << "Can't attach to \"" << fd << "\"";
  throw make_file_error_exception(pool_, QUIL_HERE, *message.buf, last_error_, *name_);
}

bool file::try_close() {
  if (os_close(fd_, last_error_)) {
    set_closed();
    return true;
  }
#ifndef _WIN32
  // A failed close has released the descriptor all the same on POSIX hosts;
  // closing the number again could close a file opened in between.
  fd_ = -1;
  owns_fd_ = false;
#endif
  return false;
}

void file::close() {
  if (!try_close() && last_error_ != 0) raise(QUIL_HERE, "Can't close file");
}

bool file::detach() {
  set_closed();
  return true;
}

int file::read(void *buf, int size) {
  if (size == 0) {
    last_error_ = 0;
    return 0;
  }
  return os_read(fd_, buf, size, last_error_);
}

int file::read(sh_ptr<text_buf> &text, int size) {
  text->clear();
  text->reserve(size);
  const int n = read(text->data(), size);
  if (n != -1) text->resize(n);
  return n;
}

int file::read_or_throw(void *buf, int size) {
  const int n = read(buf, size);
  if (last_error_ != 0) raise(QUIL_HERE, "Can't read from file");
  return n;
}

int file::read_or_throw(sh_ptr<text_buf> &text, int size) {
  const int n = read(text, size);
  if (last_error_ != 0) raise(QUIL_HERE, "Can't read from file");
  return n;
}

int file::write(const void *data, int size) {
  if (size == 0) {
    last_error_ = 0;
    return 0;
  }
  return os_write(fd_, data, size, last_error_);
}

int file::write_or_throw(const void *data, int size) {
  const int n = write(data, size);
  if (last_error_ != 0) raise(QUIL_HERE, "Can't write to file");
  return n;
}

long file::try_seek(long offset, int origin) { return os_seek(fd_, offset, origin, last_error_); }

long file::seek(long offset, int origin) {
  const long pos = os_seek(fd_, offset, origin, last_error_);
  if (last_error_ != 0) raise(QUIL_HERE, "Can't seek on file");
  return pos;
}

long file::tell() {
  const long pos = os_seek(fd_, 0, from_current, last_error_);
  if (last_error_ != 0) raise(QUIL_HERE, "Can't tell on file");
  return pos;
}

void file::throw_if_error() const {
  if (last_error_ != 0) raise(QUIL_HERE, "File error");
}

void file::remove(block_pool &pool, const char_span &name) {
  const int code = os_remove(pool, name);
  if (code != 0) throw make_file_error_exception(pool, QUIL_HERE, "Can't remove file", code, name);
}

sh_ptr<file> make_file(block_pool &pool) { return sh_ptr<file>(pool, pool_new<file>(pool, pool)); }

sh_ptr<file> make_file(block_pool &pool, const char_span &name, int access, int flags) {
  return sh_ptr<file>(pool, pool_new<file>(pool, pool, name, access, flags));
}

sh_ptr<file> make_file(block_pool &pool, int fd) {
  return sh_ptr<file>(pool, pool_new<file>(pool, pool, fd));
}

} // namespace quil
