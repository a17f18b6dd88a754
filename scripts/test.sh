#!/usr/bin/env bash
# Sets up a fresh machine, checks the formatting, builds, and runs every
# test; then runs the unit tests again under the address and
# undefined-behaviour sanitizers. Each step's time is printed after it; the
# last one's is ctest's own closing line.
set -euo pipefail
cd "$(dirname "$0")/.."

step() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "test.sh: $name took $((SECONDS - start)) s"
}

step "setup" scripts/install-deps.sh
step "format check" scripts/check-format.sh
step "build" scripts/build.sh
step "aarch64 cross build" scripts/cross-build-aarch64.sh
step "tests" bash -c 'cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 600'
# Only what the unit tests need is built for that pass.
step "sanitizer build" env BUILD_DIR=build-sanitize BUILD_TARGETS=unit_tests \
  scripts/build.sh -DBW_SANITIZE=ON -DBW_BENCH=OFF
echo "test.sh: $SECONDS s so far"
cd build-sanitize
ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure --parallel "$(nproc)" -L unit --timeout 600
