# Times the steps of a script: `phase NAME command...` runs the command and
# records its wall time and the CPU time (user + system) of its processes;
# `print_phases` prints the table.  The records also go to $PHASES_FILE (one
# line per step: name, wall seconds, CPU seconds) for scripts/ci-budget.sh.
PHASES_FILE=${PHASES_FILE:-build/phases.tsv}
_phase_rows=()

phase() {
  local name=$1
  shift
  local rc=0 timing
  timing=$(mktemp)
  echo "== $name"
  local TIMEFORMAT='%R %U %S'
  { time { "$@" 2>&3 || rc=$?; }; } 3>&2 2>"$timing"
  local wall cpu
  read -r wall cpu < <(awk '{ printf "%.1f %.1f\n", $1, $2 + $3 }' "$timing")
  rm -f "$timing"
  _phase_rows+=("$name"$'\t'"$wall"$'\t'"$cpu")
  if [ "$rc" -ne 0 ]; then
    echo "== $name failed (exit $rc)" >&2
    print_phases
    exit "$rc"
  fi
}

print_phases() {
  mkdir -p "$(dirname "$PHASES_FILE")"
  printf '%s\n' "${_phase_rows[@]}" > "$PHASES_FILE"
  echo
  echo "Where the time went ($(nproc) cores):"
  awk -F'\t' '{ printf "  %-28s %8.1f s wall %8.1f s CPU\n", $1, $2, $3; w += $2; c += $3 }
       END { printf "  %-28s %8.1f s wall %8.1f s CPU\n", "total", w, c }' "$PHASES_FILE"
}
