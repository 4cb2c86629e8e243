#!/usr/bin/env bash
# The key tool in the run command's Wine prefix: writes the gateway's keys, operators and
# settings where scripts/run-gateway.sh's gateway reads them, and prints plain lines.
#   scripts/gwprovision.sh newkey [<id> [<description>]]     prints "Key id: ..." and "Key: ..."
#   scripts/gwprovision.sh addkey <key text> [<id> [<description>]]
#   scripts/gwprovision.sh addoperator <name> <password> <permissions> [<full name>]
#   scripts/gwprovision.sh removekey <id> | removeoperator <name>    prints what it removed
#   scripts/gwprovision.sh set <setting> <value>              e.g. set LogFilePath 'C:\logs'
#   scripts/gwprovision.sh clear [--yes]      says what it removes and asks, unless --yes
#   scripts/gwprovision.sh listkeys | settings | --help       listkeys: ids and descriptions
#   scripts/gwprovision.sh reload     the running gateway takes the keys and operators added
# Beside a running gateway it uses that run's wineserver and leaves it running; otherwise it
# starts the prefix for the one command and stops it after. It builds gwprovision only.
# reload reaches the gateway of the GATEHUB_INSTANCE in the environment (unset, as for
# scripts/run-gateway.sh: the one gateway of the prefix).
# ZORB_BUILD (default build) chooses the build tree; ZORB_WINE_TREE (default
# <build>/x86_64) the folder of the Wine prefix, as for scripts/run-gateway.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORB_BUILD:-$top/build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
tree=${ZORB_WINE_TREE:-$build/x86_64}

if [ $# -eq 0 ]; then
  echo "gwprovision.sh: no command given" >&2
  sed -n '4,11s/^#   //p' "$0" >&2
  exit 1
fi
# The output is the tool's alone: build messages go to stderr.
if [ -z "${ZORB_RUN_NO_BUILD:-}" ]; then
  ZORB_ARCHES=x86_64 ZORB_BUILD="$build" ZORB_TARGETS=gwprovision "$top/scripts/build.sh" >&2
fi

source "$top/scripts/wine-env.sh"
mkdir -p "$tree"
if ! wine_env_attach "$tree"; then
  wine_env_start "$tree"
  trap wine_env_stop EXIT
fi
cd "$build/x86_64/bin"
command=$1
[ "$1" != -root ] || command=${3:-}
if [ "$command" = clear ] && [ "${*: -1}" != --yes ]; then
  # The tool asks before it removes anything: the question and the answer go through the
  # terminal, not through files.
  rc=0
  "$WINE" gwprovision.exe "$@" || rc=$?
  exit "$rc"
elif [ "$command" = newkey ]; then
  # The tool prints the id, then the key.
  out=$(wine_env_run gwprovision.exe "$@")
  { read -r id; read -r key; } <<<"$out"
  echo "Key id: $id"
  echo "Key: $key"
else
  wine_env_run gwprovision.exe "$@"
fi
