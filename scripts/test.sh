#!/usr/bin/env bash
# Builds and runs every test: once normally, once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
# The demo build (no tests) must configure too.
cmake -S . -B build-demo -G Ninja -DMURB_TESTS=OFF >/dev/null
scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs")
scripts/build.sh build-asan -DMURB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs")
