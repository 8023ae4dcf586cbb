#!/usr/bin/python3
"""zolva.open against gzip.open on the same text: line iteration (binary and
text mode), reading it whole, and what seeking costs.

The text is made here from a fixed seed: lines of 3 to 14 words, about 60
bytes each. It is written once with zolva.open and once with gzip.open
(level 9, gzip's default), and a plain copy is read with open() for the floor.
Every contender runs once per round, round after round, so that a slow spell
of the machine hits all of them alike; the figures are medians. What each
reads is checked first, outside the timing.

  bench/python_files.py [-s MIB] [-r ROUNDS] [-d DIR] [-m DIR]
    -s  size of the text in MiB (default 8)
    -r  rounds (default 11)
    -d  where the files go (default /dev/shm)
    -m  the directory holding the built package zolva (default
        build/release/python when it is there, else the installed one)

Pin it from outside, e.g. taskset -c 8 bench/python_files.py.
"""
import argparse
import gzip
import os
import random
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from python_codec import import_zolva, report, rounds_of  # noqa: E402

WORDS = ("the of and a to in is you that it he was for on are as with his they I at be this have "
         "from or one had by word but not what all were we when your can said there use an each "
         "which she do how their if will up other about out many then them these so some her would "
         "make like him into time has look two more write go see number no way could people my than "
         "first water been call who oil its now find long down day did get come made may part").split()


def make_text(size):
    rng = random.Random(31)
    lines, n = [], 0
    while n < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(3, 15))) + "\n"
        lines.append(line)
        n += len(line)
    return "".join(lines).encode("ascii")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("-s", type=int, default=8, metavar="MIB")
    ap.add_argument("-r", type=int, default=11, metavar="ROUNDS")
    ap.add_argument("-d", default="/dev/shm", metavar="DIR")
    ap.add_argument("-m", default=None, metavar="DIR")
    args = ap.parse_args()
    zolva = import_zolva(args.m)
    text = make_text(args.s << 20)
    size = len(text)

    with tempfile.TemporaryDirectory(dir=args.d) as work:
        plain, coded, gzipped = (os.path.join(work, "text" + ext) for ext in ("", ".vlx", ".gz"))
        with open(plain, "wb") as f:
            f.write(text)
        with zolva.open(coded, "wb") as f:
            f.write(text)
        with gzip.open(gzipped, "wb") as f:
            f.write(text)

        def lines(opener, path, mode="rb"):
            def run():
                with opener(path, mode) as f:
                    for _ in f:
                        pass
            return run

        def whole(opener, path):
            def run():
                with opener(path, "rb") as f:
                    f.read()
            return run

        def seeks(opener, path):
            # To the end from the start (decoding all of it), then back to
            # the middle (rewinding, decoding half).
            def run():
                with opener(path, "rb") as f:
                    f.seek(0, os.SEEK_END)
                    f.seek(size // 2)
            return run

        for opener, path in ((zolva.open, coded), (gzip.open, gzipped)):
            with opener(path, "rb") as f:
                assert b"".join(f) == text
            with opener(path, "rt", encoding="ascii") as f:
                assert sum(map(len, f)) == size
            with opener(path, "rb") as f:
                assert f.seek(0, os.SEEK_END) == size and f.seek(size // 2) == size // 2
                assert f.read(100) == text[size // 2:size // 2 + 100]

        times = rounds_of([
            ("zolva.open", lines(zolva.open, coded)),
            ("gzip.open", lines(gzip.open, gzipped)),
            ("open", lines(open, plain)),
        ], args.r)
        report("for line in f (bytes)", times, size, ["gzip.open"])
        ratio = statistics.median(times["zolva.open"]) / statistics.median(times["gzip.open"])
        print("  target: zolva.open in at most 2 times gzip.open's time: %.2f times, %s"
              % (ratio, "met" if ratio <= 2 else "NOT met"))
        report("for line in f (text, 'rt', ascii)", rounds_of([
            ("zolva.open", lines(lambda p, m: zolva.open(p, "rt", encoding="ascii"), coded)),
            ("gzip.open", lines(lambda p, m: gzip.open(p, "rt", encoding="ascii"), gzipped)),
            ("open", lines(lambda p, m: open(p, "rt", encoding="ascii"), plain)),
        ], args.r), size, ["gzip.open"])
        report("f.read()", rounds_of([
            ("zolva.open", whole(zolva.open, coded)),
            ("gzip.open", whole(gzip.open, gzipped)),
            ("open", whole(open, plain)),
        ], args.r), size, ["gzip.open"])
        report("f.seek(0, 2), then f.seek(size // 2)", rounds_of([
            ("zolva.open", seeks(zolva.open, coded)),
            ("gzip.open", seeks(gzip.open, gzipped)),
        ], args.r), size, ["gzip.open"])


if __name__ == "__main__":
    main()
