#!/usr/bin/env bash
# The notification fan-out benchmark: builds x86-64, starts Wine, the gateway (with a
# notification database of its own in a temporary folder) and the bare relay on free
# loopback ports, attaches N scripted agents, measures one BROADCAST's delivery to all of
# them and their receipts and acknowledgements until GETMESSAGECOUNTERS shows them, runs one
# short measurement of the bare completion-port relay beside it, prints the tables and
# stops everything it started by pid.
#   bench/run-fanout.sh
# ZORB_BUILD (default build) chooses the build tree. BENCH_AGENTS (default 1000,5000),
# BENCH_FLAGS (the BROADCAST's BFLG values, each run with every agent count; default 1,0:
# with a recipient row per agent, then with the counters only), BENCH_WINDOW (OPENs in
# flight, default 16) and BENCH_BARE_SECONDS (default 1) change what is measured. The
# measurements take about a minute and a half after the build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORB_BUILD:-$top/build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
agents=${BENCH_AGENTS:-1000,5000}
flags=${BENCH_FLAGS:-1,0}
window=${BENCH_WINDOW:-16}
bare_seconds=${BENCH_BARE_SECONDS:-1}

SECONDS=0
if ! ZORB_ARCHES=x86_64 ZORB_BUILD="$build" "$top/scripts/build.sh"; then
  # Work in progress elsewhere in the tree need not stop a measurement of the fan-out.
  echo "run-fanout: the full build failed; building the programs the benchmark runs" >&2
  cmake --build "$build/x86_64" --target gatehub gwprovision barerelay relaybench fanoutbench hashvault sqlite3
fi
build_seconds=$SECONDS
bin="$build/x86_64/bin"
logs="$build/x86_64/bench-logs"
mkdir -p "$logs"

# Every socket of a Wine process is also held open by its wineserver: raise the file
# limit as far as the hard limit allows, before the first Wine process starts.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

source "$top/scripts/wine-env.sh"

gateway_pid=
bare_pid=
client_server=
data_dir=
settings_key='HKLM\SOFTWARE\Halvorn\Gateway\ConfigList\Standard'
stop_all() {
  local pid
  for pid in $gateway_pid $bare_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $gateway_pid $bare_pid; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$client_server" ]; then
    WINEPREFIX="$client_prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
    WINEPREFIX="$client_prefix" wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  wine_env_stop
  [ -n "$data_dir" ] && rm -rf "$data_dir"
}
trap stop_all EXIT

wine_env_start "$build/x86_64"

# A loopback port that nothing answers on, below the range the kernel hands to clients.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
}
gateway_port=$(free_port)
bare_port=$(free_port)
while [ "$bare_port" = "$gateway_port" ]; do bare_port=$(free_port); done

# A gateway setting as the registry holds it now, or nothing when it is not set.
read_setting() {
  "$WINE" reg query "$settings_key" /v "$1" </dev/null 2>/dev/null | tr -d '\r' |
    awk -v name="$1" '$1 == name { sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print; found = 1 }
                      END { exit found ? 0 : 1 }'
}
# Puts a setting back as it was before this run (or removes it), once the gateway has read it.
restore_setting() {
  if [ -n "$2" ]; then
    "$WINE" gwprovision.exe set "$1" "$2" </dev/null
  else
    "$WINE" reg delete "$settings_key" /v "$1" /f </dev/null >/dev/null 2>&1 || true
  fi
}

cd "$bin"
"$WINE" gwprovision.exe set 'Gateway\ListenMode' 1 </dev/null
"$WINE" gwprovision.exe set 'Gateway\ListenIPs' "127.0.0.1:$gateway_port" </dev/null
# The run's own database in a temporary folder, and the agents' operator policy off (the
# console sends no operator); both settings go back once the gateway has read them.
data_dir=$(mktemp -d /tmp/fanout-db.XXXXXX)
old_database=$(read_setting 'Gateway\DatabaseFile' || true)
old_policy=$(read_setting 'Gateway\EnableUserPolicyForTidewell' || true)
"$WINE" gwprovision.exe set 'Gateway\DatabaseFile' "Z:${data_dir//\//\\}\\gateway.db" </dev/null
"$WINE" gwprovision.exe set 'Gateway\EnableUserPolicyForTidewell' 0 </dev/null
# A fresh key for every run, always under the same id so that runs replace it and leave
# other keys of the tree alone; peers present its digest. It is kept out of the output.
bench_key_id='{3C5F1A82-7E44-4B09-A1D6-93E2F0B8C517}'
ZORB_BENCH_KEY=$("$WINE" gwprovision.exe newkey "$bench_key_id" "fan-out benchmark" </dev/null | tr -d '\r' | sed -n 2p)
export ZORB_BENCH_KEY
if [ -z "$ZORB_BENCH_KEY" ]; then echo "run-fanout: no gateway key was made" >&2; exit 1; fi

"$WINE" gatehub.exe /RunAsApp </dev/null >"$logs/fanout-gatehub.log" 2>&1 &
gateway_pid=$!
"$WINE" barerelay.exe "$bare_port" </dev/null >"$logs/fanout-barerelay.log" 2>&1 &
bare_pid=$!

