#!/usr/bin/env bash
# Benchmark of the floods of the flood test: packets per second of one
# worker (the best of several runs) and the peak RSS, for each flood and
# report, with 1 and 8 workers.  Not a test: it prints the figures of the
# README and docs/floods.md.  Floods (from bench/make_flood, random sources):
#   syn  1,000,000 TCP SYNs                    at 1,000, 100,000 and 1,000,000 a second
#   udp    500,000 one-datagram conversations  at the same rates
#   icmp 2,000,000 ICMP echoes, ack 2,000,000 bare ACKs   at 100,000 a second
#   dns  1,000,000 DNS exchanges (--attr all)             at 100,000 a second
#   bench/run_flood.sh [runs] [--against OTHER_BUILD]
# With --against, each run of this build alternates with one of the other
# build (its bin/murb and plugins), and both figures are printed: on a busy
# machine only alternating runs compare.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
other=""
[ "${2:-}" = --against ] && other=${3:?"--against needs a build directory"}
[ -x build/bin/make_flood ] || { echo "build the release tree first (build/bin/make_flood)" >&2; exit 1; }
dir=build/floods
mkdir -p "$dir"

capture() {  # capture KIND COUNT RATE: the path, written once
  local path=$dir/flood_$1_$2_$3.pcap
  [ -f "$path" ] || build/bin/make_flood "$1" "$2" "$3" "$path"
  echo "$path"
}

measure() {  # measure MURB ARGS...: "PACKETS/S RSS_KIB EVICTED"
  local murb=$1
  shift
  local err=$dir/bench.err
  /usr/bin/time -f "peak RSS %M KiB" "$murb" --stats "$@" >/dev/null 2>"$err" || true
  local pps rss evicted
  pps=$(sed -n 's/.*(\([0-9]*\) packets\/s).*/\1/p' "$err")
  rss=$(sed -n 's/^peak RSS \([0-9]*\) KiB/\1/p' "$err")
  evicted=$(sed -n 's/.*evicted early (memory ceiling): \([0-9]*\)/\1/p' "$err")
  [ -n "$pps" ] || { echo "murb failed:" >&2; cat "$err" >&2; exit 1; }
  echo "$pps $rss $evicted"
}

uptime
printf "%-5s %9s %-10s %7s %12s %9s %9s" flood rate report workers packets/s "peak RSS" evicted
[ -n "$other" ] && printf " | %12s %9s %9s" "other: pps" "peak RSS" evicted
echo
row() {  # row KIND COUNT RATE WORKERS REPORT EXTRA...
  local kind=$1 count=$2 rate=$3 workers=$4 report=$5
  shift 5
  local path args best=0 peak=0 ev=0 obest=0 opeak=0 oev=0
  path=$(capture "$kind" "$count" "$rate")
  args=(--threads "$workers" "$@")
  [ "$report" = --stream ] && args+=(--stream)
  for ((i = 0; i < runs; i++)); do
    read -r pps rss evicted < <(measure build/bin/murb "${args[@]}" "$path")
    [ "$pps" -gt "$best" ] && best=$pps
    [ "$rss" -gt "$peak" ] && peak=$rss
    ev=$evicted
    if [ -n "$other" ]; then
      read -r pps rss evicted < <(measure "$other/bin/murb" --plugins "$other/plg" "${args[@]}" "$path")
      [ "$pps" -gt "$obest" ] && obest=$pps
      [ "$rss" -gt "$opeak" ] && opeak=$rss
      oev=$evicted
    fi
  done
  printf "%-5s %9s %-10s %7s %12s %5s MiB %9s" "$kind" "$rate" "$report" "$workers" "$best" "$((peak / 1024))" "$ev"
  [ -n "$other" ] && printf " | %12s %5s MiB %9s" "$obest" "$((opeak / 1024))" "$oev"
  echo
}

for rate in 1000 100000 1000000; do
  for kind in syn udp; do
    count=1000000
    [ "$kind" = udp ] && count=500000
    for workers in 1 8; do
      row "$kind" "$count" "$rate" "$workers" --stream
      row "$kind" "$count" "$rate" "$workers" default
    done
  done
done
for kind in icmp ack; do
  for workers in 1 8; do row "$kind" 2000000 100000 "$workers" --stream; done
done
for workers in 1 8; do
  row dns 1000000 100000 "$workers" --stream --attr all
  row dns 1000000 100000 "$workers" default --attr all
done
