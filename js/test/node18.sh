#!/bin/sh
# The package's tests (npm test) under Node 18, the nodejs that a fresh
# Debian 12 installs: Debian's packages of it fetched with apt-get download
# and unpacked into a scratch directory, never installed, so that a machine
# with another nodejs keeps it. Debian's node reads some of its built-in
# modules from /usr/share/nodejs (the packages node-acorn, node-undici,
# node-cjs-module-lexer), so the tests run in a mount namespace of their own
# where the unpacked /usr/share lies over the machine's; without the network
# there, as npm test in the web leg. Skips, saying why, where the machine's
# node is 18 itself (Debian 12's nodejs installed), or apt knows no nodejs
# 18 or cannot fetch it. Run in js/ with npm test's environment.
set -eu

skip() {
  echo "node18.sh: skipped: $*"
  exit 0
}

case $(node --version 2>/dev/null) in
v18.*) skip "the machine's node is $(node --version) already, which npm test ran under" ;;
esac
version=$(apt-cache madison nodejs | awk '$3 ~ /^18\./ { print $3; exit }')
[ -n "$version" ] || skip "apt knows no nodejs 18 (apt-cache madison nodejs)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# nodejs and what it needs that is not installed, of this architecture
# (lines with an architecture or in <> are other architectures and virtual
# packages); the library of the same source at nodejs's own version.
need=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances "nodejs=$version" | grep -v -e '^[ <]' -e : | sort -u)
debs="nodejs=$version"
for p in $need; do
  case $p in
  nodejs) ;;
  libnode[0-9]*) debs="$debs $p=$version" ;;
  *) dpkg-query -W -f '${db:Status-Abbrev}\n' "$p" 2>/dev/null | grep -q '^ii' || debs="$debs $p" ;;
  esac
done
# shellcheck disable=SC2086 # a list of names
(cd "$work" && apt-get -q download $debs >download.log 2>&1) ||
  skip "cannot fetch $debs: $(tail -n 1 "$work/download.log")"
for deb in "$work"/*.deb; do
  dpkg -x "$deb" "$work/root"
done
lib=$(dirname "$(find "$work/root" -name 'libnode.so.*' | head -n 1)")
as_root=
[ "$(id -u)" = 0 ] || as_root=--map-root-user
# shellcheck disable=SC2016 # expanded by the inner shell
unshare $as_root --mount --net env ROOT="$work/root" LIB="$lib" sh -c '
  ip link set lo up
  mount -t overlay overlay -o "lowerdir=$ROOT/usr/share:/usr/share" /usr/share
  export LD_LIBRARY_PATH="$LIB"
  echo "node18.sh: $("$ROOT/usr/bin/node" --version)"
  "$ROOT/usr/bin/node" --test test/*.test.js'
