// The extension `zolva._zolva` under the Python package `zolva`, which
// re-exports it: the codec over any object with the buffer
// protocol, without a copy. Outputs are written straight into the new bytes
// object or into the caller's buffer, and the GIL is let go while a kernel
// runs over more than a few bytes, so other threads go on meanwhile.
//
// Written on CPython's own API, so that arguments are parsed and signatures
// shown with the very words of CPython's own modules, and in its current
// model, as its own codec modules are: multi-phase initialisation, the types
// in the module's state, immutable heap types.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include <zolva/codec.hpp>

#include "kernel_select.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Whether a buffer format (struct's syntax, PEP 3118's extensions) has
// items that hold pointers: Python objects ('O'), pointers ('P', ctypes'
// '&', 'z', 'Z' and 'X'). Bytes written over them would be dereferenced
// later. Field names (":name:") are skipped; 'Z' before a float letter is a
// complex number.
bool holds_pointers(const char *format) {
  for (const char *c = format; *c != '\0'; ++c) {
    switch (*c) {
    case ':':
      while (c[1] != '\0' && c[1] != ':')
        ++c;
      if (c[1] == ':') ++c;
      break;
    case 'Z':
      if (c[1] == 'e' || c[1] == 'f' || c[1] == 'd' || c[1] == 'g')
        ++c;
      else
        return true;
      break;
    case 'O':
    case 'P':
    case '&':
    case 'z':
    case 'X':
      return true;
    default:
      break;
    }
  }
  return false;
}

// Whether `obj` is a numpy array (or anything with a dtype) whose items
// hold Python objects, for exporters that cannot say so in a format.
bool has_object_dtype(PyObject *obj) {
  PyObject *dtype = PyObject_GetAttrString(obj, "dtype");
  if (dtype == nullptr) {
    PyErr_Clear();
    return false;
  }
  PyObject *flag = PyObject_GetAttrString(dtype, "hasobject");
  Py_DECREF(dtype);
  if (flag == nullptr) {
    PyErr_Clear();
    return false;
  }
  const int set = PyObject_IsTrue(flag);
  Py_DECREF(flag);
  if (set < 0) PyErr_Clear();
  return set > 0;
}

// One buffer export, given back when the view goes, on errors too: a
// bytearray that is still exported cannot be resized.
class byte_view {
public:
  byte_view() = default;
  ~byte_view() {
    if (view_.obj != nullptr) PyBuffer_Release(&view_);
  }
  byte_view(const byte_view &) = delete;
  byte_view &operator=(const byte_view &) = delete;

  // Exports `obj` as its raw bytes: any shape and item type, as long as the
  // memory is C-contiguous, and writable when asked. False with a Python
  // error set otherwise.
  bool get(PyObject *obj, const char *role, bool writable) {
    if (!PyObject_CheckBuffer(obj)) {
      PyErr_Format(PyExc_TypeError, "%s must be a bytes-like object, not '%.200s'", role,
                   Py_TYPE(obj)->tp_name);
      return false;
    }
    // The layout is asked for, so that every exporter answers and the
    // checks below, not the exporter, word the errors. Data is read without
    // its format, as zlib and hashlib read it: numpy cannot give one for
    // datetime64. Output is written only over items that hold no pointers,
    // so its format is asked for where the exporter has one.
    if (!writable) {
      if (PyObject_GetBuffer(obj, &view_, PyBUF_INDIRECT) != 0) return false;
    } else if (PyObject_GetBuffer(obj, &view_, PyBUF_INDIRECT | PyBUF_FORMAT) != 0) {
      PyErr_Clear();
      if (PyObject_GetBuffer(obj, &view_, PyBUF_INDIRECT) != 0) return false;
    }
    if (!PyBuffer_IsContiguous(&view_, 'C')) {
      if (writable)
        PyErr_Format(PyExc_ValueError,
                     "%s must be C-contiguous; code into a contiguous buffer, such as "
                     "numpy.ascontiguousarray(%s), and copy the result back",
                     role, role);
      else
        PyErr_Format(PyExc_ValueError,
                     "%s must be C-contiguous; numpy.ascontiguousarray(%s) or bytes(%s) "
                     "gives a contiguous copy",
                     role, role, role);
      return false;
    }
    if (writable && view_.readonly) {
      PyErr_Format(PyExc_TypeError, "%s must be a writable buffer, not a read-only '%.200s'", role,
                   Py_TYPE(obj)->tp_name);
      return false;
    }
    if (writable &&
        (view_.format != nullptr ? holds_pointers(view_.format) : has_object_dtype(obj))) {
      if (view_.format != nullptr)
        PyErr_Format(PyExc_TypeError,
                     "%s must not hold pointers or Python objects (a '%.200s' of format '%.50s'); "
                     "code into a buffer of plain bytes, such as a bytearray",
                     role, Py_TYPE(obj)->tp_name, view_.format);
      else
        PyErr_Format(PyExc_TypeError,
                     "%s must not hold pointers or Python objects (a '%.200s' whose dtype holds "
                     "objects); code into a buffer of plain bytes, such as a bytearray",
                     role, Py_TYPE(obj)->tp_name);
      return false;
    }
    return true;
  }

  std::uint8_t *data() const { return static_cast<std::uint8_t *>(view_.buf); }
  Py_ssize_t size() const { return view_.len; }

private:
  Py_buffer view_{};
};

