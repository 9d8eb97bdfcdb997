#!/usr/bin/env bash
# Fresh machine: install what is missing, build (without the tests),
# classify the shipped capture.  Extra arguments go to murb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build-demo -DMURB_TESTS=OFF
build-demo/bin/murb samples/demo.pcap "$@"
