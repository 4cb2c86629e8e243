#!/usr/bin/env bash
# The notification fan-out benchmark: builds x86-64, starts Wine in a prefix of the
# benchmark's own, the gateway (from a copy of the built programs, with a notification
# database of its own in a temporary folder) and the bare fan-out on free
# loopback ports, attaches N scripted agents, measures one BROADCAST's delivery to all of
# them and their receipts and acknowledgements until GETMESSAGECOUNTERS shows them, then
# the same against the bare fan-out; runs each case five times, prints the tables and the
# medians, and stops everything it started by pid.
#   bench/run-fanout.sh
# ZORB_BUILD (default build) chooses the build tree. BENCH_AGENTS (default 1000,5000),
# BENCH_FLAGS (the BROADCAST's BFLG values, each run with every agent count; default 1,0:
# with a recipient row per agent, then with the counters only), BENCH_WINDOW (OPENs in
# flight, default 16) and BENCH_REPEAT (runs of each case, default 5) change what is
# measured; BENCH_AGENT_PROCESSES (default 8; 0: the agents run in the console's process)
# and BENCH_CLIENT_PREFIXES (default 4) spread the agents over that many processes and Wine
# prefixes of their own; BENCH_NO_BUILD=1 measures the programs as they are built; BENCH_COUNT_CALLS=1
# prints, instead of the medians, the system calls and wineserver requests per delivery and
# per report of the gateway and of the bare fan-out, from strace (one run of each case;
# BENCH_AGENTS then defaults to 1000). The measurements take about three and a half minutes
# after the build on a quiet machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORB_BUILD:-$top/build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
agents=${BENCH_AGENTS:-1000,5000}
[ -n "${BENCH_COUNT_CALLS:-}" ] && agents=${BENCH_AGENTS:-1000}
flags=${BENCH_FLAGS:-1,0}
window=${BENCH_WINDOW:-16}
repeat=${BENCH_REPEAT:-5}
agent_processes=${BENCH_AGENT_PROCESSES-8}
[ "$agent_processes" != 0 ] || agent_processes=
prefix_count=${BENCH_CLIENT_PREFIXES:-4}

SECONDS=0
if [ -n "${BENCH_NO_BUILD:-}" ]; then
  :
elif ! ZORB_ARCHES=x86_64 ZORB_BUILD="$build" "$top/scripts/build.sh"; then
  # Work in progress elsewhere in the tree need not stop a measurement of the fan-out.
  echo "run-fanout: the full build failed; building the programs the benchmark runs" >&2
  cmake --build "$build/x86_64" --target gatehub gwprovision barefanout fanoutbench hashvault sqlite3
fi
build_seconds=$SECONDS
logs="$build/x86_64/bench-logs"
mkdir -p "$logs"

# Every socket of a Wine process is also held open by its wineserver: raise the file
# limit as far as the hard limit allows, before the first Wine process starts.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

source "$top/scripts/wine-env.sh"
source "$top/bench/bench-common.sh"

gateway_pid=
bare_pid=
bench_pid=
agent_pids=()
client_prefixes=()
data_dir=
stop_all() {
  local pid prefix
  for pid in $bench_pid "${agent_pids[@]}" $gateway_pid $bare_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $bench_pid "${agent_pids[@]}" $gateway_pid $bare_pid; do
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  for prefix in "${client_prefixes[@]}"; do
    WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" wineserver -w </dev/null >/dev/null 2>&1 || true
  done
  wine_env_stop
  [ -n "$data_dir" ] && rm -rf "$data_dir"
}
trap stop_all EXIT

# A Wine prefix and a program folder of the benchmark's own (<tree>/wineprefix-bench and
# <tree>/bin-bench, a fresh copy of the built programs): the settings, keys and logs it
# makes never reach the run command's prefix and folder.
wine_env_start "$build/x86_64" --prefix bench
rm -rf "$build/x86_64/bin-bench"
bin=$(wine_env_own_bin "$build/x86_64/bin" "$build/x86_64/bin-bench")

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

cd "$bin"
"$WINE" gwprovision.exe set 'Gateway\ListenMode' 1 </dev/null
"$WINE" gwprovision.exe set 'Gateway\ListenIPs' "127.0.0.1:$gateway_port" </dev/null
# The run's own database in a temporary folder, and the agents' operator policy off (the
# console sends no operator).
data_dir=$(mktemp -d /tmp/fanout-db.XXXXXX)
"$WINE" gwprovision.exe set 'Gateway\DatabaseFile' "Z:${data_dir//\//\\}\\gateway.db" </dev/null
"$WINE" gwprovision.exe set 'Gateway\EnableUserPolicyForTidewell' 0 </dev/null
# A fresh key for every run, always under the same id so that runs replace it in the
# benchmark's prefix; peers present its digest. It is kept out of the output.
bench_key_id='{3C5F1A82-7E44-4B09-A1D6-93E2F0B8C517}'
ZORB_BENCH_KEY=$("$WINE" gwprovision.exe newkey "$bench_key_id" "fan-out benchmark" </dev/null | tr -d '\r' | sed -n 2p)
export ZORB_BENCH_KEY
if [ -z "$ZORB_BENCH_KEY" ]; then echo "run-fanout: no gateway key was made" >&2; exit 1; fi