// The GIL let go for a scope.
class gil_released {
public:
  gil_released() : state_(PyEval_SaveThread()) {}
  ~gil_released() { PyEval_RestoreThread(state_); }
  gil_released(const gil_released &) = delete;
  gil_released &operator=(const gil_released &) = delete;

private:
  PyThreadState *state_;
};

// An object's lock, held for one call. It is only ever waited for with the
// GIL released, as hashlib's objects do, so that a thread which holds it and
// waits for the GIL always gets the GIL.
class held {
public:
  explicit held(std::mutex &m) : lock_(m, std::try_to_lock) {
    if (!lock_.owns_lock()) {
      const gil_released unlocked;
      lock_.lock();
    }
  }

private:
  std::unique_lock<std::mutex> lock_;
};

// Letting the GIL go and taking it back costs some 50 ns, as much as coding a
// hundred bytes or more, so short calls keep it (as hashlib does below 2 KiB).
constexpr Py_ssize_t unlocked_from = 2048;

// code(in, out, n), holding `lock` when there is one. Long calls let the GIL
// go first and hold the lock only while the kernel runs. False where the
// code ran out of memory for its work.
template <class Code>
bool run_code(std::mutex *lock, Code &code, const std::uint8_t *in, std::uint8_t *out,
              Py_ssize_t n) {
  const auto len = static_cast<std::size_t>(n);
  if (n < unlocked_from) {
    if (lock == nullptr) return code(in, out, len);
    const held h(*lock);
    return code(in, out, len);
  }
  const gil_released unlocked;
  if (lock == nullptr) return code(in, out, len);
  const std::lock_guard<std::mutex> h(*lock);
  return code(in, out, len);
}

// From this size on, a new bytes object is offered the kernel's transparent
// huge pages, as numpy offers them for its arrays from the same size: a
// fresh 256 MiB would otherwise fault in 65536 pages of 4 KiB one by one
// while the codec writes it, which takes several times the coding itself.
constexpr Py_ssize_t huge_pages_from = 4 << 20;

// A new bytes object of n bytes, not yet written.
PyObject *new_bytes(Py_ssize_t n) {
  PyObject *bytes = PyBytes_FromStringAndSize(nullptr, n);
#if defined(MADV_HUGEPAGE)
  if (bytes != nullptr && n >= huge_pages_from) {
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(PyBytes_AS_STRING(bytes));
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + static_cast<std::uintptr_t>(n)) / page * page;
    // Only whole pages of this object's own memory. A kernel without huge
    // pages refuses, which leaves the small ones: nothing to report.
    if (end > first) (void)madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
  }
#endif
  return bytes;
}

// Runs `code` over `data` into a new bytes object, or into `out` and then
// returns `out`; `role` names `data` in errors.
template <class Code>
PyObject *run(PyObject *data, PyObject *out, const char *role, std::mutex *lock, Code code) {
  byte_view in;
  if (!in.get(data, role, false)) return nullptr;
  const Py_ssize_t n = in.size();
  if (out == nullptr || out == Py_None) {
    PyObject *result = new_bytes(n);
    if (result == nullptr) return nullptr;
    if (!run_code(lock, code, in.data(),
                  reinterpret_cast<std::uint8_t *>(PyBytes_AS_STRING(result)), n)) {
      Py_DECREF(result);
      return PyErr_NoMemory();
    }
    return result;
  }

  byte_view dst;
  if (!dst.get(out, "out", true)) return nullptr;
  if (dst.size() != n) {
    PyErr_Format(PyExc_ValueError, "out must be as long as %s: %zd bytes for %zd of %s", role,
                 dst.size(), n, role);
    return nullptr;
  }
  // Any overlap of the two codes as if `data` had been copied first: the
  // codec itself sees to it, without a copy and with the GIL let go.
  if (!run_code(lock, code, in.data(), dst.data(), n)) return PyErr_NoMemory();
  Py_INCREF(out);
  return out;
}

// (data, out=None), parsed by CPython's own parser for its messages.
bool parse_data_out(PyObject *args, PyObject *kwargs, const char *format, const char *first,
                    PyObject **data, PyObject **out) {
  const char *names[] = {first, "out", nullptr};
  *out = nullptr;
  return PyArg_ParseTupleAndKeywords(args, kwargs, format, const_cast<char **>(names), data, out) !=
         0;
}

// --- byte planes ------------------------------------------------------------------
// Items of `size` bytes are coded by byte planes: byte 0 of every item, then
// byte 1 of every item, and so on (numcodecs' Shuffle, Blosc's byte
// shuffle), then the bytes after the last whole item, all as one stream. The
// planes are split and joined a block at a time in a buffer that the cache
// holds, so that the data is read and the output written once.

// Bytes of a block: its planes stay in the first-level cache.
constexpr std::size_t block_bytes = 16384;

// k items of `size` bytes into `size` planes of k bytes (Split), or back.
// Sizes known when compiling give loops that the compiler vectorises.
template <bool Split, std::size_t Fixed>
void move_items(const std::uint8_t *from, std::uint8_t *to, std::size_t k, std::size_t size) {
  if (Fixed != 0) size = Fixed;
  for (std::size_t j = 0; j < k; ++j)
    for (std::size_t p = 0; p < size; ++p) {
      if (Split)
        to[p * k + j] = from[j * size + p];
      else
        to[j * size + p] = from[p * k + j];
    }
}

