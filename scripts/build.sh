#!/usr/bin/env bash
# Installs what is missing and builds the programs and tests.
# ZORB_BUILD (default build) chooses the build tree; ZORB_ARCHES (default "x86_64 i686")
# the architectures built; ZORB_TARGETS (default all) the targets built.
# The x86-64 build holds everything, tests and benchmarks too. The i686 build, whose programs
# cannot run here, shows that what ships compiles and links for 32 bits: the programs, their
# libraries, the stand-ins, tools/ and uidriver.exe, without the test programs and bench/;
# ZORB_I686_TESTS=1 builds them there too (a change to test code, checked for 32 bits).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

build=${ZORB_BUILD:-$top/build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
for arch in ${ZORB_ARCHES:-x86_64 i686}; do
  tests=ON
  [ "$arch" != i686 ] || [ "${ZORB_I686_TESTS:-}" = 1 ] || tests=OFF
  # A tree configured before, or with the other choice, is configured again.
  if [ ! -f "$build/$arch/build.ninja" ] ||
     ! grep -qx "ZORB_BUILD_TESTS:BOOL=$tests" "$build/$arch/CMakeCache.txt"; then
    cmake -S "$top" -B "$build/$arch" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-$arch.cmake" \
      -DZORB_SQLITE_DIR="$top/build/_deps/sqlite" \
      -DZORB_BUILD_TESTS=$tests -DZORB_BUILD_BENCH=$tests
  fi
  # ZORB_JOBS caps the compile jobs, for a machine shared with other builds.
  cmake --build "$build/$arch" -j "${ZORB_JOBS:-$(nproc)}" ${ZORB_TARGETS:+--target $ZORB_TARGETS}
done
