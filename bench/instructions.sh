#!/usr/bin/env bash
# Instructions per byte of zolva c and zolva d, as dispatched and with each
# kernel forced, against the figures recorded in bench/instructions.txt.
#
# Counts with callgrind, whole process (start-up included), on 4 MiB of
# random bytes from a fixed key: total Ir over the input's bytes. Counting
# instructions instead of timing keeps the check exact on a busy machine.
# An aarch64 build on another machine runs under qemu-user and is counted
# from qemu's trace: each translated block's guest instructions, times the
# block's runs.
# Fails when a figure exceeds 1.3 times the recorded one; a figure with no
# record is shown and passes.
#
#   bench/instructions.sh [-z ZOLVA] [-b ZOLVA_BENCH] [-f FIGURES] [-p]
#     -z  the zolva binary (default build/release/bin/zolva)
#     -b  the zolva_bench binary (default: beside zolva)
#     -f  the recorded figures (default bench/instructions.txt)
#     -p  print this run's figures as lines for the figures file instead
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
zolva=$here/../build/release/bin/zolva
bench=
figures=$here/instructions.txt
print_only=0
limit=1.3

# shellcheck source=bench/lib.sh
. "$here/lib.sh"
while getopts z:b:f:p opt; do
  case $opt in
    z) zolva=$OPTARG ;;
    b) bench=$OPTARG ;;
    f) figures=$OPTARG ;;
    p) print_only=1 ;;
    *) usage ;;
  esac
done
[ $# -ge $OPTIND ] && usage
[ -n "$bench" ] || bench=$(dirname "$zolva")/zolva_bench
need_binaries "-z / -b" "$zolva" "$bench"
need_command openssl openssl
zolva=$(realpath "$zolva")
bench=$(realpath "$bench")
[ "$print_only" = 1 ] || [ -r "$figures" ] || { echo "no figures file $figures" >&2; exit 1; }

# The build's machine, from the ELF header: figures differ between a 64-bit
# and a 32-bit build of the same code.
arch_of() {
  local class machine
  class=$(od -An -tu1 -j4 -N1 "$1" | tr -d ' ')
  machine=$(od -An -tu2 -j18 -N2 "$1" | tr -d ' ')
  case $class.$machine in
    2.62) echo x86_64 ;;
    1.3) echo i686 ;;
    2.183) echo aarch64 ;;
    *) echo "elf$class-$machine" ;;
  esac
}
arch=$(arch_of "$zolva")
runner=()
if [ "$arch" = aarch64 ] && [ "$(uname -m)" != aarch64 ]; then
  runner=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
  need_command qemu-aarch64 qemu-user
else
  need_command valgrind valgrind
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zolva-instructions.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
bytes=$((4 << 20))
openssl enc -aes-128-ctr -nosalt -K 7a6f6c76617a6f6c76617a6f6c766100 -iv 0 -in /dev/zero 2>/dev/null |
  head -c "$bytes" >in.bin || true
[ "$(stat -c %s in.bin)" = "$bytes" ] || { echo "could not make the input" >&2; exit 1; }
"${runner[@]}" "$zolva" c in.bin >/dev/null
mv in.bin.vlx code.bin

# Total Ir of one run, from callgrind's own summary; under qemu, from its log
# of the blocks it translates (IN:, one line per guest instruction) and of
# every run of a block (Trace, the block's address as the second field in
# brackets), each block's chaining to the next turned off so that every run
# is logged.
count() {
  if [ ${#runner[@]} -gt 0 ]; then
    "${runner[@]}" -d in_asm,exec,nochain -D log "$@" </dev/null >/dev/null
    awk '/^IN:/ { block = ""; next }
      /^0x[0-9a-f]+:/ { if (block == "") { block = substr($1, 3, length($1) - 3); size[block] = 0 }
                         size[block]++; next }
      /^Trace/ { split($0, f, "/"); pc = f[2]; sub(/^0+/, "", pc); total += size[pc] }
      END { printf "%d\n", total }' log
    rm -f log
    return
  fi
  valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file=log "$@" </dev/null >/dev/null ||
    { cat log >&2; exit 1; }
  awk '/Collected :/ { print $NF }' log
}

# runs: program kernel pass per_byte, one line each
runs=()
measure() { # program kernel pass command...
  local program=$1 kernel=$2 pass=$3 input=in.bin ir
  shift 3
  [ "$pass" = c ] || input=code.bin
  ir=$(count "$@" "$pass" "$input")
  rm -f in.bin.vlx code.bin.orig
  runs+=("$program $kernel $pass $(awk -v ir="$ir" -v n="$bytes" 'BEGIN { printf "%.2f", ir / n }')")
}

# The kernels of the CPU that valgrind shows the program, which may have
# fewer features than the real one (its 32-bit core has no AVX2).
if [ ${#runner[@]} -gt 0 ]; then
  listing=$("${runner[@]}" "$bench" -l)
else
  listing=$(valgrind --tool=none --log-file=/dev/null "$bench" -l)
fi
chosen=$(awk '$1 == "auto" { print $2 }' <<<"$listing")
for pass in c d; do measure zolva "$chosen" $pass "$zolva"; done
while read -r kernel; do
  for pass in c d; do measure bench "$kernel" $pass "$bench" "$kernel"; done
done < <(awk '$1 != "auto"' <<<"$listing")

if [ "$print_only" = 1 ]; then
  for r in "${runs[@]}"; do
    read -r program kernel pass per_byte <<<"$r"
    printf '%-8s %-7s %-7s %-5s %s\n' "$arch" "$program" "$kernel" "$pass" "$per_byte"
  done
  exit 0
fi

# zolva is the dispatched tool (its kernel the one it took here), bench is
# zolva_bench with the kernel forced.
failed=0
printf '%-8s %-7s %-7s %-5s %9s %9s %6s\n' arch program kernel pass per_byte recorded ratio
for r in "${runs[@]}"; do
  read -r program kernel pass per_byte <<<"$r"
  recorded=$(awk -v a="$arch" -v p="$program" -v k="$kernel" -v s="$pass" \
    '!/^#/ && $1 == a && $2 == p && $3 == k && $4 == s { print $5 }' "$figures")
  if [ -z "$recorded" ]; then
    printf '%-8s %-7s %-7s %-5s %9s %9s %6s  not recorded\n' "$arch" "$program" "$kernel" "$pass" \
      "$per_byte" - -
    continue
  fi
  ratio=$(awk -v a="$per_byte" -v b="$recorded" 'BEGIN { printf "%.2f", a / b }')
  verdict=ok
  if awk -v r="$ratio" -v l="$limit" 'BEGIN { exit !(r > l) }'; then
    verdict="ABOVE $limit x the record"
    failed=1
  fi
  printf '%-8s %-7s %-7s %-5s %9s %9s %6s  %s\n' "$arch" "$program" "$kernel" "$pass" "$per_byte" \
    "$recorded" "$ratio" "$verdict"
done
exit $failed