using item_mover = void (*)(const std::uint8_t *, std::uint8_t *, std::size_t, std::size_t);

template <bool Split> item_mover mover_for(std::size_t size) {
  switch (size) {
  case 2:
    return move_items<Split, 2>;
  case 4:
    return move_items<Split, 4>;
  case 8:
    return move_items<Split, 8>;
  default:
    return move_items<Split, 0>;
  }
}

// The work memory of one call: a block, a coder per plane, and a copy of
// the input where the output overlaps it (planes cannot be coded in place).
template <class Codec> struct plane_work {
  std::unique_ptr<std::uint8_t[]> block, copy;
  std::unique_ptr<Codec[]> coders;
  std::size_t items_per_block = 0;

  // False where memory ran out.
  bool make(const std::uint8_t *&in, const std::uint8_t *out, std::size_t n, std::size_t size) {
    items_per_block = std::max<std::size_t>(1, block_bytes / size);
    block.reset(new (std::nothrow) std::uint8_t[items_per_block * size]);
    coders.reset(new (std::nothrow) Codec[size]);
    if (!block || !coders) return false;
    const auto i = reinterpret_cast<std::uintptr_t>(in), o = reinterpret_cast<std::uintptr_t>(out);
    if (o < i + n && i < o + n) {
      copy.reset(new (std::nothrow) std::uint8_t[n]);
      if (!copy) return false;
      std::copy(in, in + n, copy.get());
      in = copy.get();
    }
    return true;
  }
};

// Encodes n bytes, at least one item of `size` bytes (2 or more), by planes.
bool encode_planes(const std::uint8_t *in, std::uint8_t *out, std::size_t n, std::size_t size) {
  const std::size_t count = n / size;
  plane_work<zolva::encoder> work;
  if (!work.make(in, out, n, size)) return false;
  // Each plane goes on from the last byte of the plane before, all of them
  // in the last whole item; the bytes after it from its last byte.
  const std::uint8_t *last = in + (count - 1) * size;
  for (std::size_t p = 1; p < size; ++p)
    work.coders[p] = zolva::encoder(last[p - 1]);
  const item_mover split = mover_for<true>(size);
  for (std::size_t i = 0; i < count; i += work.items_per_block) {
    const std::size_t k = std::min(work.items_per_block, count - i);
    split(in + i * size, work.block.get(), k, size);
    for (std::size_t p = 0; p < size; ++p)
      work.coders[p].encode(work.block.get() + p * k, out + p * count + i, k);
  }
  zolva::encoder(last[size - 1]).encode(in + count * size, out + count * size, n - count * size);
  return true;
}

// Decodes what encode_planes encoded.
bool decode_planes(const std::uint8_t *in, std::uint8_t *out, std::size_t n, std::size_t size) {
  const std::size_t count = n / size;
  plane_work<zolva::decoder> work;
  if (!work.make(in, out, n, size)) return false;
  // A plane goes on from the last decoded byte of the plane before, which
  // only decoding that plane gives: a first pass decodes all planes but the
  // last into the block, for their last bytes alone.
  const std::size_t block = work.items_per_block * size;
  for (std::size_t p = 1; p < size; ++p) {
    zolva::decoder ahead = work.coders[p - 1];
    for (std::size_t i = 0; i < count; i += block)
      ahead.decode(in + (p - 1) * count + i, work.block.get(), std::min(block, count - i));
    work.coders[p] = zolva::decoder(ahead.prev());
  }
  const item_mover join = mover_for<false>(size);
  for (std::size_t i = 0; i < count; i += work.items_per_block) {
    const std::size_t k = std::min(work.items_per_block, count - i);
    for (std::size_t p = 0; p < size; ++p)
      work.coders[p].decode(in + p * count + i, work.block.get() + p * k, k);
    join(work.block.get(), out + i * size, k, size);
  }
  work.coders[size - 1].decode(in + count * size, out + count * size, n - count * size);
  return true;
}

// --- Encoder and Decoder ---------------------------------------------------------

// What a coder has done, read at one moment: the previous byte and the
// counters (the one bits only for an Encoder).
struct coder_state {
  std::uint64_t prev, bytes, ones_in, ones_out;
};

// The codec, the counts that a restored stream had before it (the codec's
// own start at 0), and the lock that every method holds while it reads or
// moves them.
template <class Codec> struct coder_object {
  PyObject ob_base;
  PyObject *weakrefs;
  Codec codec;
  coder_state before;
  std::mutex lock;
};

