# shellcheck shell=bash
# Helpers shared by the fault scripts: a scratch directory, the checks that
# every faulted run must pass, the parts of the reports they expect, and a
# tally.
set -u
zolva=$(realpath "$zolva")

work=$(mktemp -d "${TMPDIR:-/tmp}/zolva-fault.XXXXXX")
work=$(cd "$work" && pwd -P)
trap 'rm -rf "$work"' EXIT
cases=0
failures=0
# For the scripts: where reports point (the file layer, the passes), and the
# errorCode fields of the failures that they provoke.
# shellcheck disable=SC2034
{
  file_src=quillib/src/file.cpp
  pass_src=zolva/passes.cpp
  eio='29:"I/O error"'
  enospc='52:"No space left on device"'
}
# A preloaded library comes before the sanitizer runtime; that is meant.
export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

skip() {
  echo "SKIP: $*"
  exit 77
}

# A tool that this machine lacks, unlike a capability it lacks (skip): a
# failure naming it under CI (CI=true), where it must be there, else a skip.
missing() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: missing under CI: $*"
    exit 1
  fi
  skip "$*"
}

bad() {
  echo "FAIL [$case_name]: $*"
  failures=$((failures + 1))
}

# Source line numbers change with every edit; the rest of a report is exact.
normalize() { sed -E 's/\.cpp:[0-9]+\]/.cpp:N]/g' "$1"; }

file_report() { # class-free parts of a FileErrorException line
  printf 'quil::FileErrorException [%s:N], errorCode=%s, fileName="%s", message: %s' "$1" "$2" "$3" "$4"
}

# The input (and a copy taken before the runs), its encoding, and names for
# what a run leaves: input bytes, the encoding, both made by a clean run.
make_input() { # dir size
  head -c "$2" /dev/urandom >"$1/in.bin"
  cp "$1/in.bin" "$work/saved.bin"
  (cd "$1" && "$zolva" c in.bin >/dev/null 2>&1) || { echo "clean encode failed"; exit 1; }
  cp "$1/in.bin.vlx" "$work/saved.vlx"
  (cd "$1" && "$zolva" d in.bin.vlx >/dev/null 2>&1) || { echo "clean decode failed"; exit 1; }
  cmp -s "$1/in.bin.vlx.orig" "$work/saved.bin" || { echo "clean round trip differs"; exit 1; }
  rm -f "$1/in.bin.vlx.orig"
}

# verify NAME RC STDERR OUTPUT INPUT SAVED_INPUT FULL EXPECT
# EXPECT: "ok" (exit 0, nothing on stderr, the output complete), a report
# line (exit 2 with exactly that report), or "any:" and a report line
# (either of the two). After a failure the output must be a prefix of FULL.
verify() {
  case_name=$1
  local rc=$2 err=$3 out=$4 input=$5 saved=$6 full=$7 expect=$8
  cases=$((cases + 1))
  cmp -s "$input" "$saved" || bad "input changed"
  local got
  got=$(normalize "$err")
  local allow_ok=0 report=$expect
  case $expect in
  ok) allow_ok=1 report= ;;
  any:*) allow_ok=1 report=${expect#any:} ;;
  esac
  if [ "$rc" = 0 ] && [ "$allow_ok" = 1 ]; then
    [ -z "$got" ] || bad "exit 0 with stderr: $got"
    cmp -s "$out" "$full" || bad "exit 0 but output differs from the full result"
    return
  fi
  if [ -z "$report" ]; then
    bad "exit $rc, expected success; stderr: $got"
    return
  fi
  [ "$rc" = 2 ] || bad "exit $rc, expected 2; stderr: $got"
  [ "$got" = "$report" ] || bad "report: got [$got] expected [$report]"
  [ ! -e "$out" ] || is_prefix "$out" "$full" || bad "output is not a prefix of the full result"
}

# is_prefix FILE FULL: FILE is no longer than FULL and has its first bytes.
is_prefix() {
  local n
  n=$(stat -c %s "$1")
  [ "$n" -le "$(stat -c %s "$2")" ] && cmp -s -n "$n" "$1" "$2"
}

finish() {
  echo "$(basename "$0" .sh): $cases cases, $failures failures"
  [ "$failures" = 0 ]
}
