#!/usr/bin/env bash
# Installs python3-zolva (and zolva-hdf5-plugin, when given) with dpkg into a
# throwaway copy of this machine's root, never into the root itself: an
# overlay whose upper layer is a tmpfs, in a mount namespace of its own, with
# dpkg run chrooted there. Checks there what Debian's Python packages do:
# the modules byte-compiled on install; the package imported (as root, which
# writes __pycache__ where it may) and used; on removal nothing of it left,
# and `import zolva` a ModuleNotFoundError. With the plugin, and no
# dpkg-architecture in that root, the README's HDF5_PLUGIN_PATH lines and
# zolva.hdf5.register() each find the plugin. Afterwards, the overlay's
# upper layer must hold nothing under the package's directories.
#
#   throwaway_install.sh README PYTHON_DEB [HDF5_DEB]
#
# Exit 77 where the machine cannot make the overlay (no user or mount
# namespace, no overlayfs): a capability, not a failure.
set -euo pipefail
# shellcheck source=tests/support/throwaway_root.sh
. "$(dirname "$0")/../support/throwaway_root.sh"

# In the chroot: the checks, which refuse to run anywhere else.
if [ "${1-}" = --chrooted ]; then
  throwaway_check
  cd /debs
  export LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
  unset PYTHONPATH PYTHONDONTWRITEBYTECODE HDF5_PLUGIN_PATH
  site=/usr/lib/python3/dist-packages
  dpkg -i python3-zolva_*.deb
  n=$(find "$site/zolva/__pycache__" -name "*.pyc" | wc -l)
  [ "$n" -gt 0 ] || { echo "nothing byte-compiled on install"; exit 1; }
  echo "byte-compiled on install: $n files"
  cd /tmp
  printf ABC >abc
  python3 -c 'import zolva, zolva.__main__, zolva.hdf5; print(zolva.__file__, zolva.encode(b"ABC").hex())'
  python3 -m zolva c abc >/dev/null
  [ "$(od -An -tx1 abc.vlx | tr -d ' ')" = 8d0202 ]
  if python3 -c "import numcodecs" 2>/dev/null; then python3 -c "import zolva.numcodecs"; fi
  # The python-install leg's venv sees the system's packages but not this zolva.
  python3 -m venv /tmp/venv
  python3 /debs/package/system_packages.py /tmp/venv
  /tmp/venv/bin/python -c "import numpy"
  if out=$(cd / && /tmp/venv/bin/python -c "import zolva" 2>&1); then
    echo "a venv of system_packages.py imports the installed zolva"
    exit 1
  fi
  echo "a venv of system_packages.py: $(tail -n 1 <<<"$out")"

  if [ -n "$(ls /debs/zolva-hdf5-plugin_*.deb 2>/dev/null)" ]; then
    dpkg -i /debs/zolva-hdf5-plugin_*.deb
    rm -f /usr/bin/dpkg-architecture
    # The README's lines, as they are written there.
    lines=$(grep -E "^(zolva_hdf5=|export HDF5_PLUGIN_PATH=\\\$zolva_hdf5)" /debs/README.md | sed "s/ *#.*//")
    [ "$(wc -l <<<"$lines")" = 2 ] || { echo "the README has not the two HDF5_PLUGIN_PATH lines: $lines"; exit 1; }
    printf "%s\n" "$lines"
    eval "$lines"
    plugin=$(dpkg -L zolva-hdf5-plugin | grep "/libh5zolva\.so$")
    [ "$HDF5_PLUGIN_PATH" = "${plugin%/libh5zolva.so}:${plugin%/zolva/hdf5/libh5zolva.so}/hdf5/serial/plugins" ] ||
      { echo "HDF5_PLUGIN_PATH=$HDF5_PLUGIN_PATH"; exit 1; }
    [ "$(python3 -m zolva.hdf5)" = "${plugin%/libh5zolva.so}" ]
    if python3 -c "import h5py" 2>/dev/null; then
      # Written with the path of the README, read back with register() alone.
      python3 -c 'import h5py, numpy as np, zolva.hdf5
with h5py.File("z.h5", "w") as f:
    f.create_dataset("x", data=np.arange(10000, dtype="<u2"), **zolva.hdf5.Zolva())'
      env -u HDF5_PLUGIN_PATH python3 -c 'import h5py, numpy as np, zolva.hdf5
print("zolva.hdf5.register():", zolva.hdf5.register())
with h5py.File("z.h5") as f:
    assert (f["x"][...] == np.arange(10000)).all()'
    else
      echo "no h5py in this root: zolva.hdf5 is not tried with the package"
    fi
    dpkg -r zolva-hdf5-plugin
  fi

  dpkg -r python3-zolva
  for d in "$site/zolva" "$site"/zolva-*.dist-info; do
    [ ! -e "$d" ] || { echo "left behind:"; find "$d"; exit 1; }
  done
  out=$(cd / && python3 -c "import zolva" 2>&1) && { echo "zolva still imports"; exit 1; }
  grep -q "^ModuleNotFoundError: No module named .zolva.$" <<<"$out" || { echo "$out"; exit 1; }
  echo "removed: no directory left, import zolva: ModuleNotFoundError"
  exit 0
fi

if [ "${1-}" != --inside ]; then
  if [ $# -lt 2 ] || [ $# -gt 3 ]; then echo "usage: $0 README PYTHON_DEB [HDF5_DEB]" >&2; exit 2; fi
  throwaway_unshare "$0" "$(realpath "$1")" "$(realpath "$2")" "${3:+$(realpath "$3")}"
  exit
fi
shift
tmp=$1 readme=$2 python_deb=$3 hdf5_deb=$4
root=$tmp/root
throwaway_mount "$tmp" 512m null
# The packages, and this script with what it needs, as in the source tree.
mkdir -p "$root/debs/package" "$root/debs/support"
cp "$python_deb" ${hdf5_deb:+"$hdf5_deb"} "$readme" "$root/debs/"
cp "$0" "$(dirname "$0")/system_packages.py" "$root/debs/package/"
cp "$(dirname "$0")/../support/throwaway_root.sh" "$root/debs/support/"

chroot "$root" /bin/bash /debs/package/"$(basename "$0")" --chrooted
# What the root would have kept: nothing of the packages outside dpkg's own records.
left=$(cd "$tmp/layer/upper" && find . -mindepth 1 \( -path ./var/lib/dpkg -o -path ./var/log -o \
  -path ./debs -o -path ./tmp -o -path ./THROWAWAY -o -path ./var/cache -o -path ./dev -o -path ./usr/bin/dpkg-architecture \) -prune -o \
  \( -type f -o -type l \) -print)
[ -z "$left" ] || { echo "left in the root after removal:"; printf '%s\n' "$left"; exit 1; }
echo "the throwaway root holds nothing of the packages after removal"
