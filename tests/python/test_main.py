"""python3 -m zolva against the zolva tool (ZOLVA_BIN): on each case of the
table both run in a scratch directory of their own, made alike, and must
leave the same files and give the same standard output, standard error and
exit code. Reports name a source position, the tool's in its own sources and
the module's in python/zolva/__main__.py: those are compared apart."""
import errno
import os
import pathlib
import random
import re
import subprocess
import sys

import pytest

from support import missing

import zolva
import zolva.__main__ as cli

ROOT = pathlib.Path(__file__).resolve().parents[2]
POSITION = re.compile(rb"^(quil::\w+) \[([^]\n]*)\]", re.M)


def tool():
    path = os.environ.get("ZOLVA_BIN")
    if not path or not os.path.isfile(path):
        missing("ZOLVA_BIN names no zolva tool")
    return path


def text(name, data):
    return lambda d: (d / name).write_bytes(data)


def link(name, target):
    return lambda d: os.symlink(target, d / name)


def random_bytes(n):
    return random.Random(26).randbytes(n)


# (arguments, what the directory holds before, as a list of steps)
CASES = {
    "no arguments": ([], []),
    "one argument": (["c"], []),
    "three arguments": (["c", "a", "b"], [text("a", b"x")]),
    "unknown command": (["x", "a"], [text("a", b"x")]),
    "cc": (["cc", "a"], [text("a", b"x")]),
    "capital C": (["C", "a"], [text("a", b"x")]),
    "-c": (["-c", "a"], [text("a", b"x")]),
    "encode ABC": (["c", "abc"], [text("abc", b"ABC")]),
    "encode Hello": (["c", "h"], [text("h", b"Hello")]),
    "encode 0x80": (["c", "b"], [text("b", b"\x80")]),
    "encode an empty file (0/0 in the statistics)": (["c", "e"], [text("e", b"")]),
    "encode 3 MiB, over an existing output": (
        ["c", "r"], [text("r", random_bytes(3 << 20)), text("r.vlx", b"old contents")]),
    "decode 3 MiB": (["d", "r.vlx"], [text("r.vlx", random_bytes(3 << 20))]),
    "decode an empty file": (["d", "e"], [text("e", b"")]),
    "encode a missing file": (["c", "missing"], []),
    "decode a missing file": (["d", "missing"], []),
    "encode a directory": (["c", "dir"], [lambda d: (d / "dir").mkdir()]),
    "output is a directory": (["c", "a"], [text("a", b"x"), lambda d: (d / "a.vlx").mkdir()]),
    "output on a full device": (["c", "a"], [text("a", b"xyz"), link("a.vlx", "/dev/full")]),
    "output is the input": (["c", "a"], [text("a", b"xyz"), link("a.vlx", "a")]),
    "output a link loop": (["c", "a"], [text("a", b"x"), link("a.vlx", "b"), link("b", "a.vlx")]),
    "input under a file": (["c", "/dev/full/x"], []),
    "name too long": (["c", "n" * 300], []),
    "a name that is not UTF-8": (["c", os.fsdecode(b"n\xff")], [text(os.fsdecode(b"n\xff"), b"xy")]),
    "a missing name that is not UTF-8": (["d", os.fsdecode(b"m\xff")], []),
}


def listing(d):
    """Every entry under d: its kind and its bytes or link target."""
    found = {}
    for p in sorted(d.rglob("*")):
        rel = str(p.relative_to(d))
        if p.is_symlink():
            found[rel] = ("link", os.readlink(p))
        elif p.is_dir():
            found[rel] = ("dir",)
        else:
            found[rel] = ("file", p.read_bytes())
    return found


def run(command, args, steps, d):
    d.mkdir()
    for step in steps:
        step(d)
    r = subprocess.run(command + args, cwd=d, capture_output=True, timeout=120)
    return r.returncode, r.stdout, r.stderr, listing(d)


@pytest.mark.parametrize("case", CASES)
def test_as_the_tool(case, tmp_path):
    args, steps = CASES[case]
    native = run([tool()], args, steps, tmp_path / "native")
    python = run([sys.executable, "-m", "zolva"], args, steps, tmp_path / "python")
    (code, out, err, files), (pcode, pout, perr, pfiles) = native, python
    assert (pcode, pout, pfiles) == (code, out, files)
    # The same report but for the positions; the module's names a line of
    # its own that raises.
    assert POSITION.sub(rb"\1 []", perr) == POSITION.sub(rb"\1 []", err)
    assert len(POSITION.findall(perr)) == len(POSITION.findall(err))
    source = pathlib.Path(cli.__file__).read_text().splitlines()
    for _, where in POSITION.findall(perr):
        path, line = where.decode().rsplit(":", 1)
        assert path == "python/zolva/__main__.py"
        assert re.search(r"\b_file_error\(|raise ", source[int(line) - 1]), source[int(line) - 1]


def test_what_the_tool_writes():
    """A few of the tool's texts written out, so that both cannot drift
    together: ABC's statistics, the usage lines, a missing file's report."""
    r = subprocess.run([sys.executable, "-m", "zolva"], capture_output=True)
    version = ".".join(zolva.__version__.split(".")[:2])
    assert r.stdout == (b"zolva " + version.encode() + b" - reversible byte transform toward "
                        b"fewer one bits\nWrites NAME.vlx (c) or NAME.orig (d) beside NAME; "
                        b"NAME is never changed.\n")
    assert (r.returncode, r.stderr) == (1, b"zolva c file.ext\nzolva d file.ext.vlx\n")


def test_reports(tmp_path):
    (tmp_path / "abc").write_bytes(b"ABC")
    r = subprocess.run([sys.executable, "-m", "zolva", "c", "abc"], cwd=tmp_path,
                       capture_output=True)
    assert (r.returncode, r.stdout.splitlines()[-1], r.stderr) == (0, b"0.2917\t0.2500", b"")
    assert (tmp_path / "abc.vlx").read_bytes() == b"\x8d\x02\x02"
    r = subprocess.run([sys.executable, "-m", "zolva", "c", "gone"], cwd=tmp_path,
                       capture_output=True)
    assert r.returncode == 2
    assert POSITION.sub(rb"\1 []", r.stderr) == (
        b'quil::FileErrorException [], errorCode=45:"No such file or directory", '
        b'fileName="gone", message: Can\'t open file\n')


def test_error_codes_are_the_tools():
    """The module's table is the one in quil's header, and errno values that
    share a number map as the tool maps them."""
    header = next(ROOT.glob("*/inc*/quil/errors.hpp"), None) or next(
        ROOT.glob("*/include/quil/errors.hpp"), None)
    if header is None:
        pytest.skip("no quil/errors.hpp beside the tests (an installed copy of them)")
    rows = re.findall(r'\b([XU])\((\d+), (?:(\w+), )?(-?\d+), "([^"]*)"\)', header.read_text())
    assert [(int(c), n or None, int(w), m) for _, c, n, w, m in rows] == cli._CODES
    codes = cli._FROM_ERRNO
    assert codes[errno.ENOENT] == 45 and codes[errno.EISDIR] == 31 and codes[errno.ENOSPC] == 52
    assert codes[errno.EAGAIN] == codes[errno.EWOULDBLOCK] == 6
    assert codes[errno.EDEADLK] == 16
    assert codes[errno.ENOTSUP] == codes[errno.EOPNOTSUPP] == 60
