#!/usr/bin/env bash
# Two builds report every capture of the public corpus the same: one
# worker, every attribute, byte for byte.  For a change that must not
# change what murb reports (a faster path, a new data structure): run it
# with the build before the change and the build after.  Each build is a
# directory holding bin/murb, plg/ and lib/ (a build tree, or a copy of
# one: the copy's murb is run with its own lib/ first on the library
# path).  Prints one line per capture whose reports differ and a count;
# exit status 1 when any differ.
#   bench/reports_agree.sh OLD_BUILD NEW_BUILD [CORPUS_DIR] [JOBS]
set -uo pipefail
old=$1 new=$2
corpus=${3:-${MURB_CORPUS_DIR:-/work/shared/corpus/pcap}}
jobs=${4:-4}
[ -d "$corpus" ] || { echo "no corpus at $corpus" >&2; exit 1; }

# One capture: the two reports compared; its name when they differ.
compare_one() {
  local old=$1 new=$2 capture=$3
  local a b
  a=$(LD_LIBRARY_PATH="$old/lib" "$old/bin/murb" --plugins "$old/plg" --threads 1 --attr all "$capture" 2>&1 | sha256sum)
  b=$(LD_LIBRARY_PATH="$new/lib" "$new/bin/murb" --plugins "$new/plg" --threads 1 --attr all "$capture" 2>&1 | sha256sum)
  [ "$a" = "$b" ] || echo "differs: $(basename "$capture")"
}
export -f compare_one

differ=$(find "$corpus" -maxdepth 1 -type f \( -name '*.pcap' -o -name '*.pcapng' -o -name '*.cap' \) | sort |
  xargs -P "$jobs" -I{} bash -c 'compare_one "$0" "$1" "$2"' "$old" "$new" {})
total=$(find "$corpus" -maxdepth 1 -type f \( -name '*.pcap' -o -name '*.pcapng' -o -name '*.cap' \) | wc -l)
[ -n "$differ" ] && echo "$differ"
count=$(printf '%s' "$differ" | grep -c . || true)
echo "$count of $total captures report differently"
[ "$count" -eq 0 ]
