#!/usr/bin/env bash
# The test command: installs what is missing, builds x86-64 and i686, and runs every test
# of the x86-64 build under Wine in a prefix of its own inside the build tree.
#   scripts/test.sh [ctest arguments...]     e.g. scripts/test.sh -R ZorbString
# ZORB_BUILD (default build) chooses the build tree; ZORB_ARCHES (default "x86_64 i686")
# the architectures built.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

build=${ZORB_BUILD:-$top/build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
arches=${ZORB_ARCHES:-"x86_64 i686"}
jobs=$(nproc)

for arch in $arches; do
  if [ ! -f "$build/$arch/build.ninja" ]; then
    cmake -S "$top" -B "$build/$arch" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-$arch.cmake" \
      -DZORB_SQLITE_DIR="$top/build/_deps/sqlite"
  fi
  cmake --build "$build/$arch" -j "$jobs"
done

case " $arches " in *" x86_64 "*) ;; *) exit 0 ;; esac

# Wine and the X server for the tests; both are stopped by pid when this script ends.
source "$top/scripts/wine-env.sh"
wine_env_start "$build/x86_64"
trap wine_env_stop EXIT

ctest --test-dir "$build/x86_64" -j "$jobs" --output-on-failure --timeout 300 "$@" </dev/null
