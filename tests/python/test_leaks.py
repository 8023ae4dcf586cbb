"""No reference or memory leak in the bindings over a million small calls,
on the paths that succeed and on those that raise: every call of the module
that makes an object (a new bytes object, a coder, a copy, a pickle, a list,
a message), writes into out=, or allocates work memory (byte planes), and
zolva.open over the Encoder and Decoder.

Three measures, each over the second half of the calls: the reference counts
of every object that the calls take as an argument (an extra reference to
one, False among them, is a leak that allocates nothing); the blocks of Python's own allocator
(sys.getallocatedblocks(), exact for leaked objects); and the peak RSS, for
memory that the module's C++ allocates itself."""
import io
import pickle
import resource
import sys

import numpy as np
import pytest

import zolva
from zolva import _zolva

CALLS = 1_000_000


def peak_rss_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def raises(error, call, *args, **kwargs):
    try:
        call(*args, **kwargs)
    except error:
        return
    raise AssertionError("%s did not raise %s" % (call, error.__name__))


def test_a_million_small_calls_leak_nothing():
    data = bytes(range(16))
    buf = bytearray(16)
    arr = np.zeros(16, dtype=np.uint8)
    short = bytearray(15)
    grid = np.zeros((4, 4), dtype=np.int16)
    strided = grid[:, ::2]
    frozen = bytes(16)
    objects = np.array([None, 1], dtype=object)
    # numpy exports datetime64 without a format: the module then asks the
    # dtype whether its items hold objects.
    times = np.zeros(2, dtype="M8[s]")
    big = bytes(4096)  # above the size from which the GIL is let go
    prev, planes, state = 200, 2, (1, 9, 0)
    enc, dec = zolva.Encoder(), zolva.Decoder()
    coded = zolva.encode(data)
    watched = (data, buf, arr, short, grid, strided, frozen, objects, times, times.dtype, big, prev,
               planes, state, coded, enc, dec, zolva.Encoder, zolva.Decoder, False)

    def write_file():
        with zolva.open(io.BytesIO(), "wb") as f:
            f.write(data)

    def read_file():
        with zolva.open(io.BytesIO(coded), "rb") as f:
            f.read()

    # One round. New objects:
    cases = [
        lambda: zolva.encode(data),
        lambda: zolva.decode(big),
        lambda: enc.encode(data),
        lambda: dec.decode(data),
        lambda: dec.copy().decode(grid),
        lambda: zolva.Decoder(prev),
        lambda: _zolva._encode_planes(data, planes),
        lambda: pickle.loads(pickle.dumps(enc)),
        lambda: pickle.loads(pickle.dumps(dec)),
        lambda: enc.shares(),
        lambda: (repr(enc), repr(dec), enc.prev, enc.bytes, enc.ones_in, dec.bytes),
        lambda: zolva._available_kernels(),
        # into out=, in place, over planes with the copy that an overlap takes:
        lambda: zolva.decode(data, out=buf),
        lambda: zolva.encode(arr, out=arr),
        lambda: dec.decode(data, out=buf),
        lambda: zolva.decode(data, out=times),
        lambda: _zolva._decode_planes(buf, planes, out=buf),
        lambda: zolva.Encoder().__setstate__(state[:1] + (0, 0)),
        # errors:
        lambda: raises(ValueError, zolva.encode, data, out=short),
        lambda: raises(TypeError, dec.decode, "x"),
        lambda: raises(ValueError, zolva.encode, strided),
        lambda: raises(TypeError, zolva.encode, data, out=frozen),
        lambda: raises(TypeError, zolva.encode, data, out=objects),
        lambda: raises(TypeError, zolva.encode),
        lambda: raises(TypeError, zolva.decode, data, buf, buf),
        lambda: raises(ValueError, zolva.Encoder, 256),
        lambda: raises(ValueError, _zolva._encode_planes, data, 0),
        lambda: raises(ValueError, enc.__setstate__, state),
        lambda: raises(TypeError, dec.__setstate__, [1]),
        lambda: raises(ValueError, zolva._force_kernel, "none such"),
        # files:
        write_file,
        read_file,
    ]

    def calls(n):
        for _ in range(n // len(cases)):
            for case in cases:
                case()

    calls(CALLS // 10)  # allocator and interpreter caches settle first
    counts = [sys.getrefcount(o) for o in watched]
    blocks = sys.getallocatedblocks()
    calls(CALLS // 2)
    middle = peak_rss_kib()
    calls(CALLS // 2)
    assert [sys.getrefcount(o) for o in watched] == counts
    # A leaked object per round would be more than 30000 blocks.
    grown = sys.getallocatedblocks() - blocks
    assert grown < 1000, "%d more blocks of Python's allocator" % grown
    # 8 bytes lost per round would be 240 KB over the second half, 16 KiB
    # (the planes' block) 480 MB.
    assert peak_rss_kib() - middle < 200, "peak RSS grew from %d KiB" % middle
    rounds = sum(n // len(cases) for n in (CALLS // 10, CALLS // 2, CALLS // 2))
    assert enc.bytes == 16 * rounds
