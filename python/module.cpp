// The extension `zolva._zolva` under the Python package `zolva`, which
// re-exports it: the codec over any object with the buffer
// protocol, without a copy. Outputs are written straight into the new bytes
// object or into the caller's buffer, and the GIL is let go while a kernel
// runs over more than a few bytes, so other threads go on meanwhile.
//
// Written on CPython's own API, so that arguments are parsed, signatures
// shown and pickling refused with the very words of CPython's own modules.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <zolva/codec.hpp>

#include "kernel_select.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <string>

namespace {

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
    // Everything is asked for, so that every exporter answers with its
    // layout and the checks below, not the exporter, word the errors.
    if (PyObject_GetBuffer(obj, &view_, PyBUF_FULL_RO) != 0) return false;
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
// go first and hold the lock only while the kernel runs.
template <class Code>
void run_code(std::mutex *lock, Code &code, const std::uint8_t *in, std::uint8_t *out,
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
  code(in, out, len);
}

// Runs `code` over `data` into a new bytes object, or into `out` and then
// returns `out`; `role` names `data` in errors.
template <class Code>
PyObject *run(PyObject *data, PyObject *out, const char *role, std::mutex *lock, Code code) {
  byte_view in;
  if (!in.get(data, role, false)) return nullptr;
  const Py_ssize_t n = in.size();
  if (out == nullptr || out == Py_None) {
    PyObject *result = PyBytes_FromStringAndSize(nullptr, n);
    if (result == nullptr) return nullptr;
    run_code(lock, code, in.data(), reinterpret_cast<std::uint8_t *>(PyBytes_AS_STRING(result)), n);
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
  run_code(lock, code, in.data(), dst.data(), n);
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

// --- Encoder and Decoder ---------------------------------------------------------

// The codec and the lock that every method holds while it reads or moves it.
template <class Codec> struct coder_object {
  PyObject ob_base;
  Codec codec;
  std::mutex lock;
};

// What tells encoding and decoding apart: the names, and the call. The
// parser's name is the bare one for the methods too, as CPython's own methods
// word their messages ("unpack_from() missing required argument ...").
template <class Codec> struct coding;
template <> struct coding<zolva::encoder> {
  static constexpr const char *type = "Encoder";
  static constexpr const char *new_args = "|O:Encoder";
  static constexpr const char *args = "O|O:encode";
  static void code(zolva::encoder &e, const std::uint8_t *in, std::uint8_t *out, std::size_t n) {
    e.encode(in, out, n);
  }
};
template <> struct coding<zolva::decoder> {
  static constexpr const char *type = "Decoder";
  static constexpr const char *new_args = "|O:Decoder";
  static constexpr const char *args = "O|O:decode";
  static void code(zolva::decoder &d, const std::uint8_t *in, std::uint8_t *out, std::size_t n) {
    d.decode(in, out, n);
  }
};

template <class Codec> coder_object<Codec> *as_coder(PyObject *self) {
  return reinterpret_cast<coder_object<Codec> *>(self);
}

template <class Codec> PyObject *make_coder(PyTypeObject *type, unsigned char prev = 0) {
  PyObject *self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  new (&as_coder<Codec>(self)->codec) Codec(prev);
  new (&as_coder<Codec>(self)->lock) std::mutex();
  return self;
}

// Encoder(prev=0) and Decoder(prev=0): prev is a byte value, an int in
// range(0, 256) as bytes() wants its items.
template <class Codec> PyObject *coder_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
  const char *names[] = {"prev", nullptr};
  PyObject *prev_arg = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, coding<Codec>::new_args,
                                   const_cast<char **>(names), &prev_arg))
    return nullptr;
  long prev = 0;
  if (prev_arg != nullptr) {
    PyObject *index = PyNumber_Index(prev_arg);
    if (index == nullptr) return nullptr;
    int overflow = 0;
    prev = PyLong_AsLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (prev == -1 && PyErr_Occurred()) return nullptr;
    if (overflow != 0 || prev < 0 || prev > 255) {
      PyErr_SetString(PyExc_ValueError, "prev must be in range(0, 256)");
      return nullptr;
    }
  }
  return make_coder<Codec>(type, static_cast<unsigned char>(prev));
}

template <class Codec> void coder_dealloc(PyObject *self) {
  PyTypeObject *type = Py_TYPE(self);
  as_coder<Codec>(self)->lock.~mutex();
  as_coder<Codec>(self)->codec.~Codec();
  type->tp_free(self);
  Py_DECREF(type);
}

