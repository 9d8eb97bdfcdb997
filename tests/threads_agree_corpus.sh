#!/usr/bin/env bash
# murb reports every capture of the public corpus the same with one worker
# thread and with eight in capture order ("threads.capture_order"): text
# and JSON, every attribute, byte for byte; and
# with one worker every connection reads the same stack without --attr as
# with --attr all (asking for attributes changes no name).
# Where two reports differ, the connections whose records differ are named
# (one line each: capture, mode and the connection's protocol and
# addresses); a connection listed in threads_agree_known.tsv for its
# capture is reported and not failed.  Exits 77 (skipped) when the corpus
# is absent.
#   threads_agree_corpus.sh MURB PLUGIN_DIR OUT_DIR [CORPUS_DIR]
set -uo pipefail
. "$(dirname "$0")/corpus_args.sh"

# The connection a report line is about: "L4 A <-> B" of a text or JSON
# record; any other line (the summary) stands for itself.
connection_of() {
  sed -E -e 's/^\{"l4":"([^"]*)","a":"([^"]*)","b":"([^"]*)".*/\1 \2 <-> \3/' \
         -e 's/^((TCP|UDP|ICMP|IP|[A-Z0-9]+) .* <-> [^ ]*)( outside a connection)? packets .*/\1\3/'
}
export -f connection_of

# One capture: its four reports and, for each mode whose two reports
# differ, a line "NAME<TAB>MODE<TAB>CONNECTION" for every connection whose
# records differ (CONNECTION "(order)" when only the order does).
compare_one() {
  local murb=$1 plugins=$2 out=$3 capture=$4
  local name mode threads
  name=$(basename "$capture")
  for mode in text json; do
    for threads in 1 8; do
      local args=(--plugins "$plugins" --threads "$threads" --attr all -o threads.capture_order=1)
      [ "$mode" = json ] && args+=(--json)
      # Standard error apart: written unbuffered, it would land inside a
      # line of the buffered report.
      "$murb" "${args[@]}" "$capture" >"$out/$name.$mode.$threads" 2>"$out/$name.$mode.$threads.err"
      echo "exit $?" >>"$out/$name.$mode.$threads.err"
    done
    cmp -s "$out/$name.$mode.1.err" "$out/$name.$mode.8.err" || printf '%s\t%s\t%s\n' "$name" "$mode" "(standard error)"
    cmp -s "$out/$name.$mode.1" "$out/$name.$mode.8" && continue
    local conns
    conns=$(comm -3 <(sort "$out/$name.$mode.1") <(sort "$out/$name.$mode.8") | sed 's/^\t//' | connection_of | cut -c1-200 | sort -u)
    [ -n "$conns" ] || conns="(order)"
    while IFS= read -r conn; do printf '%s\t%s\t%s\n' "$name" "$mode" "$conn"; done <<<"$conns"
  done
  # Each connection and its stack, the attributes after it left out.
  "$murb" --plugins "$plugins" "$capture" 2>/dev/null | grep -o '^[^[]*\[[^]]*\]' >"$out/$name.stacks"
  grep -o '^[^[]*\[[^]]*\]' "$out/$name.text.1" | cmp -s "$out/$name.stacks" - ||
    printf '%s\t%s\t%s\n' "$name" stacks "(stacks without --attr and with --attr all)"
}
export -f compare_one

find "$corpus" -maxdepth 1 -type f -print0 | sort -z |
  xargs -0 -n 1 -P "$(nproc)" bash -c 'compare_one "$@"' _ "$murb" "$plugins" "$out" >"$out/differ.tsv"
count=$(find "$corpus" -maxdepth 1 -type f | wc -l)
# Connections of the known-limits list (capture, connection) are reported, not failed.
known=$(dirname "$0")/threads_agree_known.tsv
: >"$out/known.txt"
: >"$out/differ.txt"
while IFS=$'\t' read -r name mode conn; do
  if [ -f "$known" ] && grep -q -P "^\Q$name\E\t\Q$conn\E\t" "$known"; then
    echo "$name ($mode): $conn" >>"$out/known.txt"
  else
    echo "$name ($mode): $conn" >>"$out/differ.txt"
  fi
done <"$out/differ.tsv"
if [ -s "$out/known.txt" ]; then
  echo "known to differ between 1 and 8 worker threads (tests/threads_agree_known.tsv):"
  sort "$out/known.txt"
fi
if [ -s "$out/differ.txt" ]; then
  echo "connections whose records differ between 1 and 8 worker threads, or whose stacks differ with --attr all (stacks):"
  sort "$out/differ.txt"
  first=$(sort "$out/differ.txt" | head -1)
  name=${first%% (*}
  mode=${first#* (}
  mode=${mode%%)*}
  if [ "$mode" = stacks ]; then
    echo "(stacks: without --attr, then with --attr all)"
    grep -o '^[^[]*\[[^]]*\]' "$out/$name.text.1" | diff -u "$out/$name.stacks" - | head -40
  else
    diff -u "$out/$name.$mode.1" "$out/$name.$mode.8" | head -40
  fi
  exit 1
fi
echo "$count captures: the same reports with 1 and 8 worker threads, the same stacks with and without --attr all"
