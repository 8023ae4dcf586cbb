"""zolva.open: binary files that decode what is read from them or encode
what is written to them."""
from __future__ import annotations

import builtins
import errno
import io
import os
from typing import TYPE_CHECKING

from ._zolva import Decoder, Encoder

if TYPE_CHECKING:
    # Private names, which are no part of the module's interface.
    from typing import IO as _IO
    from typing import Union as _Union

    from _typeshed import ReadableBuffer as _ReadableBuffer
    from _typeshed import StrOrBytesPath as _StrOrBytesPath
    from _typeshed import WriteableBuffer as _WriteableBuffer

    _File = _Union[_StrOrBytesPath, _IO[bytes]]

# What read1() gives when asked for no size, as io.BufferedReader's buffer.
_READ1_SIZE = io.DEFAULT_BUFFER_SIZE * 8


def open(file: _File, mode: str = "rb", *, closefd: bool = False) -> ZolvaFile:  # noqa: A001
    """open(file, mode="rb", *, closefd=False)

    A ZolvaFile over `file`: mode "rb" decodes the stream that it reads,
    "wb" (or "xb", to create a new file only) encodes what is written to it.
    "r", "w" and "x" mean the same. The stream is coded as one, its first
    byte against 0, as zolva.encode() codes a whole buffer and the zolva
    tool a file.

    `file` is a path (str, bytes or os.PathLike), opened and closed by the
    ZolvaFile, or a binary file object with read() (or readinto()) for
    reading, write() for writing. As gzip's GzipFile and python-zstandard's
    open() do, closing the ZolvaFile leaves a caller's file object open,
    flushed after writing, unless `closefd` is true.
    """
    return ZolvaFile(file, mode, closefd=closefd)


class ZolvaFile(io.BufferedIOBase):
    """A binary file that decodes as it reads or encodes as it writes; made
    by zolva.open(), whose arguments it takes.

    Not seekable: tell() counts the bytes given or taken so far. Like
    gzip.GzipFile it takes no lock: one thread at a time uses it.
    """

    # What close() reads, there from the start, for an object whose
    # __init__ failed is closed too when it goes.
    _reading, _owns = True, False

    def __init__(self, file: _File, mode: str = "rb", *, closefd: bool = False) -> None:
        if mode in ("r", "rb"):
            self._reading, self.mode = True, "rb"
        elif mode in ("w", "wb", "x", "xb"):
            self._reading, self.mode = False, mode[0] + "b"
        else:
            raise ValueError("invalid mode %r: zolva.open reads with 'rb' and writes with 'wb' or 'xb'"
                             % (mode,))
        if isinstance(file, (str, bytes, os.PathLike)):
            self._file: _IO[bytes] = builtins.open(file, self.mode)
            self._owns = True
        elif hasattr(file, "read" if self._reading else "write"):
            self._file = file
            self._owns = bool(closefd)
        else:
            raise TypeError("file must be a path or a binary file object with %s(), not '%s'"
                            % ("read" if self._reading else "write", type(file).__name__))
        # Both are a few bytes; one is used.
        self._decoder, self._encoder = Decoder(), Encoder()
        self._pos = 0

    def __repr__(self) -> str:
        name = getattr(self._file, "name", None) if not self.closed else None
        return "<zolva.ZolvaFile%s mode=%r%s>" % (
            "" if name is None else " name=%r" % (name,), self.mode, " closed" if self.closed else "")

    @property
    def name(self) -> str | bytes | int:
        """The name of the file below, where it has one."""
        return self._file.name

    def readable(self) -> bool:
        self._check_open()
        return self._reading

    def writable(self) -> bool:
        self._check_open()
        return not self._reading

    def seekable(self) -> bool:
        self._check_open()
        return False

    def tell(self) -> int:
        """The count of bytes read (decoded) or written (before encoding) so far."""
        self._check_open()
        return self._pos

    # --- reading ---------------------------------------------------------

    def read(self, size: int | None = -1) -> bytes:
        self._check(True)
        if size is None or size < 0:
            data = self._file.read()
            data = self._decoder.decode(data or b"")
            self._pos += len(data)
            return data
        buf = bytearray(size)
        del buf[self._fill(buf, whole=True):]
        return bytes(buf)

    def read1(self, size: int | None = -1) -> bytes:
        self._check(True)
        buf = bytearray(_READ1_SIZE if size is None or size < 0 else size)
        del buf[self._fill(buf, whole=False):]
        return bytes(buf)

    def readinto(self, b: _WriteableBuffer) -> int:
        self._check(True)
        return self._fill(b, whole=True)

    def readinto1(self, b: _WriteableBuffer) -> int:
        self._check(True)
        return self._fill(b, whole=False)

    def _fill(self, b: _WriteableBuffer, whole: bool) -> int:
        """Reads into `b` and decodes there: until it is full or the input
        ends when `whole`, else with one read of the file below."""
        with memoryview(b) as view, view.cast("B") as out:
            filled = 0
            while filled < len(out):
                n = self._read_raw(out[filled:])
                if not n:
                    break
                filled += n
                if not whole:
                    break
            return filled

    def _read_raw(self, out: memoryview) -> int:
        readinto = getattr(self._file, "readinto", None)
        if readinto is not None:
            n: int = readinto(out) or 0
        else:
            data = self._file.read(len(out)) or b""
            n = len(data)
            out[:n] = data
        if n:
            # In place: the kernels read each byte before they write it.
            self._decoder.decode(out[:n], out=out[:n])
            self._pos += n
        return n

    # --- writing ---------------------------------------------------------

    def write(self, b: _ReadableBuffer) -> int:
        self._check(False)
        with memoryview(b) as view, view.cast("B") as data:
            encoded = memoryview(self._encoder.encode(data))
            n = len(data)
        self._pos += n
        # A raw file may take less than all of it.
        while encoded:
            taken = self._file.write(encoded)
            if taken is None:
                if isinstance(self._file, io.RawIOBase):
                    # A raw file in non-blocking mode took nothing: the
                    # rest of the stream is lost and must not pass for
                    # written.
                    raise BlockingIOError(errno.EAGAIN, "the file took nothing without blocking",
                                          n - len(encoded))
                break  # other file objects say nothing once they took it all
            if taken >= len(encoded):
                break
            encoded = encoded[taken:]
        return n

    def flush(self) -> None:
        self._check_open()
        if not self._reading and hasattr(self._file, "flush"):
            self._file.flush()

    def close(self) -> None:
        if self.closed:
            return
        try:
            super().close()  # flushes first
        finally:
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
