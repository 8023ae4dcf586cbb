"""One flipped bit in a chunk that Zarr stored with zolva: without a checksum
the delta carries the error to the rest of the chunk and reads can give
wrong data with no error; with numcodecs' CRC32 after zolva every such read
fails. (HDF5's Fletcher32: test_hdf5.py.)"""
import random

import pytest

numcodecs = pytest.importorskip("numcodecs")
np = pytest.importorskip("numpy")
zarr = pytest.importorskip("zarr")

from zolva.numcodecs import Zolva  # noqa: E402

N, CHUNK = 1 << 16, 1 << 14


def flips(filters, seed=26, count=60):
    """Reads of a store with one bit flipped in its second chunk: how many
    gave wrong data without an error, and how many failed."""
    x = (30000 + 20000 * np.sin(np.arange(N) / 300)).astype("<u2")
    store = {}
    z = zarr.open(store, mode="w", shape=N, chunks=CHUNK, dtype="<u2", filters=filters,
                  compressor=numcodecs.Zstd(level=3))
    z[:] = x
    key = "1"
    original = bytes(store[key])
    rng = random.Random(seed)
    wrong = failed = 0
    for _ in range(count):
        bit = rng.randrange(len(original) * 8)
        spoilt = bytearray(original)
        spoilt[bit // 8] ^= 1 << (bit % 8)
        store[key] = bytes(spoilt)
        try:
            got = zarr.open(store, mode="r")[CHUNK: 2 * CHUNK]
        except Exception:  # noqa: BLE001 - any error is caught data
            failed += 1
            continue
        wrong += not np.array_equal(got, x[CHUNK: 2 * CHUNK])
    return wrong, failed


def test_without_a_checksum_flips_pass_unseen():
    wrong, failed = flips([numcodecs.Shuffle(elementsize=2), Zolva()])
    assert wrong > 0, (wrong, failed)


def test_crc32_after_zolva_catches_every_flip():
    assert flips([numcodecs.Shuffle(elementsize=2), Zolva(), numcodecs.CRC32()]) == (0, 60)
