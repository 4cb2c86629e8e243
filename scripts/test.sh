#!/usr/bin/env bash
# The test command: installs what is missing, builds x86-64 (with the tests) and i686 (what
# ships, to show that it links for 32 bits), and runs every test of the x86-64 build under
# Wine in the tests' own prefix, <build>/x86_64/wineprefix-tests (a few tests in further
# prefixes of their own beside it). The run command's prefix, <build>/x86_64/wineprefix,
# with the keys, operators and settings a user gave it, is never started or read: what a
# user set for the run cannot change what the tests' gateways do. Nor is the run's program
# folder, <build>/x86_64/bin: the test programs run from <build>/x86_64/tests-bin, beside the
# copy of the programs that the build makes there, and their gateways, agents and tools
# write their files there. ctest fails when the arguments select no test.
#   scripts/test.sh [ctest arguments...]     e.g. scripts/test.sh -R ZorbString
# ZORB_BUILD (default build) chooses the build tree; ZORB_ARCHES (default "x86_64 i686")
# the architectures built; ZORB_RUN_NO_BUILD=1 skips the build (the tests must be there).
# Beside a running tree (scripts/run-gateway.sh, or another test run, on the same tree) it
# says which process holds the tree and stops, before building anything: the build would
# replace the programs that run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORB_BUILD:-$top/build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
runs=
case " ${ZORB_ARCHES:-x86_64 i686} " in *" x86_64 "*) runs=1 ;; esac

# Wine and the X server for the tests; both are stopped by pid when this script ends. The
# tree is claimed first, so that a run beside it is named now, not after the build.
source "$top/scripts/wine-env.sh"
if [ -n "$runs" ]; then
  mkdir -p "$build/x86_64"
  wine_env_claim "$(cd "$build/x86_64" && pwd)" || exit 1
  trap wine_env_stop EXIT
fi
[ -n "${ZORB_RUN_NO_BUILD:-}" ] || "$top/scripts/build.sh"
[ -n "$runs" ] || exit 0
wine_env_start "$build/x86_64" --prefix tests

# Each test program runs through <tree>/wine-test-run.sh (cmake/wine-test-run.sh.in), so
# no Wine process that outlives a test holds ctest's pipe open. Failures are never repeated.
ctest --test-dir "$build/x86_64" -j "$(nproc)" --output-on-failure --no-tests=error --timeout 300 "$@" </dev/null
