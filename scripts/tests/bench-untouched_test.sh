#!/usr/bin/env bash
# A benchmark leaves the run command's gateway as it was. The test makes a run of its own
# (a build tree in a temporary folder: a copy of the built programs as the run command's
# program folder, and that tree's run prefix with a run's listen settings, a key, an
# operator and the agent's config.dat, and the files a run of the gateway leaves beside
# itself), runs the relay benchmark on that tree at its smallest size, and then finds the
# run's registry (reg export) and every file of its program folder byte for byte as they
# were, no file added or removed; the benchmark's gateway wrote its log in its own folder.
# It never starts or reads the build tree's own run prefix or program folder.
# Environment: ZORB_BUILD (the build tree holding x86_64/bin).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
: "${ZORB_BUILD:?}"
work=$(mktemp -d)
run_tree="$work/build/x86_64"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Whatever happened: anything of the temporary tree's prefixes ended, the folder removed.
cleanup() {
  local prefix pid
  for prefix in "$run_tree"/wineprefix*; do
    [ -d "$prefix" ] || continue
    WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
    for pid in $(grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null |
      sed 's|^/proc/\([0-9]*\)/environ$|\1|'); do
      kill -KILL "$pid" 2>/dev/null || true
    done
  done
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  perl -MIO::Socket::INET -e 'print IO::Socket::INET->new(LocalAddr => "127.0.0.1", Listen => 1)->sockport, "\n"'
}

source "$top/scripts/wine-env.sh"
mkdir -p "$run_tree"
wine_env_own_bin "$ZORB_BUILD/x86_64/bin" "$run_tree/bin" >/dev/null
run_port=$(free_port)

# in_run COMMAND...: runs in the run's prefix, started for the command and stopped after it.
in_run() {
  (
    wine_env_start "$run_tree" >/dev/null
    trap wine_env_stop EXIT
    cd "$run_tree/bin"
    "$@"
  )
}

make_run() {
  wine_env_run gwprovision.exe set 'Gateway\ListenMode' 1 >/dev/null
  wine_env_run gwprovision.exe set 'Gateway\ListenIPs' "127.0.0.1:$run_port" >/dev/null
  local key
  key=$(wine_env_run gwprovision.exe newkey '{5D0C7E21-9A43-4B8E-B6F2-1E7A9C3D4F60}' "the run's agent" | sed -n 2p)
  [ -n "$key" ] || fail "no key was made for the run"
  wine_env_run gwprovision.exe addoperator RUNCLERK 'run-password' 0 "The run's clerk" >/dev/null
  wine_env_run gwprovision.exe agentconfig "127.0.0.1:$run_port" "$key" RUNDEPT >/dev/null
  [ -s config.dat ] || fail "the run's config.dat was not written"
  # What a run of the gateway leaves beside itself.
  printf 'the run database\n' >gateway.db
  printf 'the run log\n' >GW001.log
  printf 'the run log, rotated\n' >GW002.log
  printf 'the run metering\n' >connections.csv
  printf 'the run bad packets\n' >badpacket.log
  printf 'the run trace\n' >packet001.trc
  mkdir -p updates Support
  printf 'the run update\n' >updates/update.txt
  printf 'the run report\n' >Support/report.txt
}

# The run's registry as reg exports it, then every file and folder of its program folder
# with its bytes' digest.
snapshot() {
  wine_env_run reg export 'HKLM\SOFTWARE\Halvorn' 'C:\run-registry.reg' /y >/dev/null
  iconv -f UTF-16 -t UTF-8 "$WINEPREFIX/drive_c/run-registry.reg"
  rm -f "$WINEPREFIX/drive_c/run-registry.reg"
  (cd "$run_tree/bin" && find . | LC_ALL=C sort | while read -r name; do
    if [ -f "$name" ]; then echo "$name $(sha256sum <"$name" | cut -d' ' -f1)"; else echo "$name/"; fi
  done)
}

in_run make_run
in_run snapshot >"$work/before"
grep -q "127.0.0.1:$run_port" "$work/before" ||
  fail "the run's listen address is not in its registry export"

out="$work/bench.out"
ZORB_BUILD="$work/build" BENCH_NO_BUILD=1 BENCH_ONE_PREFIX=1 BENCH_SECONDS=1 BENCH_REPEAT=1 BENCH_CASES=1 \
  BENCH_IDLE_CLIENTS= "$top/bench/run-relay.sh" >"$out" 2>&1 || { cat "$out" >&2; fail "the relay benchmark failed"; }
ls "$run_tree/bin-bench"/GW*.log >/dev/null 2>&1 || { cat "$out" >&2; fail "the benchmark's gateway wrote no log in its own folder"; }

in_run snapshot >"$work/after"
if ! cmp -s "$work/before" "$work/after"; then
  diff -a "$work/before" "$work/after" | head -40 >&2 || true
  fail "the benchmark changed the run's registry or program folder"
fi
echo "PASS: the relay benchmark left the run's registry and program folder as they were"
