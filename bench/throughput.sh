#!/usr/bin/env bash
# Throughput of zolva c and zolva d against cat, dd, tr and numpy, as
# dispatched and with each kernel forced.
#
# Makes three inputs of the same size (random bytes from a fixed key, mixed
# real content from a fixed list of system files, a slow sine with seeded
# noise), checks that zolva c matches the numpy reference, that zolva d
# restores each input and that every kernel gives the same bytes, then
# times every command on every input, round by round, so that a slow spell
# of the machine hits all of them alike; each round starts one command
# further along the list, so that no command always follows the same one. Prints medians, MB/s (10^6 bytes
# per second) and zolva's time over each peer's, then the peak resident
# memory of zolva c. Each kernel runs through zolva_bench, the same passes
# with that kernel forced (KERNEL_c, KERNEL_d); zolva_c and zolva_d are the
# tool as shipped.
#
#   bench/throughput.sh [-s MIB] [-r ROUNDS] [-d DIR] [-z ZOLVA] [-b BENCH] [-p CPU] [-m]
#     -s  size of each input in MiB (default 128)
#     -r  rounds of timing (default 5)
#     -d  where the inputs go (default /dev/shm)
#     -z  the zolva binary (default build/release/bin/zolva; a 32-bit
#         build: build/linux-i686/bin/zolva)
#     -b  the zolva_bench binary (default: beside zolva; without one, no
#         kernel is timed on its own)
#     -p  pin every timed command to this CPU (taskset)
#     -m  instead of timing: peak memory of zolva c on 1 MiB and on 1 GiB
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
size_mib=128
rounds=5
dir=/dev/shm
zolva=$here/../build/release/bin/zolva
bench=
cpu=
memory_only=0
# Debian's python3 with python3-numpy; a python3 earlier on PATH may lack numpy.
python=/usr/bin/python3

# shellcheck source=bench/lib.sh
. "$here/lib.sh"
while getopts s:r:d:z:b:p:m opt; do
  case $opt in
    s) size_mib=$OPTARG ;;
    r) rounds=$OPTARG ;;
    d) dir=$OPTARG ;;
    z) zolva=$OPTARG ;;
    b) bench=$OPTARG ;;
    p) cpu=$OPTARG ;;
    m) memory_only=1 ;;
    *) usage ;;
  esac