"$WINE" gatehub.exe /RunAsApp </dev/null >"$logs/fanout-gatehub.log" 2>&1 &
gateway_pid=$!
"$WINE" barefanout.exe "$bare_port" </dev/null >"$logs/fanout-barefanout.log" 2>&1 &
bare_pid=$!

# The gateway is ready once it accepts (an empty connection is harmless to it); the bare
# fan-out says so.
ready=
for _ in $(seq 1 200); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$gateway_port") 2>/dev/null && grep -q listening "$logs/fanout-barefanout.log"; then
    ready=1
    break
  fi
  kill -0 "$gateway_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "run-fanout: the gateway or the bare fan-out did not start (logs in $logs)" >&2
  exit 1
fi

# The scripted peers run in Wine prefixes of their own, each with its own wineserver: one
# wineserver serves every socket call of its processes and holds one descriptor per
# socket, so the agents' work stays off the gateway's server. The agents are spread over
# BENCH_AGENT_PROCESSES processes, in turn over BENCH_CLIENT_PREFIXES prefixes
# (wineprefix-clients, wineprefix-clients2, ...), so that no agent process and no agents'
# wineserver sets the pace; the console runs in a process of its own in the first prefix.
# With BENCH_AGENT_PROCESSES=0 the agents run in the console's process.
booting=()
for i in $(seq 1 "$prefix_count"); do
  prefix="$build/x86_64/wineprefix-clients$([ "$i" -eq 1 ] || echo "$i")"
  client_prefixes+=("$prefix")
  if [ ! -f "$prefix/.zorb-ready" ]; then
    (
      rm -rf "$prefix"
      WINEPREFIX="$prefix" "$WINE" wineboot -i </dev/null >"$logs/clients$i-wineboot.log" 2>&1
      WINEPREFIX="$prefix" wineserver -w </dev/null >>"$logs/clients$i-wineboot.log" 2>&1
      touch "$prefix/.zorb-ready"
    ) &
    booting+=($!)
  fi
done
for pid in "${booting[@]}"; do wait "$pid"; done
client_servers=
for i in "${!client_prefixes[@]}"; do
  prefix=${client_prefixes[$i]}
  WINEPREFIX="$prefix" wineserver -p </dev/null >"$logs/clients$((i + 1))-wineserver.log" 2>&1
  WINEPREFIX="$prefix" "$WINE" wineboot </dev/null >"$logs/clients$((i + 1))-wineboot-start.log" 2>&1
  client_servers+=${client_servers:+,}$(WINEPREFIX="$prefix" prefix_server)
done
control_port=$(free_port)
while [ "$control_port" = "$gateway_port" ] || [ "$control_port" = "$bare_port" ]; do control_port=$(free_port); done

