#!/usr/bin/env python3
"""Writes the Zarr v2 stores that the JavaScript tests read, with the
project's Python codec, into DIR:

  u2.zarr  300 x 1000 uint16, chunks 128 x 384 (partial at the edges),
           filters Shuffle(2) and zolva, compressor Zstd(3)
  u1.zarr  200 x 300 uint8, chunks 64 x 128, filter zolva alone, no compressor
  u2p.zarr the array of u2.zarr through Zolva(elementsize=2) (format 2: the
           byte planes inside the codec) and Zstd(3)

and beside each the array's raw bytes (u2.bin, little-endian; u1.bin), for
the readers to compare with. Run with the built module on PYTHONPATH (the
build's python/ folder).

    make_stores.py DIR
"""
import json
import os
import sys

import numcodecs
import numpy as np
import zarr

from zolva.numcodecs import Zolva


def smooth(shape, scale, dtype):
    # Neighbouring values close, as the transform likes them, with some noise.
    i, j = np.indices(shape)
    rng = np.random.default_rng(33)
    wave = scale * (1 + np.sin(i / 17.0) * np.cos(j / 23.0)) + rng.integers(0, 7, size=shape)
    return wave.astype(dtype)


def write(directory, name, data, chunks, filters, compressor, config):
    path = os.path.join(directory, name + ".zarr")
    z = zarr.open(zarr.DirectoryStore(path), mode="w", shape=data.shape, chunks=chunks,
                  dtype=data.dtype.newbyteorder("<"), filters=filters, compressor=compressor)
    z[...] = data
    with open(os.path.join(directory, name + ".bin"), "wb") as f:
        f.write(data.astype(data.dtype.newbyteorder("<")).tobytes())
    with open(os.path.join(path, ".zarray")) as f:
        meta = json.load(f)
    assert config in meta["filters"], meta["filters"]


def main():
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    u2 = smooth((300, 1000), 20000, np.uint16)
    write(directory, "u2", u2, (128, 384), [numcodecs.Shuffle(elementsize=2), Zolva()],
          numcodecs.Zstd(level=3), {"id": "zolva", "format": 1})
    write(directory, "u1", smooth((200, 300), 100, np.uint8), (64, 128), [Zolva()], None,
          {"id": "zolva", "format": 1})
    write(directory, "u2p", u2, (128, 384), [Zolva(elementsize=2)], numcodecs.Zstd(level=3),
          {"id": "zolva", "format": 2, "elementsize": 2})


if __name__ == "__main__":
    main()
