#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs breathward. With a display it opens the window
# (arguments go to the program: --help lists them). Without one (a server, CI) it runs the
# demo in a private X display (Xvfb): the real window, the tester's recording as the
# microphone and a drawn face as the camera, leaving the screenshots, the console and the
# home folder (records, photos, the folder store) in one folder, whose path it prints.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/breathward/breathward "$@"
fi
out="${1:-$(mktemp -d -t breathward-demo-XXXXXX)}"
xvfb-run -a -s "-screen 0 1280x1024x24" \
  env GTK_A11Y=none NO_AT_BRIDGE=1 build/tests/e2e/breathward-demo build/tests/e2e/tester.wav "$out"
