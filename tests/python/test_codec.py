"""The Python module zolva against the transform's definition, written out
here byte by byte, and against the zolva tool on the same data."""
import array
import copy
import ctypes
import functools
import importlib.util
import inspect
import math
import mmap
import os
import pickle
import pydoc
import random
import re
import struct
import subprocess
import sys
import tempfile
import weakref

import numpy as np
import pytest

import zolva
from support import missing


# --- the definition, per byte ------------------------------------------------


def popcount(b):
    return bin(b).count("1")


# Rank order: the 256 byte values by their one bits, ties in ascending order
# (sorted() is stable). V1 maps a rank to its byte, V2 a byte to its rank.
V1 = sorted(range(256), key=popcount)
V2 = [0] * 256
for _rank, _byte in enumerate(V1):
    V2[_byte] = _rank


def byte2n(prev, ch):
    # Up by d steps is index 2d, down by 256 - d steps is 2(256 - d) - 1; the
    # smaller wins, so a difference of exactly 128 goes down, to 255.
    d = (ch - prev) % 256
    if d == 0:
        return 0
    up, down = 2 * d, 2 * (256 - d) - 1
    return up if up <= down else down


def n2byte(prev, n):
    c = prev + n // 2 if n % 2 == 0 else prev - (n + 1) // 2
    if c < 0:
        c += 256
    elif c >= 256:
        c -= 256
    return c


def ref_encode(data, prev=0):
    out = bytearray()
    for ch in data:
        out.append(V1[byte2n(prev, ch)])
        prev = ch
    return bytes(out)


def ref_decode(data, prev=0):
    out = bytearray()
    for b in data:
        prev = n2byte(prev, V2[b])
        out.append(prev)
    return bytes(out)


def ones(data):
    return sum(popcount(b) for b in data)


# --- kernels -------------------------------------------------------------------


@pytest.fixture(params=zolva._available_kernels() + ["auto"])
def kernel(request):
    active = zolva._force_kernel(request.param)
    yield active
    zolva._force_kernel("auto")


def test_scalar_and_auto_kernels_are_always_there():
    try:
        assert zolva._force_kernel("scalar").split()[0] == "scalar"
        assert zolva._available_kernels()[0] == "scalar"
        assert zolva._force_kernel("auto").split()[0] == zolva._available_kernels()[-1]
        with pytest.raises(ValueError, match="'sse9'"):
            zolva._force_kernel("sse9")
        with pytest.raises(TypeError):
            zolva._force_kernel(3)
    finally:
        zolva._force_kernel("auto")


# --- the transform -------------------------------------------------------------


def test_reference_follows_the_definition():
    # Class starts and members of the rank order, as the definition lists them.
    assert [V1[r] for r in (0, 1, 8, 9, 36, 37, 93, 163, 219, 247, 254, 255)] == [
        0x00, 0x01, 0x80, 0x03, 0xC0, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFE, 0xFF]
    assert (V2[0x03], V2[0x07], V2[0x7F]) == (9, 37, 247)
    for prev in range(256):
        assert sorted(byte2n(prev, ch) for ch in range(256)) == list(range(256))
        assert all(n2byte(prev, byte2n(prev, ch)) == ch for ch in range(256))


# (prev, ch, delta index, output byte)
WORKED_ROWS = [
    (0, 0, 0, 0x00), (0, 255, 1, 0x01), (0, 1, 2, 0x02), (0, 254, 3, 0x04),
    (0, 2, 4, 0x08), (65, 66, 2, 0x02), (66, 65, 1, 0x01), (255, 0, 2, 0x02),
    (0, 127, 254, 0xFE), (0, 129, 253, 0xFD), (0, 128, 255, 0xFF),
    (10, 138, 255, 0xFF), (97, 32, 129, 0x8B), (128, 0, 255, 0xFF), (200, 72, 255, 0xFF),
]


@pytest.mark.parametrize("prev, ch, index, code", WORKED_ROWS)
def test_worked_rows_of_the_byte_code(kernel, prev, ch, index, code):
    assert byte2n(prev, ch) == index and V1[index] == code
    # The second byte is coded against the first.
    assert zolva.encode(bytes([prev, ch]))[1] == code
    assert zolva.decode(bytes([V1[byte2n(0, prev)], code])) == bytes([prev, ch])


# data, encoded, shares of one bits in and out
EXAMPLES = [
    (b"ABC", bytes([0x8D, 0x02, 0x02]), (7 / 24, 6 / 24)),
    (b"Hello", bytes([0xB1, 0x45, 0x0C, 0x00, 0x20]), (20 / 40, 10 / 40)),
    (b"\x00", b"\x00", (0.0, 0.0)),
    (b"\x80", b"\xff", (1 / 8, 8 / 8)),
    # A run: 7 is 7 steps up from 0, index 14, the byte 0x0C; then repeats.
    (b"\x07" * 6, b"\x0c" + b"\x00" * 5, (18 / 48, 2 / 48)),
]


@pytest.mark.parametrize("data, encoded, shares", EXAMPLES)
def test_worked_examples(kernel, data, encoded, shares):
    assert zolva.encode(data) == encoded
    assert zolva.decode(encoded) == data
    enc = zolva.Encoder()
    assert enc.encode(data) == encoded
    assert (enc.bytes, enc.ones_in, enc.ones_out) == (len(data), ones(data), ones(encoded))
    assert enc.shares() == pytest.approx(shares, abs=1e-12)
    assert "%.4f\t%.4f" % enc.shares() == "%.4f\t%.4f" % shares


