"""No reference or memory leak in the bindings over a million small calls,
on the paths that succeed and on those that raise."""
import resource
import sys

import numpy as np
import pytest

import zolva

CALLS = 1_000_000


def peak_rss_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def test_a_million_small_calls_leak_nothing():
    data = bytes(range(16))
    buf = bytearray(16)
    arr = np.zeros(16, dtype=np.uint8)
    short = bytearray(15)
    grid = np.zeros((4, 4), dtype=np.int16)
    strided = grid[:, ::2]
    enc, dec = zolva.Encoder(), zolva.Decoder()
    watched = (data, buf, arr, short, grid, strided, enc, dec, zolva.Encoder, zolva.Decoder)

    def calls(n):
        # Ten calls a round: new bytes, out=, in place, both classes, a copy,
        # errors.
        for _ in range(n // 10):
            zolva.encode(data)
            zolva.decode(data, out=buf)
            zolva.encode(arr, out=arr)
            enc.encode(data)
            dec.decode(data, out=buf)
            enc.shares()
            dec.copy().decode(grid)
            try:
                zolva.encode(data, out=short)
            except ValueError:
                pass
            try:
                dec.decode("x")
            except TypeError:
                pass
            try:
                zolva.encode(strided)
            except ValueError:
                pass

    calls(CALLS // 10)  # allocator and interpreter caches settle first
    counts = [sys.getrefcount(o) for o in watched]
    calls(CALLS // 2)
    middle = peak_rss_kib()
    calls(CALLS // 2)
    assert [sys.getrefcount(o) for o in watched] == counts
    # 8 bytes lost per call would be 4 MB over the second half.
    assert peak_rss_kib() - middle < 1024, "peak RSS grew from %d KiB" % middle
    assert enc.bytes == 16 * (CALLS // 10 + CALLS) // 10
