"""zolva.numcodecs with the real stack: numcodecs' own checks of a codec,
the entry point in a process that never imports zolva, Zarr and a Dask
cluster of worker processes. Each chunk is expected to be coded as one
stream from the definition (ref_encode in test_codec)."""
import importlib.util
import json
import os
import shutil
import signal
import subprocess
import sys
import textwrap

import pytest

from support import missing

for _module in ("numcodecs", "zarr", "dask", "distributed"):
    if importlib.util.find_spec(_module) is None:
        missing("%s for %s (Debian package python3-%s)" % (_module, sys.executable, _module))

import numcodecs  # noqa: E402
import numpy as np  # noqa: E402
import zarr  # noqa: E402

from test_codec import ref_decode, ref_encode  # noqa: E402
from zolva.numcodecs import Zolva  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixture", "zolva")
# A cluster that hangs fails the test after this many seconds.
CLUSTER_TIMEOUT = 240

try:
    from numcodecs.tests import common
except ImportError:  # Debian ships them; a build without them leaves them out
    common = None


def numcodecs_checks():
    if common is None:
        missing("numcodecs.tests.common, numcodecs' own checks (Debian's python3-numcodecs has them)")
    return common


def run_python(code, timeout=60, **kwargs):
    run = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                         text=True, timeout=timeout, **kwargs)
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stdout


# Arrays of the dtypes and layouts a Zarr chunk may have.
ARRAYS = [
    np.arange(1000, dtype="u1"),
    np.arange(1000, dtype=">i2") * 37,
    np.linspace(0, 1000, 1000, dtype="<u2"),
    np.random.default_rng(1).integers(-(1 << 31), 1 << 31, 1000).astype("<i4"),
    np.arange(1000, dtype="u8") << 40,
    np.linspace(-1, 1, 1000, dtype="f4"),
    np.sin(np.linspace(0, 30, 1000)).astype("f8"),
    (np.arange(1000) * (1 + 2j)).astype("c16"),
    np.arange(1000).astype("M8[s]"),
    np.arange(1000).astype("m8[ms]"),
    np.arange(1000).reshape(20, 50) % 7 == 0,
    np.asfortranarray(np.arange(1000, dtype="<u2").reshape(10, 100)),
    np.arange(1000, dtype="<i4").reshape(10, 10, 10),
    np.zeros(0, dtype="u2"),
]


def planes(data, size):
    """The bytes of position 0 of every whole item of `size` bytes, then
    those of position 1, ..., then the bytes after the last whole item."""
    whole = len(data) // size * size
    return b"".join(data[p:whole:size] for p in range(size)) + data[whole:]


# Every configuration: byte-wise, and by planes of items of these sizes (3
# leaves bytes after the last whole item of most arrays).
ELEMENT_SIZES = [1, 2, 3, 4, 8]


@pytest.mark.parametrize("size", ELEMENT_SIZES)
@pytest.mark.parametrize("arr", ARRAYS, ids=lambda a: "%s%s" % (a.dtype.str, a.shape))
def test_numcodecs_own_encode_decode_checks(arr, size):
    numcodecs_checks().check_encode_decode(arr, Zolva(elementsize=size))
    # The raw bytes of the chunk in memory order, by planes, as one stream.
    assert Zolva(elementsize=size).encode(arr) == ref_encode(planes(arr.tobytes(order="A"), size))


@pytest.mark.parametrize("size", ELEMENT_SIZES)
def test_numcodecs_own_config_repr_and_object_checks(monkeypatch, size):
    checks = numcodecs_checks()
    checks.check_config(Zolva(elementsize=size))
    # check_repr evaluates in its own module, which knows numcodecs' codecs only.
    monkeypatch.setattr(checks, "Zolva", Zolva, raising=False)
    checks.check_repr("Zolva(elementsize=%d)" % size)
    checks.check_err_encode_object_buffer(Zolva(elementsize=size))
    checks.check_err_decode_object_buffer(Zolva(elementsize=size))


# The golden files: codec.00 written by the first version (format 1), the
# others by planes of 2, 4 and 8 bytes.
FIXTURE_CODECS = [({"id": "zolva", "format": 1}, 1)] + [
    ({"elementsize": size, "format": 2, "id": "zolva"}, size) for size in (2, 4, 8)]


def test_numcodecs_own_backwards_compatibility_check(tmp_path, monkeypatch):
    # The check writes fixtures that are missing, and deletes its fixture
    # directory at the end: it runs on a copy, whose files must all be there.
    names = ["array.%02d.npy" % i for i in range(4)]
    for j in range(len(FIXTURE_CODECS)):
        names += ["codec.%02d/config.json" % j] + ["codec.%02d/encoded.%02d.dat" % (j, i) for i in range(4)]
    for name in names:
        assert os.path.isfile(os.path.join(FIXTURE, name)), name
    for j, (config, size) in enumerate(FIXTURE_CODECS):
        with open(os.path.join(FIXTURE, "codec.%02d" % j, "config.json")) as f:
            assert json.load(f) == config
        # What was written is the definition's code of each array's bytes.
        for i in range(4):
            arr = np.load(os.path.join(FIXTURE, "array.%02d.npy" % i))
            with open(os.path.join(FIXTURE, "codec.%02d" % j, "encoded.%02d.dat" % i), "rb") as f:
                assert f.read() == ref_encode(planes(arr.tobytes(order="A"), size))
    checks = numcodecs_checks()
    shutil.copytree(FIXTURE, tmp_path / "fixture" / "zolva")
    monkeypatch.chdir(tmp_path)
    checks.check_backwards_compatibility(Zolva.codec_id, [], [Zolva(elementsize=s) for _, s in FIXTURE_CODECS])
    assert not (tmp_path / "fixture" / "zolva").exists()  # it ran to its end


