#!/usr/bin/env bash
# murb reports every pcapng capture of the public corpus the same through
# a pipe as from its file (both read by murb's own pcapng reader; the
# reader tests compare it with libpcap).  Exits 77 (skipped) when the
# corpus is absent.
#   pcapng_corpus.sh MURB PLUGIN_DIR OUT_DIR [CORPUS_DIR]
set -uo pipefail
. "$(dirname "$0")/corpus_args.sh"

# One capture: its report both ways (with the exit status), then
# "same NAME" or "differ NAME".
compare_one() {
  local murb=$1 plugins=$2 out=$3 capture=$4
  local name
  name=$(basename "$capture")
  [ "$(head -c 4 "$capture" | od -An -tx1 | tr -d ' \n')" = 0a0d0d0a ] || return 0
  "$murb" --plugins "$plugins" --attr all "$capture" >"$out/$name.file" 2>"$out/$name.file.err"
  echo "exit $?" >>"$out/$name.file"
  cat "$capture" | "$murb" --plugins "$plugins" --attr all - >"$out/$name.pipe" 2>"$out/$name.pipe.err"
  echo "exit $?" >>"$out/$name.pipe"
  if cmp -s "$out/$name.file" "$out/$name.pipe"; then
    echo "same $name"
  else
    echo "differ $name"
  fi
}
export -f compare_one

find "$corpus" -maxdepth 1 -type f -print0 | sort -z |
  xargs -0 -n 1 -P 4 bash -c 'compare_one "$@"' _ "$murb" "$plugins" "$out" >"$out/results.txt"
same=$(grep -c '^same ' "$out/results.txt")
if grep -q '^differ ' "$out/results.txt"; then
  echo "reports differ between the file and a pipe:"
  grep '^differ ' "$out/results.txt" | sort
  first=$(grep '^differ ' "$out/results.txt" | sort | head -1 | cut -d' ' -f2-)
  diff -u "$out/$first.file" "$out/$first.pipe" | head -40
  exit 1
fi
echo "$same pcapng captures: the same reports through a pipe as from the file"
