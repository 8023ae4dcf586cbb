// The file layer: the portable primitives over the host layer (host.hpp),
// and the file object over them. Every failure of a file is raised here.
#include "host.hpp"

#include <quil/errors.hpp>
#include <quil/file.hpp>

#include <cerrno>
#include <cstdio>

namespace quil {

// --- Primitives ------------------------------------------------------------------

int os_open_flags(int access, int flags) {
  const host_open_flags &f = host_flags;
  int oflag = f.always;
  // Exactly one access mode is chosen, and a value other than write_only or read_write means
  // reading only. For example, read_write with create and truncate gives always, rdwr, creat and
  // trunc combined.
  if (access == write_only)
    oflag |= f.wronly;
  else if (access == read_write)
    oflag |= f.rdwr;
  else
    oflag |= f.rdonly;
  if (flags & append) oflag |= f.append;
  if (flags & create) oflag |= f.creat;
  if (flags & exclusive) oflag |= f.excl;
  if (flags & truncate) oflag |= f.trunc;
  return oflag;
}

int os_open(const char *path, int access, int flags, int &error) {
  const int fd = host_open(path, os_open_flags(access, flags));
  // errno is read right after the host call, before another call can change it, and only on
  // failure, since success does not reset it.
  error = fd == -1 ? code_from_errno(errno) : 0;
  return fd;
}

bool os_close(int fd, int &error) {
  const int r = host_close(fd);
  error = r == 0 ? 0 : code_from_errno(errno);
  return r == 0;
}

// A result of 0 for a nonzero size is the end of the file, not an error, and a count below size is
// also a success.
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
  // An origin other than from_current and from_end counts from the start of the file.
  const int whence = origin == from_current ? SEEK_CUR : origin == from_end ? SEEK_END : SEEK_SET;
  const long pos = host_seek(fd, offset, whence);
  error = pos == -1 ? code_from_errno(errno) : 0;
  return pos;
}

int os_remove(block_pool &pool, const char_span &name) {
  // The host needs a zero-terminated path, which a span does not promise, so the name is copied
  // into a text first.
  text_buf path(pool, name);
  return host_remove(path.c_str()) == -1 ? code_from_errno(errno) : 0;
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

// A false result has two meanings that error separates: 0 says that path is another file or does
// not resolve, anything else that the question could not be settled. A host answer of -2, for
// example, gives false with unknown_error.
bool os_same_file(int fd, const char *path, int &error) {
  const int same = host_same_file(fd, path);
  error = same == -1 ? unexamined(errno) : same == -2 ? unknown_error : 0;
  return same == 1;
}

// --- The file object -------------------------------------------------------------

file::file(block_pool &pool)
    : pool_(pool), fd_(-1), owns_fd_(false), name_(make_text(pool, char_span())), last_error_(0) {}

// Once the delegated constructor has finished, the object counts as constructed, so the destructor
// runs even if open throws. The same holds for the attaching constructor.
file::file(block_pool &pool, const char_span &name, int access, int flags) : file(pool) {
  open(name, access, flags);
}

file::file(block_pool &pool, int fd) : file(pool) { attach(fd); }

file::~file() {
  // Only a descriptor opened by this object is closed; an attached one stays open for its owner. A
  // failed close raises nothing here.
  if (owns_fd_ && fd_ != -1 && os_close(fd_, last_error_)) set_closed();
}

void file::destroy(block_pool &pool) { destroy_as(this, pool); }

// Resets this object's fields without any host call. It also clears last_error_ and the name, so
// an error has to be raised before it runs.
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
  // The name changes only after a successful open, which is why open reports a failure with its
  // own argument instead of name_.
  name_->assign(name);
  return true;
}

void file::open(const char_span &name, int access, int flags) {
  if (!try_open(name, access, flags) && last_error_ != 0)
    throw make_file_error_exception(pool_, QUIL_HERE, "Can't open file", last_error_, name);
}

// Only the sign of fd is checked, without asking the host. A rejected number leaves the current
// descriptor and name in place, while descriptor 7 gets the name "(attached to 7)".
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
  // Where the host has released the number despite the failure, it is forgotten so that neither a
  // later close nor the destructor hits a file that has since received it. Otherwise it is kept
  // and close can be tried again. The name and last_error_ stay for close to raise.
  if (host_failed_close_releases) {
    fd_ = -1;
    owns_fd_ = false;
  }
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
  // The host is not called for zero bytes, but an older error must still be cleared, because
  // read_or_throw judges by last_error_ alone.
  if (size == 0) {
    last_error_ = 0;
    return 0;
  }
  return os_read(fd_, buf, size, last_error_);
}

int file::read(sh_ptr<text_buf> &text, int size) {
  // Clearing first means that a failed read leaves an empty text. The pointer is fetched after
  // reserve, which may move the buffer, and the length is then cut to what arrived: 30 characters
  // when 100 were asked for and 30 came.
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

// May write fewer bytes than asked and does not retry, so the caller has to compare the result
// with size.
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
  // Seeking by 0 from the current position reports it without moving.
  const long pos = os_seek(fd_, 0, from_current, last_error_);
  if (last_error_ != 0) raise(QUIL_HERE, "Can't tell on file");
  return pos;
}

// Lets a caller use the non-throwing calls and raise afterwards; each of those calls overwrites
// last_error_, so only the latest outcome is seen.
void file::throw_if_error() const {
  if (last_error_ != 0) raise(QUIL_HERE, "File error");
}

void file::remove(block_pool &pool, const char_span &name) {
  const int code = os_remove(pool, name);
  if (code != 0) throw make_file_error_exception(pool, QUIL_HERE, "Can't remove file", code, name);
}

// The first pool argument says where the object is allocated, the second goes to its constructor.
sh_ptr<file> make_file(block_pool &pool) { return sh_ptr<file>(pool, pool_new<file>(pool, pool)); }

sh_ptr<file> make_file(block_pool &pool, const char_span &name, int access, int flags) {
  return sh_ptr<file>(pool, pool_new<file>(pool, pool, name, access, flags));
}

sh_ptr<file> make_file(block_pool &pool, int fd) {
  return sh_ptr<file>(pool, pool_new<file>(pool, pool, fd));
}

} // namespace quil
