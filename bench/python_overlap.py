#!/usr/bin/python3
"""Overlapping input and output through the Python module: what a call
costs, and how long another thread waits meanwhile.

Cost: zolva.encode and zolva.decode of 64 MiB with out= one byte and 4097
bytes below and above the input, and in place; the best of five, in ns a
byte of both calls. Waiting: a thread that sleeps a millisecond at a time
records the longest gap between its wake-ups while one call encodes 1 GiB
one byte above and one byte below itself (the GIL is let go for the call,
so the gap is the interpreter's own switching).

  bench/python_overlap.py [-m DIR] [-g GIB]
    -m  the directory holding the built package zolva (default
        build/release/python)
    -g  GiB for the waiting test (default 1; 0 leaves it out)
"""
import argparse
import os
import sys
import threading
import time

args = argparse.ArgumentParser(usage=__doc__)
args.add_argument("-m", default=os.path.join("build", "release", "python"))
args.add_argument("-g", type=float, default=1)
opts = args.parse_args()
sys.path.insert(0, opts.m)
import zolva  # noqa: E402


def cost():
    n = 64 << 20
    view = memoryview(bytearray(n + 4097))
    zolva.encode(view[:n], out=view[:n])
    for name, shift in (("1 below", -1), ("1 above", 1), ("4097 below", -4097),
                        ("4097 above", 4097), ("in place", 0)):
        at = 4097 if shift < 0 else 0
        src, dst = view[at:at + n], view[at + shift:at + shift + n]
        best = float("inf")
        for _ in range(5):
            start = time.perf_counter()
            zolva.encode(src, out=dst)
            zolva.decode(src, out=dst)
            best = min(best, time.perf_counter() - start)
        print("output %-10s %.3f ns a byte" % (name, best * 1e9 / n / 2))


def waiting(n):
    view = memoryview(bytearray(n + 1))
    zolva.encode(view[:n], out=view[:n])
    state = {"stop": False, "worst": 0.0}

    def ticker():
        last = time.perf_counter()
        while not state["stop"]:
            time.sleep(0.001)
            now = time.perf_counter()
            state["worst"] = max(state["worst"], now - last)
            last = now

    thread = threading.Thread(target=ticker)
    thread.start()
    for name, src, dst in (("1 above", view[:n], view[1:]), ("1 below", view[1:], view[:n]),
                           ("in place", view[:n], view[:n])):
        time.sleep(0.01)
        state["worst"] = 0.0
        start = time.perf_counter()
        zolva.encode(src, out=dst)
        took = time.perf_counter() - start
        time.sleep(0.01)
        print("output %-8s %.0f ms a call, the other thread waited %.1f ms at most"
              % (name, took * 1e3, state["worst"] * 1e3))
    state["stop"] = True
    thread.join()


cost()
if opts.g > 0:
    waiting(int(opts.g * (1 << 30)))
