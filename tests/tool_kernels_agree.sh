#!/usr/bin/env bash
# The tool takes the NEON kernel; its passes with the scalar kernel forced
# (zolva_bench) must write the same files, and each decodes the other's.
#
#   tests/tool_kernels_agree.sh SOURCE_DIR ZOLVA ZOLVA_BENCH [EMULATOR...]
set -euo pipefail
src=$1 zolva=$2 bench=$3
shift 3
q=("$@")
[ "$("${q[@]}" "$bench" -l | tail -n 1)" = "auto neon" ] ||
  { echo "zolva does not take the NEON kernel"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
head -c 1000000 /dev/urandom >"$tmp/random"
cat "$src/README.md" "$src/README.md" >"$tmp/text"
for f in random text; do
  cp "$tmp/$f" "$tmp/$f.neon"
  cp "$tmp/$f" "$tmp/$f.scalar"
  "${q[@]}" "$zolva" c "$tmp/$f.neon" >/dev/null
  "${q[@]}" "$bench" scalar c "$tmp/$f.scalar"
  cmp "$tmp/$f.neon.vlx" "$tmp/$f.scalar.vlx"
  "${q[@]}" "$zolva" d "$tmp/$f.scalar.vlx" >/dev/null
  "${q[@]}" "$bench" scalar d "$tmp/$f.neon.vlx"
  cmp "$tmp/$f" "$tmp/$f.scalar.vlx.orig"
  cmp "$tmp/$f" "$tmp/$f.neon.vlx.orig"
done
echo "zolva (NEON) and its passes with the scalar kernel write the same files"
