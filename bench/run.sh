#!/usr/bin/env bash
# Benchmark: packets per second and peak memory of murb on the merged corpus
# capture, with 1 and with several worker threads.  Not a test: it prints
# figures for the README's performance section.
#   bench/run.sh [corpus-dir] [copies]
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-../shared/corpus/pcap}
copies=${2:-15}
if [ ! -d "$corpus" ]; then
  echo "no corpus at $corpus" >&2
  exit 1
fi
capture=build/bench.pcap
[ -f "$capture" ] || python3 bench/make_bench_capture.py "$corpus" "$capture" "$copies"
for threads in 1 2 4; do
  /usr/bin/time -f "threads $threads: wall %e s, peak RSS %M KiB" \
    build/bin/murb --threads "$threads" --stats "$capture" >/dev/null 2>build/bench.$threads.err || true
  grep -E "packets|threads" build/bench.$threads.err
done
