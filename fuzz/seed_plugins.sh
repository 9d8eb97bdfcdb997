#!/usr/bin/env bash
# Seeds of the engine fuzz targets for plug-ins, from their captures.
#
#   fuzz/seed_plugins.sh [--force] BUILD [PLUGIN...]
#
# For each PLUGIN (every directory of plugins/ when none is named) takes
# its golden captures, BUILD/plugins/NAME/captures/*.pcap (written by
# `ctest --test-dir BUILD -R NAME.captures`), or else the capture
# BUILD/bin/fuzz_seed_captures writes for it (fuzz/seed_captures.cpp), and
# writes with fuzz/make_seeds.py (a plug-in with no capture in BUILD but
# engine seeds NAME-0 from before gets the other two from those)
#   - fuzz/corpus/engine/STEM-N: the whole capture, cut to the fuzzers'
#     input limit (skipped when STEM's seeds are there, unless --force);
#   - fuzz/corpus/workers/STEM-0: its start, on three workers;
#   - fuzz/corpus/modes/STEM-0: its start behind one of the command lines
#     below (fuzz/host_modes.cpp), taken in turn.
# A plug-in with neither kind of capture is listed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

force=0
if [ "${1:-}" = --force ]; then force=1; shift; fi
build=${1:?usage: fuzz/seed_plugins.sh [--force] BUILD [PLUGIN...]}
shift
plugins=("$@")
if [ ${#plugins[@]} -eq 0 ]; then
  for d in plugins/*/; do plugins+=("$(basename "$d")"); done
fi

# Command lines of the modes target (word indices of kWords in
# fuzz/host_modes.cpp, then the tick byte: a tick every 16 to 64 frames): --stream --threads 2 --attr all;
# --json --attr all --threads 3; --stream --json --no-decap --attr all;
# --threads 2 --diag --attr all; --stream --threads 3 --json.
command_lines=(
  "05 01 04 06 09 0a 1f"
  "05 00 09 0a 04 07 3f"
  "05 01 00 02 09 0a 0f"
  "05 04 06 0f 09 0a 2f"
  "04 01 04 07 00 17"
)

seed_dir="$build/fuzz/seed-captures"
if [ -x "$build/bin/fuzz_seed_captures" ]; then
  mkdir -p "$seed_dir"
  "$build/bin/fuzz_seed_captures" "$seed_dir"
fi

missing=()
turn=0
for name in "${plugins[@]}"; do
  captures=()
  for c in "$build/plugins/$name/captures/"*.pcap; do [ -f "$c" ] && captures+=("$c"); done
  if [ ${#captures[@]} -eq 0 ] && [ -f "$seed_dir/$name.pcap" ]; then captures=("$seed_dir/$name.pcap"); fi
  if [ ${#captures[@]} -eq 0 ]; then
    # Seeds made before: the start of each of the plug-in's captures.
    inputs=()
    for i in fuzz/corpus/engine/"$name"-0 fuzz/corpus/engine/"$name"-0-0; do [ -f "$i" ] && inputs+=("$i"); done
    if [ ${#inputs[@]} -eq 0 ]; then
      missing+=("$name")
      continue
    fi
    for i in "${inputs[@]}"; do
      python3 fuzz/make_seeds.py --inputs --first --bytes 1536 --settings 0x80 fuzz/corpus/workers "$i"
      line=${command_lines[$((turn % ${#command_lines[@]}))]}
      turn=$((turn + 1))
      python3 fuzz/make_seeds.py --inputs --first --bytes 1536 --prefix "${line// /}" fuzz/corpus/modes "$i"
    done
    continue
  fi
  for c in "${captures[@]}"; do
    stem=$(basename "$c" .pcap)
    if [ "$force" = 1 ] || ! ls fuzz/corpus/engine/"$stem"-* >/dev/null 2>&1; then
      python3 fuzz/make_seeds.py fuzz/corpus/engine "$c"
    fi
    python3 fuzz/make_seeds.py --first --bytes 1536 --settings 0x80 fuzz/corpus/workers "$c"
    line=${command_lines[$((turn % ${#command_lines[@]}))]}
    turn=$((turn + 1))
    python3 fuzz/make_seeds.py --first --bytes 1536 --prefix "${line// /}" fuzz/corpus/modes "$c"
  done
done 2>/dev/null
echo "seeds: $(ls fuzz/corpus/engine | wc -l) engine, $(ls fuzz/corpus/workers | wc -l) workers, $(ls fuzz/corpus/modes | wc -l) modes"
if [ ${#missing[@]} -gt 0 ]; then
  echo "no capture for: ${missing[*]} (their traffic comes with others' captures, or add one to fuzz/seed_captures.cpp)"
fi
