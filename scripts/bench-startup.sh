#!/usr/bin/env bash
# The program's start-up against a bare GTK 4 + WebKitGTK program (bench/startup): from the
# process's start to the home page's data (the console line of its setJson) against the bare
# program's load of the same home.html to its end. Both run in turn, in pairs whose order
# alternates, under one private X display, each with the environment this script got; one
# unmeasured run of each goes first so that both find their files in the page cache. Prints
# the times and the ratio. Needs a build (scripts/build.sh) and Xvfb.
#
#     scripts/bench-startup.sh [PAIRS]     (8 pairs unless given)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
pairs=${1:-8}
for program in "$build/breathward/breathward" "$build/bench/startup/bench_bare_webkit"; do
  [[ -x $program ]] || { echo "bench-startup: no $program (build first)" >&2; exit 1; }
done
python3 - "$build" "$pairs" <<'PY'
import os, signal, statistics, subprocess, sys, tempfile, time

build, pairs = sys.argv[1], int(sys.argv[2])
app = os.path.join(build, "breathward", "breathward")
bare = os.path.join(build, "bench", "startup", "bench_bare_webkit")
page = os.path.abspath(os.path.join(build, "breathward", "Resources", "www", "home.html"))
TIMEOUT = 60

# A private display; Xvfb writes its number to the pipe once it accepts clients.
read_end, write_end = os.pipe()
xvfb = subprocess.Popen(
    ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
    pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(write_end)
with os.fdopen(read_end) as numbers:
    display = numbers.readline().strip()
if not display:
    sys.exit("bench-startup: Xvfb did not start")

work = tempfile.TemporaryDirectory(prefix="bw-startup-")
env = dict(os.environ, DISPLAY=":" + display)
# The program's own settings only: no configuration file of the person running this.
env["XDG_CONFIG_HOME"] = os.path.join(work.name, "config")
env["XDG_DATA_HOME"] = os.path.join(work.name, "data")
home = os.path.join(work.name, "home")


def timed(command, marker):
    """Seconds from starting the command to the first output line that starts with marker."""
    start = time.monotonic()
    child = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    seen = None
    try:
        deadline = start + TIMEOUT
        for line in child.stdout:
            if line.startswith(marker):
                seen = time.monotonic() - start
                break
            if time.monotonic() > deadline:
                break
    finally:
        if child.poll() is None:
            os.killpg(child.pid, signal.SIGTERM)
        try:
            child.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
    if seen is None:
        sys.exit(f"bench-startup: {command[0]} never wrote {marker!r}")
    return seen


runs = {
    "breathward": lambda: timed([app, "--home", home], "jsAction: setJson("),
    "bare WebKitGTK": lambda: timed([bare, page], "loaded"),
}
try:
    for run in runs.values():
        run()
    times = {name: [] for name in runs}
    for i in range(pairs):
        order = list(runs) if i % 2 == 0 else list(reversed(runs))
        for name in order:
            times[name].append(runs[name]())
finally:
    xvfb.terminate()
    xvfb.wait()
    work.cleanup()

for name, values in times.items():
    print(f"{name}: median {statistics.median(values) * 1000:.0f} ms, "
          f"mean {statistics.mean(values) * 1000:.0f} ms "
          f"({' '.join(f'{v * 1000:.0f}' for v in values)})")
a, b = times["breathward"], times["bare WebKitGTK"]
print(f"start-up ratio breathward/bare over {pairs} pairs: mean {statistics.mean(a) / statistics.mean(b):.2f}, "
      f"median {statistics.median(a) / statistics.median(b):.2f}")
PY