def test_empty_stream(kernel):
    assert zolva.encode(b"") == b"" and zolva.decode(b"") == b""
    enc = zolva.Encoder()
    assert enc.encode(b"") == b""
    assert (enc.bytes, enc.ones_in, enc.ones_out) == (0, 0, 0)
    assert all(math.isnan(s) for s in enc.shares())
    empty = bytearray()
    assert zolva.encode(b"", out=empty) is empty


def all_pairs():
    # Every (prev, ch) pair stands next to each other: p, c for all p and c.
    return bytes(b for p in range(256) for c in range(256) for b in (p, c))


def test_all_65536_pairs(kernel):
    data = all_pairs()
    encoded = zolva.encode(data)
    # The pairs checked one by one, not through the stream reference.
    for k in range(0, len(data), 2):
        p, c = data[k], data[k + 1]
        assert encoded[k + 1] == V1[byte2n(p, c)], (p, c)
    assert encoded == ref_encode(data)
    # For each prev, the codes of all 256 bytes are all 256 codes: decoding
    # this stream meets every (prev, code) pair.
    assert zolva.decode(encoded) == data


def streams():
    rng = random.Random(20240615)
    walk = bytearray()
    b = 128
    for _ in range(20000):
        b = (b + rng.randint(-3, 3)) % 256
        walk.append(b)
    runs = bytes(v for _ in range(300) for v in [rng.randrange(256)] * rng.randint(1, 40))
    yield "uniform", rng.randbytes(30000)
    yield "walk", bytes(walk)
    yield "runs", runs
    for n in (1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 255, 4095, 4097):
        yield "n%d" % n, rng.randbytes(n)


def cuts(rng, n):
    # Random cut points, repeated ones (empty chunks) included.
    points = sorted(rng.randint(0, n) for _ in range(rng.randint(0, 12)))
    return [0, *points, n]


@pytest.mark.parametrize("name, data", list(streams()), ids=lambda v: v if isinstance(v, str) else "")
def test_streams_cut_at_random_points(kernel, name, data):
    rng = random.Random(name)
    encoded = ref_encode(data)
    assert zolva.encode(data) == encoded
    assert zolva.decode(encoded) == data
    for _ in range(4):
        points = cuts(rng, len(data))
        enc, dec = zolva.Encoder(), zolva.Decoder()
        got_enc, got_dec = bytearray(), bytearray()
        for a, b in zip(points, points[1:]):
            if rng.random() < 0.5:
                got_enc += enc.encode(data[a:b])
                got_dec += dec.decode(encoded[a:b])
            else:
                out = bytearray(b - a)
                assert enc.encode(memoryview(data)[a:b], out=out) is out
                got_enc += out
                out = np.empty(b - a, dtype=np.uint8)
                assert dec.decode(memoryview(encoded)[a:b], out=out) is out
                got_dec += out.tobytes()
        assert bytes(got_enc) == encoded, points
        assert bytes(got_dec) == data, points
        assert (enc.bytes, enc.ones_in, enc.ones_out) == (len(data), ones(data), ones(encoded))


@pytest.mark.parametrize("shift", range(0, 40, 3))
def test_any_alignment(kernel, shift):
    data = random.Random(shift).randbytes(300)
    buf = np.zeros(400, dtype=np.uint8)
    src = buf[shift:shift + 300]
    src[:] = np.frombuffer(data, dtype=np.uint8)
    out = np.zeros(400, dtype=np.uint8)
    dst = out[39 - shift:339 - shift]
    zolva.encode(src, out=dst)
    assert dst.tobytes() == ref_encode(data)
    zolva.decode(dst, out=dst)
    assert dst.tobytes() == data
    # Nothing outside the output was written.
    assert not out[:39 - shift].any() and not out[339 - shift:].any()


def test_in_place(kernel):
    data = random.Random(7).randbytes(5000)
    encoded = ref_encode(data)
    for make in (bytearray, lambda d: np.frombuffer(d, dtype=np.uint8).copy(),
                 lambda d: memoryview(bytearray(d)), lambda d: array.array("B", d)):
        x = make(data)
        assert zolva.encode(x, out=x) is x
        assert bytes(x) == encoded
        assert zolva.decode(x, out=x) is x
        assert bytes(x) == data
    enc, dec = zolva.Encoder(), zolva.Decoder()
    x = bytearray(data)
    view = memoryview(x)
    for a, b in [(0, 1000), (1000, 1001), (1001, 5000)]:
        enc.encode(view[a:b], out=view[a:b])
    assert bytes(x) == encoded
    for a, b in [(0, 2500), (2500, 5000)]:
        dec.decode(view[a:b], out=view[a:b])
    assert bytes(x) == data


OVERLAP_SHIFTS = [s for d in (1, 7, 15, 16, 17, 33, 63, 64, 65, 4097) for s in (d, -d)]


@functools.lru_cache(maxsize=None)
def overlap_case(shift, n):
    data = random.Random(shift * 100003 + n).randbytes(n)
    return data, ref_encode(data, prev=shift & 255)


