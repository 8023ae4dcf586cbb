#!/usr/bin/env bash
# pip's three ways in (install.sh) on a system where python3-zolva is
# installed, as the README's Debian section installs it: this tree's
# python3-zolva is made, installed by dpkg into a throwaway root
# (tests/support/throwaway_root.sh), never into this machine's, and
# install.sh runs there. Its venvs must not see that zolva, which pip would
# take for the one to install and which would import after pip uninstall.
# First the premise: a venv with --system-site-packages there imports the
# system's copy.
#
#   tests/python/install_beside_deb.sh SOURCE_DIR WORK_DIR ZOLVA_BIN VERSION
#
# Exit 77 where the machine cannot make the throwaway root.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/support/outside.sh
. "$here/../support/outside.sh"
# shellcheck source=tests/support/throwaway_root.sh
. "$here/../support/throwaway_root.sh"

if [ "${1-}" = --chrooted ]; then
  throwaway_check
  src=$2 work=$3 bin=$4 version=$5 deb=$6
  system=/usr/lib/python3/dist-packages/zolva/__init__.py
  dpkg -i "$deb"
  from=$(cd / && /usr/bin/python3 -c 'import zolva; print(zolva.__file__)')
  [ "$from" = "$system" ] || { echo "python3-zolva imports from $from"; exit 1; }
  /usr/bin/python3 -m venv --system-site-packages "$work/naive"
  from=$(cd / && "$work/naive/bin/python" -c 'import zolva; print(zolva.__file__)')
  [ "$from" = "$system" ] || { echo "a venv with the system's packages imports zolva from $from"; exit 1; }
  echo "a venv with --system-site-packages imports the system's zolva: $from"
  exec "$here/install.sh" "$src" "$work/install" "$bin" "$version"
fi

if [ "${1-}" = --inside ]; then
  tmp=$2 root=$2/root
  shift 2
  throwaway_mount "$tmp" 4g host
  # The trees read there, where the overlay of / does not show them (on
  # another file system), at their own paths.
  for d in "$1" "$2" "$(dirname "$3")"; do
    if [ ! -d "$root$d" ]; then
      mkdir -p "$root$d"
      mount --bind "$d" "$root$d"
    fi
  done
  exec chroot "$root" /bin/bash "$here/$(basename "$0")" --chrooted "$@"
fi

enter "$1" "$2"
bin=$3 version=$4 b=$work/build
rm -rf "$work"
mkdir -p "$work"
log "python3-zolva of this tree"
cmake --preset release -B "$b" -DCMAKE_INSTALL_PREFIX=/usr -DZOLVA_BUILD_TESTS=OFF \
  -DZOLVA_BUILD_BENCH=OFF -DZOLVA_BUILD_HDF5=OFF >/dev/null
cmake --build "$b"
(cd "$b" && cpack -G DEB >/dev/null)
deb=$(ls "$b"/python3-zolva_"$version"-*.deb 2>/dev/null) || {
  need_or_skip python3-zolva "no python3-zolva package in $b (the module needs python3-dev)"
  exit 0
}
log "pip install . and a wheel, with $(basename "$deb") installed, in a throwaway root"
throwaway_unshare "$here/$(basename "$0")" "$PWD" "$work" "$bin" "$version" "$deb"
