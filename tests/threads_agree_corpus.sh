#!/usr/bin/env bash
# murb reports every capture of the public corpus the same with one worker
# thread and with eight: text and JSON, every attribute; and with one worker
# every connection reads the same stack without --attr as with --attr all
# (asking for attributes changes no name).  Exits 77 (skipped) when the
# corpus is absent.
#   threads_agree_corpus.sh MURB PLUGIN_DIR OUT_DIR [CORPUS_DIR]
set -uo pipefail
murb=$1 plugins=$2 out=$3
corpus=${4:-${MURB_CORPUS_DIR:-/work/shared/corpus/pcap}}
if [ ! -d "$corpus" ]; then
  echo "no corpus at $corpus"
  exit 77
fi
rm -rf "$out" && mkdir -p "$out" || exit 1

# One capture: its four reports, and a line naming each pair that differs.
compare_one() {
  local murb=$1 plugins=$2 out=$3 capture=$4
  local name mode threads
  name=$(basename "$capture")
  for mode in text json; do
    for threads in 1 8; do
      local args=(--plugins "$plugins" --threads "$threads" --attr all)
      [ "$mode" = json ] && args+=(--json)
      "$murb" "${args[@]}" "$capture" >"$out/$name.$mode.$threads" 2>&1
      echo "exit $?" >>"$out/$name.$mode.$threads"
    done
    cmp -s "$out/$name.$mode.1" "$out/$name.$mode.8" || echo "$name ($mode)"
  done
  # Each connection and its stack, the attributes after it left out.
  "$murb" --plugins "$plugins" "$capture" 2>/dev/null | grep -o '^[^[]*\[[^]]*\]' >"$out/$name.stacks"
  grep -o '^[^[]*\[[^]]*\]' "$out/$name.text.1" | cmp -s "$out/$name.stacks" - || echo "$name (stacks)"
}
export -f compare_one

find "$corpus" -maxdepth 1 -type f -print0 | sort -z |
  xargs -0 -n 1 -P "$(nproc)" bash -c 'compare_one "$@"' _ "$murb" "$plugins" "$out" >"$out/differ.txt"
count=$(find "$corpus" -maxdepth 1 -type f | wc -l)
# Differences on the captures of the known-limits list are reported, not failed.
known=$(dirname "$0")/threads_agree_known.tsv
: >"$out/known.txt"
if [ -f "$known" ] && [ -s "$out/differ.txt" ]; then
  while IFS= read -r line; do
    name=${line% (*}
    if grep -q -P "^\Q$name\E\t" "$known"; then echo "$line" >>"$out/known.txt"; else echo "$line"; fi
  done <"$out/differ.txt" >"$out/differ.new"
  mv "$out/differ.new" "$out/differ.txt"
fi
if [ -s "$out/known.txt" ]; then
  echo "known to differ between 1 and 8 worker threads (tests/threads_agree_known.tsv):"
  sort "$out/known.txt"
fi
if [ -s "$out/differ.txt" ]; then
  echo "reports differ between 1 and 8 worker threads (text, json) or stacks with --attr all (stacks):"
  sort "$out/differ.txt"
  first=$(sort "$out/differ.txt" | head -1)
  name=${first% (*}
  mode=${first##*(}
  mode=${mode%)}
  if [ "$mode" = stacks ]; then
    echo "(stacks: without --attr, then with --attr all)"
    grep -o '^[^[]*\[[^]]*\]' "$out/$name.text.1" | diff -u "$out/$name.stacks" - | head -40
  else
    diff -u "$out/$name.$mode.1" "$out/$name.$mode.8" | head -40
  fi
  exit 1
fi
echo "$count captures: the same reports with 1 and 8 worker threads, the same stacks with and without --attr all"
