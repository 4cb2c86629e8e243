#!/usr/bin/env bash
# The relay benchmark: builds x86-64, starts Wine in a prefix of the benchmark's own, the
# gateway (from a copy of the built programs) and the bare relay on free
# loopback ports, measures session data through both and idle Clients held by the
# gateway, prints the tables, and stops everything it started by pid.
#   bench/run-relay.sh
# ZORB_BUILD (default build) chooses the build tree. BENCH_SECONDS (default 2), BENCH_REPEAT
# (default 3), BENCH_PAYLOAD (default 1400) and BENCH_IDLE_CLIENTS (default 1000,10000;
# empty: none) change what is measured; BENCH_NO_BUILD=1 measures the programs as they are
# built; BENCH_ONE_PREFIX=1 runs the peers in the gateway's own Wine prefix (which shows
# the descriptor ceiling of one wineserver); BENCH_CASES (e.g. 2,4) runs only those relay
# cases; BENCH_COUNT_CALLS=1 prints, instead of the tables, the system calls, wineserver
# requests and CPU time per round trip of both relays for each case of BENCH_CASES
# (default 1,2), from strace. The measurements take about three minutes after the build.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORB_BUILD:-$top/build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
seconds=${BENCH_SECONDS:-2}
repeat=${BENCH_REPEAT:-3}
payload=${BENCH_PAYLOAD:-1400}
idle_clients=${BENCH_IDLE_CLIENTS-1000,10000}

SECONDS=0
# Only the programs the benchmark runs: work in progress elsewhere in the tree (or its
# tests) need not stop, or slow down, a measurement of the relay.
if [ -n "${BENCH_NO_BUILD:-}" ]; then
  :
elif [ -f "$build/x86_64/build.ninja" ]; then
  cmake --build "$build/x86_64" --target gatehub gwprovision barerelay relaybench hashvault sqlite3 brixgwmsg
else
  ZORB_ARCHES=x86_64 ZORB_BUILD="$build" "$top/scripts/build.sh"
fi
build_seconds=$SECONDS
logs="$build/x86_64/bench-logs"
mkdir -p "$logs"

# A wineserver holds one descriptor for every socket of its processes, so the file limit
# bounds the connections a prefix can hold: raise it as far as the hard limit allows,
# before the first Wine process starts.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

source "$top/scripts/wine-env.sh"
source "$top/bench/bench-common.sh"

gateway_pid=
bare_pid=
client_server=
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
}
trap stop_all EXIT

# A Wine prefix and a program folder of the benchmark's own (<tree>/wineprefix-bench and
# <tree>/bin-bench, a fresh copy of the built programs): the settings, keys, database and
# logs it makes never reach the run command's prefix and folder.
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
# A fresh key for every run, always under the same id so that runs replace it in the
# benchmark's prefix; peers present its digest. It is kept out of the output.
bench_key_id='{6B3E9C41-2D7A-4F58-9E10-5A8C3B7D2E64}'
ZORB_BENCH_KEY=$("$WINE" gwprovision.exe newkey "$bench_key_id" "relay benchmark" </dev/null | tr -d '\r' | sed -n 2p)
export ZORB_BENCH_KEY
if [ -z "$ZORB_BENCH_KEY" ]; then echo "run-relay: no gateway key was made" >&2; exit 1; fi

"$WINE" gatehub.exe /RunAsApp </dev/null >"$logs/gatehub.log" 2>&1 &
gateway_pid=$!
"$WINE" barerelay.exe "$bare_port" </dev/null >"$logs/barerelay.log" 2>&1 &
bare_pid=$!

# The gateway is ready once it accepts (an empty connection is harmless to it); the bare
# relay says so, since a probe connection would upset its pairing.
ready=
for _ in $(seq 1 200); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$gateway_port") 2>/dev/null && grep -q listening "$logs/barerelay.log"; then
    ready=1
    break
  fi
  kill -0 "$gateway_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "run-relay: the gateway or the bare relay did not start (logs in $logs)" >&2
  exit 1
fi

# The scripted peers run in a Wine prefix of their own. A wineserver serves the socket
# calls of its processes and holds one descriptor per socket: with the peers in the
# gateway's prefix, its wineserver would carry the peers' work as well as the relay's, and
# the file limit would stop one prefix short of 10,000 idle clients.
client_prefix="$build/x86_64/wineprefix-clients"
if [ -n "${BENCH_ONE_PREFIX:-}" ]; then
  client_prefix="$WINEPREFIX"
