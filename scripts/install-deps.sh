#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test breathward.
# Idempotent: when every package is there it only checks and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config clang-format python3
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libicu-dev libssl-dev libcurl4-openssl-dev libsqlite3-dev
  libturbojpeg0-dev libpng-dev libexif-dev libgif-dev
  libasound2-dev libsndfile1-dev libspandsp-dev
  libgtk-4-dev libadwaita-1-dev libwebkitgtk-6.0-dev xvfb xauth xdotool fonts-ipafont-gothic
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  locales  # charmaps: a screen test makes a locale that writes "," as decimal point
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
# node and npm may come from outside Debian's packages; accept them when present.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Test servers (object storage with signature checks, SMTP) live under tests/servers.
if [ -f tests/servers/package.json ]; then
  if [ ! -d tests/servers/node_modules ] || [ tests/servers/package.json -nt tests/servers/node_modules ]; then
    (cd tests/servers && npm install --no-audit --no-fund --loglevel=error && touch node_modules)
  fi
fi
