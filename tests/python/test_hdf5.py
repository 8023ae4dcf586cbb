"""zolva.hdf5 with h5py and the built plugin (ZOLVA_HDF5_PLUGIN_DIR), with no
HDF5_PLUGIN_PATH: register() alone must let h5py find the plugin. HDF5
reads its plugin path once per process, so each case runs a process of its
own. Also the checksum after zolva: HDF5's Fletcher32 catches a flipped bit."""
import os
import random
import subprocess
import sys
import textwrap

import pytest

from support import missing

h5py = pytest.importorskip("h5py")
np = pytest.importorskip("numpy")

import zolva.hdf5  # noqa: E402

MAGIC, FORMAT = 0x7A6F6C76, 1


@pytest.fixture
def plugin():
    # Run by CTest (label science) with the build's plugin; where nothing
    # names one (an install's tests), there is none to try.
    d = os.environ.get("ZOLVA_HDF5_PLUGIN_DIR")
    if d is None:
        pytest.skip("no ZOLVA_HDF5_PLUGIN_DIR: no built plugin to try")
    if not os.path.isfile(os.path.join(d, "libh5zolva.so")):
        missing("ZOLVA_HDF5_PLUGIN_DIR=%s holds no libh5zolva.so" % d)
    return d


def python(script, *args):
    env = {k: v for k, v in os.environ.items() if k != "HDF5_PLUGIN_PATH"}
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(script), *map(str, args)],
                       env=env, capture_output=True, text=True, timeout=120)
    return r.returncode, r.stdout, r.stderr


WRITE = """
    import sys, h5py, numpy as np, zolva.hdf5
    x = (2048 + 900 * np.sin(np.arange(1 << 18) / 300)).astype("<u2")
    z = zolva.hdf5.Zolva(plugin_dir=sys.argv[1], **eval(sys.argv[3]))
    with h5py.File(sys.argv[2], "w") as f:
        d = f.create_dataset("x", data=x, chunks=(1 << 15,), **eval(sys.argv[4]), **z)
        p = d.id.get_create_plist()
        print([p.get_filter(i)[:3] for i in range(p.get_nfilters())])
"""

READ = """
    import sys, h5py, numpy as np, zolva.hdf5
    if sys.argv[3] == "register":
        zolva.hdf5.register(sys.argv[1])
    x = (2048 + 900 * np.sin(np.arange(1 << 18) / 300)).astype("<u2")
    with h5py.File(sys.argv[2], "r") as f:
        assert (f["x"][...] == x).all()
"""

SHUFFLE, DEFLATE, FLETCHER = (h5py.h5z.FILTER_SHUFFLE, h5py.h5z.FILTER_DEFLATE,
                              h5py.h5z.FILTER_FLETCHER32)
OPTIONAL, MANDATORY = h5py.h5z.FLAG_OPTIONAL, h5py.h5z.FLAG_MANDATORY


@pytest.mark.parametrize("options, more, filters", [
    ({}, {}, [(SHUFFLE, OPTIONAL, (2,)), ("zolva", MANDATORY, (MAGIC, FORMAT)),
              (DEFLATE, OPTIONAL, (6,))]),
    ({}, {"fletcher32": True}, [(SHUFFLE, OPTIONAL, (2,)), ("zolva", MANDATORY, (MAGIC, FORMAT)),
                                (DEFLATE, OPTIONAL, (6,)), (FLETCHER, MANDATORY, ())]),
    ({"shuffle": False, "compression": "gzip", "compression_opts": 1}, {},
     [("zolva", MANDATORY, (MAGIC, FORMAT)), (DEFLATE, OPTIONAL, (1,))]),
    ({"compression": None}, {}, [(SHUFFLE, OPTIONAL, (2,)), ("zolva", MANDATORY, (MAGIC, FORMAT))]),
])
def test_create_dataset(plugin, tmp_path, options, more, filters):
    f = tmp_path / "x.h5"
    code, out, err = python(WRITE, plugin, f, repr(options), repr(more))
    assert code == 0, err
    filter_id = zolva.hdf5.filter_id(plugin)
    assert out.strip() == repr([(filter_id if i == "zolva" else i, flags, values)
                                for i, flags, values in filters])
    assert python(READ, plugin, f, "register")[0] == 0
    # Without register(), HDF5 has no plugin to read it with ("required
    # filter 'zolva' is not registered", or, where Debian's plugin directory
    # does not exist, "can't open directory").
    code, _, err = python(READ, plugin, f, "no")
    assert code == 1 and "OSError: Can't read data" in err, err


