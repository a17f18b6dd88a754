#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, checks the layout, and
# builds and runs callers against the installation alone: a C program with
# `cc $(pkg-config --cflags --libs sensing)`, a C++ one with the same flags,
# and the installed tools. Nothing runs with LD_LIBRARY_PATH: each program
# finds libSensing through the run path it was linked with, and the library
# finds the platform libraries through its own.
# Usage: installed-client-test.sh BUILD_DIR LIBDIR BINDIR INCLUDEDIR CLIENT.c CLIENT.cpp
set -euo pipefail
build=$1 libdir=$2 bindir=$3 includedir=$4 client_c=$5 client_cxx=$6

work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/sensing-install-XXXXXX")")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LD_LIBRARY_PATH
export XDG_DATA_HOME=$work/data

fail() {
  echo "installed-client-test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# The library with its versioned name, and the names that lead to it.
library=$prefix/$libdir/libSensing.so.1.0
[ -f "$library" ] || fail "no $library"
[ "$(readlink "$prefix/$libdir/libSensing.so.1")" = libSensing.so.1.0 ] || fail "no libSensing.so.1"
[ "$(readlink "$prefix/$libdir/libSensing.so")" = libSensing.so.1 ] || fail "no libSensing.so"
readelf -d "$library" | grep -q 'Library soname: \[libSensing.so.1\]' || fail "SONAME is not libSensing.so.1"
# The interface headers, and nothing of the inside.
headers=$(cd "$prefix/$includedir/Sensing" && LC_ALL=C ls | tr '\n' ' ')
expected="DTMFTables.h Device.h DeviceController.h DeviceTypes.h Messages.h SensingC.h SensingExport.h "
[ "$headers" = "$expected" ] || fail "installed headers are: $headers"
[ -x "$prefix/$bindir/sensing-decode" ] && [ -x "$prefix/$bindir/sensing-tones" ] ||
  fail "the tools are not in $bindir"

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion sensing)" = 1.0 ] || fail "pkg-config does not know sensing 1.0"
read -r -a flags <<<"$(pkg-config --cflags --libs sensing)"
rpath=-Wl,-rpath,$(pkg-config --variable=libdir sensing)

cc -Wall -Wextra -Werror "$client_c" "${flags[@]}" "$rpath" -o "$work/client"
c++ -std=c++20 -Wall -Wextra -Werror "$client_cxx" "${flags[@]}" "$rpath" -o "$work/client++"

# Every library of the project comes from the installation.
for program in "$work/client" "$prefix/$bindir/sensing-decode"; do
  ldd "$program" >"$work/ldd.txt"
  if grep -q 'not found' "$work/ldd.txt"; then
    cat "$work/ldd.txt" >&2
    fail "$program misses libraries"
  fi
  awk '$1 ~ /^lib(Sensing|bw_[a-z]+)\.so/ { print $1, $3 }' "$work/ldd.txt" >"$work/ours.txt"
  grep -q '^libSensing.so.1 ' "$work/ours.txt" || fail "$program does not load libSensing"
  while read -r name path; do
    case $(realpath "$path") in
    "$prefix"/*) ;;
    *) fail "$program loads $name from outside the installation: $path" ;;
    esac
  done <"$work/ours.txt"
done

"$prefix/$bindir/sensing-tones" ABCA0A1A5B "$work/measurement.wav"
"$work/client" "$work/measurement.wav"
"$work/client++"

"$prefix/$bindir/sensing-decode" "$work/measurement.wav" >"$work/decode.txt"
grep -q '^start 4 .*"value" : "0.15"' "$work/decode.txt" || { cat "$work/decode.txt" >&2; fail "the installed sensing-decode gives no reading"; }
[ "$(tail -n 1 "$work/decode.txt")" = "dispose 0" ] || fail "the installed sensing-decode ends otherwise"
echo "installed-client-test: passed"
