"""cmake --install puts the package where the prefix's Python reads it."""
import importlib.util
import os
import subprocess
import sys

import pytest

from support import missing

BUILD_DIR = os.environ.get("ZOLVA_BUILD_DIR")
CMAKE = os.environ.get("ZOLVA_CMAKE", "cmake")
VERSION = "%d.%d" % sys.version_info[:2]

# How importlib.metadata, which numcodecs reads, sees the codec's entry point.
ENTRY_POINT = ("import importlib.metadata as m, sys\n"
               "e, = m.distribution('zolva').entry_points.select(group='numcodecs.codecs')\n"
               "assert 'zolva' not in sys.modules\n"
               "print(e.name, '=', e.value)")

pytestmark = pytest.mark.skipif(not BUILD_DIR, reason="ZOLVA_BUILD_DIR names no build tree")


def install(prefix, home, destdir=None):
    env = dict(os.environ, HOME=str(home))
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = str(destdir)
    run = subprocess.run([CMAKE, "--install", BUILD_DIR, "--component", "python", "--prefix", str(prefix)],
                         env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stderr


# What numcodecs resolves in a process that has not imported zolva, and where from.
CODEC_FROM = ("import sys, numcodecs\n"
              "assert 'zolva' not in sys.modules\n"
              "codec = numcodecs.get_codec({'id': 'zolva', 'format': 1})\n"
              "print(sys.modules[type(codec).__module__].__file__)")


def imported_from(home, pythonpath=None, code="import zolva; print(zolva.__file__)"):
    """Where a fresh interpreter with this HOME finds zolva, run from HOME."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
    env["HOME"] = str(home)
    if pythonpath:
        env["PYTHONPATH"] = str(pythonpath)
    run = subprocess.run([sys.executable, "-c", code],
                         cwd=home, env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return run.stdout.strip()


def test_user_site_needs_no_setting(tmp_path):
    # ~/.local is read as the user site directory, with nothing on PYTHONPATH.
    install(tmp_path / ".local", tmp_path)
    where = tmp_path / ".local" / "lib" / ("python" + VERSION) / "site-packages" / "zolva"
    assert imported_from(tmp_path).startswith(str(where) + os.sep)
    assert {p.name for p in where.iterdir()} >= {"__init__.py", "_zolva.pyi", "py.typed"}
    if importlib.util.find_spec("numcodecs") is not None:
        assert imported_from(tmp_path, code=CODEC_FROM) == str(where / "numcodecs.py")


def test_usr_gets_debians_directory(tmp_path):
    stage = tmp_path / "stage"
    install("/usr", tmp_path, destdir=stage)
    where = stage / "usr" / "lib" / "python3" / "dist-packages"
    assert imported_from(tmp_path, pythonpath=where).startswith(str(where / "zolva") + os.sep)


def test_a_prefix_python_does_not_read_is_named(tmp_path):
    note = install(tmp_path / "opt", tmp_path)
    where = tmp_path / "opt" / "lib" / ("python" + VERSION) / "site-packages"
    assert "PYTHONPATH" in note and str(where) in note
    assert imported_from(tmp_path, pythonpath=where).startswith(str(where / "zolva") + os.sep)


def test_pip_knows_an_install_into_a_venv(tmp_path):
    venv = tmp_path / "venv"
    made = subprocess.run([sys.executable, "-m", "venv", str(venv)], capture_output=True, text=True)
    if made.returncode != 0:
        missing("no venv with pip for %s (Debian package python3-venv)" % sys.executable)
    site = venv / "lib" / ("python" + VERSION) / "site-packages"
    before = sorted(site.rglob("*"))
    assert "PYTHONPATH" not in install(venv, tmp_path)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_"))}
    env["HOME"] = str(tmp_path)

    def run(*args):
        done = subprocess.run([str(venv / "bin" / "python"), *args], cwd=tmp_path, env=env,
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stdout + done.stderr
        return done.stdout

    version, module_version, where = run("-c", "import importlib.metadata, zolva; print("
                                         "importlib.metadata.version('zolva'), zolva.__version__, "
                                         "zolva.__file__)").split()
    assert version == module_version
    assert where.startswith(str(site / "zolva") + os.sep)
    shown = run("-m", "pip", "show", "--files", "zolva")
    assert "Name: zolva\nVersion: %s\n" % version in shown and "zolva/_zolva.pyi" in shown
    # numcodecs' entry point, found without numcodecs and without importing zolva.
    assert run("-c", ENTRY_POINT).strip() == "zolva = zolva.numcodecs:Zolva"
    run("-m", "pip", "uninstall", "-y", "zolva")
    assert sorted(site.rglob("*")) == before
