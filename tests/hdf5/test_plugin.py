"""The HDF5 filter plugin through h5py and HDF5's own tools, with
HDF5_PLUGIN_PATH pointing at the built plugin's directory (as CTest sets it),
against the transform's definition written out here byte by byte."""
import ctypes
import os
import re
import shutil
import struct
import subprocess
import sys

import h5py
import numpy as np
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "python"))
from support import missing  # noqa: E402

FILTER_ID = int(os.environ["ZOLVA_HDF5_FILTER_ID"])
# The client data that every dataset gets: "zolv" in ASCII, then format 1.
MAGIC, FORMAT = 0x7A6F6C76, 1


# --- the definition, per byte ------------------------------------------------


def popcount(b):
    return bin(b).count("1")


# Byte values ranked by one bits, ties in ascending order.
RANKED = sorted(range(256), key=popcount)


def delta_index(prev, ch):
    # 0 the same byte, 2k - 1 k steps down, 2k k steps up; 128 steps is 255.
    d = (ch - prev) % 256
    if d <= 127:
        return 2 * d
    return 255 if d == 128 else 2 * (256 - d) - 1


def encode_stream(data):
    """One stream, its first byte against 0."""
    out, prev = bytearray(), 0
    for ch in data:
        out.append(RANKED[delta_index(prev, ch)])
        prev = ch
    return bytes(out)


def test_reference():
    # 0 -> 0 the same, 0 -> 255 one down, 255 -> 1 two up, 1 -> 129 128 steps, 129 -> 128 one down.
    assert encode_stream(b"ABC") == bytes([0x8D, 0x02, 0x02])
    assert encode_stream(bytes([0, 255, 1, 129, 128])) == bytes([0x00, 0x01, 0x08, 0xFF, 0x01])


# --- writing through the plugin ---------------------------------------------


def shuffle(dcpl):
    dcpl.set_shuffle()


def zolva(dcpl):
    # Mandatory: h5py's high-level API would make it optional, which lets a
    # failing filter leave chunks unfiltered.
    dcpl.set_filter(FILTER_ID, h5py.h5z.FLAG_MANDATORY)


def gzip6(dcpl):
    dcpl.set_deflate(6)


def write(path, data, chunks, filters):
    """A file with the one dataset /x, through the low-level API."""
    fid = h5py.h5f.create(str(path).encode(), h5py.h5f.ACC_TRUNC)
    dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
    dcpl.set_chunk(chunks)
    for f in filters:
        f(dcpl)
    space = h5py.h5s.create_simple(data.shape)
    ds = h5py.h5d.create(fid, b"x", h5py.h5t.py_create(data.dtype), space, dcpl=dcpl)
    ds.write(h5py.h5s.ALL, h5py.h5s.ALL, data)
    ds.close()
    fid.close()


def pipeline(dataset):
    """(filter ID, flags, client data) of each filter, in order."""
    dcpl = dataset.id.get_create_plist()
    return [dcpl.get_filter(i)[:3] for i in range(dcpl.get_nfilters())]


def smooth(dtype, shape, seed):
    """A seeded random walk: neighbouring values close, as in a signal."""
    rng = np.random.default_rng(seed)
    steps = rng.integers(-3, 4, size=int(np.prod(shape)))
    return (np.cumsum(steps) % (np.iinfo(dtype).max + 1)).astype(dtype).reshape(shape)


# Several chunks, the last ones partial along each axis.
ARRAYS = [
    ("uint16", (300, 70), (64, 16)),
    ("uint8", (10000,), (4096,)),
    ("uint8", (33, 20, 3), (8, 8, 3)),
]


@pytest.mark.parametrize("dtype, shape, chunks", ARRAYS)
def test_round_trip_with_shuffle_and_gzip(tmp_path, dtype, shape, chunks):
    data = smooth(dtype, shape, 1)
    write(tmp_path / "a.h5", data, chunks, [shuffle, zolva, gzip6])
    with h5py.File(tmp_path / "a.h5", "r") as f:
        assert pipeline(f["x"]) == [
            (h5py.h5z.FILTER_SHUFFLE, h5py.h5z.FLAG_OPTIONAL, (np.dtype(dtype).itemsize,)),
            (FILTER_ID, h5py.h5z.FLAG_MANDATORY, (MAGIC, FORMAT)),
            (h5py.h5z.FILTER_DEFLATE, h5py.h5z.FLAG_OPTIONAL, (6,)),
        ]
        back = f["x"][...]
    assert back.dtype == data.dtype
    np.testing.assert_array_equal(back, data)


def test_each_chunk_is_one_stream_from_zero(tmp_path):
    # 5 x 7 in 4 x 4 chunks: the edge chunks are stored whole, their cells
    # beyond the data holding the fill value 0.
    data = (np.arange(35, dtype="<u2").reshape(5, 7) * 1000 + 7).astype("<u2")
    write(tmp_path / "a.h5", data, (4, 4), [zolva])
    with h5py.File(tmp_path / "a.h5", "r") as f:
        for r in (0, 4):
            for c in (0, 4):
                padded = np.zeros((4, 4), dtype="<u2")
                part = data[r:r + 4, c:c + 4]
                padded[:part.shape[0], :part.shape[1]] = part
                mask, stored = f["x"].id.read_direct_chunk((r, c))
                assert mask == 0
                assert stored == encode_stream(padded.tobytes()), (r, c)
        np.testing.assert_array_equal(f["x"][...], data)


