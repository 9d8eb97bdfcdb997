#!/usr/bin/env bash
# Builds and runs every test, in two trees:
#   build/       optimised (Release, gcc): every plug-in and murb, with the
#                golden and system tests that run murb on crafted captures;
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer (clang, -O0,
#                line tables only): every unit-test program, again every
#                golden and system test (on the captures build/ wrote), and
#                the libFuzzer targets, each run
#                over its seeds and then fuzzed briefly (scripts/fuzz.sh --ci).
# At the end it prints where the time went and the projection of the
# two-core CI time (scripts/ci-budget.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/phases.sh

phase "install packages" scripts/install-deps.sh
jobs=$(nproc)

# The demo build (no tests) must configure too.
phase "configure demo tree" cmake -S . -B build-demo -G Ninja -DMURB_TESTS=OFF

phase "build optimised" scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DMURB_UNIT_TESTS=OFF
phase "golden tests optimised" ctest --test-dir build --output-on-failure -j "$jobs"

phase "build sanitizer" env CC=clang CXX=clang++ scripts/build.sh build-asan \
  -DMURB_SANITIZE=ON -DMURB_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug -DMURB_CAPTURES_FROM="$PWD/build" \
  -DCMAKE_C_FLAGS_DEBUG="-O0 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1"
phase "all tests sanitizer" env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
phase "fuzz smoke sanitizer" scripts/fuzz.sh --ci --build build-asan

print_phases
scripts/ci-budget.sh --from-run "$PHASES_FILE"
