#!/usr/bin/env bash
# murb reports every pcapng capture of the public corpus the same through
# its own pcapng reader as through libpcap (which reads what comes through
# a pipe), wherever libpcap reads the file to its end.  Exits 77 (skipped)
# when the corpus is absent.
#   pcapng_corpus.sh MURB PLUGIN_DIR OUT_DIR [CORPUS_DIR]
set -uo pipefail
murb=$1 plugins=$2 out=$3
corpus=${4:-${MURB_CORPUS_DIR:-/work/shared/corpus/pcap}}
if [ ! -d "$corpus" ]; then
  echo "no corpus at $corpus"
  exit 77
fi
rm -rf "$out" && mkdir -p "$out" || exit 1

# One capture: its report both ways, then "same NAME", "differ NAME" or
# "refused NAME" (libpcap fails on it).
compare_one() {
  local murb=$1 plugins=$2 out=$3 capture=$4
  local name
  name=$(basename "$capture")
  [ "$(head -c 4 "$capture" | od -An -tx1 | tr -d ' \n')" = 0a0d0d0a ] || return 0
  "$murb" --plugins "$plugins" --attr all "$capture" >"$out/$name.ours" 2>"$out/$name.ours.err"
  echo "exit $?" >>"$out/$name.ours"
  cat "$capture" | "$murb" --plugins "$plugins" --attr all /dev/stdin >"$out/$name.libpcap" 2>"$out/$name.libpcap.err"
  local status=$?
  echo "exit $status" >>"$out/$name.libpcap"
  if [ "$status" -ne 0 ]; then
    echo "refused $name"
  elif cmp -s "$out/$name.ours" "$out/$name.libpcap"; then
    echo "same $name"
  else
    echo "differ $name"
  fi
}
export -f compare_one

find "$corpus" -maxdepth 1 -type f -print0 | sort -z |
  xargs -0 -n 1 -P 4 bash -c 'compare_one "$@"' _ "$murb" "$plugins" "$out" >"$out/results.txt"
same=$(grep -c '^same ' "$out/results.txt")
refused=$(grep -c '^refused ' "$out/results.txt")
if grep -q '^differ ' "$out/results.txt"; then
  echo "reports differ between our pcapng reader and libpcap:"
  grep '^differ ' "$out/results.txt" | sort
  first=$(grep '^differ ' "$out/results.txt" | sort | head -1 | cut -d' ' -f2-)
  diff -u "$out/$first.libpcap" "$out/$first.ours" | head -40
  exit 1
fi
echo "$same pcapng captures: the same reports as through libpcap; $refused that libpcap does not read to the end"
grep '^refused ' "$out/results.txt" | sort || true