// What tells encoding and decoding apart: the names, the call, and what
// makes the state. The parser's name is the bare one for the methods too,
// as CPython's own methods word their messages ("unpack_from() missing
// required argument ...").
template <class Codec> struct coding;
template <> struct coding<zolva::encoder> {
  static constexpr const char *type = "Encoder";
  static constexpr const char *new_args = "|O:Encoder";
  static constexpr const char *args = "O|O:encode";
  static constexpr const char *planes_args = "OO|O:_encode_planes";
  static constexpr bool counts_ones = true;
  static void code(zolva::encoder &e, const std::uint8_t *in, std::uint8_t *out, std::size_t n) {
    e.encode(in, out, n);
  }
  static bool planes(const std::uint8_t *in, std::uint8_t *out, std::size_t n, std::size_t size) {
    return encode_planes(in, out, n, size);
  }
  static coder_state counts(const zolva::encoder &e) {
    return {e.prev(), e.bytes(), e.ones_in(), e.ones_out()};
  }
};
template <> struct coding<zolva::decoder> {
  static constexpr const char *type = "Decoder";
  static constexpr const char *new_args = "|O:Decoder";
  static constexpr const char *args = "O|O:decode";
  static constexpr const char *planes_args = "OO|O:_decode_planes";
  static constexpr bool counts_ones = false;
  static void code(zolva::decoder &d, const std::uint8_t *in, std::uint8_t *out, std::size_t n) {
    d.decode(in, out, n);
  }
  static bool planes(const std::uint8_t *in, std::uint8_t *out, std::size_t n, std::size_t size) {
    return decode_planes(in, out, n, size);
  }
  static coder_state counts(const zolva::decoder &d) { return {d.prev(), d.bytes(), 0, 0}; }
};

template <class Codec> coder_object<Codec> *as_coder(PyObject *self) {
  return reinterpret_cast<coder_object<Codec> *>(self);
}

template <class Codec> PyObject *make_coder(PyTypeObject *type, unsigned char prev = 0) {
  PyObject *self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  coder_object<Codec> *coder = as_coder<Codec>(self);
  coder->weakrefs = nullptr;
  new (&coder->codec) Codec(prev);
  coder->before = coder_state{};
  new (&coder->lock) std::mutex();
  return self;
}

// An int in range(0, limit) from anything with __index__; false with an
// error set otherwise, ValueError naming `what` where it is out of range.
bool read_count(PyObject *arg, unsigned long long limit, const char *what,
                unsigned long long *value) {
  PyObject *index = PyNumber_Index(arg);
  if (index == nullptr) return false;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index, &overflow);
  Py_DECREF(index);
  if (v == -1 && PyErr_Occurred()) return false;
  if (overflow != 0 || v < 0 || static_cast<unsigned long long>(v) >= limit) {
    PyErr_Format(PyExc_ValueError, "%s must be in range(0, %llu)", what, limit);
    return false;
  }
  *value = static_cast<unsigned long long>(v);
  return true;
}

// Encoder(prev=0) and Decoder(prev=0): prev is a byte value, an int in
// range(0, 256) as bytes() wants its items.
template <class Codec> PyObject *coder_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
  const char *names[] = {"prev", nullptr};
  PyObject *prev_arg = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, coding<Codec>::new_args,
                                   const_cast<char **>(names), &prev_arg))
    return nullptr;
  unsigned long long prev = 0;
  if (prev_arg != nullptr && !read_count(prev_arg, 256, "prev", &prev)) return nullptr;
  return make_coder<Codec>(type, static_cast<unsigned char>(prev));
}

template <class Codec> void coder_dealloc(PyObject *self) {
  PyTypeObject *type = Py_TYPE(self);
  if (as_coder<Codec>(self)->weakrefs != nullptr) PyObject_ClearWeakRefs(self);
  as_coder<Codec>(self)->lock.~mutex();
  as_coder<Codec>(self)->codec.~Codec();
  type->tp_free(self);
  Py_DECREF(type);
}

// The coder's state as one moment has it, read under the lock: never
// halfway through a chunk.
template <class Codec> coder_state state_of(PyObject *self) {
  coder_object<Codec> *coder = as_coder<Codec>(self);
  const held h(coder->lock);
  coder_state s = coding<Codec>::counts(coder->codec);
  s.bytes += coder->before.bytes;
  s.ones_in += coder->before.ones_in;
  s.ones_out += coder->before.ones_out;
  return s;
}

// <zolva.Encoder prev=111 bytes=5 ones_in=20 ones_out=10>: the state that
// the next call goes on from.
template <class Codec> PyObject *coder_repr(PyObject *self) {
  const coder_state s = state_of<Codec>(self);
  if (!coding<Codec>::counts_ones)
    return PyUnicode_FromFormat("<zolva.%s prev=%u bytes=%llu>", coding<Codec>::type,
                                static_cast<unsigned>(s.prev),
                                static_cast<unsigned long long>(s.bytes));
  return PyUnicode_FromFormat(
      "<zolva.%s prev=%u bytes=%llu ones_in=%llu ones_out=%llu>", coding<Codec>::type,
      static_cast<unsigned>(s.prev), static_cast<unsigned long long>(s.bytes),
      static_cast<unsigned long long>(s.ones_in), static_cast<unsigned long long>(s.ones_out));
}

// A new object with the same state.
template <class Codec> PyObject *coder_copy(PyObject *self, PyObject *) {
  PyObject *copy = make_coder<Codec>(Py_TYPE(self));
  if (copy == nullptr) return nullptr;
  coder_object<Codec> *from = as_coder<Codec>(self), *to = as_coder<Codec>(copy);
  const held h(from->lock);
  to->codec = from->codec;
  to->before = from->before;
  return copy;
}

template <class Codec> PyObject *coder_deepcopy(PyObject *self, PyObject *) {
  return coder_copy<Codec>(self, nullptr);
}