# --- files written with the wrong client data ---------------------------------


@pytest.mark.parametrize("magic, fmt", [(MAGIC ^ 0x01000000, FORMAT), (MAGIC, FORMAT + 1)],
                         ids=["another filter's data", "a later format"])
def test_foreign_client_data_fails_to_read(tmp_path, magic, fmt):
    data = smooth("uint8", (3000,), 2)
    write(tmp_path / "a.h5", data, (1000,), [zolva])
    # The filter pipeline message holds the client data as 32-bit
    # little-endian words; the default file format keeps no checksum over it.
    raw = (tmp_path / "a.h5").read_bytes()
    ours = struct.pack("<II", MAGIC, FORMAT)
    assert raw.count(ours) == 1
    (tmp_path / "b.h5").write_bytes(raw.replace(ours, struct.pack("<II", magic, fmt)))
    with h5py.File(tmp_path / "b.h5", "r") as f:
        assert pipeline(f["x"]) == [(FILTER_ID, h5py.h5z.FLAG_MANDATORY, (magic, fmt))]
        refused = r"client data \(2 values: %d %d \.\.\.\) is not zolva's" % (magic, fmt)
        with pytest.raises(OSError, match=refused):
            f["x"][...]


class FilterClass(ctypes.Structure):
    """HDF5's H5Z_class2_t, as the plugin hands it out."""
    _fields_ = [("version", ctypes.c_int), ("id", ctypes.c_int),
                ("encoder_present", ctypes.c_uint), ("decoder_present", ctypes.c_uint),
                ("name", ctypes.c_char_p), ("can_apply", ctypes.c_void_p),
                ("set_local", ctypes.c_void_p), ("filter", ctypes.c_void_p)]


FILTER_FUNC = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_uint, ctypes.c_size_t,
                               ctypes.POINTER(ctypes.c_uint), ctypes.c_size_t,
                               ctypes.POINTER(ctypes.c_size_t),
                               ctypes.POINTER(ctypes.c_void_p))


# A file cannot carry client data of another length (the plugin sets its own
# when a dataset is made), so the filter is called as HDF5 calls it: only
# exactly {magic, format} codes the chunk, any other count is refused (0)
# with the chunk untouched.
@pytest.mark.parametrize("values", [(MAGIC, FORMAT), (MAGIC, FORMAT, 0), (MAGIC,), ()],
                         ids=["its own", "three values", "one value", "none"])
def test_the_filter_takes_exactly_its_two_client_data_values(values):
    plugins = [p for p in os.listdir(os.environ["HDF5_PLUGIN_PATH"]) if "h5zolva" in p]
    assert len(plugins) == 1, plugins
    lib = ctypes.CDLL(os.path.join(os.environ["HDF5_PLUGIN_PATH"], plugins[0]))
    lib.H5PLget_plugin_info.restype = ctypes.POINTER(FilterClass)
    cls = lib.H5PLget_plugin_info().contents
    assert (cls.version, cls.id, cls.name) == (1, FILTER_ID, b"zolva")
    filter_func = FILTER_FUNC(cls.filter)
    chunk = b"Hello"
    buf = ctypes.create_string_buffer(chunk, len(chunk))
    buf_ptr = ctypes.c_void_p(ctypes.addressof(buf))
    buf_size = ctypes.c_size_t(len(chunk))
    cd = (ctypes.c_uint * max(len(values), 1))(*values)
    got = filter_func(0, len(values), cd, len(chunk), ctypes.byref(buf_size),
                      ctypes.byref(buf_ptr))
    if values == (MAGIC, FORMAT):
        assert (got, buf.raw) == (len(chunk), encode_stream(chunk))
    else:
        assert (got, buf.raw) == (0, chunk)


# --- without the plugin ---------------------------------------------------------


