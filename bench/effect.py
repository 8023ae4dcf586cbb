#!/usr/bin/python3
"""What the transform does for a compressor: over data of several real kinds,
the share of one bits before and after `zolva c`, and the size that
`zstd -19` and `xz -9` make of the data as it is (plain) and of its encoding
(encoded).

Each kind is a file of a Debian package, named with the package's installed
version, or made here from a fixed seed; the sha256 of every input is
printed, so that a figure can be traced to its bytes. Prints two Markdown
tables: the inputs, and the figures per kind.

  bench/effect.py [-z ZOLVA] [-d DIR]
    -z  the zolva binary (default build/release/bin/zolva)
    -d  where the inputs go (default: a scratch directory under TMPDIR)
"""
import argparse
import gzip
import hashlib
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE_DATA = "/usr/share/matplotlib/mpl-data/sample_data"


def fail(message):
    sys.exit("effect.py: " + message)


def package_of(path):
    """The Debian package that holds path, with its installed version."""
    real = os.path.realpath(path)
    for candidate in (path, real, real.replace("/usr/", "/", 1)):
        run = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if run.returncode == 0:
            name = run.stdout.split(":")[0].split(",")[0].strip()
            version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name],
                                     capture_output=True, text=True, check=True).stdout
            return "%s %s" % (name, version)
    fail("no Debian package holds %s" % path)


def read_packaged(path, package_hint):
    if not os.path.exists(path):
        fail("%s is missing (Debian package %s)" % (path, package_hint))
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if path.endswith(".gz") else data