done
[ $# -ge $OPTIND ] && usage
need_binaries -z "$zolva"
"$python" -c 'import numpy' 2>/dev/null || { echo "$python lacks numpy (python3-numpy)" >&2; exit 1; }
need_command /usr/bin/time time
zolva=$(cd "$(dirname "$zolva")" && pwd)/$(basename "$zolva")
[ -n "$bench" ] || bench=$(dirname "$zolva")/zolva_bench
kernels=()
if [ -x "$bench" ]; then
  bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
  read -r -a kernels <<<"$("$bench" -l | awk '$1 != "auto"' | tr '\n' ' ')"
  echo "kernels on this CPU: ${kernels[*]}; zolva takes $("$bench" -l | awk '$1 == "auto" { print $2 }')"
else
  echo "no zolva_bench at $bench: kernels are not timed on their own"
fi
ref=$here/reference.py
pin=()
[ -n "$cpu" ] && pin=(taskset -c "$cpu")

work=$(mktemp -d "$dir/zolva-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Random bytes: AES-CTR over zeros with a fixed key is a fast seeded generator.
make_random() {
  openssl enc -aes-128-ctr -nosalt -K 7a6f6c76617a6f6c76617a6f6c766100 -iv 0 -in /dev/zero 2>/dev/null |
    head -c "$2" >"$1" || true
}

# Real content: this fixed list, in this order, repeated up to the size.
# Files missing here are skipped; the content is the same from run to run
# on one machine.
mixed_sources=(
  /usr/share/common-licenses/GPL-3 /usr/bin/bash /etc/services /usr/include/stdio.h
  /usr/lib/x86_64-linux-gnu/libc.so.6 /usr/share/misc/magic.mgc /usr/share/zoneinfo/Europe/Paris
  /usr/lib/python3.11/os.py /usr/bin/ls /usr/share/doc/cmake/changelog.Debian.gz
  /usr/lib/x86_64-linux-gnu/libstdc++.so.6 /etc/mime.types
)
make_mixed() {
  local list=() f
  for f in "${mixed_sources[@]}"; do [ -r "$f" ] && list+=("$f"); done
  [ ${#list[@]} -gt 0 ] || { echo "none of the mixed sources exists" >&2; exit 1; }
  while cat "${list[@]}"; do :; done 2>/dev/null | head -c "$2" >"$1" || true
}

make_smooth() { "$python" "$ref" sine "$2" "$1"; }

peak_rss_kib() {
  /usr/bin/time -v "$zolva" c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'
}

# The peak varies by a few pages from run to run (loader, stack), whatever
# the input: the largest of three runs per size, and a margin of 256 KiB,
# far below what any buffer growing with the input would show on 1 GiB.
max_rss_kib() {
  local m=0 r
  for _ in 1 2 3; do
    r=$(peak_rss_kib "$1")
    [ "$r" -gt "$m" ] && m=$r
    rm -f "$1.vlx"
  done
  echo "$m"
}

if [ "$memory_only" = 1 ]; then
  make_random small $((1 << 20))
  make_random large $((1 << 30))
  small=$(max_rss_kib small)
  large=$(max_rss_kib large)
  printf 'peak RSS of zolva c (largest of 3 runs): %s KiB on 1 MiB, %s KiB on 1 GiB: ' "$small" "$large"
  if [ $((large - small)) -le 256 ]; then echo "constant"; else echo "NOT constant"; exit 1; fi
  exit 0
fi

bytes=$((size_mib << 20))
inputs=(random mixed smooth)
echo "making ${size_mib} MiB inputs in $work"
for f in "${inputs[@]}"; do "make_$f" "$f" "$bytes"; done

# tr gets the whole encode map for one previous byte: the same table lookup
# per byte, without the delta, the checks and the counts.
"$python" "$ref" map 0 map.bin
map=$(od -An -v -to1 map.bin | tr -s ' \n' ' ' | sed 's/ \([0-7]\{1,\}\)/\\\1/g')
printf '%b' "$(printf '\\%03o' {0..255})" >all.bin
tr '\000-\377' "$map" <all.bin | cmp -s - map.bin || { echo "tr map is wrong" >&2; exit 1; }

# Correctness, outside the timing.
for f in "${inputs[@]}"; do
  "$zolva" c "$f" | tail -n 1 >"$f.stats"
  "$python" "$ref" encode "$f" "$f.ref" >"$f.ref.stats"
  cmp -s "$f.vlx" "$f.ref" || { echo "zolva c differs from the reference on $f" >&2; exit 1; }
  cmp -s "$f.stats" "$f.ref.stats" || { echo "zolva c statistics differ on $f" >&2; exit 1; }
  "$zolva" d "$f.vlx" >/dev/null
  cmp -s "$f" "$f.vlx.orig" || { echo "zolva d does not restore $f" >&2; exit 1; }
  mv "$f.vlx" "$f.code"
  for k in "${kernels[@]}"; do
    "$bench" "$k" c "$f" >/dev/null
    cmp -s "$f.vlx" "$f.code" || { echo "kernel $k encodes $f otherwise" >&2; exit 1; }
    "$bench" "$k" d "$f.vlx" >/dev/null
    cmp -s "$f" "$f.vlx.orig" || { echo "kernel $k does not restore $f" >&2; exit 1; }
  done
  # The decodes read this copy, written long before they run: tmpfs reads a
  # file just written (the encodes' .vlx) about a tenth slower than an
  # older one, which would charge the decodes, not dd, for the order.
  mv "$f.code" "$f-coded.vlx"
  rm -f "$f.ref" "$f.vlx" "$f.vlx.orig"
  echo "checked $f: zolva c matches the reference, zolva d restores it ($(tr '\t' ' ' <"$f.stats"))"
done

tools=(zolva_c zolva_d)
for k in "${kernels[@]}"; do tools+=("${k}_c" "${k}_d"); done
tools+=(cat dd tr numpy_enc numpy_dec)
run_tool() { # tool input
  case $1 in
    zolva_c) "${pin[@]}" "$zolva" c "$2" >/dev/null ;;
    zolva_d) "${pin[@]}" "$zolva" d "$2-coded.vlx" >/dev/null ;;
    *_c) "${pin[@]}" "$bench" "${1%_c}" c "$2" >/dev/null ;;
    *_d) "${pin[@]}" "$bench" "${1%_d}" d "$2-coded.vlx" >/dev/null ;;
    cat) "${pin[@]}" cat "$2" >out ;;
    dd) "${pin[@]}" dd if="$2" of=out bs=4096 status=none ;;
    tr) "${pin[@]}" tr '\000-\377' "$map" <"$2" >out ;;
    numpy_enc) "${pin[@]}" "$python" "$ref" encode "$2" out >/dev/null ;;
    numpy_dec) "${pin[@]}" "$python" "$ref" decode "$2-coded.vlx" out ;;
  esac
}

