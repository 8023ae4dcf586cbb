#!/usr/bin/env bash
# The tool under a preloaded library that makes writes on its output short,
# empty or failing, reads on its input short or failing, and the close of
# its output fail. Usage: shim_faults.sh ZOLVA SHIM
zolva=$1
shim=$2
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"

dir=$work/run
mkdir "$dir"
size=10000
make_input "$dir" $size

# Does the library load into the tool at all?
env LD_PRELOAD="$shim" ZOLVA_FAULT_MARK="$work/probe" "$zolva" >/dev/null 2>&1
[ -e "$work/probe" ] || skip "LD_PRELOAD of $shim has no effect here"

# run_case NAME PASS VAR=VALUE... -- EXPECT
# PASS c encodes in.bin, d decodes in.bin.vlx (restored from the saved copy).
run_case() {
  local name=$1 pass=$2
  shift 2
  local env=()
  while [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  local expect=$2
  local input output full saved
  if [ "$pass" = c ]; then
    input=in.bin output=in.bin.vlx saved=$work/saved.bin full=$work/saved.vlx
    env+=(ZOLVA_FAULT_IN=.bin ZOLVA_FAULT_OUT=.vlx)
  else
    input=in.bin.vlx output=in.bin.vlx.orig saved=$work/saved.vlx full=$work/saved.bin
    cp "$work/saved.vlx" "$dir/in.bin.vlx"
    env+=(ZOLVA_FAULT_IN=.vlx ZOLVA_FAULT_OUT=.orig)
  fi
  rm -f "$dir/$output" "$work/mark"
  # LD_PRELOAD is set for the tool alone, not for timeout.
  (cd "$dir" && timeout 60 env LD_PRELOAD="$shim" ZOLVA_FAULT_MARK="$work/mark" "${env[@]}" \
    "$zolva" "$pass" "$input" >"$work/stdout" 2>"$work/stderr")
  local rc=$?
  verify "$name" $rc "$work/stderr" "$dir/$output" "$dir/$input" "$saved" "$full" "$expect"
  grep -qx loaded "$work/mark" 2>/dev/null || bad "the shim did not load"
  [ "$expect" = ok ] || grep -qx fired "$work/mark" || bad "the fault never fired"
  [ "$pass$rc" != c0 ] || [ "$(sed -n 3p "$work/stdout")" != "" ] || bad "no statistics line"
}

for pass in c d; do
  if [ $pass = c ]; then in=in.bin out=in.bin.vlx; else in=in.bin.vlx out=in.bin.vlx.orig; fi
  # Writes that make progress, however little, give a complete output.
  for k in 1 7 4095; do
    run_case "$pass write short:$k" $pass ZOLVA_FAULT_WRITE=short:$k -- ok
  done
  # A write that takes nothing and reports nothing must not pass for success.
  for n in 0 4096 5000 9999; do
    run_case "$pass write zero:$n" $pass ZOLVA_FAULT_WRITE=zero:$n -- \
      "$(file_report "$pass_src" "$enospc" $out "File error")"
  done
  for n in 0 1 4096 5000 9999; do
    run_case "$pass write eio:$n" $pass ZOLVA_FAULT_WRITE=eio:$n -- \
      "$(file_report "$file_src" "$eio" $out "File error")"
    run_case "$pass write enospc:$n" $pass ZOLVA_FAULT_WRITE=enospc:$n -- \
      "$(file_report "$file_src" "$enospc" $out "File error")"
  done
  # A read error must not pass for the end of the input, even at the very end.
  for n in 0 1 4096 5000 $size; do
    run_case "$pass read eio:$n" $pass ZOLVA_FAULT_READ="eio:$n" -- \
      "$(file_report "$file_src" "$eio" $in "File error")"
  done
  for k in 1 100 4095; do
    run_case "$pass read short:$k" $pass ZOLVA_FAULT_READ=short:$k -- ok
  done
  # Some file systems report a lost write only when the file is closed.
  run_case "$pass close eio" $pass ZOLVA_FAULT_CLOSE=eio -- \
    "$(file_report "$file_src" "$eio" $out "Can't close file")"
  run_case "$pass close eio after short writes" $pass ZOLVA_FAULT_CLOSE=eio \
    ZOLVA_FAULT_WRITE=short:3000 -- "$(file_report "$file_src" "$eio" $out "Can't close file")"
done
finish
