#!/usr/bin/env bash
# The tool against real file system limits:
#   tmpfs  a small tmpfs in a private mount namespace fills up (ENOSPC)
#   fsize  the file size limit (ulimit -f, SIGXFSZ ignored) gives a real
#          short write and then EFBIG
#   links  the output name is a symbolic or hard link to the input
# Usage: fs_faults.sh MODE ZOLVA
mode=$1
zolva=$2
# tmpfs: the whole run moves into a mount namespace of its own first.
# A namespace whose mounts stay private needs / to be a mount point: in a
# chroot it is not, and unshare says so.
if [ "$mode" = tmpfs ] && [ -z "${ZOLVA_FAULT_IN_NS:-}" ]; then
  if why=$(unshare -m --propagation private true 2>&1); then
    ZOLVA_FAULT_IN_NS=1 exec unshare -m --propagation private bash "$0" "$@"
  fi
  echo "SKIP: no private mount namespace here: ${why:-unshare -m failed}"
  exit 77
fi
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"

size=10000

# The input and the output of one pass; the encoding of the input is the
# full result of c, the input itself that of d.
pass_files() {
  if [ "$1" = c ]; then
    input=in.bin output=in.bin.vlx saved=$work/saved.bin full=$work/saved.vlx
  else
    input=in.bin.vlx output=in.bin.vlx.orig saved=$work/saved.vlx full=$work/saved.bin
  fi
}

tmpfs_mode() {
  local mnt=$work/mnt ref=$work/ref
  mkdir "$mnt" "$ref"
  why=$(mount -t tmpfs -o size=64k tmpfs "$mnt" 2>&1) || skip "cannot mount a tmpfs here: $why"
  umount "$mnt"
  make_input "$ref" $size
  local pages pass failed succeeded
  for pass in c d; do
    pass_files $pass
    failed=0 succeeded=0
    # The input takes 3 pages; from 6 pages on the output fits.
    for pages in 3 4 5 6 7; do
      mount -t tmpfs -o size=$((pages * 4))k tmpfs "$mnt" || { bad "mount failed"; continue; }
      cp "$saved" "$mnt/$input"
      (cd "$mnt" && timeout 60 "$zolva" $pass "$input" >"$work/stdout" 2>"$work/stderr")
      local rc=$?
      [ $rc = 0 ] && succeeded=$((succeeded + 1)) || failed=$((failed + 1))
      [ -n "${ZOLVA_FAULT_VERBOSE:-}" ] && echo "$pass $pages pages: exit $rc, output $(stat -c %s "$mnt/$output") bytes"
      verify "$pass tmpfs of $pages pages" $rc "$work/stderr" "$mnt/$output" "$mnt/$input" \
        "$saved" "$full" "any:$(file_report "$file_src" "$enospc" "$output" "File error")"
      umount "$mnt"
    done
    case_name="$pass tmpfs sweep"
    [ $failed -ge 2 ] || bad "only $failed runs ran out of space"
    [ $succeeded -ge 1 ] || bad "no run had room enough"
  done
}

fsize_mode() {
  local dir=$work/run
  mkdir "$dir"
  make_input "$dir" $size
  (ulimit -f 1 && trap '' XFSZ && head -c 2048 /dev/zero >"$work/probe") 2>/dev/null
  [ "$(stat -c %s "$work/probe" 2>/dev/null)" = 1024 ] || skip "ulimit -f does not limit writes here"
  local efbig='22:"File too large"'
  local kib pass
  for pass in c d; do
    pass_files $pass
    [ $pass = d ] && cp "$saved" "$dir/$input"
    # Limits off the 4096-byte grid cut a write short before the next fails.
    for kib in 1 4 5 7 9 10; do
      rm -f "$dir/$output"
      (cd "$dir" && ulimit -f $kib && trap '' XFSZ &&
        exec timeout 60 "$zolva" $pass "$input") >"$work/stdout" 2>"$work/stderr"
      local rc=$?
      local expect
      if [ $((kib * 1024)) -ge $size ]; then
        expect=ok
      else
        expect=$(file_report "$file_src" "$efbig" "$output" "File error")
      fi
      verify "$pass ulimit -f $kib" $rc "$work/stderr" "$dir/$output" "$dir/$input" "$saved" \
        "$full" "$expect"
      [ "$expect" = ok ] || [ "$(stat -c %s "$dir/$output")" = $((kib * 1024)) ] ||
        bad "the output does not reach the limit"
    done
  done
}

links_mode() {
  local dir=$work/run
  mkdir "$dir"
  make_input "$dir" $size
  local same='28:"Invalid argument"'
  local pass link
  for pass in c d; do
    pass_files $pass
    cp "$saved" "$dir/$input"
    for link in symbolic hard; do
      rm -f "$dir/$output"
      if [ $link = symbolic ]; then ln -s "$input" "$dir/$output"; else ln "$dir/$input" "$dir/$output"; fi
      (cd "$dir" && timeout 60 "$zolva" $pass "$input" >"$work/stdout" 2>"$work/stderr")
      # The output is the input here: only the input's bytes are a valid prefix.
      verify "$pass output is a $link link to the input" $? "$work/stderr" "$dir/$output" \
        "$dir/$input" "$saved" "$saved" "$(file_report "$pass_src" "$same" "$output" \
        "Output file is the input file")"
    done
    rm -f "$dir/$output"
  done
}

case $mode in
tmpfs) tmpfs_mode ;;
fsize) fsize_mode ;;
links) links_mode ;;
*) echo "unknown mode $mode"; exit 1 ;;
esac
finish
