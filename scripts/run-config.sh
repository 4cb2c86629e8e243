#!/usr/bin/env bash
# The two configuration programs in the run command's Wine prefix:
#   scripts/run-config.sh gatehubsetup [/STARTGATEWAY]   the gateway's settings, keys and operators
#   scripts/run-config.sh heraldsetup                    the agent's config.dat (build/x86_64/bin)
# It builds the program (build target gatehubsetup or heraldsetup) and runs it until its
# window closes, then prints its output and ends with its exit code. Beside a running
# scripts/run-gateway.sh it uses that run's wineserver and X display: gatehubsetup's Apply
# Now then reaches the running gateway, and heraldsetup's Save restarts the run's agent
# (scripts/run-gateway.sh --agent). Otherwise it starts the prefix for the one program, its
# window on DISPLAY when that is set, else on an Xvfb display of its own (which it names).
# ZORB_BUILD and ZORB_WINE_TREE as for scripts/run-gateway.sh; ZORB_RUN_NO_BUILD=1 skips the build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  gatehubsetup | heraldsetup) program=$1; shift ;;
  *)
    echo "run-config.sh: name the program: gatehubsetup or heraldsetup" >&2
    sed -n '3,4s/^#   //p' "$0" >&2
    exit 2
    ;;
esac
build=${ZORB_BUILD:-$top/build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
tree=${ZORB_WINE_TREE:-$build/x86_64}

if [ -z "${ZORB_RUN_NO_BUILD:-}" ]; then
  ZORB_ARCHES=x86_64 ZORB_BUILD="$build" ZORB_TARGETS="$program uidriver" "$top/scripts/build.sh" >&2
fi

source "$top/scripts/wine-env.sh"
mkdir -p "$tree"
if wine_env_attach "$tree"; then
  echo "$program runs beside the run of $tree, on display ${DISPLAY:-?}"
else
  wine_env_start "$tree" --keep-display || exit 1
  trap wine_env_stop EXIT
  if [ -n "$ZORB_WINE_OWN_DISPLAY" ]; then
    echo "No DISPLAY: $program appears on this script's own X display $DISPLAY (Xvfb), not on a desktop."
    echo "  A picture of it, from another terminal: (cd $build/x86_64/bin && WINEPREFIX=$WINEPREFIX DISPLAY=$DISPLAY $WINE uidriver.exe snap --class '#32770' $program.png)"
  else
    echo "$program appears on display $DISPLAY"
  fi
fi
cd "$build/x86_64/bin"
rc=0
wine_env_run "$program.exe" "$@" || rc=$?
echo "$program ended (exit code $rc)"
exit "$rc"