@pytest.mark.parametrize("shift", OVERLAP_SHIFTS)
def test_overlapping_output(kernel, shift):
    # Output and input sharing memory other than exactly: the bytes, the
    # counters and the byte to go on from are those of the input as it was
    # before the call; lengths from below the distance (no overlap at all)
    # to several times it.
    distance = abs(shift)
    for n in (distance // 2, distance + 1, 3 * distance + 5, 9000):
        data, encoded = overlap_case(shift, n)
        buf = bytearray(n + distance)
        base = distance if shift < 0 else 0
        view = memoryview(buf)
        src, dst = view[base:base + n], view[base + shift:base + shift + n]
        src[:] = data
        enc = zolva.Encoder(prev=shift & 255)
        assert enc.encode(src, out=dst) is dst
        assert bytes(dst) == encoded, (shift, n)
        assert (enc.bytes, enc.ones_in, enc.ones_out) == (n, ones(data), ones(encoded))
        assert enc.prev == (data[-1] if n else shift & 255)
        src[:] = encoded
        dec = zolva.Decoder(prev=shift & 255)
        dec.decode(src, out=dst)
        assert bytes(dst) == data, (shift, n)
        assert (dec.bytes, dec.prev) == (n, enc.prev)
        if n:
            src[:] = data
            zolva.encode(src, out=dst)
            assert bytes(dst) == ref_encode(data)


def test_numpy_arrays(kernel):
    rng = np.random.default_rng(11)
    grid = rng.integers(0, 256, size=(4, 1000), dtype=np.uint8)
    for x in (grid[2], grid.reshape(-1)[17:], np.ascontiguousarray(grid[:, 0])):
        expected = ref_encode(x.tobytes())
        assert zolva.encode(x) == expected
        y = np.empty_like(x)
        assert zolva.encode(x, out=y) is y
        assert y.tobytes() == expected
        assert zolva.decode(y) == x.tobytes()
        z = np.empty_like(x)
        zolva.decode(y, out=z)
        assert np.array_equal(z, x)


# --- byte planes, for zolva.numcodecs --------------------------------------------


def ref_planes(data, size):
    """Byte 0 of every whole item of `size` bytes, then byte 1 of every
    item, ..., then the bytes after the last whole item."""
    whole = len(data) // size * size
    return b"".join(data[p:whole:size] for p in range(size)) + data[whole:]


# Sizes with loops of their own (2, 4, 8) and without; 20000, larger than a
# block of the work. Lengths around one item and across blocks of 16 KiB.
PLANE_SIZES = [1, 2, 3, 4, 5, 8, 16, 20000]


@pytest.mark.parametrize("size", PLANE_SIZES)
def test_byte_planes(size):
    rng = random.Random(size)
    for n in sorted({0, 1, size - 1, size, size + 1, 3 * size + 2, 40000 + 3, 65536}):
        data = bytes(rng.getrandbits(3) + 100 for _ in range(n))
        expected = ref_encode(ref_planes(data, size))
        assert zolva._zolva._encode_planes(data, size) == expected, n
        assert zolva._zolva._decode_planes(expected, size) == data, n
        # In place, and into an output that overlaps the input.
        buf = bytearray(data)
        assert zolva._zolva._encode_planes(buf, size, out=buf) is buf and buf == expected, n
        assert zolva._zolva._decode_planes(buf, elementsize=size, out=buf) is buf and buf == data, n
        if n > 1:
            buf = bytearray(data + b"\0")
            zolva._zolva._encode_planes(memoryview(buf)[:-1], size, out=memoryview(buf)[1:])
            assert buf[1:] == expected, n


def test_byte_planes_refuse_what_is_no_item_size():
    for bad, error in ((0, ValueError), (-1, ValueError), (2**64, ValueError), (2.0, TypeError),
                       ("2", TypeError), (None, TypeError)):
        for call in (zolva._zolva._encode_planes, zolva._zolva._decode_planes):
            with pytest.raises(error, match="elementsize|integer"):
                call(b"abcd", bad)


# --- errors ---------------------------------------------------------------------


def entry_points():
    """(name, call(data, out)) for each function that codes a buffer."""
    return [
        ("encode", zolva.encode),
        ("decode", zolva.decode),
        ("Encoder.encode", lambda d, out=None: zolva.Encoder().encode(d, out=out)),
        ("Decoder.decode", lambda d, out=None: zolva.Decoder().decode(d, out=out)),
    ]


NOT_A_BUFFER = [
    ("str", lambda: "abc"),
    ("int", lambda: 3),
    ("None", lambda: None),
    ("list", lambda: [1, 2, 3]),
]


@pytest.mark.parametrize("what, make", NOT_A_BUFFER, ids=[c[0] for c in NOT_A_BUFFER])
def test_objects_without_the_buffer_protocol(what, make):
    for name, call in entry_points():
        with pytest.raises(TypeError, match="bytes-like"):
            call(make())
        if what != "None":  # out=None asks for new bytes
            with pytest.raises(TypeError, match="bytes-like"):
                call(b"abcd", out=make())


def fortran_2d():
    return np.asfortranarray(np.arange(12, dtype=np.uint8).reshape(3, 4))


def file_mmap(tmp_path, content, access):
    # A file of its own for each map: one still mapped is never rewritten.
    fd, path = tempfile.mkstemp(dir=tmp_path)
    with open(fd, "r+b") as f:
        f.write(content)
        f.flush()
        return mmap.mmap(f.fileno(), 0, access=access)


def anonymous_mmap(content):
    m = mmap.mmap(-1, len(content))
    m[:] = content
    return m


# What `data` may be: any buffer whose memory is C-contiguous, whose raw
# bytes (written out here, little-endian as this machine is) are coded; a
# buffer of any other layout is refused.
DATA_KINDS = [
    ("bytes", lambda t: b"\x01\x02\xff", b"\x01\x02\xff"),
    ("2-d numpy, C order", lambda t: np.arange(6, dtype=np.uint8).reshape(2, 3), bytes(range(6))),
    ("3-d numpy, C order", lambda t: np.arange(8, dtype=np.uint8).reshape(2, 2, 2), bytes(range(8))),
    ("0-d numpy", lambda t: np.array(7, dtype=np.uint8), b"\x07"),
    ("numpy int8", lambda t: np.array([1, -1], dtype=np.int8), b"\x01\xff"),
    ("numpy int16", lambda t: np.array([1, -2, 300], dtype=np.int16), b"\x01\x00\xfe\xff\x2c\x01"),
    ("numpy float64", lambda t: np.array([1.0, -2.0]),
     b"\x00\x00\x00\x00\x00\x00\xf0\x3f\x00\x00\x00\x00\x00\x00\x00\xc0"),
    ("numpy bool", lambda t: np.array([True, False, True]), b"\x01\x00\x01"),
    # numpy gives no buffer format for these; zlib and hashlib read them.
    ("numpy datetime64", lambda t: np.array([1, 258], dtype="M8[s]"),
     b"\x01\x00\x00\x00\x00\x00\x00\x00\x02\x01\x00\x00\x00\x00\x00\x00"),
    ("numpy timedelta64", lambda t: np.array([-1], dtype="m8[ms]"), b"\xff" * 8),
    ("array('I')", lambda t: array.array("I", [1, 0xA0B0C0D0]), b"\x01\x00\x00\x00\xd0\xc0\xb0\xa0"),
    ("array('b')", lambda t: array.array("b", [-128, 5]), b"\x80\x05"),
    ("memoryview.cast('c')", lambda t: memoryview(b"abcd").cast("c"), b"abcd"),
    ("memoryview.cast('H')", lambda t: memoryview(b"abcd").cast("H"), b"abcd"),
    ("2-d memoryview", lambda t: memoryview(b"abcdef").cast("B", (2, 3)), b"abcdef"),
    ("mmap of a file", lambda t: file_mmap(t, b"mapped", mmap.ACCESS_READ), b"mapped"),
    ("anonymous mmap", lambda t: anonymous_mmap(b"anon"), b"anon"),
    ("one column of a Fortran array", lambda t: fortran_2d()[:, 1:2], b"\x01\x05\x09"),
    ("2-d numpy, Fortran order", lambda t: fortran_2d(), ValueError),
    ("strided numpy", lambda t: np.zeros(8, dtype=np.uint8)[::2], ValueError),
    ("reversed numpy", lambda t: np.arange(8, dtype=np.uint8)[::-1], ValueError),
    ("strided int16 numpy", lambda t: np.zeros(8, dtype=np.int16)[::2], ValueError),
    ("strided view", lambda t: memoryview(b"abcdefgh")[::2], ValueError),
    ("column of a 2-d numpy", lambda t: np.arange(6, dtype=np.uint8).reshape(2, 3)[:, 0], ValueError),
]


@pytest.mark.parametrize("what, make, expected", DATA_KINDS, ids=[c[0] for c in DATA_KINDS])
def test_kinds_of_data(tmp_path, what, make, expected):
    for name, call in entry_points():
        data = make(tmp_path)
        if expected is ValueError:
            with pytest.raises(ValueError, match=r"must be C-contiguous; numpy\.ascontiguousarray\(.*bytes\("):
                call(data)
            with pytest.raises(ValueError, match="C-contiguous"):
                call(data, out=bytearray(len(bytes(data))))
            continue
        coded = ref_encode(expected) if "encode" in name else ref_decode(expected)
        assert call(data) == coded, name
        out = bytearray(len(expected))
        assert call(data, out=out) is out
        assert bytes(out) == coded, name


def read_only_numpy(n):
    x = np.zeros(n, dtype=np.uint8)
    x.setflags(write=False)
    return x


class PointerStruct(ctypes.Structure):
    _fields_ = [("p", ctypes.POINTER(ctypes.c_int32))]


# What `out` may be, for 8 bytes of data: any writable C-contiguous buffer
# of 8 bytes, whatever its shape and item type.
OUT_KINDS = [
    ("bytearray", lambda t: bytearray(8), None),
    ("2-d numpy", lambda t: np.zeros((2, 4), dtype=np.uint8), None),
    ("numpy int16", lambda t: np.zeros(4, dtype=np.int16), None),
    ("numpy float64", lambda t: np.zeros(1), None),
    ("numpy datetime64", lambda t: np.zeros(1, dtype="M8[s]"), None),
    ("numpy complex64", lambda t: np.zeros(1, dtype="c8"), None),
    ("array('I')", lambda t: array.array("I", [0, 0]), None),
    ("memoryview.cast('c')", lambda t: memoryview(bytearray(8)).cast("c"), None),
    ("mmap of a file", lambda t: file_mmap(t, bytes(8), mmap.ACCESS_WRITE), None),
    ("anonymous mmap", lambda t: mmap.mmap(-1, 8), None),
    ("bytes", lambda t: bytes(8), (TypeError, "writable")),
    ("read-only view", lambda t: memoryview(bytearray(8)).toreadonly(), (TypeError, "writable")),
    ("read-only numpy", lambda t: read_only_numpy(8), (TypeError, "writable")),
    ("read-only mmap", lambda t: file_mmap(t, bytes(8), mmap.ACCESS_READ), (TypeError, "writable")),
    # Bytes written over pointers would be followed later: a crash.
    ("numpy object", lambda t: np.array([None], dtype=object), (TypeError, "must not hold pointers")),
    ("numpy record with an object", lambda t: np.zeros(1, dtype=[("a", "i4"), ("b", "O")]),
     (TypeError, "must not hold pointers")),
    ("numpy record with datetime64 and an object", lambda t: np.zeros(1, dtype=[("t", "M8[s]"), ("b", "O")]),
     (TypeError, "must not hold pointers")),
    ("ctypes void pointers", lambda t: (ctypes.c_void_p * 1)(), (TypeError, "must not hold pointers")),
    ("ctypes char pointers", lambda t: (ctypes.c_char_p * 1)(), (TypeError, "must not hold pointers")),
    ("ctypes pointers in a struct", lambda t: (PointerStruct * 1)(), (TypeError, "must not hold pointers")),
    ("shorter", lambda t: bytearray(7), (ValueError, "as long as")),
    ("longer", lambda t: np.zeros(9, dtype=np.uint8), (ValueError, "as long as")),
    ("longer in bytes, as many items", lambda t: np.zeros(8, dtype=np.int16), (ValueError, "as long as")),
    ("empty", lambda t: bytearray(), (ValueError, "as long as")),
    ("strided", lambda t: np.zeros(16, dtype=np.uint8)[::2], (ValueError, "out must be C-contiguous")),
    ("Fortran order", lambda t: np.zeros((2, 4), dtype=np.uint8, order="F"),
     (ValueError, "out must be C-contiguous")),
]


def raw(buf):
    # bytes() asks numpy for a format, which it has none of for datetime64.
    return buf.tobytes() if isinstance(buf, np.ndarray) else bytes(buf)


@pytest.mark.parametrize("what, make, error", OUT_KINDS, ids=[c[0] for c in OUT_KINDS])
def test_kinds_of_out(tmp_path, what, make, error):
    data = b"abcdefgh"
    for name, call in entry_points():
        out = make(tmp_path)
        before = raw(out)
        if error is None:
            assert call(data, out=out) is out
            assert raw(out) == (ref_encode(data) if "encode" in name else ref_decode(data)), name
            continue
        with pytest.raises(error[0], match=error[1]):
            call(data, out=out)
        assert raw(out) == before, name


def test_an_object_array_is_refused_as_out_in_place():
    # This wrote bytes over the array's object pointers: exit 139 on next use.
    o = np.array([1, "a", 3.5], dtype=object)
    for name, call in entry_points():
        with pytest.raises(TypeError, match=r"^out must not hold pointers or Python objects \(a 'numpy\.ndarray' of format 'O'\)"):
            call(o, out=o)
    assert o.tolist() == [1, "a", 3.5]


def test_errors_give_the_buffers_back_and_change_nothing():
    # A buffer still exported after an error would keep a bytearray from
    # being resized; a failed call must not move an Encoder or Decoder on.
    data, out = bytearray(b"Hello"), bytearray(4)
    for name, call in entry_points():
        with pytest.raises(ValueError):
            call(data, out=out)
        data.append(0)
        out.append(0)
        del data[-1], out[-1]
    enc, dec = zolva.Encoder(), zolva.Decoder()
    enc.encode(b"He")
    dec.decode(ref_encode(b"He"))
    for bad in ("llo", np.zeros(6, dtype=np.uint8)[::2]):
        with pytest.raises((TypeError, ValueError)):
            enc.encode(bad)
        with pytest.raises((TypeError, ValueError)):
            dec.decode(bad)
    with pytest.raises(ValueError):
        enc.encode(b"llo", out=bytearray(2))
    assert (enc.bytes, enc.ones_in) == (2, ones(b"He"))
    assert enc.encode(b"llo") == ref_encode(b"Hello")[2:]
    assert dec.decode(ref_encode(b"Hello")[2:]) == b"llo"


# --- the rest of the interface -------------------------------------------------


def test_version_is_the_project_version():
    root = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir)
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        version = re.search(r"project\(zolva\s+VERSION\s+([0-9.]+)", f.read()).group(1)
    assert zolva.__version__ == version


