#!/usr/bin/env bash
# Sets up, builds and runs the gateway under Wine as a plain process on a loopback port
# with a default configuration. The first run provisions a gateway key and prints it once.
#   scripts/run-gateway.sh [port]      (default 8443)
# Ctrl+C stops the gateway; the script then stops its wineserver and X server.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
port=${1:-8443}
build=${ZORB_BUILD:-$top/build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac

ZORB_ARCHES=x86_64 ZORB_BUILD="$build" "$top/scripts/build.sh"
bin="$build/x86_64/bin"

source "$top/scripts/wine-env.sh"
wine_env_start "$build/x86_64"
trap wine_env_stop EXIT

cd "$bin"
"$WINE" gwprovision.exe set 'Gateway\ListenMode' 1 </dev/null
"$WINE" gwprovision.exe set 'Gateway\ListenIPs' "127.0.0.1:$port" </dev/null
if [ ! -f "$build/x86_64/.gateway-key-made" ]; then
  echo "A new gateway key (shown only this once; peers present it):"
  "$WINE" gwprovision.exe newkey </dev/null
  touch "$build/x86_64/.gateway-key-made"
fi
echo "gatehub listening on 127.0.0.1:$port (try: curl http://127.0.0.1:$port/testpage.htm); Ctrl+C stops it"
"$WINE" gatehub.exe /RunAsApp </dev/null