class Generator:
    """xorshift64*: a fixed sequence for a seed on every machine and Python."""

    def __init__(self, seed):
        self.state = seed or 1

    def next(self):
        x = self.state
        x ^= x >> 12
        x ^= (x << 25) & 0xFFFFFFFFFFFFFFFF
        x ^= x >> 27
        self.state = x
        return (x * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF

    def unit(self):
        return self.next() / 2.0**64


# --- the kinds ------------------------------------------------------------------


def manual_page():
    path = "/usr/share/man/man1/bash.1.gz"
    return read_packaged(path, "bash"), "`%s` of %s, unpacked (roff source)" % (path, package_of(path))


def readme():
    path = "/usr/share/doc/coreutils/README.gz"
    return read_packaged(path, "coreutils"), "`%s` of %s, unpacked (English text)" % (path, package_of(path))


def sensor():
    """A membrane potential recording, float32 samples, scaled to 0..255."""
    path = SAMPLE_DATA + "/membrane.dat"
    raw = read_packaged(path, "python-matplotlib-data")
    import numpy as np
    x = np.frombuffer(raw, dtype="<f4").astype(np.float64)
    lo, hi = x.min(), x.max()
    data = np.rint((x - lo) * (255.0 / (hi - lo))).astype(np.uint8).tobytes()
    return data, ("`%s` of %s: %d float32 samples scaled linearly to 8 bits"
                  % (path, package_of(path), len(x)))


def audio():
    """8-bit unsigned PCM at 8 kHz: notes with three harmonics and a decay, and noise."""
    rate, seconds, note = 8000, 32, 2000
    rng = Generator(20)
    out = bytearray()
    for _ in range(rate * seconds // note):
        f = 110.0 * 2 ** (int(rng.unit() * 24) / 12.0)
        for i in range(note):
            t = i / rate
            s = sum(a * math.sin(2 * math.pi * f * k * t) for k, a in ((1, 0.6), (2, 0.25), (3, 0.1)))
            s = s * math.exp(-3.0 * t) + 0.02 * (rng.unit() - 0.5)
            out.append(max(0, min(255, 128 + round(120 * s))))
    return bytes(out), "made here: %d s of 8-bit PCM at %d Hz, notes of three harmonics, seed 20" % (
        seconds, rate)


def image():
    path = SAMPLE_DATA + "/grace_hopper.jpg"
    if not os.path.exists(path):
        fail("%s is missing (Debian package python-matplotlib-data)" % path)
    import PIL
    from PIL import Image
    with Image.open(path) as im:
        grey = im.convert("L")
        header = b"P5\n%d %d\n255\n" % grey.size
        data = header + grey.tobytes()
        size = grey.size
    return data, "`%s` of %s in greyscale (python3-pil %s), raw PGM %dx%d" % (
        path, package_of(path), package_of(PIL.__file__).split()[1],
        size[0], size[1])


def binary():
    path = "/bin/bash"
    return read_packaged(path, "bash"), "`%s` of %s (%s)" % (
        path, package_of(path), subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                               text=True, check=True).stdout.strip())


def random_bytes():
    rng = Generator(7)
    n = 1 << 20
    return b"".join(rng.next().to_bytes(8, "little") for _ in range(n // 8)), \
        "made here: 1 MiB from xorshift64*, seed 7"


KINDS = [("manual page", manual_page), ("README", readme), ("sensor", sensor), ("audio", audio),
         ("image", image), ("binary", binary), ("random", random_bytes)]


# --- the figures ------------------------------------------------------------------


def compressed_size(command, path):
    with open(path, "rb") as f:
        run = subprocess.run(command, stdin=f, capture_output=True, check=True)
    return len(run.stdout)


def change(plain, encoded):
    return "%+.1f %%" % (100.0 * (encoded - plain) / plain)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-z", default=os.path.join(HERE, "..", "build", "release", "bin", "zolva"))
    parser.add_argument("-d")
    args = parser.parse_args()
    zolva = os.path.abspath(args.z)
    if not os.access(zolva, os.X_OK):
        fail("no zolva binary at %s (build the release preset, or -z)" % zolva)
    for tool, package in (("zstd", "zstd"), ("xz", "xz-utils"), ("dpkg-query", "dpkg")):
        if not shutil.which(tool):
            fail("%s is missing (Debian package %s)" % (tool, package))
    for module, package in (("numpy", "python3-numpy"), ("PIL", "python3-pil")):
        try:
            __import__(module)
        except ImportError:
            fail("%s lacks %s (Debian package %s)" % (sys.executable, module, package))
    work = tempfile.mkdtemp(prefix="zolva-effect.", dir=args.d)
    try:
        report(zolva, work)
    finally:
        shutil.rmtree(work)


def report(zolva, work):
    compressors = [("zstd -19", ["zstd", "-19", "-q", "-c"]), ("xz -9", ["xz", "-9", "-c"])]
    versions = [subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Version}", p], capture_output=True,
                               text=True).stdout for p in ("zstd", "xz-utils")]
    inputs, rows = [], []
    for kind, make in KINDS:
        data, source = make()
        path = os.path.join(work, kind.replace(" ", "_"))
        with open(path, "wb") as f:
            f.write(data)
        run = subprocess.run([zolva, "c", path], capture_output=True, text=True, check=True)
        ones_in, ones_out = run.stdout.splitlines()[-1].split("\t")
        row = [kind, ones_in, ones_out]
        for _, command in compressors:
            plain = compressed_size(command, path)
            encoded = compressed_size(command, path + ".vlx")
            row += [str(plain), "%d (%s)" % (encoded, change(plain, encoded))]
        inputs.append([kind, source, str(len(data)), "`%s`" % hashlib.sha256(data).hexdigest()])
        rows.append(row)
    table(["kind", "input", "bytes", "sha256"], inputs)
    print()
    print("Compressors: %s." % ", ".join(versions))
    print()
    head = ["kind", "one bits in", "one bits out"]
    for name, _ in compressors:
        head += ["%s plain" % name, "%s encoded" % name]
    table(head, rows)


def table(head, rows):
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for r in rows:
        print("| " + " | ".join(r) + " |")


if __name__ == "__main__":
    main()
