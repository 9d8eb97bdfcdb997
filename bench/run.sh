#!/usr/bin/env bash
# Benchmark: packets per second, speed-up over one worker and peak memory of
# murb on the merged corpus capture with 1, 2, 4 and 8 worker threads, the
# best of several runs each, beside libpcap's bare read loop over the same
# capture (build/bin/readloop) in the same runs, and each worker count's
# time as a multiple of the read loop's.  Not a test: it prints figures for
# the README's performance section.  Measure on a quiet machine.
#   bench/run.sh [corpus-dir] [copies] [runs]
# BENCH_CAPTURE=FILE measures another capture (bench/pcap_to_pcapng.py
# writes the bench capture as pcapng).
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-../shared/corpus/pcap}
copies=${2:-15}
runs=${3:-3}
if [ ! -d "$corpus" ]; then
  echo "no corpus at $corpus" >&2
  exit 1
fi
capture=${BENCH_CAPTURE:-build/bench.pcap}
[ -f "$capture" ] || python3 bench/make_bench_capture.py "$corpus" "$capture" "$copies"
cat "$capture" >/dev/null  # into the page cache before the first run
# The thread counts and the read loop take turns, run after run, so that a
# busy spell of the machine falls on all of them rather than on one.
counts=(1 2 4 8)
declare -A best peak
for threads in "${counts[@]}"; do best[$threads]=0; peak[$threads]=0; done
loop_best=0
for ((i = 0; i < runs; i++)); do
  loop=$(build/bin/readloop "$capture" 2>/dev/null | sed -n 's/.*(\([0-9]*\) packets\/s).*/\1/p')
  [ -n "$loop" ] || { echo "the read loop failed on $capture" >&2; exit 1; }
  [ "$loop" -gt "$loop_best" ] && loop_best=$loop
  for threads in "${counts[@]}"; do
    err=build/bench.$threads.err
    /usr/bin/time -f "peak RSS %M KiB" build/bin/murb --threads "$threads" --stats "$capture" >/dev/null 2>"$err" || true
    pps=$(sed -n 's/.*(\([0-9]*\) packets\/s).*/\1/p' "$err")
    rss=$(sed -n 's/^peak RSS \([0-9]*\) KiB/\1/p' "$err")
    [ -n "$pps" ] || { echo "murb failed:" >&2; cat "$err" >&2; exit 1; }
    [ "$pps" -gt "${best[$threads]}" ] && best[$threads]=$pps
    [ "$rss" -gt "${peak[$threads]}" ] && peak[$threads]=$rss
  done
done
printf "%-9s %12s %9s %14s %13s\n" workers packets/s speed-up "peak RSS" "x read loop"
base=${best[1]}
for threads in "${counts[@]}"; do
  printf "%-9s %12s %8.2fx %10s MiB %12.2fx\n" "$threads" "${best[$threads]}" \
    "$(awk -v a="${best[$threads]}" -v b="$base" 'BEGIN { print a / b }')" "$((${peak[$threads]} / 1024))" \
    "$(awk -v a="$loop_best" -v b="${best[$threads]}" 'BEGIN { print a / b }')"
done
printf "%-9s %12s\n" "read loop" "$loop_best"