// The coder's state as one moment has it, read under the lock: never
// halfway through a chunk.
template <class Codec> Codec state_of(PyObject *self) {
  const held h(as_coder<Codec>(self)->lock);
  return as_coder<Codec>(self)->codec;
}

// <zolva.Encoder prev=111 bytes=5 ones_in=20 ones_out=10>: the state that
// the next call goes on from.
template <class Codec> PyObject *coder_repr(PyObject *self);
template <> PyObject *coder_repr<zolva::encoder>(PyObject *self) {
  const zolva::encoder state = state_of<zolva::encoder>(self);
  return PyUnicode_FromFormat("<zolva.Encoder prev=%u bytes=%llu ones_in=%llu ones_out=%llu>",
                              static_cast<unsigned>(state.prev()),
                              static_cast<unsigned long long>(state.bytes()),
                              static_cast<unsigned long long>(state.ones_in()),
                              static_cast<unsigned long long>(state.ones_out()));
}
template <> PyObject *coder_repr<zolva::decoder>(PyObject *self) {
  const zolva::decoder state = state_of<zolva::decoder>(self);
  return PyUnicode_FromFormat("<zolva.Decoder prev=%u bytes=%llu>",
                              static_cast<unsigned>(state.prev()),
                              static_cast<unsigned long long>(state.bytes()));
}

// A new object with the same state.
template <class Codec> PyObject *coder_copy(PyObject *self, PyObject *) {
  PyObject *copy = make_coder<Codec>(Py_TYPE(self));
  if (copy == nullptr) return nullptr;
  as_coder<Codec>(copy)->codec = state_of<Codec>(self);
  return copy;
}

template <class Codec> PyObject *coder_deepcopy(PyObject *self, PyObject *) {
  return coder_copy<Codec>(self, nullptr);
}

// Encoder.encode and Decoder.decode: the next chunk, under the lock.
template <class Codec> PyObject *coder_code(PyObject *self, PyObject *args, PyObject *kwargs) {
  PyObject *data, *out;
  if (!parse_data_out(args, kwargs, coding<Codec>::args, "chunk", &data, &out)) return nullptr;
  Codec &codec = as_coder<Codec>(self)->codec;
  return run(data, out, "chunk", &as_coder<Codec>(self)->lock,
             [&codec](const std::uint8_t *in, std::uint8_t *dst, std::size_t n) {
               coding<Codec>::code(codec, in, dst, n);
             });
}

// The counters and the previous byte.
template <class Codec, class Value, Value (Codec::*read)() const>
PyObject *coder_value(PyObject *self, void *) {
  return PyLong_FromUnsignedLongLong((state_of<Codec>(self).*read)());
}

PyObject *encoder_shares(PyObject *self, PyObject *) {
  const zolva::encoder counts = state_of<zolva::encoder>(self);
  if (counts.bytes() == 0) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return Py_BuildValue("(dd)", nan, nan);
  }
  const double bits = 8.0 * static_cast<double>(counts.bytes());
  return Py_BuildValue("(dd)", static_cast<double>(counts.ones_in()) / bits,
                       static_cast<double>(counts.ones_out()) / bits);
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
copy.deepcopy(), branch a stream; Encoders and Decoders cannot be pickled.)";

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
the result of some serial order of their calls. copy() branches the stream.)";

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
serial order of their calls. copy() branches the stream.)";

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

const char shares_doc[] =
    "shares($self, /)\n--\n\n"
    "The shares of one bits among all bits of the input and of the output so far.\n\n"
    "A tuple (ones_in / bits, ones_out / bits) with bits = 8 * bytes, the two\n"
    "figures of the zolva tool's statistics line; both NaN before any byte. The\n"
    "three counts are read at once, under the Encoder's lock.";

// --- the tables --------------------------------------------------------------------

