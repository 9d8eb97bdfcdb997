#!/usr/bin/env bash
# What the machine itself allows: the bench capture cut into N parts of
# consecutive frames, classified by N separate one-worker murb processes at
# once, which share no memory, lock or reader.  Their speed-up over one
# worker on the whole capture is what no number of worker threads in one
# process can beat by much on this machine; it is printed next to the
# speed-up of `murb --threads N`.  Each figure is the best of several runs
# (a process's time is its --stats time, without loading the plug-ins; the
# N processes' time is the longest of theirs).  Not a test.
#   bench/independent.sh [corpus-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=${1:-../shared/corpus/pcap}
runs=${2:-5}
capture=build/bench.pcap
if [ ! -f "$capture" ]; then
  [ -d "$corpus" ] || { echo "no corpus at $corpus" >&2; exit 1; }
  python3 bench/make_bench_capture.py "$corpus" "$capture" 15
fi
parts_dir=build/bench-parts
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
seconds() { sed -n 's/.*time \([0-9.]*\) s.*/\1/p' "$1"; }
faster() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(b == "" || a < b) }'; }

one=""
for ((i = 0; i < runs; i++)); do
  build/bin/murb --threads 1 --stats "$capture" >/dev/null 2>"$out/one"
  t=$(seconds "$out/one")
  if faster "$t" "$one"; then one=$t; fi
done
printf "one worker, whole capture: %.3f s\n" "$one"
printf "%-6s %22s %22s %18s\n" N "N processes at once" "--threads N" "threads/processes"
for n in 2 4 8; do
  [ -f "$parts_dir/$n/part-0.pcap" ] || python3 bench/split_capture.py "$capture" "$parts_dir/$n" "$n"
  cat "$parts_dir/$n"/part-*.pcap >/dev/null  # into the page cache
  apart=""
  threads=""
  for ((i = 0; i < runs; i++)); do
    for ((k = 0; k < n; k++)); do
      build/bin/murb --threads 1 --stats "$parts_dir/$n/part-$k.pcap" >/dev/null 2>"$out/part-$k" &
    done
    wait
    t=$(for ((k = 0; k < n; k++)); do seconds "$out/part-$k"; done | sort -n | tail -1)
    if faster "$t" "$apart"; then apart=$t; fi
    build/bin/murb --threads "$n" --stats "$capture" >/dev/null 2>"$out/threads"
    t=$(seconds "$out/threads")
    if faster "$t" "$threads"; then threads=$t; fi
  done
  # The threads' speed-up over the processes': their times' inverse ratio.
  printf "%-6s %10.3f s %8.2fx %10.3f s %8.2fx %18.2f\n" "$n" "$apart" "$(awk -v a="$one" -v b="$apart" 'BEGIN { print a / b }')" \
    "$threads" "$(awk -v a="$one" -v b="$threads" 'BEGIN { print a / b }')" "$(awk -v a="$apart" -v b="$threads" 'BEGIN { print a / b }')"
done
