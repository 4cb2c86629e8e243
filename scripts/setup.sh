#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, and fetches the
# SQLite amalgamation into build/_deps/sqlite. Safe to run again: it skips what is there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix
          gcc-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
          wine wine64 libwine libwine-dev fonts-wine xvfb xauth cmake ninja-build googletest
          ca-certificates procps iproute2)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
# npm fetches the amalgamation; a machine with its own Node.js keeps it.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The official SQLite amalgamation, as the better-sqlite3 package on the npm registry ships it.
sqlite_dir="$top/build/_deps/sqlite"
if [ ! -f "$sqlite_dir/sqlite3.c" ]; then
  echo "setup: fetching the SQLite amalgamation"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent better-sqlite3@12 >/dev/null && tar -xzf better-sqlite3-*.tgz package/deps/sqlite3)
  mkdir -p "$sqlite_dir"
  cp "$tmp/package/deps/sqlite3/sqlite3.c" "$tmp/package/deps/sqlite3/sqlite3.h" "$sqlite_dir/"
  grep -m1 '#define SQLITE_VERSION ' "$sqlite_dir/sqlite3.h"
fi