echo "timing $rounds rounds${cpu:+ on CPU $cpu}"
for ((r = 1; r <= rounds; r++)); do
  for f in "${inputs[@]}"; do
    for ((i = 0; i < ${#tools[@]}; i++)); do
      t=${tools[(i + r) % ${#tools[@]}]}
      # Every command writes a new file: truncating a large one costs time.
      case $t in
        *_c) rm -f "$f.vlx" ;;
        *_d) rm -f "$f-coded.vlx.orig" ;;
      esac
      t0=$(date +%s%N)
      run_tool "$t" "$f"
      t1=$(date +%s%N)
      echo "$f $t $(((t1 - t0) / 1000))" >>"$work/times"
      rm -f out
    done
  done
done

# Medians in seconds, per input and tool.
awk -v bytes="$bytes" '
  { v[$1 " " $2] = v[$1 " " $2] " " $3 }
  END {
    for (k in v) {
      n = split(substr(v[k], 2), a, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
      med = n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
      printf "%s %.6f\n", k, med / 1e6
    }
  }' "$work/times" >medians

median() { awk -v k="$1 $2" '$1 " " $2 == k { print $3 }' medians; }
printf '\n%-8s %-10s %10s %10s\n' input command median_s MB/s
for f in "${inputs[@]}"; do
  for t in "${tools[@]}"; do
    m=$(median "$f" "$t")
    printf '%-8s %-10s %10.3f %10.1f\n' "$f" "$t" "$m" "$(awk -v b="$bytes" -v m="$m" 'BEGIN { print b / m / 1e6 }')"
  done
done

# zolva's time over each peer's; the targets are for the random and mixed
# inputs: the tool as shipped, and the scalar kernel forced.
ratio() { awk -v a="$(median "$1" "$2")" -v b="$(median "$1" "$3")" 'BEGIN { printf "%.2f", a / b }'; }
show() { printf '  %-9s / %-9s %5s\n' "$2" "$3" "$(ratio "$1" "$2" "$3")"; }
check() { # input zolva peer limit
  local r
  r=$(ratio "$1" "$2" "$3")
  printf '  %-9s / %-9s %5s  (target <= %s: %s)\n' "$2" "$3" "$r" "$4" \
    "$(awk -v r="$r" -v l="$4" 'BEGIN { print r <= l ? "met" : "MISSED" }')"
}
echo
for f in "${inputs[@]}"; do
  echo "$f: zolva time / peer time"
  show "$f" zolva_c cat
  show "$f" zolva_d cat
  check "$f" zolva_c dd 1.1
  check "$f" zolva_d dd 1.1
  check "$f" zolva_c tr 1.0
  check "$f" zolva_d tr 0.9
  check "$f" zolva_c numpy_enc 0.45
  check "$f" zolva_d numpy_dec 0.45
  for k in "${kernels[@]}"; do
    if [ "$k" = scalar ]; then
      check "$f" scalar_c tr 1.3
      check "$f" scalar_d tr 1.1
    else
      show "$f" "${k}_c" tr
      show "$f" "${k}_d" tr
    fi
  done
done

echo
echo "peak RSS of zolva c on the ${size_mib} MiB random input: $(peak_rss_kib random) KiB (-m compares 1 MiB with 1 GiB)"
