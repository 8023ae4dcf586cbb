// The Python module `zolva`: the codec over any object with the buffer
// protocol, without a copy. Outputs are written straight into the new bytes
// object or into the caller's buffer, and the GIL is let go while a kernel
// runs over more than a few bytes, so other threads go on meanwhile.
#include <pybind11/pybind11.h>

#include <zolva/codec.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace py = pybind11;

namespace {

// One buffer export, given back when the view goes, on errors too: a
// bytearray that is still exported cannot be resized.
class byte_view {
public:
  byte_view(py::handle obj, const char *role) : role_(role) {
    if (!PyObject_CheckBuffer(obj.ptr()))
      throw py::type_error(std::string(role) + " must be a bytes-like object, not '" +
                           Py_TYPE(obj.ptr())->tp_name + "'");
    // Strides and format are asked for so that every exporter answers and
    // the checks below, not the exporter, word the errors.
    if (PyObject_GetBuffer(obj.ptr(), &view_, PyBUF_RECORDS_RO) != 0) throw py::error_already_set();
  }
  ~byte_view() { PyBuffer_Release(&view_); }
  byte_view(const byte_view &) = delete;
  byte_view &operator=(const byte_view &) = delete;

  // Unsigned bytes, one dimension, contiguous; writable when asked.
  void check(bool writable) const {
    if (!unsigned_bytes())
      throw py::type_error(std::string(role_) + " must hold unsigned bytes (format 'B'), not '" +
                           (view_.format ? view_.format : "B") + "' of " +
                           std::to_string(view_.itemsize) + " bytes");
    if (view_.ndim != 1)
      throw py::value_error(std::string(role_) + " must be one-dimensional, not of " +
                            std::to_string(view_.ndim) + " dimensions");
    if (!PyBuffer_IsContiguous(&view_, 'C'))
      throw py::value_error(std::string(role_) + " must be contiguous");
    if (writable && view_.readonly)
      throw py::type_error(std::string(role_) + " must be a writable buffer, not a read-only '" +
                           Py_TYPE(view_.obj)->tp_name + "'");
  }

  std::uint8_t *data() const { return static_cast<std::uint8_t *>(view_.buf); }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

private:
  bool unsigned_bytes() const {
    if (view_.itemsize != 1) return false;
    const char *f = view_.format;
    if (f == nullptr) return true;
    // A byte-order or native-size prefix means nothing for one byte.
    if (*f != '\0' && std::strchr("@=<>!", *f) != nullptr) ++f;
    return std::strcmp(f, "B") == 0;
  }

  Py_buffer view_{};
  const char *role_;
};

// Letting the GIL go and taking it back costs some 50 ns, as much as coding a
// hundred bytes or more, so short calls keep it (as hashlib does below 2 KiB).
constexpr std::size_t unlocked_from = 2048;

template <class Code>
void run_unlocked(Code &code, const std::uint8_t *in, std::uint8_t *out, std::size_t n) {
  if (n < unlocked_from) return code(in, out, n);
  py::gil_scoped_release unlocked;
  code(in, out, n);
}

// Runs `code` over `data` into a new bytes object, or into `out` and then
// returns `out`. code(in, out, n) is called without the GIL but for short
// calls.
template <class Code> py::object run(const char *role, py::handle data, py::handle out, Code code) {
  const byte_view in(data, role);
  in.check(false);
  const std::size_t n = in.size();
  if (out.is_none()) {
    auto result = py::reinterpret_steal<py::object>(
        PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n)));
    if (!result) throw py::error_already_set();
    auto *dst = reinterpret_cast<std::uint8_t *>(PyBytes_AS_STRING(result.ptr()));
    run_unlocked(code, in.data(), dst, n);
    return result;
  }

  const byte_view dst(out, "out");
  dst.check(true);
  if (dst.size() != n)
    throw py::value_error("out must be as long as data: " + std::to_string(dst.size()) +
                          " bytes for " + std::to_string(n) + " of " + role);
  const std::uint8_t *src = in.data();
  // The kernels work in place, but not over any other overlap: such input
  // is read from a copy taken first.
  std::unique_ptr<std::uint8_t[]> copy;
  if (src != dst.data() && n != 0 && src < dst.data() + n && dst.data() < src + n) {
    copy.reset(new std::uint8_t[n]);
    std::memcpy(copy.get(), src, n);
    src = copy.get();
  }
  run_unlocked(code, src, dst.data(), n);
  return py::reinterpret_borrow<py::object>(out);
}

py::tuple shares(const zolva::encoder &e) {
  if (e.bytes() == 0) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return py::make_tuple(nan, nan);
  }
  const double bits = 8.0 * static_cast<double>(e.bytes());
  return py::make_tuple(static_cast<double>(e.ones_in()) / bits,
                        static_cast<double>(e.ones_out()) / bits);
}

std::string force_kernel(const std::string &name) {
  if (!zolva::force_kernel(name.c_str())) {
    std::string known;
    for (const char *const *k = zolva::available_kernels(); *k != nullptr; ++k)
      known += std::string(known.empty() ? "" : ", ") + "'" + *k + "'";
    throw py::value_error("no kernel '" + name + "' in this build for this CPU; it has " + known +
                          " and 'auto'");
  }
  return zolva::active_kernel();
}

} // namespace