// Pickling: Encoder(prev) with the counters as the state, which
// __setstate__ gives back, so that a stream goes on in another process.
template <class Codec> PyObject *coder_reduce(PyObject *self, PyObject *) {
  const coder_state s = state_of<Codec>(self);
  if (!coding<Codec>::counts_ones)
    return Py_BuildValue("O(I)(K)", reinterpret_cast<PyObject *>(Py_TYPE(self)),
                         static_cast<unsigned>(s.prev), static_cast<unsigned long long>(s.bytes));
  return Py_BuildValue("O(I)(KKK)", reinterpret_cast<PyObject *>(Py_TYPE(self)),
                       static_cast<unsigned>(s.prev), static_cast<unsigned long long>(s.bytes),
                       static_cast<unsigned long long>(s.ones_in),
                       static_cast<unsigned long long>(s.ones_out));
}

// The counters as __reduce__ gives them: (bytes,) for a Decoder, (bytes,
// ones_in, ones_out) for an Encoder, each count of ones at most 8 * bytes.
// The previous byte stays.
template <class Codec> PyObject *coder_setstate(PyObject *self, PyObject *state) {
  const Py_ssize_t fields = coding<Codec>::counts_ones ? 3 : 1;
  if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) != fields) {
    PyErr_Format(PyExc_TypeError, "%s state must be a tuple of %zd ints, not '%.200s'",
                 coding<Codec>::type, fields, Py_TYPE(state)->tp_name);
    return nullptr;
  }
  const unsigned long long most = std::numeric_limits<long long>::max();
  coder_state s{};
  unsigned long long v[3] = {0, 0, 0};
  if (!read_count(PyTuple_GET_ITEM(state, 0), most / 8, "bytes", &v[0])) return nullptr;
  for (Py_ssize_t i = 1; i < fields; ++i)
    if (!read_count(PyTuple_GET_ITEM(state, i), 8 * v[0] + 1, i == 1 ? "ones_in" : "ones_out",
                    &v[i]))
      return nullptr;
  s.bytes = v[0];
  s.ones_in = v[1];
  s.ones_out = v[2];
  coder_object<Codec> *coder = as_coder<Codec>(self);
  const held h(coder->lock);
  coder->codec = Codec(coder->codec.prev());
  coder->before = s;
  Py_RETURN_NONE;
}

// Encoder.encode and Decoder.decode: the next chunk, under the lock.
template <class Codec> PyObject *coder_code(PyObject *self, PyObject *args, PyObject *kwargs) {
  PyObject *data, *out;
  if (!parse_data_out(args, kwargs, coding<Codec>::args, "chunk", &data, &out)) return nullptr;
  Codec &codec = as_coder<Codec>(self)->codec;
  return run(data, out, "chunk", &as_coder<Codec>(self)->lock,
             [&codec](const std::uint8_t *in, std::uint8_t *dst, std::size_t n) {
               coding<Codec>::code(codec, in, dst, n);
               return true;
             });
}

// The counters and the previous byte.
template <class Codec, std::uint64_t coder_state::*field>
PyObject *coder_value(PyObject *self, void *) {
  return PyLong_FromUnsignedLongLong(state_of<Codec>(self).*field);
}

PyObject *encoder_shares(PyObject *self, PyObject *) {
  const coder_state counts = state_of<zolva::encoder>(self);
  if (counts.bytes == 0) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return Py_BuildValue("(dd)", nan, nan);
  }
  const double bits = 8.0 * static_cast<double>(counts.bytes);
  return Py_BuildValue("(dd)", static_cast<double>(counts.ones_in) / bits,
                       static_cast<double>(counts.ones_out) / bits);
}

// --- the module's functions --------------------------------------------------------

// zolva.encode and zolva.decode: a whole stream, with a codec of their own.
template <class Codec> PyObject *module_code(PyObject *, PyObject *args, PyObject *kwargs) {
  PyObject *data, *out;
  if (!parse_data_out(args, kwargs, coding<Codec>::args, "data", &data, &out)) return nullptr;
  return run(data, out, "data", nullptr,
             [](const std::uint8_t *in, std::uint8_t *dst, std::size_t n) {
               Codec codec;
               coding<Codec>::code(codec, in, dst, n);
               return true;
             });
}

// _encode_planes(data, elementsize, out=None) and _decode_planes: the
// whole stream by byte planes of items of `elementsize` bytes.
template <class Codec> PyObject *module_planes(PyObject *, PyObject *args, PyObject *kwargs) {
  const char *names[] = {"data", "elementsize", "out", nullptr};
  PyObject *data, *size_arg, *out = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, coding<Codec>::planes_args,
                                   const_cast<char **>(names), &data, &size_arg, &out))
    return nullptr;
  unsigned long long size = 0;
  if (!read_count(size_arg, static_cast<unsigned long long>(PY_SSIZE_T_MAX), "elementsize", &size))
    return nullptr;
  if (size == 0) {
    PyErr_SetString(PyExc_ValueError, "elementsize must be at least 1");
    return nullptr;
  }
  return run(data, out, "data", nullptr,
             [size](const std::uint8_t *in, std::uint8_t *dst, std::size_t n) {
               if (size > 1 && n >= size)
                 return coding<Codec>::planes(in, dst, n, static_cast<std::size_t>(size));
               // One item or none: the bytes as they are.
               Codec codec;
               coding<Codec>::code(codec, in, dst, n);
               return true;
             });
}

