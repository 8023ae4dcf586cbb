#!/usr/bin/env bash
# pip's three ways in, with no network (unshare -n) and no package index:
# in a fresh venv of Debian's Python, `pip install .`; in another, the wheel
# that `python3 -m build` makes from its sdist, tagged for this CPython and
# platform; in a third, the sdist itself. Each is imported from elsewhere,
# has its version and metadata, registers the numcodecs codec, passes the
# Python tests (against the tool ZOLVA_BIN) and goes with `pip uninstall`.
#
#   tests/python/install.sh SOURCE_DIR WORK_DIR ZOLVA_BIN VERSION
set -euo pipefail
# shellcheck source=tests/support/outside.sh
. "$(dirname "$0")/../support/outside.sh"
enter "$1" "$2"

python_offline() { # TMP VERSION
  local tmp=$1 version=$2 py=/usr/bin/python3 tag sdist f
  log "pip install --no-build-isolation ."
  python_in_venv "$tmp/venv" "$version" --no-build-isolation .

  # The sdist, and the wheel built from it alone.
  log "python3 -m build --no-isolation"
  "$py" -m build --no-isolation --outdir "$tmp/dist" .
  tag=$("$py" -c 'import sys, sysconfig
v = "cp%d%d" % sys.version_info[:2]
print("%s-%s-%s" % (v, v, sysconfig.get_platform().replace("-", "_").replace(".", "_")))')
  ls "$tmp/dist"
  [ "$(cd "$tmp/dist" && printf '%s ' *)" = "zolva-$version-$tag.whl zolva-$version.tar.gz " ]
  sdist=$(tar -tzf "$tmp/dist/zolva-$version.tar.gz")
  for f in CMakeLists.txt LICENSE README.md MANIFEST.in pyproject.toml setup.py python/module.cpp \
           python/zolva/numcodecs.py codec/codec.cpp quillib/src/host_posix.cpp cmake/packaging.cmake; do
    grep -qx "zolva-$version/$f" <<<"$sdist" ||
      { echo "not in the sdist: $f"; return 1; }
  done
  python_in_venv "$tmp/venv2" "$version" "$tmp/dist/zolva-$version-$tag.whl"

  log "pip install --no-build-isolation of the sdist"
  # No cache: the wheel built from it is not kept for a later run.
  python_in_venv "$tmp/venv3" "$version" --no-build-isolation --no-cache-dir "$tmp/dist/zolva-$version.tar.gz"
}

# A fresh venv VENV of Debian's Python, `pip install PIP_ARG...` into it,
# and the checks of the installed module. The venv sees the system's
# packages (pytest, numpy, ...) but no zolva of the system's: a python3-zolva
# installed there would satisfy pip and import after pip uninstall.
python_in_venv() { # VENV VERSION PIP_ARG...
  local venv=$1 version=$2 root=$PWD
  shift 2
  /usr/bin/python3 -m venv "$venv"
  /usr/bin/python3 tests/package/system_packages.py "$venv"
  find "$venv" | sort >"$venv.files"
  "$venv/bin/python" -m pip install "$@"
  (cd "$venv" && bin/python -c 'import importlib.metadata, sys, zolva
assert zolva.__file__.startswith(sys.prefix + "/lib/"), zolva.__file__
assert importlib.metadata.version("zolva") == zolva.__version__ == sys.argv[1], zolva.__version__
meta = importlib.metadata.metadata("zolva")
assert (meta["Requires-Python"], meta["License"]) == (">=3.9", "MIT"), meta
assert "## Arrays: Zarr, Dask and HDF5" in meta.get_payload(), "no description"
print("zolva", zolva.__version__, "from", zolva.__file__)' "$version")
  python_finds_codec "" "$venv/bin/python"
  # The array stack's tests need more than this leg brings: the leg science runs them.
  (cd "$venv" && bin/python -m pytest -q -rs -p no:cacheprovider --ignore="$root/tests/python/test_arrays.py" \
    "$root/tests/python")
  "$venv/bin/python" -m pip uninstall -y zolva
  if (cd "$venv" && bin/python -c 'import zolva' 2>/dev/null); then
    echo "zolva can still be imported after pip uninstall"
    return 1
  fi
  # Nothing of it is left: the venv holds what it held before the install.
  diff "$venv.files" <(find "$venv" | sort) || { echo "pip uninstall left these behind"; return 1; }
}

log "pip install . and a wheel, without the network"
rm -rf "$work"
mkdir -p "$work"
as_root=()
[ "$(id -u)" = 0 ] || as_root=(--map-root-user)
unshare "${as_root[@]}" --net env -u PIP_FIND_LINKS PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 \
  ZOLVA_BIN="$3" \
  bash -c "set -euo pipefail; $(declare -f log python_offline python_in_venv python_finds_codec); python_offline \"\$@\"" \
  python-install "$work" "$4"
rm -rf "$work"