def test_counters_are_read_only():
    for obj, names in ((zolva.Encoder(), ("ones_in", "ones_out", "bytes", "prev")),
                       (zolva.Decoder(), ("bytes", "prev"))):
        for name in names:
            with pytest.raises(AttributeError):
                setattr(obj, name, 1)


def test_a_stream_resumes_from_its_previous_byte(kernel):
    # "Hello, world" cut after "Hello": coders made from the previous byte
    # ("o") go on as the whole stream's coders do.
    whole, code = b"Hello, world", ref_encode(b"Hello, world")
    enc, dec = zolva.Encoder(), zolva.Decoder()
    assert (enc.prev, dec.prev, dec.bytes) == (0, 0, 0)
    enc.encode(whole[:5])
    dec.decode(code[:5])
    assert (enc.prev, dec.prev, dec.bytes) == (ord("o"), ord("o"), 5)
    resumed_enc, resumed_dec = zolva.Encoder(prev=enc.prev), zolva.Decoder(dec.prev)
    assert (resumed_enc.prev, resumed_enc.bytes, resumed_dec.bytes) == (ord("o"), 0, 0)
    assert resumed_enc.encode(whole[5:]) == code[5:]
    assert resumed_dec.decode(code[5:]) == whole[5:]
    assert (resumed_enc.bytes, resumed_enc.ones_in) == (7, ones(whole[5:]))
    assert (resumed_enc.prev, resumed_dec.prev, resumed_dec.bytes) == (ord("d"), ord("d"), 7)
    # The ends of the range, and anything that is an integer.
    for prev, first in ((255, b"\x02"), (0, b"\x00"), (np.uint8(128), b"\xff"), (True, b"\x01")):
        assert zolva.Encoder(prev).encode(b"\x00") == first
        assert zolva.Decoder(prev=prev).decode(first) == b"\x00"


