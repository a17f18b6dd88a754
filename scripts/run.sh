#!/usr/bin/env bash
# Sets up a fresh machine, builds, renders a measurement recording with the
# tone tool and decodes it through the device library, printing the events.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export XDG_DATA_HOME="$out/data"
build/tools/sensing-tones "${1:-ABCA0A1A5B}" "$out/measurement.wav"
build/tools/sensing-decode "$out/measurement.wav"
