// Files: the descriptor-level primitives and the file object.
//
// The six `os_` primitives each make exactly one runtime call, never retry
// and never throw; they return the runtime's result and write 0 or the
// portable error code (errors.hpp) to `error`.
//
// `file` is a byte source (`readable`) and a byte sink (`writable`) over one
// descriptor. It remembers the name it opened, whether it owns the
// descriptor, and the portable code of its last operation. The `try_` forms
// and `read`/`write` report failure by their result; the other forms raise
// a FileErrorException with a fixed message.
#pragma once

#include <quil/destroy.hpp>
#include <quil/exception.hpp>
#include <quil/pool.hpp>
#include <quil/text.hpp>

namespace quil {

// Access: any other value opens for reading only.
constexpr int read_only = 0;
constexpr int write_only = 1;
constexpr int read_write = 2;
// Flag bits; other bits are ignored.
constexpr int append = 1;
constexpr int create = 2;
constexpr int exclusive = 4;
constexpr int truncate = 8;
// Seek origins; any other value counts from the start.
constexpr int from_begin = 0;
constexpr int from_current = 1;
constexpr int from_end = 2;

// The host's open flag word for an access value and flag bits.
int os_open_flags(int access, int flags);

int os_open(const char *path, int access, int flags, int &error);
bool os_close(int fd, int &error);
int os_read(int fd, void *buf, int size, int &error);
int os_write(int fd, const void *data, int size, int &error);
// Positions past what a long holds fail with the host's overflow error.
long os_seek(int fd, long offset, int origin, int &error);
// 0 when removed, else the portable code.
int os_remove(block_pool &pool, const char_span &name);
// True when path (links followed) names the file open on fd. error is 0
// when the answer is certain (a path that does not resolve is not the
// file), else the portable code of what could not be examined, and the
// result is false.
bool os_same_file(int fd, const char *path, int &error);

class readable : public virtual destroyable {
public:
  // Bytes placed at buf (at most size), 0 at the end, -1 on failure.
  virtual int read(void *buf, int size) = 0;
};

class writable : public virtual destroyable {
public:
  // Bytes taken from data (possibly fewer than size), -1 on failure.
  virtual int write(const void *data, int size) = 0;
};

class file : public readable, public writable {
public:
  explicit file(block_pool &pool);
  file(block_pool &pool, const char_span &name, int access, int flags);
  file(block_pool &pool, int fd);
  ~file() override;
  file(const file &) = delete;
  file &operator=(const file &) = delete;

  void destroy(block_pool &pool) override;

  bool try_open(const char_span &name, int access, int flags);
  void open(const char_span &name, int access, int flags);
  bool try_attach(int fd);
  void attach(int fd);
  bool try_close();
  void close();
  bool detach();

  int read(void *buf, int size) override;
  int read(sh_ptr<text_buf> &text, int size);
  int read_or_throw(void *buf, int size);
  int read_or_throw(sh_ptr<text_buf> &text, int size);
  int write(const void *data, int size) override;
  int write_or_throw(const void *data, int size);
  long try_seek(long offset, int origin);
  long seek(long offset, int origin);
  long tell();
  // Raises "File error" when the last operation failed; keeps the code.
  void throw_if_error() const;
  static void remove(block_pool &pool, const char_span &name);

  int fd() const { return fd_; }
  bool owns_fd() const { return owns_fd_; }
  const text_buf &name() const { return *name_; }
  int last_error() const { return last_error_; }
  block_pool &pool() const { return pool_; }

private:
  void set_closed();
  [[noreturn]] void raise(const source_pos &pos, const char *message) const;

  block_pool &pool_;
  int fd_;
  bool owns_fd_;
  sh_ptr<text_buf> name_;
  int last_error_;
};

sh_ptr<file> make_file(block_pool &pool);
sh_ptr<file> make_file(block_pool &pool, const char_span &name, int access, int flags);
sh_ptr<file> make_file(block_pool &pool, int fd);

} // namespace quil