@pytest.mark.parametrize("cls", [zolva.Encoder, zolva.Decoder])
def test_a_previous_byte_outside_0_to_255_is_refused(cls):
    for bad in (-1, 256, 2**64, -2**64):
        with pytest.raises(ValueError, match=r"^prev must be in range\(0, 256\)$"):
            cls(bad)
    for bad in (1.0, "1", b"\x01", None):
        with pytest.raises(TypeError):
            cls(prev=bad)


def test_copies_branch_a_stream():
    enc, dec = zolva.Encoder(), zolva.Decoder()
    enc.encode(b"Hello")
    dec.decode(ref_encode(b"Hello"))
    for make in (lambda o: o.copy(), copy.copy, copy.deepcopy):
        e, d = make(enc), make(dec)
        assert type(e) is zolva.Encoder and type(d) is zolva.Decoder
        assert e is not enc and d is not dec
        assert (e.bytes, e.ones_in, e.ones_out) == (enc.bytes, enc.ones_in, enc.ones_out)
        # Each branch goes on from "Hello" on its own.
        assert e.encode(b", world") == ref_encode(b"Hello, world")[5:]
        assert d.decode(ref_encode(b"Hello, world")[5:]) == b", world"
        assert e.bytes == 12 and enc.bytes == 5
    assert enc.encode(b"!") == ref_encode(b"Hello!")[5:]
    assert dec.decode(ref_encode(b"Hello!")[5:]) == b"!"
    assert (enc.bytes, enc.ones_in, enc.ones_out) == (6, ones(b"Hello!"), ones(ref_encode(b"Hello!")))
    # A fresh object copies as a fresh object.
    assert zolva.Encoder().copy().shares() != zolva.Encoder().shares()  # NaN != NaN
    assert zolva.Decoder().copy().decode(b"\x8d") == b"A"


