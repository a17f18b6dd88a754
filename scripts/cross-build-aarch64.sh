#!/usr/bin/env bash
# Cross-builds libSensing.so and the platform libraries it links for aarch64
# with Debian's cross compiler, into build-aarch64/ (or the folder in
# BUILD_DIR), and checks that the result is an aarch64 library built with the
# baseline filter kernel only. Installs what it lacks (as root, or with sudo):
# the cross compiler and the arm64 development packages of ICU, ALSA and
# libsndfile, for which it adds the arm64 architecture to dpkg. Builds through
# scripts/build.sh, so with ccache like the native build.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-aarch64}

packages=(g++-aarch64-linux-gnu ninja-build cmake pkg-config nlohmann-json3-dev
  libicu-dev:arm64 libasound2-dev:arm64 libsndfile1-dev:arm64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  dpkg --print-foreign-architectures | grep -qx arm64 || $SUDO dpkg --add-architecture arm64
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

SOURCE_DIR=scripts/cross-aarch64 BUILD_DIR=$build_dir BUILD_TARGETS=Sensing scripts/build.sh \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/scripts/cross-aarch64/aarch64-linux-gnu.cmake"

library="$build_dir/Sensing/libSensing.so"
# The library and the platform libraries built for it, each by its ELF header.
for built in "$library" "$build_dir"/platform/*/libbw_*.so; do
  machine=$(aarch64-linux-gnu-readelf -h "$built" | sed -n 's/^ *Machine: *//p')
  [ "$machine" = "AArch64" ] || { echo "$built is built for ${machine:-no machine}, not AArch64" >&2; exit 1; }
done
symbols=$(aarch64-linux-gnu-nm -C "$library")
if grep -qi 'filterBankAvx' <<<"$symbols"; then
  echo "$library holds an x86-64 filter kernel" >&2
  exit 1
fi
grep -q 'detail::filterBankBaseline' <<<"$symbols" ||
  { echo "$library lacks the baseline filter kernel" >&2; exit 1; }
echo "$library: AArch64, baseline filter kernel only"
