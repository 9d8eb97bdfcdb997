#!/usr/bin/env bash
# Benchmark of learning: rules taught per second and peak memory of murb on
# captures that teach 1,000, 8,000, 64,000 and 256,000 rules of one kind
# (DNS answers for a DNS-learning service, SIP calls, BitTorrent peers,
# Referer pages; bench/make_learning_capture.py), with 1 and 8 workers,
# the best of several runs.  The time is murb's own (--stats: reading and
# classifying, without loading the plug-ins), so the rate of the small
# captures is not swamped by start-up.  Whether the first and the last
# rule taught still name their check connections is shown as "named".
# Not a test: it prints figures for the README's performance section.
#   bench/learning.sh [kinds] [counts] [runs]
#   bench/learning.sh "dns sip" "1000 256000" 1
# MURB=path measures another binary (its plg folder beside its bin).
set -euo pipefail
cd "$(dirname "$0")/.."
kinds=${1:-dns sip bittorrent referer}
counts=${2:-1000 8000 64000 256000}
runs=${3:-3}
murb=${MURB:-build/bin/murb}
dir=build/learning
mkdir -p "$dir"
# What names a check connection of each kind.
declare -A check=([dns]='SPOTIFY$' [sip]='RTP RTPAUDIO$' [bittorrent]='BITTORRE' [referer]='NETFLX$')
printf "%-11s %8s %8s %12s %10s %14s %6s\n" kind rules workers rules/s time "peak RSS" named
for kind in $kinds; do
  for n in $counts; do
    capture=$dir/$kind.$n.pcap
    [ -f "$capture" ] || python3 bench/make_learning_capture.py "$kind" "$n" "$capture"
    cat "$capture" >/dev/null
    for threads in 1 8; do
      best=0 peak=0 named=0
      for ((i = 0; i < runs; i++)); do
        err=$dir/run.err
        /usr/bin/time -f "peak RSS %M KiB" "$murb" --threads "$threads" --stats "$capture" >"$dir/run.out" 2>"$err" || true
        secs=$(sed -n 's/.* time \([0-9.]*\) s .*/\1/p' "$err")
        rss=$(sed -n 's/^peak RSS \([0-9]*\) KiB/\1/p' "$err")
        [ -n "$secs" ] || { echo "murb failed:" >&2; cat "$err" >&2; exit 1; }
        if [ "$best" = 0 ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
        [ "$rss" -gt "$peak" ] && peak=$rss
        named=$(grep -c -- "${check[$kind]}" "$dir/run.out" || true)
      done
      printf "%-11s %8s %8s %12.0f %9ss %10s MiB %6s\n" "$kind" "$n" "$threads" \
        "$(awk -v n="$n" -v s="$best" 'BEGIN { print (s > 0 ? n / s : 0) }')" "$best" "$((peak / 1024))" "$named"
    done
  done
done
