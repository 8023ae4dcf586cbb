#!/usr/bin/python3
"""The zolva transform in numpy: the reference that throughput.sh checks
zolva against, and the peer it times zolva against.

  reference.py encode IN OUT    writes the encoding, prints the statistics line
  reference.py decode IN OUT    writes the decoding
  reference.py map PREV OUT     writes the 256-byte encode map for one previous byte
  reference.py sine SIZE OUT    writes a slow sine with seeded noise, SIZE bytes

The file is handled in chunks that carry the previous byte across, so memory
stays bounded and the arrays stay in cache. encode_array and decode_array
are the same transforms on arrays in memory, for bench/python_codec.py.
"""
import sys

import numpy as np

CHUNK = 1 << 20


def rank_tables():
    pc = np.array([bin(b).count("1") for b in range(256)], dtype=np.uint8)
    v1 = np.argsort(pc, kind="stable").astype(np.uint8)  # rank -> byte
    v2 = np.empty(256, dtype=np.uint8)  # byte -> rank
    v2[v1] = np.arange(256, dtype=np.uint8)
    return pc, v1, v2


def delta_index(d):
    # d is the circular difference as uint8; as a signed byte s the index is
    # 2s for s >= 0 and -2s - 1 for s < 0.
    s = d.view(np.int8).astype(np.int16)
    return (((2 * s) ^ (s >> 15)) & 255).astype(np.uint8)


def ones(x):
    return int(np.count_nonzero(np.unpackbits(x)))


def encode_tables():
    _, v1, _ = rank_tables()
    # The output byte depends only on the circular difference.
    return v1[delta_index(np.arange(256, dtype=np.uint8))]


def decode_tables():
    _, _, v2 = rank_tables()
    # Each rank n moves the byte by (n >> 1) ^ -(n & 1): even up, odd down.
    n = np.arange(256, dtype=np.int16)
    step = (((n >> 1) ^ -(n & 1)) & 255).astype(np.uint8)
    return step[v2]  # encoded byte -> step


def encode_array(x, prev=0, by_diff=None):
    """The encoding of the uint8 array x, whose previous byte is prev."""
    if by_diff is None:
        by_diff = encode_tables()
    if x.size == 0:
        return x.copy()
    p = np.empty_like(x)
    p[0] = prev
    p[1:] = x[:-1]
    np.subtract(x, p, out=p)
    return by_diff[p]


def decode_array(x, prev=0, code=None):
    """The decoding of the uint8 array x, whose previous decoded byte is prev."""
    if code is None:
        code = decode_tables()
    if x.size == 0:
        return x.copy()
    s = code[x]
    s[0] = (int(s[0]) + int(prev)) & 255
    return np.cumsum(s, dtype=np.uint8)


def encode(src, dst):
    by_diff = encode_tables()
    ones_in = ones_out = n = 0
    prev = np.uint8(0)
    with open(src, "rb") as f, open(dst, "wb") as g:
        while True:
            x = np.frombuffer(f.read(CHUNK), dtype=np.uint8)
            if x.size == 0:
                break
            out = encode_array(x, prev, by_diff)
            g.write(out.tobytes())
            ones_in += ones(x)
            ones_out += ones(out)
            n += x.size
            prev = x[-1]
    bits = 8 * n
    with np.errstate(invalid="ignore", divide="ignore"):
        a = np.float64(ones_in) / np.float64(bits)
        b = np.float64(ones_out) / np.float64(bits)
    sys.stdout.write("%.4f\t%.4f\n" % (a, b))


def decode(src, dst):
    code = decode_tables()
    prev = np.uint8(0)
    with open(src, "rb") as f, open(dst, "wb") as g:
        while True:
            x = np.frombuffer(f.read(CHUNK), dtype=np.uint8)
            if x.size == 0:
                break
            out = decode_array(x, prev, code)
            g.write(out.tobytes())
            prev = out[-1]


def encode_map(prev, dst):
    _, v1, _ = rank_tables()
    ch = np.arange(256, dtype=np.uint8)
    with open(dst, "wb") as g:
        g.write(v1[delta_index(ch - np.uint8(prev))].tobytes())


def sine(size, dst):
    # A period of about 64 KiB, amplitude 100 around 128, noise of +-3.
    rng = np.random.default_rng(20240601)
    with open(dst, "wb") as g:
        for start in range(0, size, CHUNK):
            i = np.arange(start, min(size, start + CHUNK), dtype=np.float64)
            y = 128 + 100 * np.sin(i * (2 * np.pi / 65536)) + rng.integers(-3, 4, i.size)
            g.write(y.astype(np.uint8).tobytes())


def main(argv):
    if len(argv) == 4 and argv[1] in ("encode", "decode"):
        (encode if argv[1] == "encode" else decode)(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "map":
        encode_map(int(argv[2]), argv[3])
    elif len(argv) == 4 and argv[1] == "sine":
        sine(int(argv[2]), argv[3])
    else:
        sys.stderr.write(__doc__)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
