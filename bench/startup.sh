#!/usr/bin/env bash
# Start-up cost of zolva c on a small file, against dd bs=4096 on the same.
#
# On a 10 KiB file of random bytes from a fixed key, times a loop of RUNS
# runs of each command, round by round (zolva, then dd, in every round, so
# that a slow spell of the machine hits both), and prints the median time
# per run and zolva's over dd's; then, from GNU time over single runs, the
# median minor page faults and peak resident memory of each. Checks the
# targets: at most 1.05 times dd's time per run, at most 8 minor page
# faults more than dd and at most 1.1 times its peak memory (where the tool
# loads libstdc++ dynamically, only time, at most 1.8 times dd's).
#
#   bench/startup.sh [-n RUNS] [-r ROUNDS] [-z ZOLVA] [-p CPU] [-d DIR]
#     -n  runs of each command per round (default 300)
#     -r  rounds (default 11)
#     -z  the zolva binary (default build/release/bin/zolva)
#     -p  pin the script, and so every command it runs, to this CPU
#     -d  where the file goes (default /dev/shm)
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
runs=300
rounds=11
zolva=$here/../build/release/bin/zolva
cpu=
dir=/dev/shm
size=10240

# shellcheck source=bench/lib.sh
. "$here/lib.sh"
while getopts n:r:z:p:d: opt; do
  case $opt in
    n) runs=$OPTARG ;;
    r) rounds=$OPTARG ;;
    z) zolva=$OPTARG ;;
    p) cpu=$OPTARG ;;
    d) dir=$OPTARG ;;
    *) usage ;;
  esac
done
[ $# -ge $OPTIND ] && usage
need_binaries -z "$zolva"
need_command /usr/bin/time time
need_command openssl openssl
zolva=$(realpath "$zolva")
# The shell itself is pinned, so that no taskset process adds its own
# start-up to every run.
[ -n "$cpu" ] && taskset -pc "$cpu" $$ >/dev/null

limit=1.05
runtime_in=1
libraries=$(ldd "$zolva" 2>/dev/null || true)
if grep -q 'libstdc++' <<<"$libraries"; then
  limit=1.8
  runtime_in=
  echo "$zolva loads libstdc++ dynamically: time target 1.8 times dd, no memory targets"
fi

work=$(mktemp -d "$dir/zolva-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
openssl enc -aes-128-ctr -nosalt -K 7a6f6c76617a6f6c76617a6f6c766100 -iv 0 -in /dev/zero 2>/dev/null |
  head -c "$size" >small || true

# Every run writes its output again over the same file, as both commands
# truncate it. Standard output goes to /dev/null once for a whole loop, not
# per run: a redirection on one command only charged it with the shell's
# open, dup2 and close, about 3 percent of a run.
run_tool() { # tool
  case $1 in
    zolva) "$zolva" c small ;;
    dd) dd if=small of=out bs=4096 status=none ;;
  esac
}
tools=(zolva dd)
for t in "${tools[@]}"; do run_tool "$t"; done >/dev/null
"$zolva" d small.vlx >/dev/null
cmp -s small small.vlx.orig || { echo "zolva d does not restore the input" >&2; exit 1; }

echo "timing $rounds rounds of $runs runs on $size bytes${cpu:+ on CPU $cpu}"
for ((r = 1; r <= rounds; r++)); do
  for t in "${tools[@]}"; do
    t0=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do run_tool "$t"; done >/dev/null
    t1=$(date +%s%N)
    echo "$t $(((t1 - t0) / runs))" >>run_times
  done
done

median_of() { sort -n | awk '{ a[NR] = $1 } END { print NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
per_run_us() { awk -v t="$1" '$1 == t { print $2 / 1000 }' run_times | median_of; }

# GNU time over single runs: %R minor page faults, %M peak resident KiB.
counts() { # tool field
  for _ in $(seq 25); do
    case $1 in
      zolva) /usr/bin/time -f "%R %M" "$zolva" c small 2>&1 >/dev/null | tail -n 1 ;;
      dd) /usr/bin/time -f "%R %M" dd if=small of=out bs=4096 status=none 2>&1 | tail -n 1 ;;
    esac
  done | awk -v f="$2" '{ print $f }' | median_of
}

printf '\n%-6s %12s %12s %14s\n' command us_per_run minor_faults peak_rss_KiB
declare -A us faults rss
for t in "${tools[@]}"; do
  us[$t]=$(per_run_us "$t")
  faults[$t]=$(counts "$t" 1)
  rss[$t]=$(counts "$t" 2)
  printf '%-6s %12.0f %12s %14s\n' "$t" "${us[$t]}" "${faults[$t]}" "${rss[$t]}"
done

verdict() { awk -v v="$1" -v l="$2" 'BEGIN { print v <= l ? "met" : "MISSED" }'; }
ratio=$(awk -v a="${us[zolva]}" -v b="${us[dd]}" 'BEGIN { printf "%.2f", a / b }')
echo
echo "zolva c / dd per run: $ratio (target <= $limit: $(verdict "$ratio" "$limit"))"
if [ -n "$runtime_in" ]; then
  fault_limit=$((${faults[dd]%.*} + 8))
  echo "minor page faults of zolva c: ${faults[zolva]} (target <= dd's + 8 = $fault_limit: $(verdict "${faults[zolva]}" "$fault_limit"))"
  rss_ratio=$(awk -v a="${rss[zolva]}" -v b="${rss[dd]}" 'BEGIN { printf "%.2f", a / b }')
  echo "peak memory of zolva c / dd: $rss_ratio (target <= 1.1: $(verdict "$rss_ratio" 1.1))"
fi