PYBIND11_MODULE(zolva, m) {
  m.doc() = R"(The zolva transform on bytes, bytearrays, memoryviews and numpy arrays.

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

Inputs are any contiguous one-dimensional buffer of unsigned bytes. The GIL is
released while the codec runs on 2 KiB or more; an Encoder or Decoder is used by one thread at
a time, while distinct objects and the module functions may run in parallel.)";
  m.attr("__version__") = ZOLVA_PY_VERSION;
  // The generated ones would name pybind11's handle type: each docstring
  // opens with its own.
  py::options options;
  options.disable_function_signatures();

  m.def(
      "encode",
      [](py::handle data, py::handle out) {
        return run("data", data, out, [](const std::uint8_t *in, std::uint8_t *dst, std::size_t n) {
          zolva::encoder().encode(in, dst, n);
        });
      },
      py::arg("data"), py::arg("out") = py::none(),
      R"(encode(data, out=None) -> bytes | out

Encodes the whole stream `data`, its first byte against 0.

Returns a new bytes object, or with `out` (a writable buffer of unsigned
bytes, as long as `data`; `data` itself for in place) writes there and
returns `out`. TypeError for an object without the buffer protocol, elements
other than unsigned bytes or a read-only `out`; ValueError for data that is
not contiguous or not one-dimensional, or an `out` of another length.)");

  m.def(
      "decode",
      [](py::handle data, py::handle out) {
        return run("data", data, out, [](const std::uint8_t *in, std::uint8_t *dst, std::size_t n) {
          zolva::decoder().decode(in, dst, n);
        });
      },
      py::arg("data"), py::arg("out") = py::none(),
      R"(decode(data, out=None) -> bytes | out

Decodes the whole stream `data`, its first byte against 0.

Returns a new bytes object, or writes into `out` and returns it; the
arguments and errors are those of encode().)");

  py::class_<zolva::encoder>(m, "Encoder", R"(Encodes a stream given in chunks of any size.

The first byte of each chunk is coded against the last byte of the one
before, so any split of a stream gives the same bytes as one call. Counts the
one bits of what it has encoded. Use one Encoder from one thread at a time.)")
      .def(py::init<>())
      .def(
          "encode",
          [](zolva::encoder &self, py::handle chunk, py::handle out) {
            return run("chunk", chunk, out,
                       [&self](const std::uint8_t *in, std::uint8_t *dst, std::size_t n) {
                         self.encode(in, dst, n);
                       });
          },
          py::arg("chunk"), py::arg("out") = py::none(),
          R"(encode(chunk, out=None) -> bytes | out

Encodes the next chunk of the stream.

Returns a new bytes object, or writes into `out` and returns it; the
arguments and errors are those of zolva.encode().)")
      .def_property_readonly("ones_in", &zolva::encoder::ones_in,
                             "One bits of every byte encoded so far.")
      .def_property_readonly("ones_out", &zolva::encoder::ones_out,
                             "One bits of every byte produced so far.")
      .def_property_readonly("bytes", &zolva::encoder::bytes, "Bytes encoded so far.")
      .def("shares", &shares,
           R"(shares() -> (float, float)

The shares of one bits among all bits of the input and of the output so far.

A tuple (ones_in / bits, ones_out / bits) with bits = 8 * bytes, the two
figures of the zolva tool's statistics line; both NaN before any byte.)");

  py::class_<zolva::decoder>(m, "Decoder", R"(Decodes a stream given in chunks of any size.

Any split of a stream gives the same bytes as one call. Use one Decoder from
one thread at a time.)")
      .def(py::init<>())
      .def(
          "decode",
          [](zolva::decoder &self, py::handle chunk, py::handle out) {
            return run("chunk", chunk, out,
                       [&self](const std::uint8_t *in, std::uint8_t *dst, std::size_t n) {
                         self.decode(in, dst, n);
                       });
          },
          py::arg("chunk"), py::arg("out") = py::none(),
          R"(decode(chunk, out=None) -> bytes | out

Decodes the next chunk of the stream.

Returns a new bytes object, or writes into `out` and returns it; the
arguments and errors are those of zolva.encode().)");

  m.def("_force_kernel", &force_kernel, py::arg("name"),
        R"(_force_kernel(name) -> str

For tests and benchmarks only: makes every later call use one kernel.

`name` is one of _available_kernels() ("scalar" in every build) or "auto"
for the one chosen at start-up. Returns the name of the kernel now in use;
ValueError, with nothing changed, for a kernel that this build or CPU lacks.
Affects the whole process: calls already coding in other threads finish
with the kernel they began with.)");

  m.def(
      "_available_kernels",
      [] {
        py::list names;
        for (const char *const *k = zolva::available_kernels(); *k != nullptr; ++k)
          names.append(*k);
        return names;
      },
      R"(_available_kernels() -> list of str

For tests and benchmarks only: the kernels that this build has and this CPU
runs, slowest first, "scalar" first.)");
}
