#!/usr/bin/env bash
# The Debian packages, checked from outside: control fields and contents,
# lintian, then the unpacked tool and libraries used where they lie. Nothing
# is installed into this machine's system. For another architecture than
# the machine's, the library packages of both are then installed side by
# side into a throwaway root.
#
#   tests/package/debs.sh SOURCE_DIR WORK_DIR DEBIAN_ARCH CONSUMER_FLAGS CONFIGURE_ARGS...
#
# CONSUMER_FLAGS "-" stands for none.
# e.g. tests/package/debs.sh . build/debs amd64 - --preset release
#      tests/package/debs.sh . build/debs-i686 i386 -m32 --preset linux-i686
set -euo pipefail
# shellcheck source=tests/support/outside.sh
. "$(dirname "$0")/../support/outside.sh"
enter "$1" "$2"
shift 2

# check_debs BUILD_DIR DEBIAN_ARCH CONSUMER_FLAGS CONFIGURE_ARGS...
# Builds without tests, makes the Debian packages and checks them: fields,
# contents, lintian with no error and no warning (its info and pedantic tags
# shown), the unpacked tool on a sample and its manual page, and the
# consumer project against the unpacked development packages, built with
# CONSUMER_FLAGS: the C++ programs, the C program through the CMake package
# and pkg-config (shared and static), and the shared library through ctypes.
check_debs() {
  local b=$1 arch=$2 flags=$3
  shift 3
  local version debversion tool dev shlib codec deb out tmp libdir major
  rm -rf "$b"
  # The prefix /usr, as Debian's own packaging configures: libraries and
  # pkg-config files go into the multiarch directory.
  cmake "$@" -B "$b" -DCMAKE_INSTALL_PREFIX=/usr -DZOLVA_WERROR=ON -DZOLVA_BUILD_TESTS=OFF \
    -DZOLVA_BUILD_BENCH=OFF
  cmake --build "$b"
  (cd "$b" && cpack -G DEB)
  version=$(build_version "$b")
  major=${version%%.*}
  libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$b/CMakeCache.txt")
  [ "$libdir" = "lib/$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)" ] ||
    { echo "the libraries go to $libdir, not Debian's multiarch directory for $arch"; return 1; }
  tool=$(ls "$b"/zolva_"$version"-*_"$arch".deb)
  dev=$(ls "$b"/libquil-dev_"$version"-*_"$arch".deb)
  shlib=$(ls "$b"/libzolva"$major"_"$version"-*_"$arch".deb)
  codec=$(ls "$b"/libzolva-dev_"$version"-*_"$arch".deb)
  debversion=$(dpkg-deb --field "$tool" Version)
  for deb in "$tool" "$dev" "$shlib" "$codec"; do
    dpkg-deb --info "$deb"
    dpkg-deb --contents "$deb"
    [ "$(dpkg-deb --field "$deb" Version Architecture Source | tr '\n' ' ')" = \
      "Version: $debversion Architecture: $arch Source: zolva " ]
    [ -n "$(dpkg-deb --field "$deb" Maintainer)" ]
    out=$(dpkg-deb --contents "$deb")
    for f in copyright changelog.Debian.gz; do
      grep -q " \./usr/share/doc/$(dpkg-deb --field "$deb" Package)/$f\$" <<<"$out"
    done
    log "lintian $(basename "$deb")"
    lintian --fail-on error,warning --display-info --pedantic "$deb"
  done
  [[ $debversion == "$version"-* ]]
  # The libraries' packages of two architectures install side by side.
  for deb in "$dev" "$shlib" "$codec"; do
    [ "$(dpkg-deb --field "$deb" Multi-Arch)" = same ] ||
      { echo "$(basename "$deb") is not Multi-Arch: same"; return 1; }
  done

  [ "$(dpkg-deb --field "$tool" Package Section | tr '\n' ' ')" = "Package: zolva Section: utils " ]
  # The C library of the package's own architecture, not a biarch copy.
  out=$(dpkg-deb --field "$tool" Depends | tr ',' '\n' | sed 's/^ *//')
  grep -q '^libc6 ' <<<"$out"
  if grep -q '^lib32\|^libc6-i386' <<<"$out"; then
    echo "Depends names a biarch library: $out"
    return 1
  fi
  out=$(dpkg-deb --contents "$tool")
  grep -q ' \./usr/bin/zolva$' <<<"$out"
  grep -q ' \./usr/share/man/man1/zolva\.1\.gz$' <<<"$out"
  out=$(dpkg-deb --contents "$dev")
  for f in "usr/$libdir/libquil.a" usr/include/quil/file.hpp "usr/$libdir/cmake/quil/quilConfig.cmake" \
           "usr/$libdir/cmake/quil/quilConfigVersion.cmake" "usr/$libdir/pkgconfig/quil.pc"; do
    grep -q " \./$f\$" <<<"$out" || { echo "not in $dev: $f"; return 1; }
  done
  out=$(dpkg-deb --contents "$codec")
  for f in "usr/$libdir/libzolva.a" usr/include/zolva/codec.hpp usr/include/zolva/codec.h \
           usr/include/zolva/version.h "usr/$libdir/cmake/zolva/zolvaConfig.cmake" \
           "usr/$libdir/cmake/zolva/zolvaConfigVersion.cmake" "usr/$libdir/pkgconfig/zolva.pc" \
           "usr/$libdir/libzolva.so -> libzolva.so.$major"; do
    grep -q " \./$f\$" <<<"$out" || { echo "not in $codec: $f"; return 1; }
  done
  # The codec needs nothing of quil: libzolva-dev does not bring libquil-dev.
  [ "$(dpkg-deb --field "$codec" Depends)" = "libzolva$major (= $debversion)" ]
  check_shlib_deb "$shlib" "$libdir" "$major" "$version"
  if [ -z "$flags" ]; then
    check_python_deb "$b" "$version" "$arch"
    check_hdf5_deb "$b" "$version" "$arch" "$libdir"
  else
    echo "no python3-zolva in a $flags build: the module is built for the machine's own Python only"
    echo "zolva-hdf5-plugin is checked in native builds only (Debian's libhdf5-dev is the machine's)"
  fi

  tmp=$(mktemp -d)
  dpkg-deb -x "$tool" "$tmp/root"
  cp README.md "$tmp/sample"
  "$tmp/root/usr/bin/zolva" c "$tmp/sample"
  "$tmp/root/usr/bin/zolva" d "$tmp/sample.vlx"
  cmp "$tmp/sample" "$tmp/sample.vlx.orig"
  out=$(man --warnings=w -l "$tmp/root/usr/share/man/man1/zolva.1.gz" 2>&1 >/dev/null)
  [ -z "$out" ] || { printf '%s\n' "$out"; return 1; }

  dpkg-deb -x "$dev" "$tmp/dev"
  dpkg-deb -x "$shlib" "$tmp/dev"
  dpkg-deb -x "$codec" "$tmp/dev"
  cmake -S tests/package -B "$tmp/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/dev/usr" \
    -DCMAKE_BUILD_TYPE=Release -DZOLVA_PACKAGE_VERSION="$version" \
    -DUSE_PKG_CONFIG=ON -DPKG_CONFIG_ARGN="--define-variable=prefix=$tmp/dev/usr" \
    -DPKG_CONFIG_STATIC=ON "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$flags"
  cmake --build "$tmp/consumer"
  [ "$("$tmp/consumer/consumer")" = "quil consumer: 42" ]
  "$tmp/consumer/codec_consumer"
  # The C program through the CMake package, through pkg-config, and
  # linked statically through pkg-config --static.
  for f in c_consumer c_consumer_pc c_consumer_static; do
    "$tmp/consumer/$f"
  done
  readelf -d "$tmp/consumer/c_consumer_pc" | grep -q "NEEDED.*\[libzolva\.so\.$major\]"
  if readelf -d "$tmp/consumer/c_consumer_static" | grep -q NEEDED; then
    echo "c_consumer_static needs shared libraries"
    return 1
  fi
  if [ -z "$flags" ]; then
    /usr/bin/python3 tests/package/ctypes_consumer.py "$tmp/dev/usr/$libdir/libzolva.so.$major" \
      "$version"
  fi
  # The codec needs only the C library: pkg-config --static names no other
  # library, a project in C alone links both libraries, and the libraries
  # need nothing of the C++ runtime or quil.
  # The packages' pkg-config files name the prefix /usr, whose directories
  # pkg-config leaves out: the flags are -lzolva alone, with no path.
  for f in zolva quil; do
    [ "$(head -n 1 "$tmp/dev/usr/$libdir/pkgconfig/$f.pc")" = prefix=/usr ] ||
      { echo "$f.pc: not prefix=/usr"; return 1; }
    out=$(PKG_CONFIG_PATH="$tmp/dev/usr/$libdir/pkgconfig" pkg-config --cflags --libs "$f")
    [ "${out% }" = "-l$f" ] || { echo "pkg-config --cflags --libs $f: $out"; return 1; }
  done
  out=$(PKG_CONFIG_PATH="$tmp/dev/usr/$libdir/pkgconfig" pkg-config \
    --define-variable=prefix="$tmp/dev/usr" --static --libs zolva)
  if grep -q 'quil\|stdc++' <<<"$out"; then
    echo "pkg-config --static --libs zolva: $out"
    return 1
  fi
  cmake -S tests/package/c_only -B "$tmp/c_only" -G Ninja -DCMAKE_PREFIX_PATH="$tmp/dev/usr" \
    -DCMAKE_BUILD_TYPE=Release -DZOLVA_PACKAGE_VERSION="$version" "-DCMAKE_C_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$flags"
  cmake --build "$tmp/c_only"
  "$tmp/c_only/c_only_static"
  "$tmp/c_only/c_only_shared"
  cmake -DSHARED="$tmp/dev/usr/$libdir/libzolva.so.$major" -DARCHIVE="$tmp/dev/usr/$libdir/libzolva.a" \
    -DREADELF=readelf -DNM=nm -DCC=gcc "-DCC_FLAGS=${flags// /|}" -P tests/package/runtime_needs.cmake
  rm -rf "$tmp"
}

