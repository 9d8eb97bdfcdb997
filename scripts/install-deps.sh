#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail
# clang builds the sanitizer tree (its runtimes, libFuzzer's among them, come
# with libclang-rt-14-dev; lld links both trees faster); python3 reads the timings for scripts/ci-budget.sh.
packages=(build-essential cmake ninja-build pkg-config libpcap-dev zlib1g-dev libssl-dev libgtest-dev libgmock-dev
          clang libclang-rt-14-dev lld)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
command -v python3 >/dev/null 2>&1 || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q "${missing[@]}"
fi