def test_filter_of_the_plugin(plugin):
    z = zolva.hdf5.Zolva(plugin_dir=plugin)
    assert (z.filter_id, z.filter_flags, z.filter_options) == (
        int(os.environ["ZOLVA_HDF5_FILTER_ID"]), MANDATORY, (MAGIC, FORMAT))
    assert dict((k, v) for k, v in z.items() if k != "dcpl") == {
        "compression": "gzip", "compression_opts": 6}
    # Each use has a property list of its own, which h5py then changes.
    assert z["dcpl"] is not z["dcpl"]


def test_register(plugin, tmp_path):
    code, out, err = python("""
        import sys, h5py, zolva.hdf5
        default = [h5py.h5pl.get(i) for i in range(h5py.h5pl.size())]
        d = zolva.hdf5.register(sys.argv[1]); zolva.hdf5.register(sys.argv[1])
        now = [h5py.h5pl.get(i) for i in range(h5py.h5pl.size())]
        # First, since HDF5 stops at a directory it cannot open; the others stay.
        assert now == [d.encode()] + default, (now, default)
        try:
            zolva.hdf5.register(sys.argv[2])
        except FileNotFoundError as e:
            print(e)
        """, plugin, tmp_path)
    assert code == 0, err
    assert out == "no zolva HDF5 plugin (libh5zolva.so) in %s: install the Debian package " \
                  "zolva-hdf5-plugin, or name the directory of a build's hdf5-plugin\n" % tmp_path


def test_found_where_the_package_puts_it(plugin, tmp_path, monkeypatch):
    import sysconfig
    multiarch = sysconfig.get_config_var("MULTIARCH")
    d = tmp_path / "lib" / multiarch / "zolva" / "hdf5" if multiarch else tmp_path / "lib/zolva/hdf5"
    d.mkdir(parents=True)
    (d / "libh5zolva.so").write_bytes(b"")
    monkeypatch.setattr(sys, "prefix", str(tmp_path))
    assert zolva.hdf5.search_dirs()[0] == str(d)
    assert zolva.hdf5.plugin_dir() == str(d)


def test_python_m_zolva_hdf5_prints_the_directory(plugin):
    code, out, err = python("import runpy; runpy.run_module('zolva.hdf5', run_name='__main__')")
    found = zolva.hdf5.plugin_dir()
    if found is None:
        assert (code, out) == (1, "") and err.startswith("no libh5zolva.so in "), err
    else:
        assert (code, out, err) == (0, found + "\n", "")


def test_fletcher32_catches_a_flipped_bit(plugin, tmp_path):
    """One flipped bit in a stored chunk: with Fletcher32 after zolva and gzip
    every read of that chunk fails; none gives wrong data."""
    zolva.hdf5.register(plugin)
    x = (2048 + 900 * np.sin(np.arange(1 << 16) / 300)).astype("<u2")
    path = tmp_path / "x.h5"
    with h5py.File(path, "w") as f:
        d = f.create_dataset("x", data=x, chunks=(1 << 14,), fletcher32=True,
                             **zolva.hdf5.Zolva(plugin_dir=plugin))
        chunk = d.id.get_chunk_info(1)
    original = path.read_bytes()
    rng = random.Random(26)
    for _ in range(40):
        bit = rng.randrange(chunk.size * 8)
        spoilt = bytearray(original)
        spoilt[chunk.byte_offset + bit // 8] ^= 1 << (bit % 8)
        path.write_bytes(spoilt)
        with h5py.File(path, "r") as f:
            np.testing.assert_array_equal(f["x"][: 1 << 14], x[: 1 << 14])
            with pytest.raises(OSError):
                f["x"][1 << 14: 2 << 14]
