#!/usr/bin/env bash
# Configures and builds into build/ (or the folder in BUILD_DIR) the project
# in the checkout (or the CMake project in SOURCE_DIR); extra arguments go to
# CMake's configure step. BUILD_TARGETS names the targets to build (all of
# them by default). With ccache on the machine, a repeated build (another
# clone, the same sources) takes its objects from the cache.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null; then
  # Paths below the checkout are hashed relative to it, so that clones in
  # other folders share the cache.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "${SOURCE_DIR:-.}" -B "$build_dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
targets=()
for target in ${BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
