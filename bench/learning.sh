#!/usr/bin/env bash
# Benchmark of learning: rules learnt per second and peak memory of murb
# with stores of 1,000, 8,000, 64,000 and 256,000 learnt rules of one kind
# (DNS answers for a DNS-learning service, SIP calls, BitTorrent peers,
# Referer pages; bench/make_learning_capture.py), with 1 and 8 workers,
# the best of several runs.  Each capture teaches its N rules in rounds
# until 256,000 (TAUGHT) have been taught, a round after the rules of the
# one before expired, so every store size is timed over the same work.
# The time is murb's own (--stats: reading and classifying, without
# loading the plug-ins) past that of the kind's capture that teaches
# nothing; bytes/rule is the peak RSS past that capture's, over N.
# Whether the first and the last rule taught still name their check
# connections is shown as "named" (for Referer pages: how many of the
# clients' follow-on requests).  Beside the eight workers, "8 apart" is
# what the machine allows them: eight separate one-worker murb processes
# on the same capture at once, which share no store, lock or reader but
# each learn every rule, as each worker does (rules/s of one of them, its
# time the longest of theirs past that of the capture that teaches
# nothing).
# Not a test: it prints figures for the README's performance section.
#   bench/learning.sh [kinds] [counts] [runs]
#   bench/learning.sh "dns sip" "1000 256000" 1
# MURB=path measures another binary (its plg folder beside its bin);
# TAUGHT=n rules taught by each capture.
set -euo pipefail
cd "$(dirname "$0")/.."
kinds=${1:-dns sip bittorrent referer}
counts=${2:-1000 8000 64000 256000}
runs=${3:-3}
murb=${MURB:-build/bin/murb}
taught=${TAUGHT:-256000}
dir=build/learning
mkdir -p "$dir"
# What the check connections of each kind read when the rules they test
# were learnt (two each; the referer kind checks every client's follow-on).
declare -A check=([dns]='TCP SPOTIFY]' [sip]='UDP RTP RTPAUDIO]' [bittorrent]='^TCP 172\.16\.1\..*TCP BITTORRE]'
  [referer]='<-> 203\.0\.113\.7:80 .*NETFLX]')
# The best time (s) of $runs runs of murb on capture $1 with $2 workers,
# into $best; the highest peak RSS (KiB) into $peak; the report of the last
# run in $dir/run.out.
measure() {
  best=0 peak=0
  local i secs rss err=$dir/run.err
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "peak RSS %M KiB" "$murb" --threads "$2" --stats "$1" >"$dir/run.out" 2>"$err" || true
    secs=$(sed -n 's/.* time \([0-9.]*\) s .*/\1/p' "$err")
    rss=$(sed -n 's/^peak RSS \([0-9]*\) KiB/\1/p' "$err")
    [ -n "$secs" ] || { echo "murb failed:" >&2; cat "$err" >&2; exit 1; }
    if [ "$best" = 0 ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  return 0
}
# The best time (s) of $runs runs of 8 one-worker processes at once on
# capture $1, each run timed by its slowest process, into $best.
measure_apart() {
  best=0
  local i k secs
  for ((i = 0; i < runs; i++)); do
    for ((k = 0; k < 8; k++)); do
      "$murb" --threads 1 --stats "$1" >/dev/null 2>"$dir/apart.$k.err" &
    done
    wait
    secs=$(for ((k = 0; k < 8; k++)); do sed -n 's/.* time \([0-9.]*\) s .*/\1/p' "$dir/apart.$k.err"; done | sort -n | tail -1)
    [ -n "$secs" ] || { echo "murb failed:" >&2; cat "$dir"/apart.*.err >&2; exit 1; }
    if [ "$best" = 0 ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
  done
  return 0
}
# Rules per second count the time past that of a capture of the same kind
# that teaches nothing (reading the check connections, starting workers);
# memory per rule the peak RSS past its peak RSS.
printf "%-11s %8s %8s %8s %12s %9s %11s %11s %7s %12s\n" kind rules taught workers rules/s time "peak RSS" "bytes/rule" named \
  "8 apart"
for kind in $kinds; do
  empty=$dir/$kind.0.pcap
  [ -f "$empty" ] || python3 bench/make_learning_capture.py "$kind" 0 "$empty"
  declare -A base_time base_peak
  for threads in 1 8; do
    measure "$empty" "$threads"
    base_time[$threads]=$best base_peak[$threads]=$peak
  done
  measure_apart "$empty"
  base_apart=$best
  for n in $counts; do
    total=$((n > taught ? n : taught))
    capture=$dir/$kind.$n.$total.pcap
    [ -f "$capture" ] || python3 bench/make_learning_capture.py "$kind" "$n" "$capture" "$total"
    cat "$capture" >/dev/null
    apart=-
    for threads in 1 8; do
      if [ "$threads" = 8 ]; then
        measure_apart "$capture"
        apart=$(awk -v n="$total" -v s="$best" -v z="$base_apart" 'BEGIN { printf "%.0f", (s > z ? n / (s - z) : 0) }')
      fi
      measure "$capture" "$threads"
      named=$(grep -c -- "${check[$kind]}" "$dir/run.out" || true)
      printf "%-11s %8s %8s %8s %12.0f %8ss %7s MiB %11.0f %7s %12s\n" "$kind" "$n" "$total" "$threads" \
        "$(awk -v n="$total" -v s="$best" -v z="${base_time[$threads]}" 'BEGIN { print (s > z ? n / (s - z) : 0) }')" \
        "$best" "$((peak / 1024))" \
        "$(awk -v n="$n" -v p="$peak" -v z="${base_peak[$threads]}" 'BEGIN { print (p - z) * 1024 / n }')" "$named" "$apart"
    done
  done
done