PyMethodDef encoder_methods[] = {
    {"encode",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(coder_code<zolva::encoder>)),
     METH_VARARGS | METH_KEYWORDS, encoder_encode_doc},
    {"shares", encoder_shares, METH_NOARGS, shares_doc},
    {"copy", coder_copy<zolva::encoder>, METH_NOARGS, copy_doc},
    {"__copy__", coder_copy<zolva::encoder>, METH_NOARGS, dunder_copy_doc},
    {"__deepcopy__", coder_deepcopy<zolva::encoder>, METH_O, dunder_deepcopy_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef encoder_counters[] = {
    {"ones_in", coder_value<zolva::encoder, std::uint64_t, &zolva::encoder::ones_in>, nullptr,
     "One bits of every byte encoded so far.", nullptr},
    {"ones_out", coder_value<zolva::encoder, std::uint64_t, &zolva::encoder::ones_out>, nullptr,
     "One bits of every byte produced so far.", nullptr},
    {"bytes", coder_value<zolva::encoder, std::uint64_t, &zolva::encoder::bytes>, nullptr,
     "Bytes encoded so far.", nullptr},
    {"prev", coder_value<zolva::encoder, unsigned char, &zolva::encoder::prev>, nullptr,
     "The byte that the next one is coded against: the last byte encoded, or the start's.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyGetSetDef decoder_counters[] = {
    {"bytes", coder_value<zolva::decoder, std::uint64_t, &zolva::decoder::bytes>, nullptr,
     "Bytes decoded so far.", nullptr},
    {"prev", coder_value<zolva::decoder, unsigned char, &zolva::decoder::prev>, nullptr,
     "The byte that the next one is decoded against: the last byte decoded, or the start's.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef decoder_methods[] = {
    {"decode",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(coder_code<zolva::decoder>)),
     METH_VARARGS | METH_KEYWORDS, decoder_decode_doc},
    {"copy", coder_copy<zolva::decoder>, METH_NOARGS, copy_doc},
    {"__copy__", coder_copy<zolva::decoder>, METH_NOARGS, dunder_copy_doc},
    {"__deepcopy__", coder_deepcopy<zolva::decoder>, METH_O, dunder_deepcopy_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot encoder_slots[] = {
    {Py_tp_new, reinterpret_cast<void *>(coder_new<zolva::encoder>)},
    {Py_tp_dealloc, reinterpret_cast<void *>(coder_dealloc<zolva::encoder>)},
    {Py_tp_repr, reinterpret_cast<void *>(coder_repr<zolva::encoder>)},
    {Py_tp_doc, const_cast<char *>(encoder_doc)},
    {Py_tp_methods, encoder_methods},
    {Py_tp_getset, encoder_counters},
    {0, nullptr},
};

PyType_Slot decoder_slots[] = {
    {Py_tp_new, reinterpret_cast<void *>(coder_new<zolva::decoder>)},
    {Py_tp_dealloc, reinterpret_cast<void *>(coder_dealloc<zolva::decoder>)},
    {Py_tp_repr, reinterpret_cast<void *>(coder_repr<zolva::decoder>)},
    {Py_tp_doc, const_cast<char *>(decoder_doc)},
    {Py_tp_methods, decoder_methods},
    {Py_tp_getset, decoder_counters},
    {0, nullptr},
};

PyType_Spec encoder_spec = {"zolva.Encoder", sizeof(coder_object<zolva::encoder>), 0,
                            Py_TPFLAGS_DEFAULT, encoder_slots};
PyType_Spec decoder_spec = {"zolva.Decoder", sizeof(coder_object<zolva::decoder>), 0,
                            Py_TPFLAGS_DEFAULT, decoder_slots};

PyMethodDef module_functions[] = {
    {"encode",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(module_code<zolva::encoder>)),
     METH_VARARGS | METH_KEYWORDS, encode_doc},
    {"decode",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(module_code<zolva::decoder>)),
     METH_VARARGS | METH_KEYWORDS, decode_doc},
    {"_force_kernel",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(module_force_kernel)),
     METH_VARARGS | METH_KEYWORDS, force_kernel_doc},
    {"_available_kernels", module_available_kernels, METH_NOARGS, available_kernels_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT,
                          "zolva._zolva",
                          module_doc,
                          -1,
                          module_functions,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};

template <class Codec> bool add_type(PyObject *module, PyType_Spec &type_desc) {
  PyObject *type = PyType_FromSpec(&type_desc);
  if (type == nullptr) return false;
  if (PyModule_AddObject(module, coding<Codec>::type, type) == 0) return true;
  Py_DECREF(type);
  return false;
}

} // namespace

PyMODINIT_FUNC PyInit__zolva() {
  PyObject *m = PyModule_Create(&module_def);
  if (m == nullptr) return nullptr;
  PyObject *names = Py_BuildValue("[ssss]", "encode", "decode", "Encoder", "Decoder");
  if (!add_type<zolva::encoder>(m, encoder_spec) || !add_type<zolva::decoder>(m, decoder_spec) ||
      PyModule_AddStringConstant(m, "__version__", ZOLVA_PY_VERSION) != 0 || names == nullptr ||
      PyModule_AddObject(m, "__all__", names) != 0) {
    Py_XDECREF(names);
    Py_DECREF(m);
    return nullptr;
  }
  return m;
}