PyObject *module_available_kernels(PyObject *, PyObject *) {
  PyObject *names = PyList_New(0);
  for (const char *const *k = zolva::available_kernels(); names != nullptr && *k != nullptr; ++k) {
    PyObject *name = PyUnicode_FromString(*k);
    if (name == nullptr || PyList_Append(names, name) != 0) Py_CLEAR(names);
    Py_XDECREF(name);
  }
  return names;
}

PyObject *module_force_kernel(PyObject *, PyObject *args, PyObject *kwargs) {
  const char *names[] = {"name", nullptr};
  const char *name;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "s:_force_kernel", const_cast<char **>(names),
                                   &name))
    return nullptr;
  if (zolva::detail::select_kernel(name)) return PyUnicode_FromString(zolva::active_kernel());
  try {
    std::string known;
    for (const char *const *k = zolva::available_kernels(); *k != nullptr; ++k)
      known += std::string(known.empty() ? "" : ", ") + "'" + *k + "'";
    PyErr_Format(PyExc_ValueError,
                 "no kernel '%s' in this build for this CPU; it has %s and 'auto'", name,
                 known.c_str());
  } catch (const std::exception &) {
    PyErr_NoMemory();
  }
  return nullptr;
}

// --- the texts ---------------------------------------------------------------------
// Each function's text opens with its signature and "--", from which CPython
// gives __text_signature__, inspect.signature and help() their line.

const char module_doc[] =
    R"(The zolva transform on bytes, bytearrays, memoryviews, numpy arrays and any other buffer.

Each byte is coded against the one before it (the first against 0): their
circular difference becomes a delta index (0 for the same byte, 1 one step
down, 2 one step up, ..., 255 for a difference of 128), and the output byte is
the byte of that rank in the order of all 256 values by their one bits, ties
in ascending order. Streams whose neighbouring bytes are close come out with
few one bits. Decoding gives the input back exactly.

    import numpy as np, zolva
    x = np.fromfile("data.bin", dtype=np.uint8)
    y = np.empty_like(x)
    zolva.encode(x, out=y)                # or zolva.encode(x, out=x): in place
    assert zolva.decode(y) == x.tobytes()

Input is any object with the buffer protocol whose memory is C-contiguous, of
any shape and item type: its raw bytes are coded, as zlib and hashlib do.

Threads: the GIL is released while the codec runs on 2 KiB or more, so that
other threads go on meanwhile. An Encoder or Decoder may be shared between
threads: each of its methods holds the object's lock, waiting for it with the
GIL released, so that calls from many threads give the result of some serial
order of them, and counters read meanwhile are never those of half a chunk
(shares() reads the three at once; a copy() keeps the three of one moment).
Which order that is, is the callers' to settle. encode() and decode() take no
lock: they run in parallel.

Copies: Encoder.copy() and Decoder.copy(), or copy.copy() and
copy.deepcopy(), branch a stream. Encoders and Decoders pickle with their
state, so that a stream goes on in another process (a spawned worker).

Large outputs: a new bytes object of 4 MiB or more is offered the system's
transparent huge pages, as numpy's arrays are, so that a fresh output costs
little more than writing into an existing one.)";

const char encode_doc[] = R"(encode(data, out=None)
--

Encodes the whole stream `data`, its first byte against 0.

`data` is any object with the buffer protocol whose memory is C-contiguous,
of any shape and item type; its raw bytes are coded. Returns a new bytes
object, or with `out` (a writable C-contiguous buffer of as many bytes;
`data` itself for in place) writes there and returns `out`. `out` may
overlap `data` in any way: the result is that of `data` as it was.

Errors: TypeError for an object without the buffer protocol or a read-only
`out`; ValueError for a buffer that is not C-contiguous (numpy's
ascontiguousarray(a) or bytes(a) gives a contiguous copy of one) or an `out`
of another length in bytes.)";

const char decode_doc[] = "decode(data, out=None)\n--\n\n"
                          "Decodes the whole stream `data`, its first byte against 0.\n\n"
                          "Returns a new bytes object, or writes into `out` and returns it; the\n"
                          "arguments and errors are those of encode().";

const char force_kernel_doc[] = R"(_force_kernel(name)
--

For tests and benchmarks only: makes every later call use one kernel.

`name` is one of _available_kernels() ("scalar" in every build) or "auto"
for the one chosen at start-up. Returns the name of the kernel now in use;
ValueError, with nothing changed, for a kernel that this build or CPU lacks.
Affects the whole process: calls already coding in other threads finish
with the kernel they began with.)";

const char available_kernels_doc[] = R"(_available_kernels()
--

For tests and benchmarks only: the names of the kernels that this build has
and this CPU runs, slowest first, "scalar" first.)";

const char encode_planes_doc[] = R"(_encode_planes(data, elementsize, out=None)
--

For zolva.numcodecs: encodes `data` as items of `elementsize` bytes by byte
planes, in one pass: the bytes of position 0 of every item, then those of
position 1, and so on, then the bytes after the last whole item, coded as
one stream, as numcodecs.Shuffle(elementsize) and then encode() would.
Returns and errors as encode(); ValueError for an elementsize below 1.)";

