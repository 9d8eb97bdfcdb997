#!/usr/bin/env bash
# Coverage-guided fuzzing of the targets under fuzz/ (docs/fuzzing.md).
#
#   scripts/fuzz.sh [options] [SECONDS] [TARGET...]
#
# Builds the campaign tree (clang, libFuzzer coverage, no sanitizer),
# runs every target (or the TARGETs named) for SECONDS (default 60), as many
# at once as the machine has cores, and prints executions, executions per
# second, coverage, the inputs collected and findings per target.  Exit
# status 1 when a target found anything or did not run.
#
#   --ci          run on an already-built tree (--build, default build-asan)
#                 for 15 s per target unless SECONDS is given; builds nothing
#   --build DIR   the tree (default build-fuzz; --ci: build-asan)
#   --jobs N      targets at once (default: the number of cores)
#   --workers N   libFuzzer processes per target (default 1)
#   --runs N      stop a process after N inputs (SECONDS still bounds it)
#   --coverage    then replay each engine target's inputs (seeds, work
#                 corpus) once and print edge coverage per plug-in
#                 directory (fuzz/plugin_coverage.py); SECONDS 0 only
#                 replays; with --replay TREE, TREE's inputs (an -O0 tree
#                 such as build-asan credits each plug-in its own edges)
#   --replay TREE fuzz nothing: run every input TREE's campaign collected
#                 (TREE/fuzz-work/corpus/TARGET), the seeds and the
#                 regressions once in --build's programs, e.g. a campaign
#                 of build-fuzz under AddressSanitizer (--build build-asan)
#
# New inputs go to DIR/fuzz-work/corpus/TARGET (kept between runs, never
# into the repository); findings to DIR/fuzz-work/findings/TARGET.  Keep a
# finding as fuzz/regressions/TARGET/NAME once its cause is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0
build=""
jobs=$(nproc)
workers=1
runs=-1
coverage=0
replay=""
seconds=""
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) ci=1 ;;
    --build) build=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --workers) workers=$2; shift ;;
    --runs) runs=$2; shift ;;
    --coverage) coverage=1 ;;
    --replay) replay=$2; shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    [0-9]*) seconds=$1 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
[ -n "$replay" ] && workers=1
if [ "$ci" = 1 ] || [ -n "$replay" ]; then
  build=${build:-build-asan}
  seconds=${seconds:-15}
else
  build=${build:-build-fuzz}
  seconds=${seconds:-60}
  # Without the sanitizers the engine targets run about four times as
  # fast; what they collect is replayed under ASan and UBSan afterwards
  # (--replay).  No tests: the tree only fuzzes.  The default tree is
  # configured each time, so that one left from another flavour is brought
  # to this one.
  if [ -f "$build/CMakeCache.txt" ] && [ "$build" = build-fuzz ]; then
    cmake -S . -B "$build" -DMURB_FUZZ=ON -DMURB_SANITIZERS=none -DMURB_TESTS=OFF >/dev/null
  elif [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DMURB_FUZZ=ON -DMURB_SANITIZERS=none \
      -DMURB_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  ninja -C "$build" -j "$jobs"
fi
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/bin/fuzz_*; do
    name=$(basename "$t")
    # The seed replays' test program and the seed-capture writer are no targets.
    [ "$name" = fuzz_replay_tests ] || [ "$name" = fuzz_seed_captures ] && continue
    targets+=("${name#fuzz_}")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzz targets in $build/bin (configure it with -DMURB_FUZZ=ON under clang)" >&2
  exit 1
fi

# What libFuzzer needs per target beyond the defaults.  The engine target
# keeps state between inputs, so libFuzzer's per-input leak check would
# stop on every connection it opens: leaks show when the worker is rebuilt
# (engine heap balance) and at exit (LSan); the entropic schedule costs more
# than it gains with that many features.  Processes of one target take up
# each other's new inputs every 30 s: listing a corpus of ten thousand
# files every second (libFuzzer's default) costs a tenth of the time.
# The modes target's --diag writes to standard output: closed for it.
# -max_len is fuzz/make_seeds.py's MAX_LEN: no seed is cut when loaded.
options_of() {
  case "$1" in
    engine|workers) echo "-max_len=4096 -entropic=0 -detect_leaks=0 -timeout=20 -rss_limit_mb=4096 -reload=30" ;;
    modes) echo "-max_len=4096 -entropic=0 -detect_leaks=0 -timeout=20 -rss_limit_mb=4096 -reload=30 -close_fd_mask=1" ;;
    *) echo "-max_len=4096 -timeout=10 -reload=30" ;;
  esac
}
# Seed directories beyond the target's own: the multi-worker target takes
# the engine target's inputs as they are.
seeds_of() {
  echo "fuzz/corpus/$1 fuzz/regressions/$1"
  case "$1" in
    workers) echo "fuzz/corpus/engine" ;;
  esac
}

