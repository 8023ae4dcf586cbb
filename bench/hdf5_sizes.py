#!/usr/bin/python3
"""What the HDF5 filter plugin does for gzip: the stored size of datasets
written through h5py with gzip level 6 alone, after HDF5's shuffle filter,
and with the zolva filter between the two (or alone before gzip), as the
ratio of raw to stored bytes.

The inputs are made here from a fixed seed or taken from a Debian package,
named with its installed version; the sha256 of each input's bytes is
printed, so that a figure can be traced to its data. Prints two Markdown
tables: the inputs, and the ratios per pipeline.

  bench/hdf5_sizes.py [-b BUILD_DIR]
    -b  the build tree whose plugin to load (default build/release): its
        hdf5-plugin directory and its ZOLVA_HDF5_FILTER_ID
"""
import argparse
import hashlib
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from effect import SAMPLE_DATA, package_of, read_packaged, table  # noqa: E402


def fail(message):
    sys.exit("hdf5_sizes.py: " + message)


# --- the inputs: (name, array, chunk shape, where from) ---------------------------


def signal(np):
    """Two sines and noise, 12-bit samples in uint16, as from an ADC."""
    rng = np.random.default_rng(26)
    t = np.arange(1 << 21)
    x = 2048 + 900 * np.sin(t / 300.0) + 400 * np.sin(t / 37.0) + rng.normal(0, 12, t.size)
    return ("uint16 signal", np.clip(np.rint(x), 0, 4095).astype("<u2"), (1 << 18,),
            "made here: 2^21 samples of two sines and Gaussian noise (sd 12), 12 bits, seed 26")


def mri(np):
    path = SAMPLE_DATA + "/s1045.ima.gz"
    # Stored big-endian, as arrays.py reads it too.
    raw = read_packaged(path, "python-matplotlib-data")
    x = np.frombuffer(raw, dtype=">u2").astype("<u2").reshape(256, 256)
    return ("uint16 MRI slice", x, (64, 256), "`%s` of %s, unpacked: 256x256 uint16"
            % (path, package_of(path)))


def photo(np):
    path = SAMPLE_DATA + "/grace_hopper.jpg"
    if not os.path.exists(path):
        fail("%s is missing (Debian package python-matplotlib-data)" % path)
    try:
        from PIL import Image
    except ImportError:
        fail("%s lacks PIL (Debian package python3-pil)" % sys.executable)
    with Image.open(path) as im:
        x = np.asarray(im.convert("RGB"), dtype=np.uint8)
    return ("uint8 RGB photo", x, (128,) + x.shape[1:], "`%s` of %s, decoded by python3-pil: "
            "%dx%d RGB" % (path, package_of(path), x.shape[1], x.shape[0]))


INPUTS = [signal, mri, photo]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-b", default=os.path.join(HERE, "..", "build", "release"))
    args = parser.parse_args()
    build = os.path.abspath(args.b)
    plugin_dir = os.path.join(build, "hdf5-plugin")
    if not os.path.isdir(plugin_dir):
        fail("no HDF5 plugin in %s (configure with -DZOLVA_BUILD_HDF5=ON and build, or -b)" % build)
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        filter_id = int(next(line.split("=", 1)[1] for line in f
                             if line.startswith("ZOLVA_HDF5_FILTER_ID:")))
    # Read by HDF5 once, when h5py loads it.
    os.environ["HDF5_PLUGIN_PATH"] = plugin_dir
    try:
        import h5py
        import numpy as np
    except ImportError as e:
        fail("%s: %s (Debian packages python3-h5py python3-numpy)" % (sys.executable, e))

    def zolva(dcpl):
        dcpl.set_filter(filter_id, h5py.h5z.FLAG_MANDATORY)

    pipelines = [
        ("gzip 6", []),
        ("shuffle, gzip 6", [lambda d: d.set_shuffle()]),
        ("shuffle, zolva, gzip 6", [lambda d: d.set_shuffle(), zolva]),
        ("zolva, gzip 6", [zolva]),
    ]
    inputs, rows = [], []
    with tempfile.TemporaryDirectory(prefix="zolva-hdf5.") as work:
        for make in INPUTS:
            name, x, chunks, source = make(np)
            digest = hashlib.sha256(x.tobytes()).hexdigest()
            inputs.append([name, source, str(x.nbytes), "`%s`" % digest])
            row = [name]
            for i, (_, filters) in enumerate(pipelines):
                path = os.path.join(work, "%d.h5" % i)
                fid = h5py.h5f.create(path.encode(), h5py.h5f.ACC_TRUNC)
                dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
                dcpl.set_chunk(chunks)
                for f in filters:
                    f(dcpl)
                dcpl.set_deflate(6)
                ds = h5py.h5d.create(fid, b"x", h5py.h5t.py_create(x.dtype),
                                     h5py.h5s.create_simple(x.shape), dcpl=dcpl)
                ds.write(h5py.h5s.ALL, h5py.h5s.ALL, np.ascontiguousarray(x))
                stored = ds.get_storage_size()
                ds.close()
                fid.close()
                with h5py.File(path, "r") as f:
                    if not np.array_equal(f["x"][...], x):
                        fail("%s through %s does not read back" % (name, pipelines[i][0]))
                row.append("%.2f" % (x.nbytes / stored))
            rows.append(row)

    table(["input", "from", "bytes", "sha256"], inputs)
    print()
    table(["raw / stored"] + [p for p, _ in pipelines], rows)
    print("\nh5py %s, HDF5 %s" % (h5py.version.version, h5py.version.hdf5_version))


if __name__ == "__main__":
    main()
