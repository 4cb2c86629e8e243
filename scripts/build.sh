#!/usr/bin/env bash
# Installs what is missing and builds the programs and tests.
# ZORB_BUILD (default build) chooses the build tree; ZORB_ARCHES (default "x86_64 i686")
# the architectures built; ZORB_TARGETS (default all) the targets built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

build=${ZORB_BUILD:-$top/build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
for arch in ${ZORB_ARCHES:-x86_64 i686}; do
  if [ ! -f "$build/$arch/build.ninja" ]; then
    cmake -S "$top" -B "$build/$arch" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-$arch.cmake" \
      -DZORB_SQLITE_DIR="$top/build/_deps/sqlite"
  fi
  cmake --build "$build/$arch" -j "$(nproc)" ${ZORB_TARGETS:+--target $ZORB_TARGETS}
done
