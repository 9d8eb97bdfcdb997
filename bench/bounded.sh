#!/usr/bin/env bash
# Benchmark of the bounded tables (docs/bounded-tables.md): for each table,
# a capture that fills it ten times past its bound against one of as many
# packets of the same sizes that leaves it empty (an item is one
# datagram, fragment or connection, or one PASV and its answer)
# (bench/make_bounded_capture.py), timed by murb's own --stats (reading and
# classifying, without loading the plug-ins), the best of several runs,
# one worker.  A table whose fill check and eviction cost the same at any
# fill gives a ratio near 1.
# Not a test: it prints figures for docs/bounded-tables.md.
#   bench/bounded.sh [kinds] [runs]
# MURB=path measures another binary (its plg folder beside its bin).
set -euo pipefail
cd "$(dirname "$0")/.."
kinds=${1:-fasp radius fragments freenet expected winmx}
runs=${2:-5}
murb=${MURB:-build/bin/murb}
dir=build/bounded
mkdir -p "$dir"
declare -A bound=([fasp]=4096 [radius]=16384 [fragments]=4096 [freenet]=16384 [expected]=1024 [winmx]=4096)
declare -A table=([fasp]='fasp sessions' [radius]='radius waiting requests' [fragments]='ip reassembly queues'
  [freenet]='freenet flows' [expected]='engine expected connections' [winmx]='winmx half-open handshakes')
# The best time (s) of $runs runs of murb on capture $1, into $best.
measure() {
  best=0
  local i secs err=$dir/run.err
  for ((i = 0; i < runs; i++)); do
    "$murb" -o ip.defrag=1 --stats "$1" >/dev/null 2>"$err" || true
    secs=$(sed -n 's/.* time \([0-9.]*\) s .*/\1/p' "$err")
    [ -n "$secs" ] || { echo "murb failed:" >&2; cat "$err" >&2; exit 1; }
    if [ "$best" = 0 ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
  done
}
printf '%-10s %-26s %8s %9s %12s %12s %7s %9s\n' kind table bound items "plain ns/item" "filled ns/item" ratio evicted
for kind in $kinds; do
  n=$((10 * bound[$kind]))
  for mode in plain fill; do
    [ -s "$dir/$kind-$mode-$n.pcap" ] || python3 bench/make_bounded_capture.py "$kind" "$mode" "$n" "$dir/$kind-$mode-$n.pcap"
  done
  measure "$dir/$kind-plain-$n.pcap"
  plain=$best
  measure "$dir/$kind-fill-$n.pcap"
  filled=$best
  evicted=$("$murb" -o ip.defrag=1 --diag "$dir/$kind-fill-$n.pcap" 2>/dev/null | sed -n "s/^ *\([0-9]*\) ${table[$kind]}\$/\1/p")
  awk -v k="$kind" -v t="${table[$kind]}" -v b="${bound[$kind]}" -v n="$n" -v p="$plain" -v f="$filled" -v e="${evicted:-0}" \
    'BEGIN { printf "%-10s %-26s %8d %9d %12.0f %12.0f %7.2f %9d\n", k, t, b, n, p * 1e9 / n, f * 1e9 / n, f / p, e }'
done
