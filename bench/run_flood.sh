#!/usr/bin/env bash
# Benchmark: SYNs per second of one worker on the SYN flood of the flood
# test (1,000,000 SYNs from random sources, 1,000 a second of capture
# time), with --stream and with the default report, the best of several
# runs, and the peak RSS.  Not a test: it prints figures for the README.
# Measure on a quiet machine (see uptime).
#   bench/run_flood.sh [count] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-1000000}
runs=${2:-3}
capture=build/flood_syn_$count.pcap
[ -x build/bin/make_flood ] || { echo "build the release tree first (build/bin/make_flood)" >&2; exit 1; }
[ -f "$capture" ] || build/bin/make_flood syn "$count" 1000 "$capture"
cat "$capture" >/dev/null  # into the page cache before the first run
uptime
printf "%-10s %12s %10s\n" report SYNs/s "peak RSS"
for mode in --stream default; do
  best=0
  peak=0
  for ((i = 0; i < runs; i++)); do
    err=build/flood.err
    args=(--stats)
    [ "$mode" = default ] || args+=("$mode")
    /usr/bin/time -f "peak RSS %M KiB" build/bin/murb "${args[@]}" "$capture" >/dev/null 2>"$err" || true
    pps=$(sed -n 's/.*(\([0-9]*\) packets\/s).*/\1/p' "$err")
    rss=$(sed -n 's/^peak RSS \([0-9]*\) KiB/\1/p' "$err")
    [ -n "$pps" ] || { echo "murb failed:" >&2; cat "$err" >&2; exit 1; }
    [ "$pps" -gt "$best" ] && best=$pps
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  printf "%-10s %12s %6s MiB\n" "$mode" "$best" "$((peak / 1024))"
done
