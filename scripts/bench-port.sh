#!/usr/bin/env bash
# The application's figures on the GTK port in a private X display beside the headless
# port's: start-up to the home page's data, a page's setJson to its repaint, and the time
# from the tester's last tone to the result page's data (headless: virtual time; GTK: the
# run loop's real clock), with their ratio. Needs a build (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=$(mktemp -d -t bw-bench-XXXXXX)
trap 'rm -rf "$out"' EXIT
run() {  # NAME COMMAND...: the benchmark's JSON in $out/NAME.json; its output when it fails
  local name=$1
  shift
  if ! "$@" --benchmark_out="$out/$name.json" --benchmark_out_format=json \
    >"$out/$name.log" 2>&1; then
    cat "$out/$name.log" >&2
    exit 1
  fi
}
run headless "$build/bench/app/bench_app"
run gtk env GTK_A11Y=none NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bench/gtk/bench_gtk"
python3 - "$out/headless.json" "$out/gtk.json" <<'PY'
import json, sys

def runs(path):
    with open(path) as f:
        data = json.load(f)
    found = {}
    for run in data["benchmarks"]:
        if run.get("error_occurred"):
            sys.exit(f"{run['name']}: {run.get('error_message', 'failed')}")
        found[run["name"].split("/")[0]] = run
    return found

headless, gtk = runs(sys.argv[1]), runs(sys.argv[2])
def ms(run):
    return f"{run['real_time']:.1f} ms" if run["time_unit"] == "ms" else f"{run['real_time']} {run['time_unit']}"
print(f"start-up to the home page's data (GTK): {ms(gtk['BM_StartUpToHomePageData'])}")
print(f"a page's setJson to its repaint (GTK): {ms(gtk['BM_SetJsonToRepaint'])}")
a = headless["BM_WholeTestThroughTheScreens"]["last_tone_to_result_s"]
b = gtk["BM_LastToneToResultPageData"]["last_tone_to_result_s"]
print(f"last tone to the result page's data: headless {a:.4f} s, GTK {b:.4f} s, GTK/headless {b / a:.3f}")
PY