def test_config_and_format():
    # Format 1, the bytes as one stream, is written where it holds the
    # configuration, so that older readers go on reading it; planes need 2.
    assert Zolva().get_config() == {"id": "zolva", "format": 1}
    assert Zolva(elementsize=2).get_config() == {"id": "zolva", "format": 2, "elementsize": 2}
    for config, codec in [({"id": "zolva", "format": 1}, Zolva()),
                          ({"id": "zolva"}, Zolva()),
                          ({"id": "zolva", "format": 2, "elementsize": 1}, Zolva()),
                          ({"id": "zolva", "format": 2, "elementsize": 4}, Zolva(elementsize=4)),
                          ({"id": "zolva", "elementsize": 4}, Zolva(elementsize=4))]:
        got = numcodecs.get_codec(config)
        assert type(got) is Zolva and got == codec, config
    assert Zolva(elementsize=2) != Zolva() and Zolva(elementsize=2) != Zolva(elementsize=4)
    # Data of a newer format is refused, not decoded wrongly.
    for bad in (3, 0, "1", 1.0, True):
        with pytest.raises(ValueError, match="format"):
            numcodecs.get_codec({"id": "zolva", "format": bad})
    with pytest.raises(ValueError, match="format 1 has no elementsize"):
        numcodecs.get_codec({"id": "zolva", "format": 1, "elementsize": 2})
    for bad in (0, -2, 2.0, True, "2", None):
        with pytest.raises(ValueError, match="elementsize"):
            Zolva(elementsize=bad)
    with pytest.raises(TypeError):
        numcodecs.get_codec({"id": "zolva", "level": 3})


@pytest.mark.parametrize("size", ELEMENT_SIZES)
def test_decode_writes_into_out(size):
    arr = np.arange(300, dtype="<u2") * 211
    enc = Zolva(elementsize=size).encode(arr)
    for out in (np.empty_like(arr), bytearray(600), np.empty((20, 15), dtype="<u2")):
        assert Zolva(elementsize=size).decode(enc, out=out) is out
        assert bytes(memoryview(out).cast("B")) == arr.tobytes()
    # In place: the planes are read before the items are written.
    buf = bytearray(enc)
    assert Zolva(elementsize=size).decode(buf, out=buf) is buf and bytes(buf) == arr.tobytes()
    with pytest.raises(ValueError):
        Zolva(elementsize=size).decode(enc, out=bytearray(599))
    with pytest.raises(TypeError):
        Zolva(elementsize=size).decode(enc, out=bytes(600))


def realistic(dtype, seed):
    """16-bit samples as sensors and terrain give them: slow oscillations, a
    drift and noise, around the middle of the type's range."""
    rng = np.random.default_rng(seed)
    t = np.arange(1 << 20)
    x = 9000 * np.sin(t / 900) + 2500 * np.sin(t / 97) + t / 400 + rng.normal(0, 5, t.size)
    if dtype == "<u2":
        x += 32768
    return x.astype(dtype)


def stored(data, filters, compressor, chunk=256 * 1024):
    total = 0
    for start in range(0, data.size, chunk):
        coded = data[start:start + chunk]
        for f in filters:
            coded = f.encode(coded)
        total += len(compressor.encode(coded))
    return total


