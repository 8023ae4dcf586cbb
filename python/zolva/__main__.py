"""python3 -m zolva c FILE | d FILE: the zolva tool, for those who have the
package but not the tool.

It behaves as the tool does, byte for byte: the same banner, output file
(FILE.vlx or FILE.orig beside FILE), statistics line, usage message, failure
reports and exit codes (0 done, 1 usage, 2 failure). A report names the
line of this file that raised it (as python/zolva/__main__.py, its place in
the repository) where the tool names one of its own sources.
"""
from __future__ import annotations

import errno
import math
import os
import signal
import sys
from typing import TYPE_CHECKING, NoReturn, Union

from ._zolva import Decoder, Encoder, __version__

if TYPE_CHECKING:
    from collections.abc import Callable as _Callable
    from collections.abc import Sequence as _Sequence

_BANNER = (
    "zolva %s - reversible byte transform toward fewer one bits\n"
    "Writes NAME.vlx (c) or NAME.orig (d) beside NAME; NAME is never changed.\n"
    % ".".join(__version__.split(".")[:2])
).encode()
_USAGE = b"zolva c file.ext\nzolva d file.ext.vlx"

# The tool's portable error codes: (code, errno name, code in the Windows
# runtime's table or -1, message); 0 and 78 have no errno name.
_CODES = [
    (0, None, 0, "No error"), (1, "E2BIG", 7, "Argument list too long"),
    (2, "EACCES", 13, "Permission denied"), (3, "EADDRINUSE", -1, "Address in use"),
    (4, "EADDRNOTAVAIL", -1, "Address not available"),
    (5, "EAFNOSUPPORT", -1, "Address family not supported"),
    (6, "EAGAIN", 11, "Resource unavailable, try again"),
    (7, "EALREADY", -1, "Connection already in progress"), (8, "EBADF", 9, "Bad file descriptor"),
    (9, "EBADMSG", -1, "Bad message"), (10, "EBUSY", 16, "Device or resource busy"),
    (11, "ECANCELED", -1, "Operation canceled"), (12, "ECHILD", 10, "No child processes"),
    (13, "ECONNABORTED", -1, "Connection aborted"), (14, "ECONNREFUSED", -1, "Connection refused"),
    (15, "ECONNRESET", -1, "Connection reset"),
    (16, "EDEADLK", 36, "Resource deadlock would occur"),
    (17, "EDESTADDRREQ", -1, "Destination address required"),
    (18, "EDOM", 33, "Mathematics argument out of domain of function"),
    (19, "EDQUOT", -1, "Reserved (EDQUOT)"), (20, "EEXIST", 17, "File exists"),
    (21, "EFAULT", 14, "Bad address"), (22, "EFBIG", 27, "File too large"),
    (23, "EHOSTUNREACH", -1, "Host is unreachable"), (24, "EIDRM", -1, "Identifier removed"),
    (25, "EILSEQ", 42, "Illegal byte sequence"), (26, "EINPROGRESS", -1, "Operation in progress"),
    (27, "EINTR", 4, "Interrupted function"), (28, "EINVAL", 22, "Invalid argument"),
    (29, "EIO", 5, "I/O error"), (30, "EISCONN", -1, "Socket is connected"),
    (31, "EISDIR", 21, "Is a directory"), (32, "ELOOP", -1, "Too many levels of symbolic links"),
    (33, "EMFILE", 24, "Too many open files"), (34, "EMLINK", 31, "Too many links"),
    (35, "EMSGSIZE", -1, "Message too large"), (36, "EMULTIHOP", -1, "Reserved (EMULTIHOP)"),
    (37, "ENAMETOOLONG", 38, "Filename too long"), (38, "ENETDOWN", -1, "Network is down "),
    (39, "ENETRESET", -1, "Connection aborted by network"),
    (40, "ENETUNREACH", -1, "Network unreachable"),
    (41, "ENFILE", 23, "Too many files open in system"),
    (42, "ENOBUFS", -1, "No buffer space available"),
    (43, "ENODATA", -1, "No message is available on the STREAM head read queue"),
    (44, "ENODEV", 19, "No such device"), (45, "ENOENT", 2, "No such file or directory"),
    (46, "ENOEXEC", 8, "Executable file format error"), (47, "ENOLCK", 39, "No locks available"),
    (48, "ENOLINK", -1, "Reserved (ENOLINK)"), (49, "ENOMEM", 12, "Not enough space"),
    (50, "ENOMSG", -1, "No message of the desired type"),
    (51, "ENOPROTOOPT", -1, "Protocol not available"),
    (52, "ENOSPC", 28, "No space left on device"), (53, "ENOSR", -1, "No STREAM resources"),
    (54, "ENOSTR", -1, "Not a STREAM"), (55, "ENOSYS", 40, "Function not supported"),
    (56, "ENOTCONN", -1, "The socket is not connected"), (57, "ENOTDIR", 20, "Not a directory"),
    (58, "ENOTEMPTY", 41, "Directory not empty"), (59, "ENOTSOCK", -1, "Not a socket"),
    (60, "ENOTSUP", -1, "Not supported"),
    (61, "ENOTTY", 25, "Inappropriate I/O control operation"),
    (62, "ENXIO", 6, "No such device or address"),
    (63, "EOPNOTSUPP", -1, "Operation not supported on socket"),
    (64, "EOVERFLOW", -1, "Value too large to be stored in data type"),
    (65, "EPERM", 1, "Operation not permitted"), (66, "EPIPE", 32, "Broken pipe"),
    (67, "EPROTO", -1, "Protocol error"), (68, "EPROTONOSUPPORT", -1, "Protocol not supported"),
    (69, "EPROTOTYPE", -1, "Protocol wrong type for socket"), (70, "ERANGE", 34, "Result too large"),
    (71, "EROFS", 30, "Read-only file system"), (72, "ESPIPE", 29, "Invalid seek"),
    (73, "ESRCH", 3, "No such process"), (74, "ESTALE", -1, "Reserved (ESTALE)"),
    (75, "ETIME", -1, "Stream ioctl() timeout"), (76, "ETIMEDOUT", -1, "Connection timed out"),
    (77, "ETXTBSY", -1, "Text file busy"), (78, None, -1, "Unknown error"),
    (79, "EWOULDBLOCK", -1, "Operation would block"), (80, "EXDEV", 18, "Cross-device link"),
]
_UNKNOWN = 78