def test_without_the_plugin(tmp_path):
    data = smooth("uint16", (2000,), 3)
    write(tmp_path / "a.h5", data, (500,), [shuffle, zolva, gzip6])
    (tmp_path / "empty").mkdir()
    env = dict(os.environ, HDF5_PLUGIN_PATH=str(tmp_path / "empty"))
    # HDF5 reads the plugin path once, at start-up: a process of its own.
    read = subprocess.run(
        [sys.executable, "-c", """import sys, h5py
with h5py.File(sys.argv[1], "r") as f:
    try:
        f["x"][...]
    except OSError as e:
        print(e)
        sys.exit(3)
""", str(tmp_path / "a.h5")], env=env, capture_output=True, text=True, timeout=60)
    assert read.returncode == 3, read
    assert "required filter 'zolva' is not registered" in read.stdout
    h5dump = tool("h5dump")
    # What the README warns of: h5dump shows an empty DATA block on its
    # standard output; only its standard error and status say otherwise.
    dump = subprocess.run([h5dump, "-d", "/x", str(tmp_path / "a.h5")], env=env,
                          capture_output=True, text=True, timeout=60)
    assert re.search(r"DATA \{\s*\}", dump.stdout), dump.stdout
    assert "unable to print data" in dump.stderr
    assert dump.returncode != 0
    # With a count, no data and exit status 0.
    dump = subprocess.run([h5dump, "-d", "/x", "-c", "3", str(tmp_path / "a.h5")], env=env,
                          capture_output=True, text=True, timeout=60)
    assert re.search(r"DATA \{\s*\}", dump.stdout) and dump.returncode == 0, dump
    # h5repack succeeds and writes a file without the dataset.
    with h5py.File(tmp_path / "a.h5", "a") as f:
        f["plain"] = np.arange(10)
    h5repack, h5diff = tool("h5repack"), tool("h5diff")
    repack = subprocess.run([h5repack, "-f", "NONE", str(tmp_path / "a.h5"),
                             str(tmp_path / "none.h5")], env=env, capture_output=True, text=True,
                            timeout=60)
    assert repack.returncode == 0 and "cannot be read" in repack.stderr, repack
    with h5py.File(tmp_path / "none.h5", "r") as f:
        assert "x" not in f
    # h5diff against the same data unfiltered: "0 differences found" with -v,
    # and exit status 2.
    with h5py.File(tmp_path / "b.h5", "w") as f:
        f["x"], f["plain"] = data, np.arange(10)
    diff = subprocess.run([h5diff, "-v", str(tmp_path / "a.h5"), str(tmp_path / "b.h5")], env=env,
                          capture_output=True, text=True, timeout=60)
    assert diff.returncode == 2 and "0 differences found" in diff.stdout, diff


# --- HDF5's tools ------------------------------------------------------------------


def tool(name):
    path = shutil.which(name)
    if path is None:
        missing(name + " (Debian package hdf5-tools)")
    return path


def dumped_values(text):
    """The numbers of h5dump's DATA block, without their "(i,j):" positions."""
    block = re.search(r"DATA \{(.*?)\}", text, re.S).group(1)
    return [int(v) for v in re.findall(r"\d+", re.sub(r"\([\d,]+\):", " ", block))]


def test_h5dump_shows_the_data(tmp_path):
    h5dump = tool("h5dump")
    data = smooth("uint16", (40, 9), 4)
    write(tmp_path / "a.h5", data, (16, 4), [shuffle, zolva, gzip6])
    dump = subprocess.run([h5dump, "-d", "/x", str(tmp_path / "a.h5")], capture_output=True,
                          text=True, timeout=60, check=True)
    assert dumped_values(dump.stdout) == data.ravel().tolist()


def test_h5repack_and_h5diff(tmp_path):
    h5repack, h5diff = tool("h5repack"), tool("h5diff")
    signal, image = smooth("uint16", (5000,), 5), smooth("uint8", (120, 80, 3), 6)
    with h5py.File(tmp_path / "plain.h5", "w") as f:
        f["signal"], f["image"] = signal, image
    # UD= takes at least one value; the plugin puts its own client data in
    # their place.
    subprocess.run([h5repack, "-f", "SHUF", "-f", f"UD={FILTER_ID},0,1,0", "-f", "GZIP=6",
                    str(tmp_path / "plain.h5"), str(tmp_path / "zolva.h5")], check=True,
                   timeout=120)
    with h5py.File(tmp_path / "zolva.h5", "r") as f:
        for name, data in (("signal", signal), ("image", image)):
            assert [p[:2] for p in pipeline(f[name])] == [
                (h5py.h5z.FILTER_SHUFFLE, h5py.h5z.FLAG_OPTIONAL),
                (FILTER_ID, h5py.h5z.FLAG_MANDATORY),
                (h5py.h5z.FILTER_DEFLATE, h5py.h5z.FLAG_OPTIONAL),
            ]
            assert pipeline(f[name])[1][2] == (MAGIC, FORMAT)
            np.testing.assert_array_equal(f[name][...], data)
    diff = subprocess.run([h5diff, str(tmp_path / "plain.h5"), str(tmp_path / "zolva.h5")],
                          capture_output=True, text=True, timeout=120)
    assert (diff.returncode, diff.stdout, diff.stderr) == (0, "", "")
    # And back to no filter at all.
    subprocess.run([h5repack, "-f", "NONE", str(tmp_path / "zolva.h5"),
                    str(tmp_path / "back.h5")], check=True, timeout=120)
    with h5py.File(tmp_path / "back.h5", "r") as f:
        assert pipeline(f["signal"]) == pipeline(f["image"]) == []
    diff = subprocess.run([h5diff, str(tmp_path / "plain.h5"), str(tmp_path / "back.h5")],
                          capture_output=True, text=True, timeout=120)
    assert (diff.returncode, diff.stdout, diff.stderr) == (0, "", "")
