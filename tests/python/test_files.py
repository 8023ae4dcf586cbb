"""zolva.open: files and streams that encode what is written and decode what
is read, against the transform's definition (ref_encode in test_codec)."""
import array
import io
import random
import shutil

import pytest

import zolva
from test_codec import ref_encode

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
    for mode, reading in [("rb", True), ("r", True), ("wb", False), ("w", False)]:
        f = zolva.open(io.BytesIO(), mode)
        assert isinstance(f, io.BufferedIOBase)
        assert (f.readable(), f.writable(), f.seekable(), f.mode) == (reading, not reading, False,
                                                                         mode[0] + "b")
        with pytest.raises(io.UnsupportedOperation):
            f.write(b"x") if reading else f.read(1)
        for call in (f.fileno, lambda: f.seek(0)):
            with pytest.raises(io.UnsupportedOperation):
                call()
        f.close()
        f.close()  # twice is no error
        for call in (lambda: f.read(1), lambda: f.write(b"x"), f.flush, f.readable, f.tell):
            with pytest.raises(ValueError, match="closed file"):
                call()
    for mode in ("ab", "rt", "r+b", "", "wbx"):
        with pytest.raises(ValueError, match="invalid mode"):
            zolva.open(io.BytesIO(), mode)
    for file, mode in [(3.5, "rb"), (object(), "rb"), (type("R", (), {"read": None})(), "wb")]:
        with pytest.raises(TypeError, match="path or a binary file object"):
            zolva.open(file, mode)


def test_closing_closes_only_what_it_opened(tmp_path):
    path = tmp_path / "f"
    with zolva.open(path, "wb") as w:
        w.write(b"He")
        below = w._file
        assert "name=%r mode='wb'" % str(path) in repr(w)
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


class Blocked(io.RawIOBase):
    """A raw stream in non-blocking mode: takes 3 bytes, then would block."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        if self.data:
            return None
        self.data += bytes(b[:3])
        return 3


class Quiet:
    """A file object whose write takes everything and says nothing."""

    def __init__(self):
        self.data = bytearray()

    def write(self, b):
        self.data += bytes(b)


def test_a_raw_file_that_would_block_fails_the_write():
    below = Blocked()
    w = zolva.open(below, "wb")
    with pytest.raises(BlockingIOError) as caught:
        w.write(b"Hello")
    assert caught.value.characters_written == 3
    assert bytes(below.data) == ref_encode(b"Hello")[:3]
    # Any other file object that returns None took it all.
    quiet = Quiet()
    zolva.open(quiet, "wb").write(b"Hello")
    assert bytes(quiet.data) == ref_encode(b"Hello")