const char decode_planes_doc[] = "_decode_planes(data, elementsize, out=None)\n--\n\n"
                                 "For zolva.numcodecs: decodes what _encode_planes() encoded.";

const char encoder_doc[] = R"(Encoder(prev=0)
--

Encodes a stream given in chunks of any size.

The first byte of each chunk is coded against the last byte of the one
before, so any split of a stream gives the same bytes as one call; the first
of all against `prev` (an int in range(0, 256), else ValueError), so that a
stream resumes from its `prev` property, or the chunks of one buffer are
coded apart, each from the byte before it. Counts the one bits of what it has
encoded.

Every method holds the object's lock, so one Encoder shared by threads gives
the result of some serial order of their calls. copy() branches the stream;
a pickled Encoder goes on where it was, counters included.)";

const char encoder_encode_doc[] =
    "encode($self, chunk, out=None)\n--\n\n"
    "Encodes the next chunk of the stream.\n\n"
    "Returns a new bytes object, or writes into `out` and returns it; the\n"
    "arguments and errors are those of zolva.encode(). Holds the Encoder's lock.";

const char decoder_doc[] = R"(Decoder(prev=0)
--

Decodes a stream given in chunks of any size.

Any split of a stream gives the same bytes as one call. The first byte is
decoded against `prev` (an int in range(0, 256), else ValueError), the last
decoded byte of a stream to resume. Every method holds the
object's lock, so one Decoder shared by threads gives the result of some
serial order of their calls. copy() branches the stream; a pickled Decoder
goes on where it was.)";

const char decoder_decode_doc[] =
    "decode($self, chunk, out=None)\n--\n\n"
    "Decodes the next chunk of the stream.\n\n"
    "Returns a new bytes object, or writes into `out` and returns it; the\n"
    "arguments and errors are those of zolva.encode(). Holds the Decoder's lock.";

const char copy_doc[] = "copy($self, /)\n--\n\n"
                        "A new, independent object in the same state: the same previous byte\n"
                        "(and for an Encoder the same counters).";

const char dunder_copy_doc[] = "__copy__($self, /)\n--\n\nThe same as copy().";
const char dunder_deepcopy_doc[] = "__deepcopy__($self, memo, /)\n--\n\nThe same as copy().";
const char reduce_doc[] = "__reduce__($self, /)\n--\n\n"
                          "For pickle: the type, the previous byte and the counters.";
const char setstate_doc[] = "__setstate__($self, state, /)\n--\n\n"
                            "For pickle: the counters that __reduce__() gave.";

const char shares_doc[] =
    "shares($self, /)\n--\n\n"
    "The shares of one bits among all bits of the input and of the output so far.\n\n"
    "A tuple (ones_in / bits, ones_out / bits) with bits = 8 * bytes, the two\n"
    "figures of the zolva tool's statistics line; both NaN before any byte. The\n"
    "three counts are read at once, under the Encoder's lock.";

// --- the tables --------------------------------------------------------------------

