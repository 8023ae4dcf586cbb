#!/usr/bin/python3
"""The numcodecs codec zolva.numcodecs.Zolva as a Zarr filter: the sizes that
filter chains make of arrays of several kinds, and the speed of the filters
on 1 MiB chunks.

Sizes: each input is cut into chunks of 1 MiB (or is one chunk), each chunk
goes through the filters and the compressor as Zarr would store it, and the
figure is raw bytes / stored bytes (higher is better). Each input is a file
of a Debian package, named with the package's installed version, or made
here from a fixed seed; its sha256 is printed, so that a figure can be
traced to its bytes.

Speeds: encode and decode of one 1 MiB chunk of the uint16 signal, GB/s of
raw bytes, the best of the repetitions (-n), with outputs checked against
each other first; numcodecs' Delta('u1') is the existing filter that makes
the same sizes. Then the same filters on a large chunk (-s), each call
returning a new object as Zarr calls them; and on the 1 MiB chunk the
multi-byte configuration Zolva(elementsize=2) against the two filters
Shuffle(2) and Zolva() whose stream it gives in one pass. Prints Markdown
tables.

  bench/arrays.py [-m DIR] [-p CPU] [-n REPEATS] [-s MIB]
    -m  the directory holding the built package zolva (default
        build/release/python when it is there, else the installed one)
    -p  pin the process to this CPU
    -n  repetitions of each timed call (default 50; at most 10 on the large chunk)
    -s  the large chunk's size in MiB (default 256)
"""
import argparse
import hashlib
import os
import platform
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from effect import SAMPLE_DATA, fail, package_of, read_packaged, readme, table  # noqa: E402

MIB = 1 << 20


# --- the inputs: (name, dtype, array, where it comes from) ------------------------


def signal(np):
    """A slow oscillation with a drift and noise, as a sensor gives."""
    rng = np.random.default_rng(26)
    t = np.arange(2 * MIB)
    x = 32768 + 12000 * np.sin(t / 900) + 3000 * np.sin(t / 97) + t / 500 + rng.normal(0, 6, t.size)
    return x.astype("<u2"), "made here: %d uint16 samples, two sines, a drift, noise (seed 26)" % t.size


def mri(np):
    path = SAMPLE_DATA + "/s1045.ima.gz"
    raw = read_packaged(path, "python-matplotlib-data")
    # Big-endian on disk; stored as little-endian here, as most arrays are.
    return np.frombuffer(raw, dtype=">u2").astype("<u2"), "`%s` of %s: an MRI slice, 256x256 uint16" % (
        path, package_of(path))


def terrain(np):
    path = SAMPLE_DATA + "/jacksboro_fault_dem.npz"
    if not os.path.exists(path):
        fail("%s is missing (Debian package python-matplotlib-data)" % path)
    x = np.load(path)["elevation"]
    return x.astype("<i2").reshape(-1), "`%s` of %s: elevations, %dx%d int16" % (
        path, package_of(path), x.shape[1], x.shape[0])


def photo(np):
    path = SAMPLE_DATA + "/grace_hopper.jpg"
    if not os.path.exists(path):
        fail("%s is missing (Debian package python-matplotlib-data)" % path)
    import PIL
    from PIL import Image
    with Image.open(path) as im:
        rgb = np.asarray(im.convert("RGB"))
    return rgb.reshape(-1).copy(), "`%s` of %s, RGB %dx%d uint8 (python3-pil %s)" % (
        path, package_of(path), rgb.shape[1], rgb.shape[0], package_of(PIL.__file__).split()[1])


def text(np):
    data, source = readme()
    return np.frombuffer(data, dtype="u1"), source


INPUTS = [("uint16 signal", signal), ("MRI slice", mri), ("terrain", terrain), ("RGB photo", photo),
          ("text", text)]


# --- sizes ---------------------------------------------------------------------


def chains(numcodecs, Zolva, itemsize):
    """(name, filters, compressor) of the chains compared on one input."""
    zstd = numcodecs.Zstd(level=3)
    bitshuffle = numcodecs.Blosc(cname="lz4", clevel=5, shuffle=numcodecs.Blosc.BITSHUFFLE)
    # Zarr's default compressor: lz4 with the byte shuffle of the item size.
    blosc = numcodecs.Blosc(cname="lz4", clevel=5, shuffle=numcodecs.Blosc.SHUFFLE)
    dtype = {1: "u1", 2: "<u2", 4: "<u4"}[itemsize]
    shuffle = [numcodecs.Shuffle(elementsize=itemsize)] if itemsize > 1 else []
    return [
        ("Zstd", [], zstd),
        ("Shuffle", shuffle, zstd),
        ("Shuffle, zolva", shuffle + [Zolva()], zstd),
        ("Shuffle, Delta('u1')", shuffle + [numcodecs.Delta(dtype="u1")], zstd),
        ("Delta(dtype)", [numcodecs.Delta(dtype=dtype)], zstd),
        ("zolva", [Zolva()], zstd),
        ("bitshuffle (Blosc)", [], bitshuffle),
        ("zolva, bitshuffle", [Zolva()], bitshuffle),
        ("Delta('u1'), bitshuffle", [numcodecs.Delta(dtype="u1")], bitshuffle),
        ("zolva(elementsize)", [Zolva(elementsize=itemsize)], zstd),
        ("Blosc", [], blosc),
        ("zolva, Blosc", [Zolva()], blosc),
        ("zolva(elementsize), Blosc", [Zolva(elementsize=itemsize)], blosc),
    ]