def _errno_codes() -> dict[int, int]:
    """This host's errno values to codes. Where names share a value the first
    wins, in the tool's order: the Windows runtime's names, then ENOTSUP,
    then the rest."""
    rows = [(name, code) for code, name, win, _ in _CODES if name and win >= 0]
    rows.append(("ENOTSUP", 60))
    rows += [(name, code) for code, name, win, _ in _CODES if name and win < 0]
    found: dict[int, int] = {}
    for name, code in rows:
        value = getattr(errno, name, None)
        if value is not None:
            found.setdefault(value, code)
    return found


_FROM_ERRNO = _errno_codes()


def _code(e: OSError) -> int:
    return _FROM_ERRNO.get(e.errno, _UNKNOWN) if e.errno else _UNKNOWN


class _Failure(Exception):
    """A failure, as its line of the report."""

    def __init__(self, report: bytes) -> None:
        super().__init__(report)
        self.report = report


# This file in the repository, as the tool's reports name its sources.
_SOURCE = b"python/zolva/__main__.py"


def _where() -> bytes:
    """The position of the caller's caller: where the failure was raised."""
    return b"%s:%d" % (_SOURCE, sys._getframe(2).f_lineno)


def _file_error(message: str, code: int, name: bytes) -> _Failure:
    text = _CODES[code if 0 <= code < len(_CODES) else _UNKNOWN][3]
    return _Failure(b'quil::FileErrorException [%s], errorCode=%d:"%s", fileName="%s", message: %s'
                    % (_where(), code, text.encode(), name, message.encode()))


def _say(fd: int, data: bytes) -> None:
    # In one write, whose result is not examined, as the tool writes.
    try:
        os.write(fd, data)
    except OSError:
        pass


