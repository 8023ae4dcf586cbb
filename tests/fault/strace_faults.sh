#!/usr/bin/env bash
# strace makes the N-th call of one system call on the input or the output
# fail, for every N up to the number of such calls a clean run makes.
# Usage: strace_faults.sh ZOLVA
zolva=$1
# shellcheck source=SCRIPTDIR/lib.sh
. "$(dirname "$0")/lib.sh"

command -v strace >/dev/null || missing "strace is not installed (Debian package strace)"
# ptrace first (a container's seccomp or Yama can refuse it), then whether a
# write that strace fails fails.
why=$(strace -qq -o /dev/null true 2>&1) || skip "strace cannot trace a process here: $why"
env strace -qq -o /dev/null -e trace=write -e inject=write:error=EIO:when=1 \
  echo probe >/dev/null 2>&1 && skip "strace cannot inject faults here: its injected EIO did not fail a write"
# LeakSanitizer cannot run under ptrace; the other fault tests cover leaks.
export ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"

dir=$work/run
mkdir "$dir"
make_input "$dir" 10000

# sweep PASS SYSCALL TARGET MESSAGE: TARGET is "in" or "out", or "out+stdout"
# for the output's calls and those on standard output (banner, statistics),
# whose failures the tool ignores; MESSAGE is that of the report, or "ok".
# Calls the sanitizer runtime makes on its own are never hit.
sweep() {
  local pass=$1 call=$2 target=$3 message=$4
  local input output saved full
  if [ "$pass" = c ]; then
    input=$dir/in.bin output=$dir/in.bin.vlx saved=$work/saved.bin full=$work/saved.vlx
  else
    input=$dir/in.bin.vlx output=$dir/in.bin.vlx.orig saved=$work/saved.vlx full=$work/saved.bin
    cp "$work/saved.vlx" "$input"
  fi
  local path=$input
  [ "$target" = in ] || path=$output
  local expect=ok
  [ "$message" = ok ] || expect=$(file_report "$file_src" "$eio" "$path" "$message")
  local only=(-P "$path")
  [ "$target" != out+stdout ] || only+=(-P "$work/stdout") expect=any:$expect
  # Calls on the path in a clean run: the range of N.
  rm -f "$output"
  strace -qq -o "$work/trace" "${only[@]}" -e trace="$call" "$zolva" "$pass" "$input" \
    >"$work/stdout" 2>/dev/null
  local calls
  calls=$(grep -c "^$call(" "$work/trace")
  case_name="$pass $call on $target"
  [ "$calls" -ge 1 ] || { bad "no $call call seen on $path"; return; }
  local n
  for ((n = 1; n <= calls; n++)); do
    rm -f "$output"
    timeout 120 strace -qq -o /dev/null "${only[@]}" -e trace="$call" \
      -e inject="$call:error=EIO:when=$n" "$zolva" "$pass" "$input" >"$work/stdout" 2>"$work/stderr"
    verify "$pass $call #$n of $calls on $target" $? "$work/stderr" "$output" "$input" "$saved" \
      "$full" "$expect"
    [ "$call$target" != openatin ] || [ ! -e "$output" ] || bad "the output was touched"
  done
}

for pass in c d; do
  sweep $pass write out "File error"
  sweep $pass write out+stdout "File error"
  sweep $pass read in "File error"
  sweep $pass close out "Can't close file"
  # The input's close is not checked: every byte has been read by then.
  sweep $pass close in ok
  sweep $pass openat in "Can't open file"
  sweep $pass openat out "Can't open file"
done
# A stat that fails while the output is checked against the input must not
# let an output name that links to the input be opened with truncation.
for pass in c d; do
  if [ $pass = c ]; then
    input=$dir/in.bin output=$dir/in.bin.vlx saved=$work/saved.bin
  else
    input=$dir/in.bin.vlx output=$dir/in.bin.vlx.orig saved=$work/saved.vlx
  fi
  expect=$(file_report "$pass_src" "$eio" "$output" "Can't open file")
  for link in none hard symbolic; do
    cp "$saved" "$input"
    rm -f "$output"
    case $link in
    hard) ln "$input" "$output" ;;
    symbolic) ln -s "$input" "$output" ;;
    esac
    trace=(strace -qq -P "$input" -P "$output" -e trace=%%stat)
    "${trace[@]}" -o "$work/trace" "$zolva" $pass "$input" >/dev/null 2>&1
    calls=$(grep -c . "$work/trace")
    [ $link != none ] || rm -f "$output"
    for ((n = 1; n <= calls; n++)); do
      timeout 120 "${trace[@]}" -o /dev/null -e inject=%%stat:error=EIO:when=$n "$zolva" $pass \
        "$input" >"$work/stdout" 2>"$work/stderr"
      rc=$?
      # strace's own note on a path that resolves elsewhere
      sed -i '/^strace: Requested path/d' "$work/stderr"
      # With a link, the output is the input: only its own bytes are a valid prefix.
      verify "$pass stat #$n of $calls, output $link link" $rc "$work/stderr" "$output" "$input" \
        "$saved" "$saved" "$expect"
    done
  done
  rm -f "$output"
done
finish