# The shared library's package: named after the SONAME, the library and
# its SONAME link, the symbols, shlibs and triggers control files and no
# maintainer script; the library exports exactly the symbols file's list.
check_shlib_deb() { # DEB LIBDIR MAJOR VERSION
  local deb=$1 libdir=$2 major=$3 version=$4 out tmp
  [ "$(dpkg-deb --field "$deb" Package Section | tr '\n' ' ')" = \
    "Package: libzolva$major Section: libs " ]
  out=$(dpkg-deb --contents "$deb")
  for f in "usr/$libdir/libzolva.so.$version" "usr/$libdir/libzolva.so.$major -> libzolva.so.$version"; do
    grep -q " \./$f\$" <<<"$out" || { echo "not in $deb: $f"; return 1; }
  done
  if grep -q '\.so$\|\.so ->\|\.a$\|/include/' <<<"$out"; then
    echo "development files in $deb"
    return 1
  fi
  [ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep . | sort | tr '\n' ' ')" = \
    "control md5sums shlibs symbols triggers " ]
  tmp=$(mktemp -d)
  dpkg-deb -x "$deb" "$tmp"
  dpkg-deb -e "$deb" "$tmp/DEBIAN"
  [ "$(readelf -d "$tmp/usr/$libdir/libzolva.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')" = \
    "libzolva.so.$major" ]
  grep -qx 'activate-noawait ldconfig' "$tmp/DEBIAN/triggers"
  out=$(nm -D --defined-only "$tmp/usr/$libdir/libzolva.so.$version" | awk '{print $3}' | sort)
  printf 'exported: %s\n' "$(tr '\n' ' ' <<<"$out")"
  [ "$out" = "$(sed -n 's/^ \([a-z_0-9]*\)@Base .*/\1/p' "$tmp/DEBIAN/symbols" | sort)" ] ||
    { echo "the exported symbols are not the symbols file's"; return 1; }
  rm -rf "$tmp"
}

# python3-zolva of a native build: fields, contents, lintian, and the
# module imported from the unpacked tree.
check_python_deb() { # BUILD_DIR VERSION DEBIAN_ARCH
  local deb out tmp
  deb=$(ls "$1"/python3-zolva_"$2"-*_"$3".deb 2>/dev/null) || {
    need_or_skip python3-zolva "no python3-zolva package in $1 (the module needs python3-dev)"
    return 0
  }
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb"
  [ "$(dpkg-deb --field "$deb" Package Section Source | tr '\n' ' ')" = \
    "Package: python3-zolva Section: python Source: zolva " ]
  grep -q '^python3 (>= ' <<<"$(dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/^ *//')"
  out=$(dpkg-deb --contents "$deb")
  for f in copyright changelog.Debian.gz; do
    grep -q " \./usr/share/doc/python3-zolva/$f\$" <<<"$out"
  done
  [ "$(dpkg-deb --field "$deb" Suggests)" = "python3-numcodecs, python3-h5py, zolva-hdf5-plugin" ]
  grep -q ' \./usr/lib/python3/dist-packages/zolva/_zolva\.cpython-.*\.so$' <<<"$out"
  # The package's own directory is its file list.
  for f in _zolva.pyi $(cd python/zolva && ls); do
    grep -q " \./usr/lib/python3/dist-packages/zolva/$f\$" <<<"$out" || { echo "not in $deb: $f"; return 1; }
  done
  [ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep . | sort | tr '\n' ' ')" = \
    "control md5sums postinst prerm " ]
  for f in METADATA entry_points.txt INSTALLER RECORD; do
    grep -q " \./usr/lib/python3/dist-packages/zolva-$2\.dist-info/$f\$" <<<"$out"
  done
  log "lintian $(basename "$deb")"
  lintian --fail-on error,warning --display-info --pedantic "$deb"
  tmp=$(mktemp -d)
  dpkg-deb -x "$deb" "$tmp"
  [ "$(cd "$tmp" && PYTHONPATH="$tmp/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
    'import importlib.metadata as m, zolva
print(zolva.encode(b"ABC").hex(), zolva.__version__, m.version("zolva"))')" = "8d0202 $2 $2" ]
  python_finds_codec "$tmp/usr/lib/python3/dist-packages" /usr/bin/python3
  rm -rf "$tmp"
  # Installed, imported and removed in a throwaway root, with the plugin.
  local rc=0 hdf5
  hdf5=$(ls "$1"/zolva-hdf5-plugin_"$2"-*_"$3".deb 2>/dev/null) || hdf5=
  tests/package/throwaway_install.sh README.md "$deb" ${hdf5:+"$hdf5"} || rc=$?
  [ "$rc" = 0 ] || [ "$rc" = 77 ] || return 1
}

# zolva-hdf5-plugin of a native build (the package group brings
# libhdf5-dev): fields, every file it holds (the plugin in zolva's own
# directory, nothing in HDF5's), lintian, the plugin's exports, and the
# unpacked plugin loaded, its filter class carrying the build's filter ID.
check_hdf5_deb() { # BUILD_DIR VERSION DEBIAN_ARCH LIBDIR
  local deb out tmp plugin id
  deb=$(ls "$1"/zolva-hdf5-plugin_"$2"-*_"$3".deb 2>/dev/null) || {
    need_or_skip zolva-hdf5-plugin "no zolva-hdf5-plugin package in $1 (the plugin needs libhdf5-dev)"
    return 0
  }
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb"
  [ "$(dpkg-deb --field "$deb" Package Section Source | tr '\n' ' ')" = \
    "Package: zolva-hdf5-plugin Section: science Source: zolva " ]
  out=$(dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/^ *//')
  grep -q '^libhdf5-[0-9]' <<<"$out" || { echo "Depends names no libhdf5: $out"; return 1; }
  plugin=usr/$4/zolva/hdf5/libh5zolva.so
  out=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort | tr '\n' ' ')
  [ "$out" = "./$plugin ./usr/share/doc/zolva-hdf5-plugin/changelog.Debian.gz ./usr/share/doc/zolva-hdf5-plugin/copyright " ] ||
    { echo "$deb holds other files than the plugin and its documents: $out"; return 1; }
  log "lintian $(basename "$deb")"
  lintian --fail-on error,warning --display-info --pedantic "$deb"
  tmp=$(mktemp -d)
  dpkg-deb -x "$deb" "$tmp"
  out=$(nm -D --defined-only "$tmp/$plugin" | awk '{print $3}' | sort | tr '\n' ' ')
  [ "$out" = "H5PLget_plugin_info H5PLget_plugin_type " ] ||
    { echo "the plugin exports more or less than HDF5's two functions: $out"; return 1; }
  if readelf -d "$tmp/$plugin" | grep -q 'RPATH\|RUNPATH'; then
    echo "the plugin carries a run path"
    return 1
  fi
  # H5PL_TYPE_FILTER is 0; the class begins with its version (1) and the ID.
  id=$(sed -n 's/^ZOLVA_HDF5_FILTER_ID:STRING=//p' "$1/CMakeCache.txt")
  [ "$(/usr/bin/python3 -c 'import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
lib.H5PLget_plugin_info.restype = ctypes.POINTER(ctypes.c_int * 2)
print(lib.H5PLget_plugin_type(), *lib.H5PLget_plugin_info().contents)' "$tmp/$plugin")" = "0 1 $id" ]
  rm -rf "$tmp"
}


# The library packages of ARCH and of the machine's own architecture,
# installed side by side by dpkg into a throwaway root that holds nothing
# else (so their dependencies, the C library among them, are not there):
# the second architecture's must not replace the first's.
side_by_side() { # ARCH DEB...
  local arch=$1 native root p got want="" debs force=(--force-depends)
  shift
  native=$(dpkg --print-architecture)
  root=$(mktemp -d)
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : >"$root/var/lib/dpkg/status"
  : >"$root/var/lib/dpkg/available"
  [ "$(id -u)" = 0 ] || force+=(--force-not-root)
  dpkg --root="$root" --add-architecture "$arch"
  for p in "$native" "$arch"; do
    mapfile -t debs < <(printf '%s\n' "$@" | grep "_$p\.deb\$")
    dpkg --root="$root" "${force[@]}" --install "${debs[@]}"
  done
  got=$(dpkg-query --root="$root" -W -f '${Package}:${Architecture} ${Status}\n' | sort)
  for p in libquil-dev "libzolva$major" libzolva-dev; do
    want+="$p:$native install ok installed"$'\n'"$p:$arch install ok installed"$'\n'
  done
  rm -rf "$root"
  printf '%s\n' "$got"
  [ "$got" = "$(sort <<<"$want" | grep .)" ] ||
    { echo "the packages of $native and $arch do not install side by side"; return 1; }
  echo "the library packages of $native and $arch install side by side"
}

arch=$1 flags=$2
shift 2
[ "$flags" != - ] || flags=
check_debs "$work/build" "$arch" "$flags" "$@"
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  log "library packages of $arch and $(dpkg --print-architecture) side by side"
  b=$work/native
  rm -rf "$b"
  cmake --preset release -B "$b" -DCMAKE_INSTALL_PREFIX=/usr -DZOLVA_BUILD_TESTS=OFF \
    -DZOLVA_BUILD_BENCH=OFF -DZOLVA_PYTHON=OFF -DZOLVA_BUILD_HDF5=OFF >/dev/null
  cmake --build "$b" >/dev/null
  (cd "$b" && cpack -G DEB >/dev/null)
  version=$(build_version "$b")
  major=${version%%.*}
  side_by_side "$arch" "$work"/build/lib{quil-dev,zolva-dev,zolva"$major"}_"$version"-*_"$arch".deb \
    "$b"/lib{quil-dev,zolva-dev,zolva"$major"}_"$version"-*.deb
fi
