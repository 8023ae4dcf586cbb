"""One Encoder or Decoder shared by threads gives the result of some serial
order of their calls: chunks from 8 threads, of 64 KiB (coded with the GIL
released) and of mixed sizes on both sides of the size from which the GIL
is let go, checked against bench/reference.py's encoding and decoding."""
import os
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import zolva

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "bench"))
import reference  # noqa: E402

THREADS = 8
CHUNK = 64 * 1024
CHUNKS = 64
ENC, DEC = reference.encode_tables(), reference.decode_tables()


def ones(x):
    return int(np.unpackbits(x).sum())


def random_chunks(seed, last):
    """CHUNKS random chunks, chunk k ending in the byte last(k)."""
    rng = np.random.default_rng(seed)
    chunks = []
    for k in range(CHUNKS):
        c = rng.integers(0, 256, CHUNK, dtype=np.uint8)
        c[-1] = last(k)
        chunks.append(c)
    return chunks


def in_threads(call, chunks):
    with ThreadPoolExecutor(THREADS) as pool:
        return [np.frombuffer(r, dtype=np.uint8) for r in pool.map(call, chunks)]


def assert_one_serial_chain(prevs, lasts):
    """Each chunk's previous byte is the last byte of exactly one other
    chunk, or 0 for the first, and following them visits every chunk once:
    the order in which they were coded."""
    assert len(set(lasts)) == len(lasts), "the test's last bytes must be distinct"
    assert len(set(prevs)) == len(prevs), "two chunks coded against the same byte"
    assert all(p == 0 or p in lasts for p in prevs), prevs
    by_prev = {p: k for k, p in enumerate(prevs)}
    order, k = [], by_prev.get(0)
    while k is not None:
        order.append(k)
        k = by_prev.get(lasts[k])
    assert sorted(order) == list(range(len(prevs))), order
    return order


def test_a_shared_encoder_codes_one_serial_chain():
    # Distinct last bytes 1..CHUNKS, none of them 0, name each chunk's successor.
    chunks = random_chunks(19, lambda k: k + 1)
    enc = zolva.Encoder()
    outs = in_threads(enc.encode, chunks)
    prevs = []
    for c, out in zip(chunks, outs):
        # Only the first byte depends on the previous one: which previous
        # byte gives this code is unique, the code being a bijection of it.
        prev = [p for p in range(256) if ENC[(int(c[0]) - p) & 255] == out[0]]
        assert len(prev) == 1
        assert np.array_equal(out, reference.encode_array(c, prev[0], ENC))
        prevs.append(prev[0])
    assert_one_serial_chain(prevs, [int(c[-1]) for c in chunks])
    assert enc.bytes == CHUNKS * CHUNK
    assert enc.ones_in == sum(ones(c) for c in chunks)
    assert enc.ones_out == sum(ones(o) for o in outs)


def test_a_shared_decoder_decodes_one_serial_chain():
    # Each stream chunk steps the decoded bytes by its sum, here 1: decoded
    # against prev, the chunk ends in prev + 1, so in a serial order the
    # chunks are decoded against 0, 1, 2, ... each once.
    plain = random_chunks(20, lambda k: 1)
    coded = [reference.encode_array(c, 0, ENC) for c in plain]
    dec = zolva.Decoder()
    outs = in_threads(dec.decode, coded)
    prevs = []
    for c, out in zip(coded, outs):
        prev = (int(out[0]) - int(DEC[c[0]])) & 255
        assert np.array_equal(out, reference.decode_array(c, prev, DEC))
        prevs.append(prev)
    assert_one_serial_chain(prevs, [int(o[-1]) for o in outs])


def test_counters_read_while_others_code_are_never_of_half_a_chunk():
    # The same chunk over and over, ending in 0 so that every copy is coded
    # against 0: any state between calls has the shares of one chunk.
    rng = np.random.default_rng(21)
    chunk = rng.integers(0, 256, CHUNK, dtype=np.uint8)
    chunk[-1] = 0
    coded = reference.encode_array(chunk, 0, ENC)
    bits, ones_in, ones_out = 8 * CHUNK, ones(chunk), ones(coded)
    expected = (ones_in / bits, ones_out / bits)
    enc = zolva.Encoder()
    done = threading.Event()
    seen, wrong = [], []

    def read():
        while not done.is_set():
            n, shares = enc.bytes, enc.shares()
            if n % CHUNK != 0 or (n > 0 and shares != expected):
                wrong.append((n, shares))
            # A copy holds the three counts of one moment: k whole chunks.
            snap = enc.copy()
            k = snap.bytes // CHUNK
            if (snap.bytes, snap.ones_in, snap.ones_out) != (k * CHUNK, k * ones_in, k * ones_out):
                wrong.append((snap.bytes, snap.ones_in, snap.ones_out))
            seen.append(n)

    reader = threading.Thread(target=read)
    reader.start()
    try:
        in_threads(enc.encode, [chunk] * (4 * CHUNKS))
    finally:
        done.set()
        reader.join()
    assert not wrong, wrong[:5]
    assert enc.bytes == 4 * CHUNKS * CHUNK and enc.shares() == expected
    assert any(0 < n < 4 * CHUNKS * CHUNK for n in seen), "no reading while coding"