def stored_size(data, filters, compressor):
    from numcodecs.compat import ensure_bytes
    total = 0
    for start in range(0, data.nbytes, MIB):
        chunk = data[start // data.itemsize:(start + MIB) // data.itemsize]
        coded = chunk
        for f in filters:
            coded = f.encode(coded)
        stored = compressor.encode(coded)
        total += len(stored)
        # Each chain must give the chunk back exactly.
        back = compressor.decode(stored)
        for f in reversed(filters):
            back = f.decode(back)
        if ensure_bytes(back) != chunk.tobytes():
            fail("a chain did not give a chunk back: %s" % [type(f).__name__ for f in filters])
    return total


# --- speeds --------------------------------------------------------------------


def best(repeats, call):
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        call()
        times.append(time.perf_counter() - t)
    return min(times)


def timed_pairs(repeats, pairs):
    """[(name, encode GB/s, decode GB/s)] of (name, raw bytes, encode, decode)."""
    return [(name, n / best(repeats, enc) / 1e9, n / best(repeats, dec) / 1e9)
            for name, n, enc, dec in pairs]


def checked(filters, chunk):
    """The chunk through the filters, checked to come back exactly."""
    from numcodecs.compat import ensure_bytes
    coded = chunk
    for f in filters:
        coded = f.encode(coded)
    back = coded
    for f in reversed(filters):
        back = f.decode(back)
    if ensure_bytes(back) != chunk.tobytes():
        fail("%s did not give the chunk back" % [type(f).__name__ for f in filters])
    return coded


def speeds(np, numcodecs, Zolva, chunk, repeats):
    zolva, delta = Zolva(), numcodecs.Delta(dtype="u1")
    z_enc, d_enc = checked([zolva], chunk), checked([delta], chunk)
    out = np.empty_like(chunk)
    if zolva.decode(z_enc, out=out) is not out or out.tobytes() != chunk.tobytes():
        fail("zolva did not give the chunk back")
    return timed_pairs(repeats, [
        ("zolva.numcodecs.Zolva()", chunk.nbytes, lambda: zolva.encode(chunk),
         lambda: zolva.decode(z_enc, out=out)),
        ("numcodecs.Delta('u1')", chunk.nbytes, lambda: delta.encode(chunk),
         lambda: delta.decode(d_enc, out=out))])


def large_speeds(np, numcodecs, Zolva, chunk, repeats):
    """The filters on a large chunk, each call returning a new object (as
    Zarr calls filters) and writing into an existing array, and a copy of
    the chunk into an existing array: the memory's own speed."""
    zolva, delta = Zolva(), numcodecs.Delta(dtype="u1")
    z_enc, d_enc = checked([zolva], chunk), checked([delta], chunk)
    out = np.empty_like(chunk)
    return timed_pairs(repeats, [
        ("zolva.numcodecs.Zolva()", chunk.nbytes, lambda: zolva.encode(chunk), lambda: zolva.decode(z_enc)),
        ("numcodecs.Delta('u1')", chunk.nbytes, lambda: delta.encode(chunk), lambda: delta.decode(d_enc)),
        ("Zolva(), decode(out=)", chunk.nbytes, lambda: zolva.encode(chunk),
         lambda: zolva.decode(z_enc, out=out)),
        ("Delta('u1'), decode(out=)", chunk.nbytes, lambda: delta.encode(chunk),
         lambda: delta.decode(d_enc, out=out)),
        ("numpy.copyto (both ways)", chunk.nbytes, lambda: np.copyto(out, chunk),
         lambda: np.copyto(out, chunk))])


def planes_speeds(numcodecs, Zolva, chunk, repeats):
    """Zolva(elementsize=2) in one pass against Shuffle(2) then Zolva()."""
    one, two = [Zolva(elementsize=2)], [numcodecs.Shuffle(elementsize=2), Zolva()]
    one_enc, two_enc = checked(one, chunk), checked(two, chunk)
    if bytes(one_enc) != bytes(two_enc):
        fail("Zolva(elementsize=2) and Shuffle(2), Zolva() differ")

    def encode_all(filters):
        def run():
            coded = chunk
            for f in filters:
                coded = f.encode(coded)
        return run

    def decode_all(filters, coded):
        def run():
            back = coded
            for f in reversed(filters):
                back = f.decode(back)
        return run

    return timed_pairs(repeats, [
        ("Zolva(elementsize=2)", chunk.nbytes, encode_all(one), decode_all(one, one_enc)),
        ("Shuffle(elementsize=2), Zolva()", chunk.nbytes, encode_all(two), decode_all(two, two_enc))])


def speed_table(title, rows):
    print(title)
    print()
    table(["filter", "encode", "decode"], [[n, "%.2f" % e, "%.2f" % d] for n, e, d in rows])
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-m")
    parser.add_argument("-p", type=int)
    parser.add_argument("-n", type=int, default=50)
    parser.add_argument("-s", type=int, default=256)
    args = parser.parse_args()
    built = args.m or os.path.join(ROOT, "build", "release", "python")
    if os.path.isdir(os.path.join(built, "zolva")):
        sys.path.insert(0, os.path.abspath(built))
    elif args.m:
        fail("no package zolva in %s" % args.m)
    if args.p is not None:
        os.sched_setaffinity(0, {args.p})
    for module, package in (("numpy", "python3-numpy"), ("numcodecs", "python3-numcodecs"),
                            ("PIL", "python3-pil"), ("zolva", "python3-zolva or a build of it")):
        try:
            __import__(module)
        except ImportError:
            fail("%s lacks %s (%s)" % (sys.executable, module, package))
    import numcodecs
    import numpy as np
    import zolva
    from zolva.numcodecs import Zolva

    made = [(name, *make(np)) for name, make in INPUTS]
    table(["input", "source", "bytes", "sha256"],
          [[name, source, str(data.nbytes), "`%s`" % hashlib.sha256(data.tobytes()).hexdigest()]
           for name, data, source in made])
    print()
    names = [c[0] for c in chains(numcodecs, Zolva, 2)]
    rows = []
    for name, data, _ in made:
        sizes = [stored_size(data, f, c) for _, f, c in chains(numcodecs, Zolva, data.itemsize)]
        rows.append([name] + ["%.2f" % (data.nbytes / s) for s in sizes])
    print("raw / stored, chunks of 1 MiB (Shuffle: none on 8-bit data; Zstd level 3, Blosc lz4 level 5):")
    print()
    table(["input"] + names, rows)
    print()

    chunk = made[0][1][:MIB // 2].view("u1")
    cpu = "unpinned" if args.p is None else "pinned to CPU %d" % args.p
    rows = speeds(np, numcodecs, Zolva, chunk, args.n)
    speed_table("1 MiB chunk of the uint16 signal, GB/s, best of %d, %s:" % (args.n, cpu), rows)
    (z_enc, z_dec), (d_enc, d_dec) = [(e, d) for _, e, d in rows]
    print("zolva against Delta('u1'): encode %.2fx, decode %.1fx as fast." % (z_enc / d_enc, z_dec / d_dec))
    print()

    signal_u16 = made[0][1]
    large = np.resize(signal_u16, args.s * MIB // 2)
    rows = large_speeds(np, numcodecs, Zolva, large, min(args.n, 10))
    speed_table("%d MiB chunk of the uint16 signal, GB/s, best of %d, %s:" % (args.s, min(args.n, 10), cpu),
                rows)
    (z_enc, z_dec), (d_enc, d_dec), (_, z_out), (_, d_out), _ = [(e, d) for _, e, d in rows]
    print("zolva against Delta('u1'): encode in %.2fx Delta's time (target: at most 1.5); decode %.1fx "
          "as fast returning new objects, %.1fx into out= (target: at least 10)."
          % (d_enc / z_enc, z_dec / d_dec, z_out / d_out))
    print()
    del large

    rows = planes_speeds(numcodecs, Zolva, signal_u16[:MIB // 2], args.n)
    speed_table("Multi-byte data: 1 MiB chunk of the uint16 signal, one pass against two filters, "
                "GB/s, best of %d, %s:" % (args.n, cpu), rows)
    (o_enc, o_dec), (t_enc, t_dec) = [(e, d) for _, e, d in rows]
    print("One pass against the two filters: encode %.1fx, decode %.1fx as fast." % (o_enc / t_enc, o_dec / t_dec))
    print()

    print("zolva %s (kernel %s), numcodecs %s, numpy %s, Python %s, %s; %s." % (
        zolva.__version__, zolva._available_kernels()[-1], numcodecs.__version__, np.__version__,
        platform.python_version(), processor(), subprocess.run(
            ["dpkg-query", "-W", "-f=${Package} ${Version}", "python3-numcodecs"],
            capture_output=True, text=True).stdout or "numcodecs not from a Debian package"))


def processor():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "an unknown CPU"


if __name__ == "__main__":
    main()
