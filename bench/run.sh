#!/usr/bin/env bash
# Benchmark: packets per second, speed-up over one worker and peak memory of
# murb on the merged corpus capture with 1, 2, 4 and 8 worker threads, the
# best of several runs each.  Not a test: it prints figures for the README's
# performance section.  Measure on a quiet machine.
#   bench/run.sh [corpus-dir] [copies] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-../shared/corpus/pcap}
copies=${2:-15}
runs=${3:-3}
if [ ! -d "$corpus" ]; then
  echo "no corpus at $corpus" >&2
  exit 1
fi
capture=build/bench.pcap
[ -f "$capture" ] || python3 bench/make_bench_capture.py "$corpus" "$capture" "$copies"
cat "$capture" >/dev/null  # into the page cache before the first run
printf "%-8s %12s %9s %14s\n" workers packets/s speed-up "peak RSS"
base=""
for threads in 1 2 4 8; do
  best=0
  peak=0
  for ((i = 0; i < runs; i++)); do
    err=build/bench.$threads.err
    /usr/bin/time -f "peak RSS %M KiB" build/bin/murb --threads "$threads" --stats "$capture" >/dev/null 2>"$err" || true
    pps=$(sed -n 's/.*(\([0-9]*\) packets\/s).*/\1/p' "$err")
    rss=$(sed -n 's/^peak RSS \([0-9]*\) KiB/\1/p' "$err")
    [ -n "$pps" ] || { echo "murb failed:" >&2; cat "$err" >&2; exit 1; }
    [ "$pps" -gt "$best" ] && best=$pps
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  [ -n "$base" ] || base=$best
  printf "%-8s %12s %8.2fx %10s MiB\n" "$threads" "$best" "$(awk -v a="$best" -v b="$base" 'BEGIN { print a / b }')" "$((peak / 1024))"
done
