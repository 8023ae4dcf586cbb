"""zolva.open: files that decode what is read from them or encode what is
written to them, binary or, through io.TextIOWrapper, text."""
from __future__ import annotations

import builtins
import errno
import io
import os
import stat
from typing import TYPE_CHECKING, overload

from ._zolva import Decoder, Encoder

if TYPE_CHECKING:
    # Private names, which are no part of the module's interface.
    from typing import IO as _IO
    from typing import Any as _Any
    from typing import BinaryIO as _BinaryIO
    from typing import Literal as _Literal
    from typing import TypeVar as _TypeVar
    from typing import Union as _Union

    from _typeshed import ReadableBuffer as _ReadableBuffer
    from _typeshed import StrOrBytesPath as _StrOrBytesPath
    from _typeshed import WriteableBuffer as _WriteableBuffer

    _File = _Union[_StrOrBytesPath, _IO[bytes]]
    _BinaryMode = _Literal["r", "rb", "w", "wb", "x", "xb"]
    _TextMode = _Literal["rt", "wt", "xt"]
    _Self = _TypeVar("_Self", bound="_Base")

    # What typing knows of a binary file, as it types io.BufferedReader:
    # io.TextIOWrapper is typed to wrap an IO[bytes].
    class _Base(io.BufferedIOBase, _BinaryIO):  # noqa: E301
        def __enter__(self: _Self) -> _Self: ...
else:
    _Base = io.BufferedIOBase

# The read buffer, and the most that read1() and a read() of a length that
# is not known to be there allocate at once.
BUFFER_SIZE = 128 * 1024

# From Python 3.10: an EncodingWarning for a missing encoding names the
# caller of open(), as gzip.open's does.
_text_encoding: _Any = getattr(io, "text_encoding", None)

_MODES = {"r": "rb", "rb": "rb", "w": "wb", "wb": "wb", "x": "xb", "xb": "xb"}


@overload
def open(file: _File, mode: _BinaryMode = "rb", *, encoding: None = None, errors: None = None,  # noqa: A001
         newline: None = None, closefd: bool = False) -> ZolvaFile: ...
@overload
def open(file: _File, mode: _TextMode, *, encoding: str | None = None, errors: str | None = None,  # noqa: A001
         newline: str | None = None, closefd: bool = False) -> io.TextIOWrapper: ...
@overload
def open(file: _File, mode: str, *, encoding: str | None = None, errors: str | None = None,  # noqa: A001
         newline: str | None = None, closefd: bool = False) -> ZolvaFile | io.TextIOWrapper: ...


def open(file: _File, mode: str = "rb", *, encoding: str | None = None,  # noqa: A001
         errors: str | None = None, newline: str | None = None,
         closefd: bool = False) -> ZolvaFile | io.TextIOWrapper:
    """open(file, mode="rb", *, encoding=None, errors=None, newline=None, closefd=False)

    A ZolvaFile over `file`: mode "rb" decodes the stream that it reads,
    "wb" (or "xb", to create a new file only) encodes what is written to it.
    "r", "w" and "x" mean the same. "rt", "wt" and "xt" give the ZolvaFile
    in an io.TextIOWrapper with `encoding`, `errors` and `newline`, as
    gzip.open does. The stream is coded as one, its first byte against 0,
    as zolva.encode() codes a whole buffer and the zolva tool a file.

    `file` is a path (str, bytes or os.PathLike), opened and closed by the
    ZolvaFile, or a binary file object with read() (or readinto()) for
    reading, write() for writing. As gzip's GzipFile and python-zstandard's
    open() do, closing the ZolvaFile leaves a caller's file object open,
    flushed after writing, unless `closefd` is true.
    """
    if "t" in mode:
        binary = mode.replace("t", "")
        if "b" in mode or binary not in _MODES:
            raise ValueError(_mode_error(mode))
        binary_file = ZolvaFile(file, binary, closefd=closefd)
        try:
            if _text_encoding is not None:
                encoding = _text_encoding(encoding)
            text = io.TextIOWrapper(binary_file, encoding, errors, newline)
        except BaseException:
            binary_file.close()
            raise
        text.mode = mode  # type: ignore[misc]  # as builtins.open sets it
        return text
    for name, value in (("encoding", encoding), ("errors", errors), ("newline", newline)):
        if value is not None:
            raise ValueError("argument '%s' is for text modes ('rt', 'wt', 'xt'), not %r" % (name, mode))
    return ZolvaFile(file, mode, closefd=closefd)