measure_start=$SECONDS
echo "Fan-out benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, $("$WINE" --version 2>/dev/null || echo wine)"
echo "gateway 127.0.0.1:$gateway_port (pid $gateway_pid), bare fan-out 127.0.0.1:$bare_port (pid $bare_pid)"
echo "file limit $(ulimit -n) descriptors per process; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# The system calls of the gateway and of the bare fan-out in each phase of each run, from
# the files of `strace -ff -ttt -yy` (one per thread), divided by the deliveries or reports
# the phase handled. Socket sends and receives are sendmsg and recvmsg on TCP sockets (a
# receive that finds nothing counts too); a request to the wineserver is a write to a pipe:
# every thread of a Wine process writes its requests to a pipe of its own, so the gateway's
# writer thread's requests count with its i/o thread's.
summarise_phase_calls() {
  local phases=$1 out=$2
  awk -v out="$out" '
    BEGIN { FS = "," }
    FILENAME == ARGV[1] {
      sub(/\r$/, "")
      if ($1 == "csv" && $2 == "phase") { n++; target[n] = $3; flags[n] = $4; agents[n] = $5; phase[n] = $6; from[n] = $7; to[n] = $8; count[n] = $9 }
      next
    }
    FNR == 1 { file = FILENAME; sub(/.*\//, "", file); sub(/\..*/, "", file); FS = " " }
    {
      t = $1 + 0
      call = $0; sub(/^[0-9.]+ /, "", call)
      name = call; sub(/\(.*/, "", name)
      if (name !~ /^[a-z_0-9]+$/) next
      tcp = call ~ /^[a-z]+\([0-9]+<TCP:/
      kind = ""
      if (tcp && name ~ /^(sendmsg|sendto|sendmmsg)$/) kind = "sends"
      else if (tcp && name ~ /^(recvmsg|recvfrom|recvmmsg)$/) kind = "receives"
      else if (name ~ /^writev?$/ && call ~ /^[a-z]+\([0-9]+<pipe:\[[0-9]+\]>/) kind = "requests"
      for (i = 1; i <= n; i++) {
        if (target[i] != file || t < from[i] || t > to[i]) continue
        calls[i]++
        if (kind != "") counted[i, kind]++
      }
    }
    END {
      printf "%-8s %4s %7s %-8s %8s | %9s %9s %9s %9s\n", "target", "BFLG", "agents", "phase", "count", "sends", "receives", "requests", "calls"
      for (i = 1; i <= n; i++) {
        if (count[i] <= 0) continue
        printf "%-8s %4d %7d %-8s %8d | %9.2f %9.2f %9.2f %9.2f\n", target[i], flags[i], agents[i], phase[i], count[i],
               counted[i, "sends"] / count[i], counted[i, "receives"] / count[i],
               counted[i, "requests"] / count[i], calls[i] / count[i]
      }
    }' "$phases" "$out"/gateway.* "$out"/bare.*
}

status=0
count_args=()
if [ -n "${BENCH_COUNT_CALLS:-}" ]; then
  command -v strace >/dev/null || { echo "run-fanout: BENCH_COUNT_CALLS needs strace" >&2; exit 1; }
  repeat=1
  calls_dir="$logs/fanout-calls"
  rm -rf "$calls_dir"
  mkdir -p "$calls_dir"
  strace -f -ff -qq -yy -ttt -o "$calls_dir/gateway" -p "$gateway_pid" 2>"$calls_dir/strace-gateway.log" &
  gateway_trace=$!
  strace -f -ff -qq -yy -ttt -o "$calls_dir/bare" -p "$bare_pid" 2>"$calls_dir/strace-bare.log" &
  bare_trace=$!
  sleep 1
fi
# A Wine process cannot read its own Linux process id (Wine opens /proc/self in the
# wineserver), so each is told it: the shell's own id, which Wine keeps when exec'd.
WINEPREFIX="${client_prefixes[0]}" sh -c 'exec "$WINE" fanoutbench.exe "$@" --console-pid $$' fanoutbench \
  --gateway "127.0.0.1:$gateway_port" --agents "$agents" \
  --flags "$flags" --window "$window" --gateway-pid "$gateway_pid" --bare "127.0.0.1:$bare_port" \
  --bare-pid "$bare_pid" --server-pid "$(prefix_server)" --repeat "$repeat" --client-servers "$client_servers" \
  ${agent_processes:+--agent-processes "$agent_processes" --control "127.0.0.1:$control_port"} \
  </dev/null >"$logs/fanout.txt" 2>&1 &
bench_pid=$!
for i in $(seq 1 "${agent_processes:-0}"); do
  WINEPREFIX="${client_prefixes[$(((i - 1) % prefix_count))]}" \
    sh -c 'exec "$WINE" fanoutbench.exe agents --control "$1" --pid $$' agents "127.0.0.1:$control_port" \
    </dev/null >"$logs/fanout-agents$i.log" 2>&1 &
  agent_pids+=($!)
done
wait "$bench_pid" || status=1
bench_pid=
# The agent processes end once the console's process has closed their control connections.
for pid in "${agent_pids[@]}"; do
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
done
if [ -n "${BENCH_COUNT_CALLS:-}" ]; then
  kill -INT "$gateway_trace" "$bare_trace" 2>/dev/null || true
  wait "$gateway_trace" "$bare_trace" 2>/dev/null || true
  grep -E '^(target|gateway|bare) ' "$logs/fanout.txt" | tr -d '\r' || true
  echo
  echo "Calls per delivery and per report, both targets traced (under strace they run several times slower;"
  echo "only the counts mean anything):"
  summarise_phase_calls "$logs/fanout.txt" "$calls_dir"
  exit $status
fi
# The Windows programs end their lines with CR LF.
grep -v '^csv,' "$logs/fanout.txt" | tr -d '\r' || true
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg); build ${build_seconds} s, Wine and" \
  "start-up $((measure_start - build_seconds)) s, measurements $((SECONDS - measure_start)) s"
echo "(one csv line per run and per case in $logs/fanout.txt)"
exit $status
