#!/usr/bin/env bash
# The Windows ZIPs of a windows-i686 build. The users' ZIP holds exactly
# the program, the licence, the README and the manual as text, the texts
# with CR LF line ends; unpacked, its zolva.exe round-trips a file under
# Wine with a prefix of its own. The consumer project builds against the
# unpacked developers' ZIP and runs.
#
#   tests/package/windows_zip.sh SOURCE_DIR WORK_DIR
set -euo pipefail
# shellcheck source=tests/support/outside.sh
. "$(dirname "$0")/../support/outside.sh"
enter "$1" "$2"

windows_zip() {
  log "Windows ZIPs"
  local b=$work/build root=$PWD version zip devzip tmp f out
  rm -rf "$b"
  cmake --preset windows-i686 -B "$b" -DZOLVA_BUILD_TESTS=OFF
  cmake --build "$b"
  (cd "$b" && cpack -G ZIP)
  version=$(build_version "$b")
  zip=$b/zolva-$version-win32.zip
  devzip=$b/zolva-dev-$version-win32.zip
  unzip -l "$zip"
  unzip -l "$devzip"
  [ "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = \
    "LICENSE README-windows.txt zolva-manual.txt zolva.exe " ] ||
    { echo "the users' ZIP holds other files than these four (the manual is made by groff)"; return 1; }
  tmp=$(mktemp -d)
  unzip -q "$zip" -d "$tmp/zip"
  for f in LICENSE README-windows.txt zolva-manual.txt; do
    if grep -qv $'\r$' "$tmp/zip/$f"; then
      echo "$f: a line without CR LF"
      return 1
    fi
  done
  grep -q "^zolva $version for Windows"$'\r$' "$tmp/zip/README-windows.txt"
  grep -q '^EXIT STATUS'$'\r$' "$tmp/zip/zolva-manual.txt"
  grep -q '^MIT License'$'\r$' "$tmp/zip/LICENSE"

  cp README.md "$tmp/zip/sample"
  (
    cd "$tmp/zip"
    "$root/cmake/wine-run" "$tmp/wineprefix" ./zolva.exe c sample >"$tmp/c.out" 2>&1
    "$root/cmake/wine-run" "$tmp/wineprefix" ./zolva.exe d sample.vlx >"$tmp/d.out" 2>&1
  ) || { cat "$tmp/c.out" "$tmp/d.out"; return 1; }
  cat "$tmp/c.out"
  cmp "$tmp/zip/sample" "$tmp/zip/sample.vlx.orig"
  if cmp -s "$tmp/zip/sample" "$tmp/zip/sample.vlx"; then
    echo "zolva.exe c left the sample as it was"
    return 1
  fi

  unzip -q "$devzip" -d "$tmp/dev"
  for f in LICENSE include/quil/file.hpp include/zolva/codec.hpp include/zolva/codec.h \
           include/zolva/version.h lib/libquil.a lib/libzolva.a "bin/libzolva-${version%%.*}.dll" \
           lib/libzolva.dll.a lib/cmake/quil/quilConfig.cmake lib/cmake/zolva/zolvaConfig.cmake \
           lib/pkgconfig/quil.pc lib/pkgconfig/zolva.pc; do
    [ -f "$tmp/dev/$f" ] || { echo "not in the developers' ZIP: $f"; return 1; }
  done
  # The DLL exports the C API and nothing else, and needs no DLL beyond
  # the system's own.
  i686-w64-mingw32-objdump -p "$tmp/dev/bin/libzolva-${version%%.*}.dll" >"$tmp/dll.txt"
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$tmp/dll.txt"
  if sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$tmp/dll.txt" | grep '\]' | grep -v 'Table' |
    grep -v '\] zolva_'; then
    echo "the DLL exports more than the C API"
    return 1
  fi
  grep 'DLL Name' "$tmp/dll.txt"
  if grep 'DLL Name' "$tmp/dll.txt" | grep -iv 'KERNEL32\|msvcrt'; then
    echo "the DLL needs another DLL"
    return 1
  fi
  cmake -S tests/package -B "$tmp/consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" -DZOLVA_PACKAGE_VERSION="$version" \
    -Dquil_DIR="$tmp/dev/lib/cmake/quil" -Dzolva_DIR="$tmp/dev/lib/cmake/zolva"
  cmake --build "$tmp/consumer"
  # A project in C alone links both libraries.
  cmake -S tests/package/c_only -B "$tmp/c_only" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" -DZOLVA_PACKAGE_VERSION="$version" \
    -Dzolva_DIR="$tmp/dev/lib/cmake/zolva"
  cmake --build "$tmp/c_only"
  # c_consumer and c_only_shared run with the DLL copied beside them.
  for f in consumer/consumer consumer/codec_consumer consumer/c_consumer c_only/c_only_static \
           c_only/c_only_shared; do
    out=$tmp/${f#*/}.out
    "$root/cmake/wine-run" "$tmp/wineprefix" "$tmp/$f.exe" >"$out" 2>&1 || { cat "$out"; return 1; }
    cat "$out"
  done
  WINEPREFIX="$tmp/wineprefix" wineserver -k || true
  rm -rf "$tmp"
}

windows_zip
