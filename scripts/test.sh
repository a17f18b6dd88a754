#!/usr/bin/env bash
# Sets up a fresh machine, checks the formatting, builds, and runs every
# test; then runs the unit tests again under the address and
# undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
scripts/build.sh
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
BUILD_DIR=build-sanitize scripts/build.sh -DBW_SANITIZE=ON -DBW_BENCH=OFF
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure --parallel "$(nproc)" -L unit --timeout 600)