def _write_all(fd: int, data: Union[bytes, memoryview], name: bytes) -> None:
    view = memoryview(data)
    while view:
        try:
            n = os.write(fd, view)
        except OSError as e:
            raise _file_error("File error", _code(e), name) from None
        if n == 0:
            # A write that takes nothing and reports nothing: no space.
            raise _file_error("File error", 52, name)
        view = view[n:]


def _run_pass(name: bytes, encode: bool) -> None:
    try:
        src = os.open(name, os.O_RDONLY | getattr(os, "O_BINARY", 0))
    except OSError as e:
        raise _file_error("Can't open file", _code(e), name) from None
    try:
        out_name = name + (b".vlx" if encode else b".orig")
        # Truncating NAME.vlx when it is NAME (a link) would destroy the
        # input. A name that does not resolve is not the input, and the open
        # below says why.
        try:
            same = os.path.samestat(os.fstat(src), os.stat(out_name))
        except OSError as e:
            if e.errno not in (errno.ENOENT, errno.ENOTDIR, errno.ENAMETOOLONG, errno.EACCES,
                               errno.ELOOP):
                raise _file_error("Can't open file", _code(e), out_name) from None
            same = False
        if same:
            raise _file_error("Output file is the input file", 28, out_name)
        try:
            dst = os.open(out_name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC
                          | getattr(os, "O_BINARY", 0), 0o600)
        except OSError as e:
            raise _file_error("Can't open file", _code(e), out_name) from None
        try:
            enc = Encoder()
            code: _Callable[[bytes], bytes] = enc.encode if encode else Decoder().decode
            while True:
                try:
                    chunk = os.read(src, 1 << 20)
                except OSError as e:
                    raise _file_error("File error", _code(e), name) from None
                if not chunk:
                    break
                _write_all(dst, code(chunk), out_name)
        except BaseException:
            try:
                os.close(dst)
            except OSError:
                pass
            raise
        try:
            # Some file systems report a failed write only at close.
            os.close(dst)
        except OSError as e:
            raise _file_error("Can't close file", _code(e), out_name) from None
    finally:
        try:
            os.close(src)
        except OSError:
            pass
    if encode:
        _say(1, _statistics(enc))


def _statistics(enc: Encoder) -> bytes:
    bits = 8.0 * enc.bytes
    # 0/0 for an empty input, whose NaN prints as C's printf prints the
    # NaN of this machine's division (-nan on x86), which Python's % never does.
    shares = [ones / bits if bits else math.inf * 0.0 for ones in (enc.ones_in, enc.ones_out)]
    return b"%s\t%s\n" % tuple(
        (("-nan" if math.copysign(1.0, s) < 0 else "nan") if math.isnan(s) else "%.4f" % s).encode()
        for s in shares)


def main(argv: _Sequence[str] | None = None) -> int:
    """Runs the tool on argv (sys.argv[1:] when None) and gives its exit code."""
    args = [os.fsencode(a) for a in (sys.argv[1:] if argv is None else argv)]
    _say(1, _BANNER)
    try:
        if len(args) != 2 or args[0] not in (b"c", b"d"):
            _say(2, _USAGE + b"\n")
            return 1
        _run_pass(args[1], args[0] == b"c")
        return 0
    except _Failure as f:
        _say(2, f.report + b"\n")
    except Exception as e:  # noqa: BLE001 - every failure is reported, as the tool does
        _say(2, b'quil::StdExternException [%s], typeName="%s", message: %s\n'
             % (b"%s:%d" % (_SOURCE, sys.exc_info()[2].tb_lineno),  # type: ignore[union-attr]
                type(e).__qualname__.encode(), str(e).encode(errors="backslashreplace")))
    return 2


def _exit() -> NoReturn:
    # The signals that end the tool end this too, without a traceback.
    for name in ("SIGPIPE", "SIGINT"):
        if hasattr(signal, name):
            signal.signal(getattr(signal, name), signal.SIG_DFL)
    sys.exit(main())


if __name__ == "__main__":
    _exit()
