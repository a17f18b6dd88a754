#!/usr/bin/env bash
# A kiosk's day in the real window under a private X display, with real clicks: the memory of
# the program and its web processes per home<->settings round trip and per whole test (with
# the program's WebKitSharedMemory mappings), the processor time of the camera's picker over
# two spans of 10 s, and the longest main-loop stall while the measurement screen opens and
# closes.
# Needs a build (scripts/build.sh). ROUND_TRIPS and TESTS choose the counts (100 and 50).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
bench() {  # one figure; a run that fails says so and the others still run
  env GTK_A11Y=none NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bench/gtk/bench_kiosk" "$@" "$build/tests/e2e/tester-good.wav" 2> >(grep -v -e dbus -e a11y >&2) ||
    echo "($1 $2 failed)"
}
echo "== home <-> settings round trips"
bench round-trips "${ROUND_TRIPS:-100}"
echo "== whole tests"
bench tests "${TESTS:-50}"
echo "== the image picker open for 10 s"
bench picker still
bench picker pattern
echo "== the measurement screen opened and closed five times"
bench stall still
bench stall pattern
