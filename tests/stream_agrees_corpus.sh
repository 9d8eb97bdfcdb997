#!/usr/bin/env bash
# murb --stream holds the lines of the default report, sorted (its order
# is that of the ends), on every capture of the public corpus: with one
# worker and with four in capture order ("threads.capture_order"), every
# attribute.  Names each capture whose lines differ and shows the first
# difference.  Exits 77 (skipped) when the corpus is absent.
#   stream_agrees_corpus.sh MURB PLUGIN_DIR OUT_DIR [CORPUS_DIR]
set -uo pipefail
. "$(dirname "$0")/corpus_args.sh"

# One capture: the default report and the two streamed ones, sorted; a
# line "NAME<TAB>MODE" for each streamed one that differs.
compare_one() {
  local murb=$1 plugins=$2 out=$3 capture=$4
  local name args
  name=$(basename "$capture")
  args=(--plugins "$plugins" --attr all -o threads.capture_order=1)
  "$murb" "${args[@]}" "$capture" 2>/dev/null | sort >"$out/$name.default"
  for threads in 1 4; do
    "$murb" "${args[@]}" --stream --threads "$threads" "$capture" 2>/dev/null | sort >"$out/$name.stream.$threads"
    cmp -s "$out/$name.default" "$out/$name.stream.$threads" || printf '%s\t%s\n' "$name" "$threads"
  done
}
export -f compare_one

find "$corpus" -maxdepth 1 -type f -print0 | sort -z |
  xargs -0 -n 1 -P "$(nproc)" bash -c 'compare_one "$@"' _ "$murb" "$plugins" "$out" >"$out/differ.tsv"
count=$(find "$corpus" -maxdepth 1 -type f | wc -l)
if [ -s "$out/differ.tsv" ]; then
  echo "captures whose --stream lines differ from the default report's (capture, workers):"
  sort "$out/differ.tsv"
  IFS=$'\t' read -r name threads < <(sort "$out/differ.tsv" | head -1)
  diff -u "$out/$name.default" "$out/$name.stream.$threads" | head -40
  exit 1
fi
echo "$count captures: the same lines with --stream (1 and 4 workers) as in the default report"
