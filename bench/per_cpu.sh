#!/usr/bin/env bash
# How fast one worker classifies the bench capture on each CPU of this
# machine: `murb --threads 1 --stats` held to one CPU at a time (its reader
# and main thread with it), the best of a few runs each.  On a virtual
# machine the CPUs can differ widely (their host's cores and caches are
# shared with other guests), and the speed-up of several workers is bound
# by the slowest CPU they land on.  Run it before bench/run.sh to see
# whether the machine is fit to measure on.  Not a test.
#   bench/per_cpu.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-2}
capture=build/bench.pcap
[ -f "$capture" ] || { echo "no $capture: run bench/run.sh first" >&2; exit 1; }
cat "$capture" >/dev/null
printf "%-4s %12s\n" cpu packets/s
for cpu in $(seq 0 $(($(nproc) - 1))); do
  best=0
  for ((i = 0; i < runs; i++)); do
    pps=$(taskset -c "$cpu" build/bin/murb --threads 1 --stats "$capture" 2>&1 >/dev/null |
          sed -n 's/.*(\([0-9]*\) packets\/s).*/\1/p')
    [ -n "$pps" ] && [ "$pps" -gt "$best" ] && best=$pps
  done
  printf "%-4s %12s\n" "$cpu" "$best"
done