// A function of (args, kwargs), as METH_KEYWORDS has it.
PyCFunction keywords(PyObject *(*f)(PyObject *, PyObject *, PyObject *)) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef encoder_methods[] = {
    {"encode", keywords(coder_code<zolva::encoder>), METH_VARARGS | METH_KEYWORDS,
     encoder_encode_doc},
    {"shares", encoder_shares, METH_NOARGS, shares_doc},
    {"copy", coder_copy<zolva::encoder>, METH_NOARGS, copy_doc},
    {"__copy__", coder_copy<zolva::encoder>, METH_NOARGS, dunder_copy_doc},
    {"__deepcopy__", coder_deepcopy<zolva::encoder>, METH_O, dunder_deepcopy_doc},
    {"__reduce__", coder_reduce<zolva::encoder>, METH_NOARGS, reduce_doc},
    {"__setstate__", coder_setstate<zolva::encoder>, METH_O, setstate_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef encoder_counters[] = {
    {"ones_in", coder_value<zolva::encoder, &coder_state::ones_in>, nullptr,
     "One bits of every byte encoded so far.", nullptr},
    {"ones_out", coder_value<zolva::encoder, &coder_state::ones_out>, nullptr,
     "One bits of every byte produced so far.", nullptr},
    {"bytes", coder_value<zolva::encoder, &coder_state::bytes>, nullptr, "Bytes encoded so far.",
     nullptr},
    {"prev", coder_value<zolva::encoder, &coder_state::prev>, nullptr,
     "The byte that the next one is coded against: the last byte encoded, or the start's.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef decoder_counters[] = {
    {"bytes", coder_value<zolva::decoder, &coder_state::bytes>, nullptr, "Bytes decoded so far.",
     nullptr},
    {"prev", coder_value<zolva::decoder, &coder_state::prev>, nullptr,
     "The byte that the next one is decoded against: the last byte decoded, or the start's.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef decoder_methods[] = {
    {"decode", keywords(coder_code<zolva::decoder>), METH_VARARGS | METH_KEYWORDS,
     decoder_decode_doc},
    {"copy", coder_copy<zolva::decoder>, METH_NOARGS, copy_doc},
    {"__copy__", coder_copy<zolva::decoder>, METH_NOARGS, dunder_copy_doc},
    {"__deepcopy__", coder_deepcopy<zolva::decoder>, METH_O, dunder_deepcopy_doc},
    {"__reduce__", coder_reduce<zolva::decoder>, METH_NOARGS, reduce_doc},
    {"__setstate__", coder_setstate<zolva::decoder>, METH_O, setstate_doc},
    {nullptr, nullptr, 0, nullptr},
};

// What the two types are made of.
template <class Codec> struct type_parts;
template <> struct type_parts<zolva::encoder> {
  static constexpr const char *name = "zolva.Encoder";
  static constexpr const char *doc = encoder_doc;
  static constexpr PyMethodDef *methods = encoder_methods;
  static constexpr PyGetSetDef *getset = encoder_counters;
};
template <> struct type_parts<zolva::decoder> {
  static constexpr const char *name = "zolva.Decoder";
  static constexpr const char *doc = decoder_doc;
  static constexpr PyMethodDef *methods = decoder_methods;
  static constexpr PyGetSetDef *getset = decoder_counters;
};

// Where weak references to an object are kept, as a heap type declares it.
template <class Codec>
PyMemberDef weakref_member[] = {
    {"__weaklistoffset__", T_PYSSIZET,
     static_cast<Py_ssize_t>(offsetof(coder_object<Codec>, weakrefs)), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

template <class Codec>
PyType_Slot coder_slots[] = {
    {Py_tp_new, reinterpret_cast<void *>(coder_new<Codec>)},
    {Py_tp_dealloc, reinterpret_cast<void *>(coder_dealloc<Codec>)},
    {Py_tp_repr, reinterpret_cast<void *>(coder_repr<Codec>)},
    {Py_tp_doc, const_cast<char *>(type_parts<Codec>::doc)},
    {Py_tp_methods, type_parts<Codec>::methods},
    {Py_tp_getset, type_parts<Codec>::getset},
    {Py_tp_members, weakref_member<Codec>},
    {0, nullptr},
};

// Immutable, as CPython's own types and _hashlib's are: setting
// zolva.Encoder.encode raises TypeError.
#ifdef Py_TPFLAGS_IMMUTABLETYPE
constexpr unsigned long coder_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
#else
constexpr unsigned long coder_flags = Py_TPFLAGS_DEFAULT;
#endif

template <class Codec>
PyType_Spec coder_spec = {type_parts<Codec>::name, sizeof(coder_object<Codec>), 0, coder_flags,
                          coder_slots<Codec>};

PyMethodDef module_functions[] = {
    {"encode", keywords(module_code<zolva::encoder>), METH_VARARGS | METH_KEYWORDS, encode_doc},
    {"decode", keywords(module_code<zolva::decoder>), METH_VARARGS | METH_KEYWORDS, decode_doc},
    {"_encode_planes", keywords(module_planes<zolva::encoder>), METH_VARARGS | METH_KEYWORDS,
     encode_planes_doc},
    {"_decode_planes", keywords(module_planes<zolva::decoder>), METH_VARARGS | METH_KEYWORDS,
     decode_planes_doc},
    {"_force_kernel", keywords(module_force_kernel), METH_VARARGS | METH_KEYWORDS,
     force_kernel_doc},
    {"_available_kernels", module_available_kernels, METH_NOARGS, available_kernels_doc},
    {nullptr, nullptr, 0, nullptr},
};

// The module's state: its two types, made for each module object, so that
// each interpreter (and each import after the module was dropped) has its own.
struct module_state {
  PyObject *encoder_type;
  PyObject *decoder_type;
};

module_state *state_of_module(PyObject *module) {
  return static_cast<module_state *>(PyModule_GetState(module));
}

template <class Codec> bool add_type(PyObject *module, PyObject *&slot) {
  slot = PyType_FromModuleAndSpec(module, &coder_spec<Codec>, nullptr);
  return slot != nullptr && PyModule_AddType(module, reinterpret_cast<PyTypeObject *>(slot)) == 0;
}

int module_exec(PyObject *module) {
  module_state *state = state_of_module(module);
  if (!add_type<zolva::encoder>(module, state->encoder_type) ||
      !add_type<zolva::decoder>(module, state->decoder_type) ||
      PyModule_AddStringConstant(module, "__version__", ZOLVA_PY_VERSION) != 0)
    return -1;
  PyObject *names = Py_BuildValue("[ssss]", "encode", "decode", "Encoder", "Decoder");
  if (names == nullptr) return -1;
  if (PyModule_AddObject(module, "__all__", names) != 0) {
    Py_DECREF(names);
    return -1;
  }
  return 0;
}

int module_traverse(PyObject *module, visitproc visit, void *arg) {
  module_state *state = state_of_module(module);
  Py_VISIT(state->encoder_type);
  Py_VISIT(state->decoder_type);
  return 0;
}

int module_clear(PyObject *module) {
  module_state *state = state_of_module(module);
  Py_CLEAR(state->encoder_type);
  Py_CLEAR(state->decoder_type);
  return 0;
}

void module_free(void *module) { module_clear(static_cast<PyObject *>(module)); }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(module_exec)},
    {0, nullptr},
};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "zolva._zolva",   module_doc,
                          sizeof(module_state),  module_functions, module_slots,
                          module_traverse,       module_clear,     module_free};

} // namespace

PyMODINIT_FUNC PyInit__zolva() { return PyModuleDef_Init(&module_def); }