def test_repr_shows_the_state():
    # After "Hello" prev is its last byte, "o" (111), with 2 + 4 + 4 + 4 + 6
    # one bits in; after "Hel" the decoder's is "l" (108).
    enc, dec = zolva.Encoder(), zolva.Decoder()
    assert (repr(enc), repr(dec)) == ("<zolva.Encoder prev=0 bytes=0 ones_in=0 ones_out=0>",
                                      "<zolva.Decoder prev=0 bytes=0>")
    enc.encode(b"Hello")
    dec.decode(ref_encode(b"Hel"))
    assert repr(enc) == "<zolva.Encoder prev=111 bytes=5 ones_in=20 ones_out=%d>" % ones(ref_encode(b"Hello"))
    assert repr(dec) == "<zolva.Decoder prev=108 bytes=3>"
    assert repr(enc.copy()) == repr(enc)


def test_pickling_resumes_a_stream(tmp_path):
    # A pickled coder goes on where it was, counters included, in this
    # process and in a fresh one (as a spawned worker would).
    whole, code = b"Hello, world", ref_encode(b"Hello, world")
    enc, dec = zolva.Encoder(), zolva.Decoder(prev=7)
    enc.encode(whole[:5])
    dec.decode(code[:5])
    dec_whole = ref_decode(code, prev=7)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        e, d = pickle.loads(pickle.dumps(enc, protocol)), pickle.loads(pickle.dumps(dec, protocol))
        assert type(e) is zolva.Encoder and type(d) is zolva.Decoder
        assert repr(e) == repr(enc) and repr(d) == repr(dec)
        assert e.encode(whole[5:]) == code[5:]
        assert d.decode(code[5:]) == dec_whole[5:]
        assert (e.bytes, e.ones_in, e.ones_out, e.prev) == (12, ones(whole), ones(code), ord("d"))
        assert (d.bytes, d.prev) == (12, dec_whole[-1])
    (tmp_path / "coders.pickle").write_bytes(pickle.dumps((enc, dec)))
    run = subprocess.run([sys.executable, "-c", """if True:
        import pickle, sys
        enc, dec = pickle.load(open(sys.argv[1], "rb"))
        print(enc.encode(b", world").hex(), dec.decode(bytes.fromhex(sys.argv[2])).hex(), repr(enc))
        """, str(tmp_path / "coders.pickle"), code[5:].hex()], capture_output=True, text=True,
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert run.returncode == 0, run.stderr
    assert run.stdout.split(None, 2) == [code[5:].hex(), dec_whole[5:].hex(), "<zolva.Encoder prev=100 bytes=12 ones_in=%d ones_out=%d>\n" % (ones(whole), ones(code))]


BAD_STATES = [
    (zolva.Encoder, (5, 1), TypeError, "tuple of 3 ints"),
    (zolva.Encoder, [5, 1, 1], TypeError, "tuple of 3 ints"),
    (zolva.Encoder, (5, 41, 0), ValueError, r"ones_in must be in range\(0, 41\)"),
    (zolva.Encoder, (5, 0, 41), ValueError, r"ones_out must be in range\(0, 41\)"),
    (zolva.Encoder, (-1, 0, 0), ValueError, "bytes must be in range"),
    (zolva.Encoder, (2**64, 0, 0), ValueError, "bytes must be in range"),
    (zolva.Encoder, (1.0, 0, 0), TypeError, "integer"),
    (zolva.Decoder, (5, 0, 0), TypeError, "tuple of 1 ints"),
    (zolva.Decoder, (-5,), ValueError, "bytes must be in range"),
]


@pytest.mark.parametrize("cls, state, error, text", BAD_STATES, ids=[str(s[1]) for s in BAD_STATES])
def test_a_state_that_no_stream_has_is_refused(cls, state, error, text):
    obj = cls(3)
    before = repr(obj)
    with pytest.raises(error, match=text):
        obj.__setstate__(state)
    assert repr(obj) == before


def test_types_are_immutable_and_objects_weakly_referenced():
    # As CPython's own types and _hashlib.HASH.
    for cls, method in ((zolva.Encoder, "encode"), (zolva.Decoder, "decode")):
        with pytest.raises(TypeError, match="immutable type"):
            setattr(cls, method, lambda *a: b"x")
        with pytest.raises(TypeError, match="immutable type"):
            cls.extra = 1
        assert getattr(cls(), method)(b"") == b""
        obj = cls()
        ref = weakref.ref(obj)
        assert ref() is obj
        del obj
        assert ref() is None


def test_each_load_of_the_extension_has_its_own_types():
    # Multi-phase initialisation: a second module object from the same
    # file is a module of its own, not the first one again.
    found = importlib.util.find_spec("zolva._zolva")
    again = importlib.util.module_from_spec(found)
    found.loader.exec_module(again)
    assert again is not zolva._zolva and again.Encoder is not zolva.Encoder
    assert again.encode(b"Hello") == ref_encode(b"Hello")
    assert again.Decoder().decode(ref_encode(b"Hello")) == b"Hello"
    assert again.__version__ == zolva.__version__


SIGNATURES = [
    (zolva.encode, "(data, out=None)"),
    (zolva.decode, "(data, out=None)"),
    (zolva._force_kernel, "(name)"),
    (zolva._available_kernels, "()"),
    (zolva.Encoder, "(prev=0)"),
    (zolva.Decoder, "(prev=0)"),
    (zolva.Encoder.encode, "(self, /, chunk, out=None)"),
    (zolva.Encoder().encode, "(chunk, out=None)"),
    (zolva.Decoder.decode, "(self, /, chunk, out=None)"),
    (zolva.Decoder().decode, "(chunk, out=None)"),
    (zolva.Encoder.shares, "(self, /)"),
    (zolva.Encoder.copy, "(self, /)"),
    (zolva.Decoder().copy, "()"),
    (zolva.Encoder.__copy__, "(self, /)"),
    (zolva.Decoder.__deepcopy__, "(self, memo, /)"),
]


@pytest.mark.parametrize("function, signature", SIGNATURES, ids=[s[1] for s in SIGNATURES])
def test_signatures(function, signature):
    assert str(inspect.signature(function)) == signature
    # The signature line is not left in the text itself.
    assert not function.__doc__.startswith(function.__name__ + "(")


def message(call):
    with pytest.raises(TypeError) as caught:
        call()
    return str(caught.value)


# Wrong calls of a function whose signature is (first, second=None), as
# lambdas over the function and its two parameter names.
WRONG_CALLS = [
    ("no argument", lambda f, a, b: f()),
    ("only the second", lambda f, a, b: f(**{b: None})),
    ("too many", lambda f, a, b: f(b"", None, 3)),
    ("unknown keyword", lambda f, a, b: f(b"", level=1)),
    ("first twice", lambda f, a, b: f(b"", **{a: b""})),
    ("second twice", lambda f, a, b: f(b"", None, **{b: None})),
    ("keyword not a str", lambda f, a, b: f(b"", **{1: 2})),
]


@pytest.mark.parametrize("what, call", WRONG_CALLS, ids=[c[0] for c in WRONG_CALLS])
def test_wrong_arguments_as_cpythons_own_builtins(what, call):
    # CPython's own function and method of that shape: round(number,
    # ndigits=None) and Struct.unpack_from(buffer, offset=0).
    function = message(lambda: call(round, "number", "ndigits"))
    method = message(lambda: call(struct.Struct("b").unpack_from, "buffer", "offset"))
    for zolva_call, name, first, builtin in [
            (zolva.encode, "encode", "data", function.replace("round()", "encode()")),
            (zolva.decode, "decode", "data", function.replace("round()", "decode()")),
            (zolva.Encoder().encode, "encode", "chunk", method.replace("unpack_from()", "encode()")),
            (zolva.Decoder().decode, "decode", "chunk", method.replace("unpack_from()", "decode()"))]:
        got = message(lambda: call(zolva_call, first, "out"))
        assert got == re.sub(r"'(number|buffer)'", "'%s'" % first, builtin), name


def test_wrong_arguments_of_the_other_calls():
    assert message(lambda: zolva.Encoder(1, 2)) == "Encoder() takes at most 1 argument (2 given)"
    assert message(lambda: zolva.Decoder(x=1)) == "'x' is an invalid keyword argument for Decoder()"
    assert message(lambda: zolva.Encoder().copy(1)) == message(lambda: [].copy(1)).replace("list", "Encoder")
    assert message(lambda: zolva.Encoder().shares(1)) == "Encoder.shares() takes no arguments (1 given)"
    assert message(lambda: zolva._force_kernel()) == "_force_kernel() missing required argument 'name' (pos 1)"


def test_help_lists_the_package():
    text = pydoc.render_doc(zolva, renderer=pydoc.plaintext)
    for line in ("class Encoder(builtins.object)", "class Decoder(builtins.object)",
                 "encode(data, out=None)", "decode(data, out=None)", "encode(self, /, chunk, out=None)",
                 "decode(self, /, chunk, out=None)", "copy(self, /)", "shares(self, /)", "ones_in",
                 "VERSION\n    " + zolva.__version__):
        assert line in text
    assert "pybind11" not in text and "\n--\n" not in text
    assert sorted(zolva.__all__) == ["Decoder", "Encoder", "ZolvaFile", "decode", "encode", "open"]


USE_OF_THE_STUBS = """
import array
import copy
import mmap
import pickle
from typing import TYPE_CHECKING, Any, assert_type
import numpy as np
import numpy.typing as npt
import zolva

if TYPE_CHECKING:
    from _typeshed import ReadableBuffer, WriteableBuffer

def encode_into(data: "ReadableBuffer", out: "WriteableBuffer") -> None:
    zolva.encode(data, out=out)

x: npt.NDArray[np.uint8] = np.zeros(4, np.uint8)
grid: npt.NDArray[np.float64] = np.zeros((2, 3))
assert_type(zolva.encode(x, out=x), npt.NDArray[np.uint8])
assert_type(zolva.encode(grid), bytes)
assert_type(zolva.decode(x), bytes)
assert_type(zolva.encode(b"ab", out=bytearray(2)), bytearray)
assert_type(zolva.encode(array.array("I", [1]), out=memoryview(bytearray(4)).cast("c")), memoryview)
assert_type(zolva.decode(mmap.mmap(-1, 4)), bytes)
encode_into(b"ab", bytearray(2))
enc, dec = zolva.Encoder(), zolva.Decoder()
assert_type(enc.encode(memoryview(b"ab")), bytes)
assert_type(dec.decode(b"ab", out=x), npt.NDArray[np.uint8])
assert_type(enc.bytes + enc.ones_in + enc.ones_out + enc.prev, int)
assert_type(dec.bytes + dec.prev + zolva.Decoder(prev=1).prev + zolva.Encoder(2).prev, int)
assert_type(enc.shares(), tuple[float, float])
assert_type(enc.copy(), zolva.Encoder)
assert_type(copy.deepcopy(dec), zolva.Decoder)
assert_type(dec.copy().decode(b"a"), bytes)
assert_type(zolva._force_kernel("auto"), str)
assert_type(zolva._zolva._encode_planes(x, 2), bytes)
assert_type(zolva._zolva._decode_planes(b"ab", 2, out=x), npt.NDArray[np.uint8])
assert_type(pickle.loads(pickle.dumps(enc)), Any)
enc.__setstate__((2, 3, 4))
dec.__setstate__((2,))
from zolva.numcodecs import Zolva
codec = Zolva(elementsize=2)
assert_type(codec.encode(x), bytes)
assert_type(codec.elementsize + codec.format, int)
assert_type(codec.get_config(), dict[str, Any])
assert_type(zolva.__version__, str)
with zolva.open("f", "wb") as w, open("g", "rb") as raw, zolva.open(raw) as r:
    assert_type(w, zolva.ZolvaFile)
    assert_type(w.write(b"ab"), int)
    assert_type(r.read(3) + r.read1(), bytes)
    assert_type(r.readinto(bytearray(2)), int)
"""


def test_stubs_match_the_module(tmp_path):
    if importlib.util.find_spec("mypy") is None:
        missing("mypy checks the stubs (Debian package mypy)")
    (tmp_path / "use.py").write_text(USE_OF_THE_STUBS)
    # Run in tmp_path: stubtest leaves its cache in the working directory.
    # The package's own Python parts are typed, strictly, as well.
    for args in (["-m", "mypy.stubtest", "zolva"],
                 ["-m", "mypy", "--cache-dir", os.devnull, "--strict", "use.py"],
                 ["-m", "mypy", "--cache-dir", os.devnull, "--strict", "-p", "zolva"]):
        run = subprocess.run([sys.executable, *args], cwd=tmp_path, capture_output=True, text=True)
        assert run.returncode == 0, run.stdout + run.stderr


# --- the tool's statistics line on the same data ---------------------------------


def tool_inputs():
    rng = random.Random(5)
    yield "empty", b""
    yield "zero", b"\x00"
    yield "abc", b"ABC"
    yield "uniform", rng.randbytes(100003)
    with open(__file__, "rb") as f:
        yield "text", f.read()
    yield "walk", bytes((128 + round(100 * math.sin(i / 700))) % 256 for i in range(50000))


@pytest.mark.parametrize("name, data", list(tool_inputs()), ids=lambda v: v if isinstance(v, str) else "")
def test_statistics_match_the_tool(kernel, tmp_path, name, data):
    tool = os.environ.get("ZOLVA_BIN")
    if not tool:
        missing("ZOLVA_BIN names no zolva tool")
    path = tmp_path / name
    path.write_bytes(data)
    run = subprocess.run([tool, "c", str(path)], capture_output=True, text=True, check=True)
    line = run.stdout.splitlines()[-1]
    enc = zolva.Encoder()
    chunk = 4096 + 13
    encoded = b"".join(enc.encode(data[i:i + chunk]) for i in range(0, len(data), chunk))
    assert encoded == (tmp_path / (name + ".vlx")).read_bytes()
    tool_in, tool_out = (float(v) for v in line.split("\t"))
    share_in, share_out = enc.shares()
    if not data:
        assert all(math.isnan(v) for v in (tool_in, tool_out, share_in, share_out))
    else:
        assert line == "%.4f\t%.4f" % (share_in, share_out)
        assert (share_in, share_out) == (ones(data) / (8 * len(data)), ones(encoded) / (8 * len(data)))
