#!/usr/bin/env bash
# Projects the two-core CI time for the full set of plug-ins from the last
# run of scripts/test.sh (its build and test logs in build/ and build-asan/):
#   scripts/ci-budget.sh [--plugins N] [--cores C] [--from-run PHASES_FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 scripts/lib/ci_budget.py "$@"
