#!/usr/bin/python3
"""The Python module zolva against the numpy script that a user would write
instead, in memory and file to file.

In memory: zolva.encode and zolva.decode with out= (the kernel chosen at
start-up, then the scalar one forced), returning a new bytes object (whose
fresh pages the system faults in as the kernel writes them), the numpy
script written out below
(np.subtract and a table lookup; a lookup and np.cumsum for decode), and
bench/reference.py's encode_array and decode_array over its 1 MiB chunks.
File to file: the zolva tool (zolva c, zolva d), bench/reference.py run as a
script with its own file I/O, and the module between np.fromfile and tofile.
Every contender runs once per round, round after round, so that a slow spell
of the machine hits all of them alike; the figures are medians. The outputs
are checked against each other first, outside the timing.

  bench/python_codec.py [-s MIB] [-r ROUNDS] [-d DIR] [-z ZOLVA] [-m DIR] [-p CPU]
    -s  size of the input in MiB (default 128)
    -r  rounds (default 11)
    -d  where the files go (default /dev/shm)
    -z  the zolva tool (default build/release/bin/zolva; none: no file runs)
    -m  the directory holding the built package zolva (default
        build/release/python when it is there, else the installed one)
    -p  pin the process and the tools it runs to this CPU
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import reference  # noqa: E402

# --- the numpy script -----------------------------------------------------------


def numpy_tables():
    ones = np.array([bin(b).count("1") for b in range(256)])
    v1 = np.argsort(ones, kind="stable").astype(np.uint8)  # rank -> byte
    v2 = np.argsort(v1).astype(np.uint8)  # byte -> rank
    d = np.arange(256)
    index = np.where(d < 128, 2 * d, 511 - 2 * d)  # circular difference -> delta index
    n = np.arange(256)
    step = np.where(n % 2 == 0, n // 2, -(n + 1) // 2) % 256  # delta index -> difference
    return v1[index], step[v2].astype(np.uint8)


ENC, STEP = numpy_tables()


def numpy_encode(x, out):
    np.subtract(x[1:], x[:-1], out=out[1:])  # uint8 wraps: the circular difference
    out[0] = x[0]
    np.take(ENC, out, out=out, mode="clip")


def numpy_decode(y, out):
    np.take(STEP, y, out=out, mode="clip")
    np.cumsum(out, dtype=np.uint8, out=out)


# --- reference.py's functions over its chunks ------------------------------------------

REF_ENC, REF_DEC = reference.encode_tables(), reference.decode_tables()


def reference_encode(x, out):
    prev = 0
    for i in range(0, x.size, reference.CHUNK):
        chunk = x[i:i + reference.CHUNK]
        out[i:i + chunk.size] = reference.encode_array(chunk, prev, REF_ENC)
        prev = chunk[-1]


def reference_decode(y, out):
    prev = 0
    for i in range(0, y.size, reference.CHUNK):
        out[i:i + reference.CHUNK] = reference.decode_array(y[i:i + reference.CHUNK], prev, REF_DEC)
        prev = out[min(i + reference.CHUNK, y.size) - 1]


# --- timing -------------------------------------------------------------------------------


def import_zolva(module_dir):
    if module_dir is None:
        built = os.path.join(ROOT, "build", "release", "python")
        module_dir = built if os.path.isdir(os.path.join(built, "zolva")) else None
    if module_dir is not None:
        sys.path.insert(0, os.path.abspath(module_dir))
    import zolva

    return zolva


def with_kernel(zolva, name, call):
    def run():
        zolva._force_kernel(name)
        try:
            call()
        finally:
            zolva._force_kernel("auto")

    return run


def rounds_of(contenders, rounds):
    """Runs every contender once per round; returns {name: [seconds]}."""
    times = {name: [] for name, _ in contenders}
    for _ in range(rounds):
        for name, run in contenders:
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    return times


def report(title, times, size, peers, targets=None, within=None):
    print("\n%s (%d MiB, medians of %d rounds)" % (title, size >> 20, len(next(iter(times.values())))))
    medians = {name: statistics.median(t) for name, t in times.items()}
    width = max(len(n) for n in medians)
    head = "  %-*s %10s %10s %8s" % (width, "", "ms", "MB/s", "ns/byte")
    print(head + "".join(" %14s" % ("x " + p) for p in peers))
    for name, m in medians.items():
        line = "  %-*s %10.1f %10.0f %8.2f" % (width, name, m * 1e3, size / m / 1e6, m * 1e9 / size)
        print(line + "".join(" %14.2f" % (medians[p] / m) for p in peers))
    for name, peer, want in targets or []:
        got = medians[peer] / medians[name]
        print("  target: %s %.1f times faster than %s: %.2f, %s"
              % (name, want, peer, got, "met" if got >= want else "NOT met"))
    for name, peer, most in within or []:
        got = medians[name] / medians[peer]
        print("  target: %s at most %.1f times the time of %s: %.2f, %s"
              % (name, most, peer, got, "met" if got <= most else "NOT met"))


def main():
    ap = argparse.ArgumentParser(description=__doc__, add_help=True,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("-s", type=int, default=128, metavar="MIB")
    ap.add_argument("-r", type=int, default=11, metavar="ROUNDS")
    ap.add_argument("-d", default="/dev/shm", metavar="DIR")
    ap.add_argument("-z", default=os.path.join(ROOT, "build", "release", "bin", "zolva"),
                    metavar="ZOLVA")
    ap.add_argument("-m", default=None, metavar="DIR")
    ap.add_argument("-p", type=int, default=None, metavar="CPU")
    args = ap.parse_args()
    if args.p is not None:
        os.sched_setaffinity(0, {args.p})
    zolva = import_zolva(args.m)
    size = args.s << 20
    chosen = zolva._force_kernel("auto")
    print("zolva %s from %s; kernel chosen at start-up: %s; numpy %s"
          % (zolva.__version__, zolva.__file__, chosen, np.__version__))

    x = np.random.default_rng(20240615).integers(0, 256, size, dtype=np.uint8)
    y, z = np.empty_like(x), np.empty_like(x)

    # The contenders agree, on the whole input.
    expected = zolva.encode(x)
    for encode in (numpy_encode, reference_encode):
        encode(x, y)
        assert y.tobytes() == expected, encode.__name__
    for decode in (numpy_decode, reference_decode):
        decode(y, z)
        assert np.array_equal(z, x), decode.__name__
    zolva.decode(y, out=z)
    assert np.array_equal(z, x)

    auto, scalar = "zolva " + chosen, "zolva scalar"
    fresh = auto + ", new bytes"
    enc = [
        (auto, lambda: zolva.encode(x, out=y)),
        (fresh, lambda: zolva.encode(x)),
        (scalar, with_kernel(zolva, "scalar", lambda: zolva.encode(x, out=y))),
        ("numpy", lambda: numpy_encode(x, y)),
        ("reference.py", lambda: reference_encode(x, y)),
    ]
    dec = [
        (auto, lambda: zolva.decode(y, out=z)),
        (fresh, lambda: zolva.decode(y)),
        (scalar, with_kernel(zolva, "scalar", lambda: zolva.decode(y, out=z))),
        ("numpy", lambda: numpy_decode(y, z)),
        ("reference.py", lambda: reference_decode(y, z)),
    ]
    if chosen == "scalar":
        enc, dec = enc[2:], dec[2:]
    # A new object at most twice the time of writing into an existing one.
    within = [] if chosen == "scalar" else [(fresh, auto, 2)]
    targets_enc = [(auto, "numpy", 6), (scalar, "numpy", 3)]
    targets_dec = [(auto, "numpy", 10), (scalar, "numpy", 5)]
    if chosen == "scalar":
        targets_enc, targets_dec = targets_enc[1:], targets_dec[1:]
    report("encode in memory", rounds_of(enc, args.r), size, ["numpy", "reference.py"], targets_enc,
           within)
    report("decode in memory", rounds_of(dec, args.r), size, ["numpy", "reference.py"], targets_dec,
           within)

    if not args.z or not os.access(args.z, os.X_OK):
        print("\nno zolva tool at %s: no file-to-file runs (-z)" % args.z)
        return 0
    work = tempfile.mkdtemp(prefix="zolva-python-bench.", dir=args.d)
    try:
        file_runs(zolva, x, args, work, size)
    finally:
        shutil.rmtree(work)
    return 0


def file_runs(zolva, x, args, work, size):
    src = os.path.join(work, "in")
    x.tofile(src)
    script = os.path.join(HERE, "reference.py")
    quiet = {"stdout": subprocess.DEVNULL, "check": True}

    # Each run writes a new file: truncating a large one costs time.
    def fresh(path, run):
        def go():
            if os.path.exists(path):
                os.unlink(path)
            run()

        return go

    def module_encode():
        a = np.fromfile(src, dtype=np.uint8)
        zolva.encode(a, out=a)
        a.tofile(os.path.join(work, "out"))

    def module_decode():
        a = np.fromfile(src + ".vlx", dtype=np.uint8)
        zolva.decode(a, out=a)
        a.tofile(os.path.join(work, "out"))

    subprocess.run([args.z, "c", src], **quiet)
    subprocess.run([sys.executable, script, "encode", src, os.path.join(work, "ref")], **quiet)
    with open(src + ".vlx", "rb") as f, open(os.path.join(work, "ref"), "rb") as g:
        assert f.read() == g.read(), "the tool and reference.py differ"
    out, orig = os.path.join(work, "out"), src + ".vlx.orig"
    enc = [
        ("zolva c", fresh(src + ".vlx", lambda: subprocess.run([args.z, "c", src], **quiet))),
        ("reference.py encode", fresh(out, lambda: subprocess.run(
            [sys.executable, script, "encode", src, out], **quiet))),
        ("module, fromfile/tofile", fresh(out, module_encode)),
    ]
    dec = [
        ("zolva d", fresh(orig, lambda: subprocess.run([args.z, "d", src + ".vlx"], **quiet))),
        ("reference.py decode", fresh(out, lambda: subprocess.run(
            [sys.executable, script, "decode", src + ".vlx", out], **quiet))),
        ("module, fromfile/tofile", fresh(out, module_decode)),
    ]
    report("encode file to file in %s" % args.d, rounds_of(enc, args.r), size, ["reference.py encode"])
    report("decode file to file in %s" % args.d, rounds_of(dec, args.r), size, ["reference.py decode"])


if __name__ == "__main__":
    sys.exit(main())