@pytest.mark.parametrize("dtype", ["<u2", "<i2"])
def test_the_multi_byte_configuration_is_the_chain_that_helps(dtype):
    data = realistic(dtype, 27)
    planes_codec, blosc = Zolva(elementsize=2), zarr.storage.default_compressor
    shuffle_then_zolva = [numcodecs.Shuffle(elementsize=2), Zolva()]
    # The same stream as Shuffle then zolva, in one pass.
    chunk = data[:4096]
    assert planes_codec.encode(chunk) == bytes(Zolva().encode(shuffle_then_zolva[0].encode(chunk)))
    # Under Zarr's default compressor it beats no filter, where byte-wise
    # zolva alone makes the array larger; under Zstd it equals the chain.
    none, alone, planes_blosc = (stored(data, f, blosc) for f in ([], [Zolva()], [planes_codec]))
    assert planes_blosc <= none < alone, (planes_blosc, none, alone)
    zstd = numcodecs.Zstd(level=3)
    assert stored(data, [planes_codec], zstd) <= stored(data, shuffle_then_zolva, zstd)
    for f in ([planes_codec], [Zolva()]):
        z = zarr.array(data, chunks=len(data) // 4, filters=f)
        assert np.array_equal(z[:], data) and z[:].dtype == data.dtype


def test_importing_the_module_registers_the_codec():
    # Where no metadata names the entry point (a source tree on PYTHONPATH,
    # a vendored copy), numcodecs knows the codec once it is imported.
    out = run_python("""
        import numcodecs, numcodecs.registry
        numcodecs.registry.entries.pop("zolva", None)
        try:
            numcodecs.get_codec({"id": "zolva"})
        except ValueError as e:
            print("before:", e)
        import zolva.numcodecs
        codec = numcodecs.get_codec({"id": "zolva", "format": 2, "elementsize": 2})
        print("after:", codec, type(codec) is zolva.numcodecs.Zolva)
    """)
    assert out == "before: codec not available: 'zolva'\nafter: Zolva(elementsize=2) True\n"


def test_zolva_does_not_import_numcodecs():
    assert run_python("import sys, zolva; print('numcodecs' in sys.modules)").strip() == "False"


def test_a_process_that_never_imports_zolva_finds_the_codec():
    # As a Dask worker does, from the array's metadata alone.
    out = run_python("""
        import sys, numcodecs
        assert "zolva" not in sys.modules
        codec = numcodecs.get_codec({"id": "zolva", "format": 1})
        print(type(codec).__module__, codec.decode(b"\\x8d\\x02\\x02"))
    """)
    assert out.strip() == "zolva.numcodecs " + repr(ref_decode(b"\x8d\x02\x02"))


def test_zarr_with_shuffle_zolva_and_zstd_round_trips(tmp_path):
    t = np.arange(3000 * 50)
    data = (30000 + 20000 * np.sin(t / 500) + t % 13).astype("<u2").reshape(3000, 50)
    filters = [numcodecs.Shuffle(elementsize=2), Zolva()]
    z = zarr.open(str(tmp_path / "a.zarr"), mode="w", shape=data.shape, chunks=(1000, 50),
                  dtype="<u2", filters=filters, compressor=numcodecs.Zstd(level=3))
    z[:] = data
    back = zarr.open(str(tmp_path / "a.zarr"), mode="r")
    assert back.filters == filters
    assert np.array_equal(back[:], data) and back[:].dtype == data.dtype
    with open(tmp_path / "a.zarr" / ".zarray") as f:
        assert json.load(f)["filters"][1] == {"id": "zolva", "format": 1}
    # The stored chunk: the definition's code of the shuffled chunk, compressed.
    with open(tmp_path / "a.zarr" / "1.0", "rb") as f:
        stored = numcodecs.Zstd().decode(f.read())
    assert stored == ref_encode(bytes(numcodecs.Shuffle(elementsize=2).encode(data[1000:2000])))


CLUSTER = """
import sys
import numpy as np


def main(path):
    import dask.array as da
    import numcodecs
    import zarr
    from distributed import Client, LocalCluster

    # Here, not at the top: worker processes load this file's top again.
    from zolva.numcodecs import Zolva

    t = np.arange(4 * 1024 * 1024)
    data = (30000 + 20000 * np.sin(t / 3000) + t % 17).astype("<u2")
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None, silence_logs=40) as cluster, \\
            Client(cluster, timeout=60) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        # The workers find the codec through the entry point, not an import.
        assert set(client.run(lambda: "zolva" in sys.modules).values()) == {False}
        # The driver writes the metadata, the workers the chunks.
        store = da.from_array(data, chunks=256 * 1024).to_zarr(
            path, filters=[numcodecs.Shuffle(elementsize=2), Zolva()],
            compressor=numcodecs.Zstd(level=3), compute=False)
        client.compute(store).result(timeout=120)
        z = zarr.open(path, mode="r")
        back = client.compute(da.from_zarr(path)).result(timeout=120)
        assert set(client.run(lambda: "zolva" in sys.modules).values()) == {True}
    assert np.array_equal(back, data) and back.dtype == data.dtype
    print("round trip of", data.nbytes, "bytes in", z.nchunks, "chunks")


if __name__ == "__main__":
    main(sys.argv[1])
"""


def test_a_dask_cluster_of_two_worker_processes_writes_and_reads_back(tmp_path):
    # The driver imports zolva to make the array; the workers must not need
    # it imported. In a process group of its own, so that a hung cluster is
    # killed whole, its workers too.
    script = tmp_path / "cluster.py"
    script.write_text(CLUSTER)
    proc = subprocess.Popen([sys.executable, str(script), str(tmp_path / "c.zarr")], cwd=tmp_path,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    try:
        out, err = proc.communicate(timeout=CLUSTER_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        pytest.fail("the Dask cluster took more than %d s:\n%s%s" % (CLUSTER_TIMEOUT, out, err))
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)  # anything it left behind
        except ProcessLookupError:
            pass
    assert proc.returncode == 0, out + err
    assert "round trip of 8388608 bytes in 16 chunks" in out
