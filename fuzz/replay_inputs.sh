#!/usr/bin/env bash
# Runs a fuzz target over its checked-in inputs (the command line given).
# LeakSanitizer's check at exit stops every thread of the process with a
# tracer of its own, and that tracer now and then crashes on a loaded
# machine ("LeakSanitizer has encountered a fatal error"): the sanitizer's
# failure, not the target's.  Such a run is repeated once; any other
# failure, and a second one of the sanitizer, fails.
#   replay_inputs.sh FUZZ_TARGET ARGS...
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
for attempt in 1 2; do
  "$@" >"$log" 2>&1
  status=$?
  if [ "$status" -eq 0 ]; then
    tail -n 3 "$log"
    exit 0
  fi
  if [ "$attempt" -eq 1 ] && grep -q "LeakSanitizer has encountered a fatal error" "$log"; then
    echo "LeakSanitizer's own check failed at exit; running the inputs again"
    continue
  fi
  cat "$log"
  exit "$status"
done