def _mode_error(mode: str) -> str:
    if mode.startswith("a"):
        return ("invalid mode %r: zolva.open cannot append, since the first new byte would be coded "
                "against the last original one, which only decoding the whole file gives; decode it "
                "and write it anew" % (mode,))
    return ("invalid mode %r: zolva.open reads with 'rb' or 'rt' and writes with 'wb', 'xb', "
            "'wt' or 'xt'" % (mode,))


class ZolvaFile(_Base):
    """A binary file that decodes as it reads or encodes as it writes; made
    by zolva.open(), whose arguments it takes (text modes aside).

    Reading is buffered (peek() and readline() work on the buffer) and
    seekable where the file below is: forward by decoding and discarding,
    backward by going back to where the stream began and decoding again, as
    gzip.GzipFile seeks. Writing goes to the file below at once, through a
    buffer where that is a raw file. Like gzip.GzipFile it takes no lock:
    one thread at a time uses it.
    """

    # What close() finds of an object whose __init__ failed: nothing to do.
    _buffer: io.BufferedReader | io.BufferedWriter | None = None
    _file: _Any = None
    _owns, _reading, _closed = False, True, False

    def __init__(self, file: _File, mode: str = "rb", *, closefd: bool = False) -> None:
        if mode not in _MODES:
            raise ValueError(_mode_error(mode))
        self._mode = _MODES[mode]
        self._reading = self._mode == "rb"
        need = "read" if self._reading else "write"
        if isinstance(file, (str, bytes, os.PathLike)):
            below: _Any = builtins.open(file, self._mode)
            owns = True
        elif isinstance(file, io.TextIOBase):
            raise TypeError("file must be a binary file object, not the text file '%s'"
                            % (type(file).__name__,))
        elif callable(getattr(file, need, None)):
            below, owns = file, bool(closefd)
        else:
            raise TypeError("file must be a path or a binary file object with %s(), not '%s'"
                            % (need, type(file).__name__))
        try:
            buffer: io.BufferedReader | io.BufferedWriter | None = None
            if self._reading:
                self._reader = _Reader(below)
                buffer = io.BufferedReader(self._reader, BUFFER_SIZE)
            else:
                self._encoder = Encoder()
                self._pos = 0
                # A raw file may take part of a write, or nothing, when it
                # would block: a buffer of io's own keeps what it took and
                # says exactly how much.
                if isinstance(below, io.RawIOBase):
                    buffer = io.BufferedWriter(_Writer(below), BUFFER_SIZE)
        except BaseException:
            if owns:
                below.close()
            raise
        self._file, self._owns, self._buffer = below, owns, buffer

    def __repr__(self) -> str:
        name = self.name if not self.closed else ""
        return "<zolva.ZolvaFile%s mode=%r%s>" % (
            " name=%r" % (name,) if name else "", self.mode, " closed" if self.closed else "")

    @property
    def mode(self) -> str:
        """'rb', 'wb' or 'xb'."""
        return self._mode

    @property
    def name(self) -> str | bytes:  # type: ignore[override]
        """The name of the file below: its path, or '' where it has none."""
        name = getattr(self._file, "name", "")
        return name if isinstance(name, (str, bytes)) else ""

    def fileno(self) -> int:
        """The file descriptor of the file below, where it has one."""
        self._check_open()
        fileno = getattr(self._file, "fileno", None)
        if fileno is None:
            raise io.UnsupportedOperation("fileno")
        return int(fileno())

    def readable(self) -> bool:
        self._check_open()
        return self._reading

    def writable(self) -> bool:
        self._check_open()
        return not self._reading

    def seekable(self) -> bool:
        """Whether seek() works: when reading a file below that seeks."""
        return self.readable() and self._reader.seekable()

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        """Moves to a position in the decoded stream, when reading: forward
        by decoding and discarding what lies between, backward by decoding
        again from the start. Past the end it stops at the end."""
        self._check_open()
        if not self._reading:
            raise io.UnsupportedOperation("seek() works on files open for reading only")
        return self._reading_buffer().seek(offset, whence)

    def tell(self) -> int:
        """The position in the decoded stream when reading; the count of
        bytes written (before encoding) when writing."""
        self._check_open()
        if self._reading:
            return self._reading_buffer().tell()
        return self._pos

    # --- reading ---------------------------------------------------------

    def peek(self, size: int = 0) -> bytes:
        """Decoded bytes from the buffer, without moving: at least one,
        unless at the end, and as many as the buffer holds."""
        return self._reading_buffer().peek(size)

    def read(self, size: int | None = -1) -> bytes:
        buffer = self._reading_buffer()
        if size is None or size < 0:
            return buffer.read()
        if size <= BUFFER_SIZE:
            return buffer.read(size)
        # io.BufferedReader allocates what it is asked for: that is what the
        # file below holds, where that is known, else a buffer at a time.
        parts = []
        while size:
            left = self._reader.left(buffer.tell())
            ask = min(size, BUFFER_SIZE if left is None else max(left, 1))
            part = buffer.read(ask)
            if part is None:  # nothing more without blocking
                return b"".join(parts) if parts else None
            if part:
                parts.append(part)
                size -= len(part)
            if len(part) < ask:
                break
        return b"".join(parts)  # one part is returned as it is, not copied

    def read1(self, size: int | None = -1) -> bytes:
        buffer = self._reading_buffer()
        return buffer.read1(BUFFER_SIZE if size is None or size < 0 else min(size, BUFFER_SIZE))

    def readinto(self, b: _WriteableBuffer) -> int:
        buffer = self._reading_buffer()
        with _bytes_view(b, "readinto", writable=True) as view:
            return buffer.readinto(view)

    def readinto1(self, b: _WriteableBuffer) -> int:
        buffer = self._reading_buffer()
        with _bytes_view(b, "readinto1", writable=True) as view:
            return buffer.readinto1(view)

    def readline(self, size: int | None = -1) -> bytes:
        # Line iteration calls this once a line: the checks in short.
        if self._reading and not self._closed:
            assert self._buffer is not None
            return self._buffer.readline(size)
        return self._reading_buffer().readline(size)

    def readlines(self, hint: int = -1) -> list[bytes]:
        return self._reading_buffer().readlines(hint)

    def _reading_buffer(self) -> io.BufferedReader:
        self._check(True)
        assert isinstance(self._buffer, io.BufferedReader)
        return self._buffer

    # --- writing ---------------------------------------------------------

    def write(self, b: _ReadableBuffer) -> int:
        self._check(False)
        with _bytes_view(b, "write", writable=False) as data:
            prev = self._encoder.prev
            encoded = self._encoder.encode(data)
            try:
                self._put(encoded)
            except BlockingIOError as e:
                # The file below took the first characters_written bytes:
                # the encoder goes back to the last of them, so that a
                # retry of the rest codes it as it would have been.
                taken = _characters_written(e)
                self._encoder = Encoder(data[taken - 1] if taken else prev)
                self._pos += taken
                raise
            self._pos += len(data)
            return len(data)

    def _put(self, encoded: bytes) -> None:
        below = self._buffer if self._buffer is not None else self._file
        done = 0
        with memoryview(encoded) as view:
            while done < len(view):
                try:
                    taken = below.write(view[done:] if done else encoded)
                except BlockingIOError as e:
                    if not done:
                        raise
                    raise BlockingIOError(e.errno, e.strerror, done + _characters_written(e)) from None
                if taken is None:
                    break  # file objects other than raw ones that say nothing took it all
                done += taken

    def flush(self) -> None:
        self._check_open()
        if not self._reading:
            if self._buffer is not None:
                self._buffer.flush()
            if hasattr(self._file, "flush"):
                self._file.flush()

    @property
    def closed(self) -> bool:
        return self._closed

    def close(self) -> None:
        if self._closed:
            return
        try:
            if self._buffer is not None:
                self._buffer.close()  # flushes first when writing
            if not self._reading and hasattr(self._file, "flush") and not getattr(self._file, "closed", False):
                self._file.flush()
        finally:
            self._closed = True
            if self._owns:
                self._file.close()

    # --- checks ----------------------------------------------------------

    def _check_open(self) -> None:
        if self.closed:
            raise ValueError("I/O operation on closed file.")

    def _check(self, reading: bool) -> None:
        self._check_open()
        if reading != self._reading:
            raise io.UnsupportedOperation("not readable" if reading else "not writable")


