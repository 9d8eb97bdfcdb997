#!/usr/bin/env bash
# Fresh machine: install what is missing, build, classify the shipped capture.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DMURB_TESTS=OFF
build/bin/murb samples/demo.pcap "$@"
