#!/usr/bin/env bash
# Where the machine lacks a capability, the fault scripts skip with what the
# system said: stand-ins for unshare, mount and strace, first on PATH, fail
# as they do in a chroot or a container. Usage: skip_reasons.sh ZOLVA
zolva=$1
dir=$(cd "$(dirname "$0")" && pwd)
bin=$(mktemp -d "${TMPDIR:-/tmp}/zolva-skip.XXXXXX")
trap 'rm -rf "$bin"' EXIT
failures=0

# stub NAME STATUS MESSAGE: a command that prints MESSAGE on stderr and
# exits with STATUS, whatever it is asked.
stub() {
  rm -f "$bin"/*
  printf '#!/bin/sh\n[ -z "%s" ] || echo "%s" >&2\nexit %s\n' "$3" "$3" "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}

# expect SCRIPT_ARGS EXPECTED_LINE [VAR=VALUE]: the script exits 77 and its
# last line is EXPECTED_LINE.
expect() {
  local out rc
  # shellcheck disable=SC2086 # the arguments, separated by spaces
  out=$(env PATH="$bin:$PATH" ${3-} bash $1 2>&1)
  rc=$?
  if [ "$rc" != 77 ] || [ "$(tail -n 1 <<<"$out")" != "$2" ]; then
    echo "FAIL [$1 ${3-}]: exit $rc, expected 77 and: $2"
    printf '%s\n' "$out"
    failures=$((failures + 1))
  fi
}

stub unshare 1 "unshare: cannot change root filesystem propagation: Invalid argument"
expect "$dir/fs_faults.sh tmpfs $zolva" \
  "SKIP: no private mount namespace here: unshare: cannot change root filesystem propagation: Invalid argument"
# Inside the namespace already: the tmpfs itself is refused.
stub mount 32 "mount: /mnt: permission denied."
expect "$dir/fs_faults.sh tmpfs $zolva" "SKIP: cannot mount a tmpfs here: mount: /mnt: permission denied." \
  ZOLVA_FAULT_IN_NS=1
stub strace 1 "strace: ptrace(PTRACE_TRACEME, ...): Operation not permitted"
expect "$dir/strace_faults.sh $zolva" \
  "SKIP: strace cannot trace a process here: strace: ptrace(PTRACE_TRACEME, ...): Operation not permitted"
# Traces, but the injected error never reaches the program.
stub strace 0 ""
expect "$dir/strace_faults.sh $zolva" \
  "SKIP: strace cannot inject faults here: its injected EIO did not fail a write"

echo "skip_reasons: $failures failures"
[ "$failures" = 0 ]