def _characters_written(e: BlockingIOError) -> int:
    # Unset where a file object raised it without the count: none taken.
    try:
        return e.characters_written
    except AttributeError:
        return 0


def _bytes_view(b: _Any, call: str, writable: bool) -> memoryview:
    """A flat view of the bytes of `b`, in this module's words where it is
    not a buffer that fits."""
    try:
        view = memoryview(b)
    except TypeError:
        raise TypeError("%s() takes a bytes-like object, not '%s'" % (call, type(b).__name__)) from None
    if not view.c_contiguous:
        view.release()
        raise ValueError("%s() needs a C-contiguous buffer; numpy.ascontiguousarray(b) or bytes(b) "
                         "gives a contiguous copy" % (call,))
    if writable and view.readonly:
        view.release()
        raise TypeError("%s() needs a writable buffer, not a read-only '%s'" % (call, type(b).__name__))
    with view:
        return view.cast("B")


class _Reader(io.RawIOBase):
    """The raw stream that io.BufferedReader reads: the file below, decoded
    in place as it comes."""

    def __init__(self, below: _Any) -> None:
        self._below = below
        self._readinto = getattr(below, "readinto", None)
        self._decoder = Decoder()
        self._pos = 0
        self._size = -1  # the decoded length, once the end is seen
        self._seekable = bool(getattr(below, "seekable", lambda: False)())
        # Where the stream begins, to go back to.
        self._start: int = below.tell() if self._seekable else 0
        try:
            fd = below.fileno() if self._seekable else -1
            self._fd = fd if fd >= 0 and stat.S_ISREG(os.fstat(fd).st_mode) else -1
        except (OSError, AttributeError, ValueError):
            self._fd = -1

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return self._seekable

    def readinto(self, b: _WriteableBuffer) -> int | None:
        with memoryview(b) as view:
            room = len(view)
            if self._readinto is not None:
                n: int | None = self._readinto(view)
                if n is None:
                    return None  # nothing yet from a file that would block
                if n:
                    with view[:n] as got:
                        self._decoder.decode(got, out=got)  # in place
            else:
                data = _checked(self._below.read(len(view)))
                if data is None:
                    return None
                n = len(data)
                with view[:n] as out:
                    self._decoder.decode(data, out=out)
        self._pos += n
        if not n and room:
            self._size = self._pos
        return n

    def readall(self) -> bytes | None:  # type: ignore[override]
        if not hasattr(self._below, "read"):
            return super().readall()
        encoded = _checked(self._below.read())
        if encoded is None:
            return None
        data = self._decoder.decode(encoded)
        self._pos += len(data)
        self._size = self._pos
        return data

    def left(self, at: int) -> int | None:
        """How many decoded bytes lie after `at`, where the file below is a
        regular file; else None."""
        if self._fd < 0:
            return None
        try:
            return max(os.fstat(self._fd).st_size - self._start - at, 0)
        except OSError:
            return None

    def tell(self) -> int:
        return self._pos

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        if whence == io.SEEK_SET:
            target = offset
        elif whence == io.SEEK_CUR:
            target = self._pos + offset
        elif whence == io.SEEK_END:
            if self._size < 0:
                self._skip(-1)
            target = self._size + offset
        else:
            raise ValueError("invalid whence (%r, should be %d, %d or %d)"
                             % (whence, io.SEEK_SET, io.SEEK_CUR, io.SEEK_END))
        if target < self._pos:
            self._below.seek(self._start)
            self._decoder, self._pos = Decoder(), 0
        if target > self._pos:
            self._skip(target - self._pos)
        return self._pos

    def _skip(self, count: int) -> None:
        """Decodes and discards `count` bytes, or up to the end for -1."""
        scratch = bytearray(BUFFER_SIZE)
        with memoryview(scratch) as view:
            while count:
                n = self.readinto(view[:count] if 0 < count < len(view) else view)
                if not n:
                    if n is None:
                        raise BlockingIOError(errno.EAGAIN, "seek could not complete without blocking", 0)
                    break
                if count > 0:
                    count -= n


def _checked(data: _Any) -> _Any:
    if isinstance(data, str):
        raise TypeError("the file below gave str, not bytes: open it in binary mode")
    return data


class _Writer(io.RawIOBase):
    """A caller's raw file as io.BufferedWriter writes it, which closing
    leaves open: the ZolvaFile closes it, if it does."""

    def __init__(self, below: _Any) -> None:
        self._below = below

    def writable(self) -> bool:
        return True

    def write(self, b: _ReadableBuffer) -> int | None:
        taken: int | None = self._below.write(b)
        return taken

    def flush(self) -> None:
        pass  # the ZolvaFile flushes the file below
