"""zolva.open: files and streams that encode what is written and decode what
is read, against the transform's definition (ref_encode in test_codec)."""
import array
import gc
import importlib.util
import io
import os
import random
import shutil
import subprocess
import sys
import tarfile
import tracemalloc

import numpy as np
import pytest

import zolva
from support import missing
from test_codec import ref_encode
from zolva._files import BUFFER_SIZE

MIB = 1 << 20
# A stream with both close neighbours and jumps, longer than two of the
# largest pieces, and its encoding from the definition, computed once.
_rng = random.Random(26)
DATA = bytes((i // 3 + _rng.randrange(5)) % 256 if i % 1000 else _rng.randrange(256)
             for i in range(2 * MIB + 12345))
ENCODED = ref_encode(DATA)

PIECES = [1, 2, 7, 4095, 4096, 4097, 65536, MIB - 1, MIB]


def length_for(piece):
    # Tiny pieces over a prefix, so that a per-byte copy stays quick; every
    # length spans several pieces and a short last one.
    return len(DATA) if piece >= 4096 else 40000 + piece // 2


class Pieces(io.RawIOBase):
    """A raw stream that takes and gives at most a random count of bytes a
    call, as a pipe or socket may: short reads and short writes."""

    def __init__(self, data=b"", seed=0, most=9000):
        self.data, self.pos, self.rng, self.most = bytearray(data), 0, random.Random(seed), most
        self.calls = 0

    def readable(self):
        return True

    def writable(self):
        return True

    def readinto(self, b):
        self.calls += 1
        n = min(len(b), self.rng.randint(1, self.most), len(self.data) - self.pos)
        b[:n] = self.data[self.pos:self.pos + n]
        self.pos += n
        return n

    def write(self, b):
        self.calls += 1
        n = min(len(b), self.rng.randint(1, self.most))
        self.data += bytes(b[:n])
        return n


@pytest.mark.parametrize("piece", PIECES)
def test_copyfileobj_round_trips_in_pieces(tmp_path, piece):
    n = length_for(piece)
    path = tmp_path / "data.vlx"
    with zolva.open(path, "wb") as w:
        shutil.copyfileobj(io.BytesIO(DATA[:n]), w, piece)
    assert path.read_bytes() == ENCODED[:n]
    out = io.BytesIO()
    with zolva.open(path, "rb") as r:
        shutil.copyfileobj(r, out, piece)
    assert out.getvalue() == DATA[:n]


def test_a_seeded_random_mix_of_pieces_and_short_transfers():
    # Random piece sizes on our side, short reads and writes below.
    rng = random.Random(7)
    below = Pieces(seed=1)
    with zolva.open(below, "wb") as w:
        pos = 0
        while pos < len(DATA):
            step = rng.choice([1, 2, 7, 4095, 4097, 65536, rng.randrange(1, 300000)])
            assert w.write(DATA[pos:pos + step]) == len(DATA[pos:pos + step])
            pos += step
        assert w.tell() == len(DATA)
    assert bytes(below.data) == ENCODED

    r = zolva.open(Pieces(ENCODED, seed=2))
    got = bytearray()
    while True:
        how = rng.randrange(4)
        size = rng.choice([1, 3, 4096, 70000, rng.randrange(1, 200000)])
        if how == 0:
            part = r.read(size)
            assert len(part) == min(size, len(DATA) - len(got))  # read() fills
        elif how == 1:
            part = r.read1(size)
        else:
            buf = bytearray(size)
            filled = (r.readinto if how == 2 else r.readinto1)(buf)
            part = buf[:filled]
        if not part:
            break
        got += part
    assert got == DATA and r.tell() == len(DATA)


def test_reading_all_at_once_and_into_any_buffer(tmp_path):
    path = tmp_path / "f"
    path.write_bytes(ENCODED[:1000])
    with zolva.open(str(path)) as r:
        assert r.read(0) == b""
        assert r.read(3) == DATA[:3]
        words = array.array("I", bytes(8))  # readinto takes raw bytes of any item type
        assert r.readinto(words) == 8 and words.tobytes() == DATA[3:11]
        assert r.read() == DATA[11:1000]
        assert r.read() == r.read1() == b"" and r.readinto(bytearray(5)) == 0
    # A file object with read() only.
    only_read = type("OnlyRead", (), {"read": io.BytesIO(ENCODED[:300]).read})()
    assert zolva.open(only_read).read() == DATA[:300]
    assert zolva.open(type("R", (), {"read": io.BytesIO(ENCODED[:300]).read})()).read(500) == DATA[:300]


def test_the_io_interface():
    for mode, reading, shown in [("rb", True, "rb"), ("r", True, "rb"), ("wb", False, "wb"),
                                 ("w", False, "wb"), ("xb", False, "xb"), ("x", False, "xb")]:
        f = zolva.open(io.BytesIO(), mode)
        assert isinstance(f, io.BufferedIOBase)
        # A BytesIO seeks, and has neither a name nor a file descriptor.
        assert (f.readable(), f.writable(), f.seekable(), f.mode, f.name, f.closed) == (
            reading, not reading, reading, shown, "", False)
        with pytest.raises(io.UnsupportedOperation):
            f.write(b"x") if reading else f.read(1)
        if not reading:
            with pytest.raises(io.UnsupportedOperation, match="reading only"):
                f.seek(0)
        for call in (f.fileno, f.detach, f.truncate):
            with pytest.raises(io.UnsupportedOperation):
                call()
        f.close()
        f.close()  # twice is no error
        assert f.closed
        for call in (lambda: f.read(1), lambda: f.write(b"x"), f.flush, f.readable, f.tell, f.peek,
                     f.readline, f.fileno, lambda: f.seek(0)):
            with pytest.raises(ValueError, match="closed file"):
                call()
    for mode, error in [("ab", "cannot append"), ("a", "cannot append"), ("at", "cannot append"),
                        ("r+b", "invalid mode"), ("", "invalid mode"), ("wbx", "invalid mode"),
                        ("rtb", "invalid mode"), ("tt", "invalid mode"), ("U", "invalid mode")]:
        with pytest.raises(ValueError, match=error):
            zolva.open(io.BytesIO(), mode)
    for option in ("encoding", "errors", "newline"):
        with pytest.raises(ValueError, match="'%s' is for text modes" % option):
            zolva.open(io.BytesIO(), "rb", **{option: ""})
    for file, mode in [(3.5, "rb"), (object(), "rb"), (type("R", (), {"read": None})(), "wb")]:
        with pytest.raises(TypeError, match="path or a binary file object"):
            zolva.open(file, mode)
    with pytest.raises(TypeError, match="binary file object, not the text file 'StringIO'"):
        zolva.open(io.StringIO())


def test_closing_closes_only_what_it_opened(tmp_path):
    path = tmp_path / "f"
    with zolva.open(path, "wb") as w:
        w.write(b"He")
        below = w._file
        assert "name=%r mode='wb'" % str(path) in repr(w)
        assert (w.name, w.fileno()) == (str(path), below.fileno())
    assert below.closed and w.closed and path.read_bytes() == ref_encode(b"He")
    assert "closed" in repr(w)
    # A caller's file object stays open unless closefd asks, as gzip.GzipFile
    # leaves its fileobj; what was written is in it either way.
    for closefd in (False, True):
        buf = io.BytesIO()
        with zolva.open(buf, "wb", closefd=closefd) as w:
            w.write(b"Hello")
        assert buf.closed == closefd
        if not closefd:
            assert buf.getvalue() == ref_encode(b"Hello")
        r = zolva.open(io.BytesIO(ref_encode(b"Hello")), closefd=closefd)
        below = r._file
        r.close()
        assert below.closed == closefd


def test_failures_below_are_raised(tmp_path):
    with pytest.raises(FileNotFoundError):
        zolva.open(tmp_path / "missing")
    with pytest.raises(IsADirectoryError):
        zolva.open(tmp_path, "wb")
    (tmp_path / "there").write_bytes(b"x")
    with pytest.raises(FileExistsError):
        zolva.open(tmp_path / "there", "xb")
    # A full device: the write or the flush at the close fails, never silently.
    with pytest.raises(OSError) as caught:
        with zolva.open("/dev/full", "wb") as w:
            w.write(DATA[:100000])
    assert caught.value.errno == 28  # ENOSPC
    assert w.closed and w._file.closed


def test_a_failed_open_leaves_nothing_for_the_finalizer(tmp_path):
    # Each of these raises in the middle of making the ZolvaFile, which is
    # then finalized half made: that must be quiet (under -X dev the
    # finalizer's errors are printed as "Exception ignored ...").
    seen = []
    hook, sys.unraisablehook = sys.unraisablehook, seen.append
    try:
        for file, mode, error in [(tmp_path / "missing" / "f", "wb", FileNotFoundError),
                                  (tmp_path / "missing" / "f", "rb", FileNotFoundError),
                                  (tmp_path / "missing" / "f", "wt", FileNotFoundError),
                                  (tmp_path, "wb", IsADirectoryError), (3.5, "wb", TypeError),
                                  (io.StringIO(), "rb", TypeError), (io.BytesIO(), "ab", ValueError)]:
            with pytest.raises(error):
                zolva.open(file, mode)
        with pytest.raises(LookupError):
            zolva.open(tmp_path / "t", "wt", encoding="no such encoding")
        gc.collect()
    finally:
        sys.unraisablehook = hook
    assert [str(s.exc_value) for s in seen] == []


class Nonblocking(io.RawIOBase):
    """A raw file in non-blocking mode, as a pipe or a socket: each call
    takes or gives 1 to 7 bytes or, one time in three, nothing (None: it
    would block)."""

    def __init__(self, data=b"", seed=0):
        self.data, self.pos, self.rng = bytearray(data), 0, random.Random(seed)

    def readable(self):
        return True

    def writable(self):
        return True

    def readinto(self, b):
        if self.pos < len(self.data) and self.rng.randrange(3) == 0:
            return None
        n = min(len(b), self.rng.randint(1, 7), len(self.data) - self.pos)
        b[:n] = self.data[self.pos:self.pos + n]
        self.pos += n
        return n

    def write(self, b):
        if self.rng.randrange(3) == 0:
            return None
        n = min(len(b), self.rng.randint(1, 7))
        self.data += bytes(b[:n])
        return n


def retried_writes(f, data, seed):
    """Writes `data` to `f` in pieces of random sizes (some longer than a
    buffer), each retried from where BlockingIOError says it stopped, then
    flushes until that goes through: what each call gave, for comparing."""
    rng, pos, said = random.Random(seed), 0, []
    while pos < len(data):
        piece = data[pos:pos + rng.choice([1, 5, 4096, BUFFER_SIZE + 5000, rng.randrange(1, 40000)])]
        while piece:
            try:
                taken = f.write(piece)
            except BlockingIOError as e:
                taken = e.characters_written
                said.append(("blocked", taken))
            else:
                said.append(("took", taken))
            pos += taken
            piece = piece[taken:]
    while True:
        try:
            f.flush()
            break
        except BlockingIOError as e:
            said.append(("flush blocked", e.characters_written))
    return said


@pytest.mark.parametrize("buffered", [False, True], ids=["raw", "buffered"])
def test_writes_to_a_file_that_would_block_are_retried_into_the_same_stream(buffered):
    # The ZolvaFile says what io.BufferedWriter says over the same raw file
    # (raw below: its own buffer of BUFFER_SIZE; buffered below: that of the
    # io.BufferedWriter below), and what the raw file got is the stream's
    # encoding, byte for byte, however the writes were cut.
    n = 300000
    raw, plain_raw = Nonblocking(seed=4), Nonblocking(seed=4)
    if buffered:
        w = zolva.open(io.BufferedWriter(raw, 4096), "wb")
        plain = io.BufferedWriter(plain_raw, 4096)
    else:
        w = zolva.open(raw, "wb")
        plain = io.BufferedWriter(plain_raw, BUFFER_SIZE)
    said = retried_writes(w, DATA[:n], seed=5)
    assert said == retried_writes(plain, DATA[:n], seed=5)
    assert sum(1 for what, _ in said if what == "blocked") > 20
    assert w.tell() == n
    w.close()
    assert bytes(plain_raw.data) == DATA[:n]
    assert bytes(raw.data) == ENCODED[:n]


def test_reads_from_a_file_that_would_block_follow_io_bufferedreader():
    # The same calls on the same kind of raw file give what
    # io.BufferedReader gives over the decoded bytes: None where nothing is
    # there yet, short results where some is.
    n = 20000
    r = zolva.open(Nonblocking(ENCODED[:n], seed=8))
    plain = io.BufferedReader(Nonblocking(DATA[:n], seed=8), BUFFER_SIZE)
    rng = random.Random(9)
    results, consumed = [], 0
    for _ in range(3000):
        size = rng.choice([1, 3, 40, 1000, BUFFER_SIZE])
        how = rng.randrange(7)
        if how == 6 and rng.randrange(20):
            how = 0
        got = []
        for f in (r, plain):
            if how == 0:
                got.append(f.read(size))
            elif how == 1:
                got.append(f.read1(size))
            elif how == 2:
                got.append(f.peek(size))
            elif how == 3:
                got.append(f.readline(size))
            elif how == 6:
                got.append(f.read())
            else:
                buf = bytearray(size)
                filled = (f.readinto if how == 4 else f.readinto1)(buf)
                got.append(None if filled is None else bytes(buf[:filled]))
        assert got[0] == got[1]
        results.append(got[0])
        if how != 2 and got[0]:
            consumed += len(got[0])
    assert None in results and b"" in results
    assert r.tell() == consumed


def test_a_nonblocking_pipe_with_nothing_yet_is_not_the_end():
    rfd, wfd = os.pipe()
    os.set_blocking(rfd, False)
    with zolva.open(open(rfd, "rb", buffering=0), closefd=True) as r, open(wfd, "wb", buffering=0) as w:
        assert r.read(5) is None and r.read() is None
        w.write(ENCODED[:3])
        assert r.read(5) == DATA[:3]  # all there is, not waiting for more
        w.write(ENCODED[3:10])
        w.close()
        assert r.read() == DATA[3:10] and r.read() == b""


def test_read1_makes_one_read_below_and_goes_on_over_short_reads():
    below = Pieces(ENCODED, seed=3, most=3000)
    r = zolva.open(below)
    got = bytearray()
    for call in [lambda: r.read1(1000), lambda: r.read1(), lambda: r.read1(5 * BUFFER_SIZE)] * 2000:
        before = below.calls
        part = call()
        assert below.calls - before <= 1 and len(part) <= BUFFER_SIZE
        got += part
        if not part:
            break
    assert got == DATA
    r = zolva.open(Pieces(ENCODED[:50000], seed=4, most=300))
    buf, got = bytearray(1000), bytearray()
    while filled := r.readinto1(buf):
        got += buf[:filled]
    assert got == DATA[:50000]


class Quiet:
    """A file object whose write takes everything and says nothing."""

    def __init__(self):
        self.data = bytearray()

    def write(self, b):
        self.data += bytes(b)


def test_flush_reaches_the_file_below():
    # Through an io.BufferedWriter below, and through the ZolvaFile's own
    # buffer in front of a raw file below.
    raw = Pieces(seed=5)
    w = zolva.open(io.BufferedWriter(raw, 64), "wb")
    w.write(b"Hello")
    assert raw.data == b""
    w.flush()
    assert bytes(raw.data) == ref_encode(b"Hello")
    raw = Pieces(seed=6)
    w = zolva.open(raw, "wb")
    w.write(b"Hello")
    w.flush()
    assert bytes(raw.data) == ref_encode(b"Hello")
    w.write(b", world")
    w.close()
    assert bytes(raw.data) == ref_encode(b"Hello, world") and not raw.closed
    # A file object that is not a raw file and returns None took it all.
    quiet = Quiet()
    zolva.open(quiet, "wb").write(b"Hello")
    assert bytes(quiet.data) == ref_encode(b"Hello")


def test_lines_peek_and_iteration(tmp_path):
    # Lines of many lengths, across the buffer's edges, the last one
    # without its line feed.
    text = b"".join(b"line %d %s\n" % (i, b"x" * (i * 7 % 500)) for i in range(1200)) + b"end"
    lines = text.splitlines(keepends=True)
    path = tmp_path / "lines.vlx"
    path.write_bytes(ref_encode(text))
    with zolva.open(path) as f:
        assert f.peek(1).startswith(b"line 0 \n") and f.tell() == 0
        assert f.readline() == lines[0] and f.readline(3) == lines[1][:3]
        assert f.readlines(len(lines[1])) == [lines[1][3:], lines[2]]
        assert f.tell() == len(b"".join(lines[:3]))
        assert next(f) == lines[3]
        assert list(f) == lines[4:] and f.readline() == b"" and f.peek() == b""
    with zolva.open(path) as f:
        assert f.readlines() == lines


def test_seek_and_tell_against_a_model():
    # The stream starts 5 bytes into the file below, which seeks: rewinding
    # goes back there. Positions past either end stop at the end, as
    # gzip.GzipFile's do.
    n = 300000
    below = io.BytesIO(b"head:" + ENCODED[:n])
    below.seek(5)
    f = zolva.open(below)
    pos = 0
    for offset, whence in [(0, 0), (100, 0), (50, 1), (-30, 1), (0, 2), (-10, 2), (n + 100, 0),
                           (-n - 5, 1), (BUFFER_SIZE + 7, 0), (-3, 1), (n // 2, 1), (-n, 2),
                           (7, 0), (-7, 1), (n - 1, 0), (-BUFFER_SIZE * 2, 1), (-1, 0)]:
        target = {0: 0, 1: pos, 2: n}[whence] + offset
        pos = min(max(target, 0), n)
        assert f.seek(offset, whence) == pos and f.tell() == pos
        assert f.read(9) == DATA[:n][pos:pos + 9]
        pos = min(pos + 9, n)
    with pytest.raises(ValueError, match="invalid whence"):
        f.seek(0, 3)
    # A file below that cannot seek: tell() still counts.
    r = zolva.open(type("R", (), {"read": io.BytesIO(ENCODED[:100]).read})())
    assert not r.seekable() and r.read(10) == DATA[:10] and r.tell() == 10
    with pytest.raises(io.UnsupportedOperation):
        r.seek(0)


def test_reading_allocates_what_it_returns(tmp_path):
    # read(n) does not allocate n up front: from a regular file it
    # allocates what is there, from others a buffer at a time; read1(n) at
    # most a buffer.
    small, big = tmp_path / "small", tmp_path / "big"
    small.write_bytes(ENCODED[:4])
    big.write_bytes(ENCODED)
    slack = 64 << 10
    for file, length, most in [(small, 4, slack), (io.BytesIO(ENCODED[:4]), 4, BUFFER_SIZE + slack),
                               (big, len(DATA), len(DATA) + slack)]:
        with zolva.open(file) as f:
            tracemalloc.start()
            try:
                got = f.read(1 << 33)
                peak = tracemalloc.get_traced_memory()[1]
                f.seek(0)
                tracemalloc.reset_peak()
                held = tracemalloc.get_traced_memory()[0]
                f.read1(1 << 33)
                peak1 = tracemalloc.get_traced_memory()[1] - held
            finally:
                tracemalloc.stop()
        assert got == DATA[:length]
        assert peak < most, "%d bytes at the peak" % peak
        assert peak1 < BUFFER_SIZE + slack, "%d bytes at the peak" % peak1


def test_text_modes(tmp_path):
    path = tmp_path / "t.vlx"
    with zolva.open(path, "wt", encoding="utf-8", newline="\r\n") as t:
        assert isinstance(t, io.TextIOWrapper) and t.mode == "wt" and t.name == str(path)
        t.write("ünï\ncode\n")
    assert path.read_bytes() == ref_encode("ünï\r\ncode\r\n".encode())
    with zolva.open(path, "rt", encoding="utf-8") as t:
        assert t.read() == "ünï\ncode\n"
    with zolva.open(path, "rt", encoding="utf-8", newline="") as t:
        first = t.readline()
        mark = t.tell()
        assert (first, t.readline()) == ("ünï\r\n", "code\r\n")
        t.seek(mark)
        assert t.readline() == "code\r\n"
    with zolva.open(str(path), "rt", encoding="ascii", errors="replace") as t:
        assert t.read(4) == "\ufffd\ufffdn\ufffd"
    with pytest.raises(FileExistsError):
        zolva.open(path, "xt", encoding="utf-8")
    with zolva.open(tmp_path / "new", "xt", encoding="utf-8") as t:
        t.write("x")
    assert (tmp_path / "new").read_bytes() == ref_encode(b"x")
    below = io.BytesIO(ref_encode("a\nb".encode("utf-16")))
    assert zolva.open(below, "rt", encoding="utf-16").readlines() == ["a\n", "b"]
    assert not below.closed


def test_numpy_and_tarfile_read_through_it(tmp_path):
    a = np.arange(30000, dtype=np.int32).reshape(100, 300)
    with zolva.open(tmp_path / "a.npy.vlx", "wb") as f:
        np.save(f, a)
    assert np.array_equal(np.load(zolva.open(tmp_path / "a.npy.vlx")), a)
    # An .npz is a zip: reading it seeks to the end and back.
    with zolva.open(tmp_path / "a.npz.vlx", "wb") as f:
        np.savez(f, a=a, b=a[::-1])
    with np.load(zolva.open(tmp_path / "a.npz.vlx")) as z:
        assert np.array_equal(z["a"], a) and np.array_equal(z["b"], a[::-1])
    members = {"one": DATA[:1000], "two": DATA[5000:300000]}
    with zolva.open(tmp_path / "t.tar.vlx", "wb") as f, tarfile.open(fileobj=f, mode="w") as tar:
        for name, content in members.items():
            info = tarfile.TarInfo(name)
            info.size = len(content)
            tar.addfile(info, io.BytesIO(content))
    # mode "r" tries each compression, seeking back after each.
    with zolva.open(tmp_path / "t.tar.vlx") as f, tarfile.open(fileobj=f) as tar:
        assert tar.getnames() == ["one", "two"]
        assert {name: tar.extractfile(name).read() for name in members} == members


def test_errors_in_the_modules_own_words():
    a = np.arange(10, dtype=np.uint8)
    w, r = zolva.open(io.BytesIO(), "wb"), zolva.open(io.BytesIO(ENCODED[:10]))
    for call, error, text in [
            (lambda: w.write(a[::2]), ValueError, "write() needs a C-contiguous buffer"),
            (lambda: w.write("text"), TypeError, "write() takes a bytes-like object, not 'str'"),
            (lambda: r.readinto(bytes(4)), TypeError, "readinto() needs a writable buffer, not a read-only 'bytes'"),
            (lambda: r.readinto1(a[::2]), ValueError, "readinto1() needs a C-contiguous buffer"),
            (lambda: zolva.open(type("R", (), {"read": lambda self, n=-1: "text"})()).read(3), TypeError,
             "the file below gave str, not bytes")]:
        with pytest.raises(error) as caught:
            call()
        assert str(caught.value).startswith(text)
    # Nothing was taken or read meanwhile.
    assert w.tell() == r.tell() == 0
    w.write(a.reshape(2, 5))  # any C-contiguous buffer: its bytes
    assert r.read() == DATA[:10]


USE_OF_ZOLVA_OPEN = """
import io
import tarfile
from typing import BinaryIO, assert_type
import zolva

with zolva.open("f", "wb") as w, open("g", "wb") as g, zolva.open(g, "xb", closefd=True) as x:
    assert_type(w, zolva.ZolvaFile)
    assert_type(w.write(b"ab") + x.write(memoryview(b"a")) + w.tell(), int)
    w.writelines([b"a", bytearray(b"b")])
    w.flush()
with zolva.open("f") as r:
    assert_type(r.peek() + r.peek(1) + r.read() + r.read(3) + r.read(None) + r.read1() + r.read1(5), bytes)
    assert_type(r.readline() + r.readline(3), bytes)
    assert_type(r.readlines() + r.readlines(4), list[bytes])
    assert_type(r.readinto(bytearray(2)) + r.readinto1(memoryview(bytearray(2))), int)
    assert_type(r.seek(0) + r.seek(1, io.SEEK_CUR) + r.tell() + r.fileno(), int)
    assert_type(r.seekable() or r.readable() or r.writable() or r.closed, bool)
    assert_type(r.name, str | bytes)
    assert_type(r.mode, str)
    for line in r:
        assert_type(line, bytes)
    r.close()
with zolva.open("f", "rt", encoding="utf-8", errors="strict", newline="") as t:
    assert_type(t, io.TextIOWrapper)
    assert_type(t.read(), str)
with zolva.open("f", "wt", encoding="utf-8") as t:
    t.write("x")
mode: str = "rb"
assert_type(zolva.open(b"f", mode), zolva.ZolvaFile | io.TextIOWrapper)
assert_type(zolva.ZolvaFile("f", "wb"), zolva.ZolvaFile)
text = io.TextIOWrapper(zolva.open("f"), encoding="utf-8")
tar = tarfile.open(fileobj=zolva.open("f"))
binary: BinaryIO = zolva.open("f")
"""


def test_the_stubs_type_every_use(tmp_path):
    if importlib.util.find_spec("mypy") is None:
        missing("mypy checks the stubs (Debian package mypy)")
    (tmp_path / "use.py").write_text(USE_OF_ZOLVA_OPEN)
    run = subprocess.run([sys.executable, "-m", "mypy", "--cache-dir", os.devnull, "--strict", "use.py"],
                         cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