work="$build/fuzz-work"
run_target() {
  local name=$1 bin="$build/bin/fuzz_$1"
  local corpus="$work/corpus/$name" findings="$work/findings/$name" log="$work/logs/$name"
  mkdir -p "$corpus" "$findings" "$log"
  rm -f "$log"/*.log
  [ -x "$bin" ] || { echo "no program $bin" >"$log/fuzz-0.log"; return; }
  local dirs=("$corpus") limits=(-max_total_time="$seconds" -runs="$runs")
  if [ -n "$replay" ]; then
    # Each input once; nothing new is written (libFuzzer only writes what
    # its mutations find).
    dirs=()
    [ -d "$replay/fuzz-work/corpus/$name" ] && dirs+=("$replay/fuzz-work/corpus/$name")
    limits=(-runs=0)
  fi
  for d in $(seeds_of "$name"); do [ -d "$d" ] && dirs+=("$d"); done
  # shellcheck disable=SC2046
  (cd "$log" && ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
     "$OLDPWD/$bin" $(options_of "$name") "${limits[@]}" -print_final_stats=1 \
     -jobs="$workers" -workers="$workers" -artifact_prefix="$OLDPWD/$findings/" \
     $(for d in "${dirs[@]}"; do case "$d" in /*) echo "$d" ;; *) echo "$OLDPWD/$d" ;; esac; done) >/dev/null 2>&1 || true)
}

# Replays a target's inputs once with libFuzzer's coverage listing and
# sums it per directory.
plugin_coverage() {
  local name=$1 bin="$build/bin/fuzz_$1" out="$work/coverage"
  mkdir -p "$out"
  # With --replay TREE, the inputs TREE's campaign collected.
  local dirs=("${replay:-$build}/fuzz-work/corpus/$name")
  for d in $(seeds_of "$name"); do [ -d "$d" ] && dirs+=("$d"); done
  # shellcheck disable=SC2046
  # libFuzzer counts what each input runs: a rebuild every 1000 inputs
  # counts the plug-ins' set-up and teardown too.
  MURB_FUZZ_REBUILD=1000 ASAN_OPTIONS=detect_leaks=0 "$bin" $(options_of "$name") -runs=0 -print_coverage=1 "${dirs[@]}" \
    >"$out/$name.log" 2>&1 || true
  echo "edge coverage per directory, $name target (replay of ${dirs[*]}):"
  python3 fuzz/plugin_coverage.py "$out/$name.log" | tee "$out/$name.txt"
}

if [ "$seconds" = 0 ] && [ "$coverage" = 1 ]; then
  for name in "${targets[@]}"; do
    case "$name" in engine|workers|modes) plugin_coverage "$name" ;; esac
  done
  exit 0
fi

if [ -n "$replay" ]; then
  echo "replaying what $replay collected for ${targets[*]} in $build, $jobs at once" >&2
else
  echo "fuzzing ${targets[*]} for ${seconds}s each, $jobs at once, $workers worker(s) each" >&2
fi
running=0
for name in "${targets[@]}"; do
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
printf "%-12s %12s %10s %8s %8s %9s\n" target executions exec/s cov corpus findings
for name in "${targets[@]}"; do
  log="$work/logs/$name"
  execs=0 rate=0 cov=0
  for f in "$log"/fuzz-*.log; do
    [ -f "$f" ] || continue
    e=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$f" | grep -o '[0-9]*$' | tail -1)
    r=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$f" | grep -o '[0-9]*$' | tail -1)
    c=$(grep -o 'cov: [0-9]*' "$f" | grep -o '[0-9]*$' | sort -n | tail -1)
    [ -z "$e" ] && status=1  # the run did not end normally
    execs=$((execs + ${e:-0})); rate=$((rate + ${r:-0}))
    [ "${c:-0}" -gt "$cov" ] && cov=$c
  done
  # slow-unit-* files are timing notes, not findings
  found=$(find "$work/findings/$name" -type f \( -name "crash-*" -o -name "leak-*" -o -name "timeout-*" -o -name "oom-*" \) 2>/dev/null | wc -l)
  [ "$found" -gt 0 ] && status=1
  collected="$work/corpus/$name"
  [ -n "$replay" ] && collected="$replay/fuzz-work/corpus/$name"
  corpus=0
  [ -d "$collected" ] && corpus=$(find "$collected" -type f | wc -l)
  printf "%-12s %12d %10d %8d %8d %9d\n" "$name" "$execs" "$rate" "$cov" "$corpus" "$found"
done
if [ "$coverage" = 1 ]; then
  for name in "${targets[@]}"; do
    case "$name" in engine|workers|modes) plugin_coverage "$name" ;; esac
  done
fi
if [ "$status" != 0 ]; then
  echo "fuzz.sh: findings or failed runs; logs in $work/logs, inputs in $work/findings" >&2
fi
exit "$status"
