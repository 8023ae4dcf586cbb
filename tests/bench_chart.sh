#!/usr/bin/env bash
# The committed chart is what bench/chart.py makes of the committed figures.
#
#   tests/bench_chart.sh SOURCE_DIR WORK_DIR
set -euo pipefail
cd "$1"
mkdir -p "$2"
bench/chart.py -o "$2/throughput.svg"
cmp bench/throughput.svg "$2/throughput.svg" ||
  { echo "bench/throughput.svg is not what bench/chart.py makes of bench/throughput.txt: run bench/chart.py"; exit 1; }
echo "bench/throughput.svg is what bench/chart.py makes of bench/throughput.txt"
