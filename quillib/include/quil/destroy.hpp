// Pool-destroyed objects and the handles that share them.
//
// A polymorphic pool object derives from `destroyable` and is ended only by
// `destroy(pool)`, which runs its destructor and gives its block back with
// the size of its own class. Deleting one with the ordinary delete
// expression is a programming error and stops the process.
//
// `sh_ptr<T>` is a reference-counted handle: one pointer to a control block
// {pool, object, count} that lives in the same pool. Every handle has a
// control block, an empty one too, so a handle always names a pool.
//
//   sh_ptr<Exception> a(pool, obj);  // control block made, count 1
//   sh_ptr<Exception> b = a;         // count 2
//   a = sh_ptr<Exception>(pool);     // count of obj back to 1; a is empty
//   // b goes: count 0, obj->destroy(pool), then the control block is freed
#pragma once

#include <quil/pool.hpp>

#include <cstdint>
#include <new>
#include <utility>

namespace quil {

// Always-on fatal check: prints the expression, file and line to standard
// error and aborts. Never compiled out.
[[noreturn]] void hard_assert(const char *expr, const char *file, int line);

#define QUIL_HARD_ASSERT(cond) ((cond) ? (void)0 : ::quil::hard_assert(#cond, __FILE__, __LINE__))

class destroyable {
public:
  virtual void destroy(block_pool &pool) = 0;
  virtual ~destroyable() = default;

  // Pool objects never go back to the global heap: the deleting destructor
  // that an ordinary delete reaches ends here, after the destructor has run.
  static void operator delete(void *) { QUIL_HARD_ASSERT(false); }
};

// Creates a T in a block of the pool; the block goes back if the
// constructor throws.
template <class T, class... Args> T *pool_new(block_pool &pool, Args &&...args) {
  void *block = pool.alloc(sizeof(T));
  try {
    return ::new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    pool.free(block, sizeof(T));
    throw;
  }
}

// What every concrete class's destroy does: its own destructor (virtually,
// so the most derived one runs), then its own size back to the pool.
template <class T> void destroy_as(T *self, block_pool &pool) {
  self->~T();
  pool.free(self, sizeof(T));
}

class text_buf;

// How the last handle ends its object; overload resolution on the object's
// static type picks one of these two behaviours.
inline void release_object(block_pool &pool, destroyable *object) { object->destroy(pool); }
void release_object(block_pool &pool, text_buf *object);

template <class T> class sh_ptr {
public:
  // Takes ownership at once: if the control block cannot be made, the
  // object is ended in the pool before the exception continues.
  sh_ptr(block_pool &pool, T *object) {
    try {
      ctl_ = static_cast<control *>(pool.alloc(sizeof(control)));
    } catch (...) {
      if (object) release_object(pool, object);
      throw;
    }
    ctl_->pool = &pool;
    ctl_->object = object;
    ctl_->count = 1;
  }
  // An empty handle bound to a pool.
  explicit sh_ptr(block_pool &pool) : sh_ptr(pool, nullptr) {}

  sh_ptr(const sh_ptr &other) noexcept : ctl_(other.ctl_) { ++ctl_->count; }

  // The other's count goes up before our own is released, so assigning a
  // handle to itself (or to a copy of itself) changes nothing.
  sh_ptr &operator=(const sh_ptr &other) noexcept {
    ++other.ctl_->count;
    release(ctl_);
    ctl_ = other.ctl_;
    return *this;
  }

  ~sh_ptr() { release(ctl_); }

  T *get() const noexcept { return ctl_->object; }
  T *operator->() const noexcept { return ctl_->object; }
  T &operator*() const noexcept { return *ctl_->object; }
  explicit operator bool() const noexcept { return ctl_->object != nullptr; }
  block_pool &pool() const noexcept { return *ctl_->pool; }
  std::int32_t use_count() const noexcept { return ctl_->count; }

private:
  struct control {
    block_pool *pool;
    T *object;
    std::int32_t count;
  };

  static void release(control *c) noexcept {
    if (--c->count != 0) return;
    if (c->object) release_object(*c->pool, c->object);
    c->pool->free(c, sizeof(control));
  }

  control *ctl_;
};

} // namespace quil