elif [ ! -f "$client_prefix/.zorb-ready" ]; then
  rm -rf "$client_prefix"
  WINEPREFIX="$client_prefix" "$WINE" wineboot -i </dev/null >"$logs/clients-wineboot.log" 2>&1
  WINEPREFIX="$client_prefix" wineserver -w </dev/null >>"$logs/clients-wineboot.log" 2>&1
  touch "$client_prefix/.zorb-ready"
fi
if [ "$client_prefix" != "$WINEPREFIX" ]; then
  WINEPREFIX="$client_prefix" wineserver -p </dev/null >"$logs/clients-wineserver.log" 2>&1
  client_server=1
  # The prefix's background processes start now, with their output in a file of their own.
  WINEPREFIX="$client_prefix" "$WINE" wineboot </dev/null >"$logs/clients-wineboot-start.log" 2>&1
fi

# The system calls of one relay process per round trip, from the files of
# `strace -ff -y` (one per thread). Socket sends and receives are sendmsg and recvmsg (a
# receive that finds nothing counts too); a request to the wineserver is a write to the
# pipe that every thread of a Wine process writes its requests to, the pipe written most.
# The i/o thread is the thread with the most socket calls.
summarise_calls() {
  local label=$1 echoes=$2
  shift 2
  awk -v label="$label" -v echoes="$echoes" '
    FNR == 1 { tid = FILENAME; sub(/.*\./, "", tid) }
    /^(---|\+\+\+)/ { next }
    {
      name = $0; sub(/\(.*/, "", name)
      if (name !~ /^[a-z_0-9]+$/) next
      calls[tid]++
      tcp = $0 ~ /^[a-z]+\([0-9]+<TCP:/
      if (tcp && name ~ /^(sendmsg|sendto|sendmmsg)$/) sends[tid]++
      else if (tcp && name ~ /^(recvmsg|recvfrom|recvmmsg)$/) { receives[tid]++; if ($0 ~ /= -1 EAGAIN/) empty[tid]++ }
      else if (name == "futex") futexes[tid]++
      else if (name ~ /^writev?$/ && match($0, /^[a-z]+\([0-9]+<pipe:\[[0-9]+\]>/)) {
        pipe = substr($0, RSTART, RLENGTH); sub(/.*\[/, "", pipe); sub(/\].*/, "", pipe)
        writes[tid, pipe]++; pipeWrites[pipe]++
      }
    }
    END {
      best = 0
      for (p in pipeWrites) if (pipeWrites[p] > best) { best = pipeWrites[p]; request = p }
      io = ""; most = -1
      for (t in calls) {
        all["calls"] += calls[t]; all["sends"] += sends[t]; all["receives"] += receives[t]
        all["empty"] += empty[t]; all["futexes"] += futexes[t]; all["requests"] += writes[t, request]
        if (sends[t] + receives[t] > most) { most = sends[t] + receives[t]; io = t }
      }
      if (echoes <= 0) { printf "%-8s no echoes\n", label; exit }
      printf "%-8s %7d %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f | %9.2f %9.2f %9.2f\n", label, echoes,
             all["sends"] / echoes, all["receives"] / echoes, all["empty"] / echoes, all["requests"] / echoes,
             all["futexes"] / echoes, all["calls"] / echoes, (sends[io] + receives[io]) / echoes,
             writes[io, request] / echoes, calls[io] / echoes
    }' "$@"
}

# User and system CPU time of a process in clock ticks, its threads included: "user system".
cpu_ticks() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0 0; return; }
  stat=${stat##*) }
  set -- $stat
  echo "${12} ${13}"
}

# CPU time per round trip of one relay and of the prefix's wineserver, untraced: one run of
# the case through that relay alone.
cpu_per_round_trip() {
  local number=$1 target=$2 pid=$3 out=$4 server relay_before server_before echoes
  server=$(prefix_server)
  relay_before=$(cpu_ticks "$pid")
  server_before=$(cpu_ticks "${server:-0}")
  WINEPREFIX="$client_prefix" "$WINE" relaybench.exe relay --gateway "127.0.0.1:$gateway_port" \
    --bare "127.0.0.1:$bare_port" --seconds "$seconds" --repeat 1 --payload "$payload" --cases "$number" \
    --targets "$target" </dev/null >"$out/cpu-$target.txt" 2>&1 || return 1
  echoes=$(awk -F, '$1 == "csv" { n += $11 } END { print n + 0 }' "$out/cpu-$target.txt")
  echo "$relay_before $(cpu_ticks "$pid") $server_before $(cpu_ticks "${server:-0}")" |
    awk -v label="$target" -v echoes="$echoes" -v tick="$(getconf CLK_TCK)" '{
      if (echoes > 0)
        printf "%-8s %7d echoes: CPU per round trip: relay %4.0f us user + %4.0f us system, wineserver %4.0f us\n",
               label, echoes, ($3 - $1) * 1e6 / tick / echoes, ($4 - $2) * 1e6 / tick / echoes,
               ($7 + $8 - $5 - $6) * 1e6 / tick / echoes
    }'
}

# One relay case through both relays with both processes traced, then the counts per
# round trip (every echo of the run, warm-up included, divides them).
count_calls() {
  local number=$1 out="$logs/calls-case$1" gateway_trace bare_trace
  rm -rf "$out"
  mkdir -p "$out"
  cpu_per_round_trip "$number" gateway "$gateway_pid" "$out" || return 1
  cpu_per_round_trip "$number" bare "$bare_pid" "$out" || return 1
  strace -f -ff -qq -yy -o "$out/gateway" -p "$gateway_pid" 2>"$out/strace-gateway.log" &
  gateway_trace=$!
  strace -f -ff -qq -yy -o "$out/bare" -p "$bare_pid" 2>"$out/strace-bare.log" &
  bare_trace=$!
  for _ in $(seq 1 50); do
    ls "$out"/gateway.* "$out"/bare.* >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 0.5
  local rc=0
  WINEPREFIX="$client_prefix" "$WINE" relaybench.exe relay --gateway "127.0.0.1:$gateway_port" \
    --bare "127.0.0.1:$bare_port" --seconds "$seconds" --repeat 1 --payload "$payload" --cases "$number" \
    </dev/null >"$out/relay.txt" 2>&1 || rc=1
  kill -INT "$gateway_trace" "$bare_trace" 2>/dev/null || true
  wait "$gateway_trace" "$bare_trace" 2>/dev/null || true
  grep -v '^csv,' "$out/relay.txt" | sed -n '/^---/,$p' | sed -n 2p
  echo "per round trip:    echoes     sends  receives  (empty)  requests   futexes     calls | io socket io reqs  io calls"
  local target echoes
  for target in gateway bare; do
    echoes=$(awk -F, -v t="$target" '$1 == "csv" && $3 == t { n += $11 } END { print n + 0 }' "$out/relay.txt")
    summarise_calls "$target" "$echoes" "$out/$target".*
  done
  echo
  return $rc
}

measure_start=$SECONDS
echo "Relay benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, $("$WINE" --version 2>/dev/null || echo wine)"
echo "gateway 127.0.0.1:$gateway_port (pid $gateway_pid), bare relay 127.0.0.1:$bare_port (pid $bare_pid)"
echo "file limit $(ulimit -n) descriptors per process; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

status=0
if [ -n "${BENCH_COUNT_CALLS:-}" ]; then
  command -v strace >/dev/null || { echo "run-relay: BENCH_COUNT_CALLS needs strace" >&2; exit 1; }
  for number in $(echo "${BENCH_CASES:-1,2}" | tr , ' '); do
    count_calls "$number" || status=1
  done
  exit $status
fi
WINEPREFIX="$client_prefix" "$WINE" relaybench.exe relay --gateway "127.0.0.1:$gateway_port" \
  --bare "127.0.0.1:$bare_port" --seconds "$seconds" --repeat "$repeat" --payload "$payload" \
  ${BENCH_CASES:+--cases "$BENCH_CASES"} </dev/null >"$logs/relay.txt" 2>&1 || status=1
grep -v '^csv,' "$logs/relay.txt" || true

if [ -n "$idle_clients" ]; then
  WINEPREFIX="$client_prefix" "$WINE" relaybench.exe idle --gateway "127.0.0.1:$gateway_port" \
    --clients "$idle_clients" --gateway-pid "$gateway_pid" </dev/null >"$logs/idle.txt" 2>&1 || status=1
  grep -v '^csv,' "$logs/idle.txt" || true
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg); build ${build_seconds} s, Wine and" \
  "start-up $((measure_start - build_seconds)) s, measurements $((SECONDS - measure_start)) s"
echo "(one csv line per figure in $logs/relay.txt and $logs/idle.txt)"
exit $status