# Calls on fewer bytes than this keep the GIL (as hashlib's do); the lock
# must hold on both sides of it, and a short call can land while a long one
# runs with the GIL let go.
GIL_KEPT_BELOW = 2048
MIXED_SIZES = (1, GIL_KEPT_BELOW - 1, GIL_KEPT_BELOW, GIL_KEPT_BELOW + 1, CHUNK)
# Distinct last bytes 1..255 name each chunk's successor; rounds with fresh
# objects give a race more chances.
MIXED_CHUNKS = 250
ROUNDS = 6


def test_a_shared_encoder_and_decoder_code_mixed_sizes_in_one_serial_chain():
    rng = np.random.default_rng(22)
    for _ in range(ROUNDS):
        sizes = rng.permutation([MIXED_SIZES[k % len(MIXED_SIZES)] for k in range(MIXED_CHUNKS)])
        plain = []
        for k, n in enumerate(sizes):
            c = rng.integers(0, 256, n, dtype=np.uint8)
            c[-1] = k + 1
            plain.append(c)
        # Stream chunks that decode, against prev, to bytes ending in
        # prev + 1: in a serial order they are decoded against 0, 1, 2, ...
        stepped = []
        for n in sizes:
            c = rng.integers(0, 256, n, dtype=np.uint8)
            c[-1] = 1
            stepped.append(reference.encode_array(c, 0, ENC))
        enc, dec = zolva.Encoder(), zolva.Decoder()

        def both(k):
            return enc.encode(plain[k]), dec.decode(stepped[k])

        with ThreadPoolExecutor(THREADS) as pool:
            results = list(pool.map(both, range(MIXED_CHUNKS)))
        encoded = [np.frombuffer(e, dtype=np.uint8) for e, _ in results]
        decoded = [np.frombuffer(d, dtype=np.uint8) for _, d in results]

        # Which previous byte gave a chunk's first code is unique, the code
        # being a bijection of it; the chain of them is the serial order,
        # and in it the outputs are one serial run's.
        prevs = [next(p for p in range(256) if ENC[(int(c[0]) - p) & 255] == o[0])
                 for c, o in zip(plain, encoded)]
        order = assert_one_serial_chain(prevs, [int(c[-1]) for c in plain])
        serial_in = np.concatenate([plain[k] for k in order])
        serial_out = np.concatenate([encoded[k] for k in order])
        assert np.array_equal(serial_out, reference.encode_array(serial_in, 0, ENC))
        assert (enc.bytes, enc.ones_in, enc.ones_out) == (
            int(sizes.sum()), ones(serial_in), ones(serial_out))

        prevs = [(int(o[0]) - int(DEC[c[0]])) & 255 for c, o in zip(stepped, decoded)]
        order = assert_one_serial_chain(prevs, [int(o[-1]) for o in decoded])
        serial_in = np.concatenate([stepped[k] for k in order])
        serial_out = np.concatenate([decoded[k] for k in order])
        assert np.array_equal(serial_out, reference.decode_array(serial_in, 0, DEC))


# The calls that let the GIL go on long inputs.
LONG_CALLS = [
    ("encode", lambda x, y: zolva.encode(x, out=y)),
    ("decode", lambda x, y: zolva.decode(x, out=y)),
    ("Encoder.encode", lambda x, y: zolva.Encoder().encode(x, out=y)),
    ("Decoder.decode", lambda x, y: zolva.Decoder().decode(x, out=y)),
    ("encode to new bytes", lambda x, y: zolva.encode(x)),
    ("byte planes", lambda x, y: zolva._zolva._encode_planes(x, 2, out=y)),
    ("byte planes decoded", lambda x, y: zolva._zolva._decode_planes(x, 2, out=y)),
]
# Long enough that a thread kept waiting for the GIL all along shows.
LONG_CALL_SECONDS = 0.1


@pytest.mark.parametrize("name, call", LONG_CALLS, ids=[c[0] for c in LONG_CALLS])
def test_other_threads_run_while_a_long_call_codes(name, call):
    # A thread that only loops and reads the clock: were the GIL kept during
    # the call, its longest pause would be the whole call; let go, it is
    # that of the interpreter's switches (5 ms), or of the machine's load.
    zolva._force_kernel("scalar")  # the slowest, for a long call
    try:
        size = 16 << 20
        while True:
            x = np.random.default_rng(24).integers(0, 256, size, dtype=np.uint8)
            y = np.empty_like(x)
            started, stop, longest = threading.Event(), threading.Event(), [0.0]

            def tick():
                last = time.perf_counter()
                started.set()
                while not stop.is_set():
                    now = time.perf_counter()
                    longest[0] = max(longest[0], now - last)
                    last = now

            ticker = threading.Thread(target=tick)
            ticker.start()
            started.wait()
            begin = time.perf_counter()
            try:
                call(x, y)
                took = time.perf_counter() - begin
            finally:
                stop.set()
                ticker.join()
            if took >= LONG_CALL_SECONDS or size >= 512 << 20:
                break
            size *= 2
    finally:
        zolva._force_kernel("auto")
    assert took >= LONG_CALL_SECONDS, "no call long enough to tell: %.3f s on %d bytes" % (took, size)
    assert longest[0] < took / 4, "another thread stopped for %.3f s of a %.3f s call" % (longest[0], took)