# The gateway is ready once it accepts (an empty connection is harmless to it); the bare
# relay says so, since a probe connection would upset its pairing.
ready=
for _ in $(seq 1 200); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$gateway_port") 2>/dev/null && grep -q listening "$logs/fanout-barerelay.log"; then
    ready=1
    break
  fi
  kill -0 "$gateway_pid" 2>/dev/null || break
  sleep 0.1
done
restore_setting 'Gateway\DatabaseFile' "$old_database"
restore_setting 'Gateway\EnableUserPolicyForTidewell' "$old_policy"
if [ -z "$ready" ]; then
  echo "run-fanout: the gateway or the bare relay did not start (logs in $logs)" >&2
  exit 1
fi

# The scripted peers run in a Wine prefix of their own, with its own wineserver: one
# wineserver serves every socket call of its processes and holds one descriptor per
# socket, so the agents' work stays off the gateway's server.
client_prefix="$build/x86_64/wineprefix-clients"
if [ ! -f "$client_prefix/.zorb-ready" ]; then
  rm -rf "$client_prefix"
  WINEPREFIX="$client_prefix" "$WINE" wineboot -i </dev/null >"$logs/clients-wineboot.log" 2>&1
  WINEPREFIX="$client_prefix" wineserver -w </dev/null >>"$logs/clients-wineboot.log" 2>&1
  touch "$client_prefix/.zorb-ready"
fi
WINEPREFIX="$client_prefix" wineserver -p </dev/null >"$logs/clients-wineserver.log" 2>&1
client_server=1
WINEPREFIX="$client_prefix" "$WINE" wineboot </dev/null >"$logs/clients-wineboot-start.log" 2>&1

measure_start=$SECONDS
echo "Fan-out benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, $("$WINE" --version 2>/dev/null || echo wine)"
echo "gateway 127.0.0.1:$gateway_port (pid $gateway_pid), bare relay 127.0.0.1:$bare_port (pid $bare_pid)"
echo "file limit $(ulimit -n) descriptors per process; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

status=0
WINEPREFIX="$client_prefix" "$WINE" fanoutbench.exe --gateway "127.0.0.1:$gateway_port" --agents "$agents" \
  --flags "$flags" --window "$window" --gateway-pid "$gateway_pid" </dev/null >"$logs/fanout.txt" 2>&1 || status=1
grep -v '^csv,' "$logs/fanout.txt" || true

# The bare relay, measured as the relay benchmark measures it: one ping-pong session and
# fifty sessions with eight messages in flight each, one short run of each.
WINEPREFIX="$client_prefix" "$WINE" relaybench.exe relay --gateway "127.0.0.1:$gateway_port" \
  --bare "127.0.0.1:$bare_port" --targets bare --cases 1,4 --seconds "$bare_seconds" --repeat 1 \
  </dev/null >"$logs/fanout-bare.txt" 2>&1 || status=1

# One summary: the gateway's rates beside the bare relay's. A round trip of the bare relay
# is two relayed messages (one each way).
echo "Summary (gateway fan-out beside the bare completion-port relay of the same run):"
# The Windows programs end their lines with CR LF.
awk -F, '
  { sub(/\r$/, "") }
  $1 == "csv" && $2 == "fanout" {
    printf "  BFLG %d, %5d agents: %6.0f deliveries/s (%.3f s for %d), %5.0f receipts/s (%.3f s for %d reports)%s\n",
      $3, $4, $9, $7, $13, $12, $11, $14 + $15, ($19 == "ok" ? "" : "  [incomplete]")
    if ($19 == "ok") { deliveries[$3 "," $4] = $9; receipts[$3 "," $4] = $12 }
  }
  $1 == "csv" && $2 == "relay" && $3 == "bare" {
    printf "  bare relay, %2d session(s), window %d: %6.0f round trips/s = %8.0f messages relayed/s%s\n",
      $5, $6, $7, 2 * $7, ($10 == "ok" ? "" : "  [failed]")
  }
  # The receipt goals, with recipient rows kept: at 5,000 agents at least 0.8 of the
  # deliveries, and at least 0.8 of the rate at 1,000 agents.
  END {
    if (("1,5000" in receipts) && deliveries["1,5000"] > 0)
      printf "  BFLG 1, 5000 agents: receipts/s = %.2f x deliveries/s (goal: at least 0.80)\n",
        receipts["1,5000"] / deliveries["1,5000"]
    if (("1,5000" in receipts) && receipts["1,1000"] > 0)
      printf "  BFLG 1: receipts/s at 5000 agents = %.2f x at 1000 agents (goal: at least 0.80)\n",
        receipts["1,5000"] / receipts["1,1000"]
  }' "$logs/fanout.txt" "$logs/fanout-bare.txt"
grep -q '^csv,relay,bare' "$logs/fanout-bare.txt" || { echo "  bare relay: no figures (see $logs/fanout-bare.txt)"; status=1; }
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg); build ${build_seconds} s, Wine and" \
  "start-up $((measure_start - build_seconds)) s, measurements $((SECONDS - measure_start)) s"
echo "(one csv line per figure in $logs/fanout.txt and $logs/fanout-bare.txt)"
exit $status
