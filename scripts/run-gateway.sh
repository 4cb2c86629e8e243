#!/usr/bin/env bash
# Sets up, builds and runs the gateway (gatehub.exe /RunAsApp) under Wine as a plain process
# on a loopback port.
#   scripts/run-gateway.sh [--agent | --console] [port]      (--help: the usage)
# A word it does not understand (an option, a port) is named in one line before the usage.
# The first start listens on 127.0.0.1:8443 (or the port given); later starts keep the
# listen settings stored in the registry, and a port given replaces only their port. What
# a start stores counts once the gateway has started there: after a start that failed (or
# was stopped before it listened) the listen settings are as they were before it. When
# the registry holds no gateway key, one is made and printed once ("Key id:", "Key:").
# The banner "gatehub listening on ..." comes only once this gateway says so itself: its
# process runs, its own log of this start says "Listening on" for its addresses and no
# failure, and on a loopback address of them its test page answers with its own text. The
# run connects to loopback addresses only, whatever the listen settings hold: a gateway
# listening elsewhere alone is taken at its log's word. A failed start prints the log's
# reason, stops the gateway, ends with a last line saying that the start failed, and exits
# with 1. Then its log (GW001.log in the program folder, or in LogFilePath) follows.
# Ctrl+C (SIGINT to the run's whole process group, as a terminal sends it), or kill (INT,
# TERM or HUP) of this script, stops the programs in order: the console, the agent, then
# the gateway through its own stop sequence; the script then stops its wineserver and X
# server and exits with 0. The Wine programs and the X server run in a session of their
# own, so that the terminal's signal reaches this script alone. (A script started in the
# background by another script ignores INT: send it TERM.)
# One run per tree at a time: a second start is refused while the first runs.
# --agent also builds the notification agent (deskherald.exe and the DLLs beside it), the
# sample sender gwbroadcast and the UI driver, gives the agent a key of its own (made again
# at each start, never shown), writes its config.dat for this gateway's loopback address and
# the department ZORB_AGENT_DEPARTMENT (default Sales), and runs it as the service
# deskherald of the prefix once the gateway answers; it is stopped and unregistered before
# the gateway stops. The run says which X display the agent's pop-ups use: DISPLAY when it
# is set (a desktop), else an Xvfb display of the run; scripts that attach to the run
# (wine_env_attach of scripts/wine-env.sh) use that display too.
# --console (with the agent of --agent) also builds the console (bulletindesk.exe and the
# component NyxGatewayAgent.dll, registered in the prefix with regsvr32), gives it a key of
# its own (made again at each start, never shown), lists this gateway in the console's
# settings file as "Local gateway", and starts the console once the agent runs; it is closed
# first when the run stops.
# ZORB_BUILD (default build) chooses the build tree; ZORB_WINE_TREE (default
# <build>/x86_64) the folder of the Wine prefix (wineprefix/), its logs (wine-logs/) and
# the run's owner file; ZORB_RUN_NO_BUILD=1 skips the build (the programs must be there).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/run-gateway.sh [--agent | --console] [port]    (a port is a number from 1 to 65535)"
}
# What was wrong, naming the word not understood, then the usage; exit 2.
usage_error() {
  { echo "run-gateway.sh: $1"; usage; } >&2
  exit 2
}
agent=
console=
port=
for word in "$@"; do
  case "$word" in
    --agent) agent=1 ;;
    --console) agent=1; console=1 ;;
    --help | -h) usage; exit 0 ;;
    -[0-9]*) usage_error "\"$word\" is not a port" ;;
    -*) usage_error "there is no option \"$word\"" ;;
    *)
      [ -z "$port" ] || usage_error "one port only: \"$word\" after \"$port\""
      case "$word" in '' | *[!0-9]*) usage_error "\"$word\" is not a port" ;; esac
      [ ${#word} -le 5 ] && [ $((10#$word)) -ge 1 ] && [ $((10#$word)) -le 65535 ] || usage_error "\"$word\" is not a port"
      port=$((10#$word))
      ;;
  esac
done
department=${ZORB_AGENT_DEPARTMENT:-Sales}
if [ -n "$agent" ] && { [ -z "$department" ] || [[ "$department" == *[$'\n\r']* ]]; }; then
  echo "ZORB_AGENT_DEPARTMENT must be one line of text" >&2
  exit 2
fi

build=${ZORB_BUILD:-$top/build}
case "$build" in /*) ;; *) build="$top/$build" ;; esac
tree=${ZORB_WINE_TREE:-$build/x86_64}
bin="$build/x86_64/bin"
source "$top/scripts/wine-env.sh"
mkdir -p "$tree"
# A port given, or the first start's listen settings, are stored for the gateway to read,
# and count only once it has started there: until the banner, every way out of this script
# (a failed start, a signal, an error) puts the listen settings back as they were stored
# before (a value that was missing is removed again).
listen_written=
restore_listen_settings() {
  [ -n "$listen_written" ] || return 0
  listen_written=
  local name
  for name in ListenMode WebPort ListenIPs; do
    if stored_setting "$name"; then
      wine_env_run reg add "$settings_key" /v "Gateway\\$name" /t "$setting_type" /d "$setting_value" /f >/dev/null || true
    else
      wine_env_run reg delete "$settings_key" /v "Gateway\\$name" /f >/dev/null 2>&1 || true
    fi
  done
}
trap 'restore_listen_settings; wine_env_stop' EXIT
# Until the gateway runs a signal just ends the script (and the EXIT trap cleans up).
trap 'exit 130' INT
trap 'exit 143' TERM HUP
# Refused before the build when another run of the tree is up.
wine_env_claim "$(cd "$tree" && pwd)" || exit 1

# What the gateway loads at run time beside itself: the hash library, the trace module,
# the message file and SQLite; and the key tool.
# With --agent, the agent and what it loads beside itself: the transport, the labels and
# its message file.
targets="gatehub gwprovision hashvault zorbtrace brixgwmsg sqlite3"
# With --agent, also the sample sender and the UI driver, for a notification that pops up
# and a press of its OK.
[ -z "$agent" ] || targets="$targets deskherald kestrelnet labelpack eventtexts gwbroadcast uidriver"
# With --console, the console and its component.
[ -z "$console" ] || targets="$targets bulletindesk NyxGatewayAgent"
if [ -z "${ZORB_RUN_NO_BUILD:-}" ]; then
  ZORB_ARCHES=x86_64 ZORB_BUILD="$build" ZORB_TARGETS="$targets" "$top/scripts/build.sh"
fi

# With the agent or the console, their windows go to a desktop when DISPLAY names one.
if [ -n "$agent" ]; then
  wine_env_start "$tree" --keep-display || exit 1
else
  wine_env_start "$tree" || exit 1
fi
cd "$bin"

# The stored settings as reg prints them (before this start changed any); "setting <name>"
# prints the value "Gateway\<name>" and fails when there is none; "stored_setting <name>"
# puts it into setting_value and its type into setting_type.
settings_key='HKLM\SOFTWARE\Halvorn\Gateway\ConfigList\Standard'
settings=$(wine_env_run reg query "$settings_key" 2>/dev/null) || settings=
setting_value=
setting_type=
stored_setting() {
  local line
  while IFS= read -r line; do
    if [[ "$line" =~ ^\ {4}Gateway\\(.+)\ {4}(REG_[A-Z_]+)(\ {4}(.*))?$ ]] && [ "${BASH_REMATCH[1]}" = "$1" ]; then
      setting_type=${BASH_REMATCH[2]}
      setting_value=${BASH_REMATCH[4]}
      return 0
    fi
  done <<<"$settings"
  return 1
}
setting() { stored_setting "$1" && printf '%s\n' "$setting_value"; }
provision() { wine_env_run gwprovision.exe "$@" >/dev/null; }

store_listen() { listen_written=1; provision set "$@"; }

# Listen settings: written when missing; a port given replaces the port of each address.
mode=$(setting ListenMode) || { mode=1; store_listen ListenMode 1; }
case "$mode" in 0x*) mode=$((mode)) ;; esac
if [ "$mode" = 0 ]; then
  webport=$(setting WebPort) || webport=443
  if [ -n "$port" ]; then webport=$port; store_listen WebPort "$port"; fi
  addresses=$(tr ',; \t' '\n' <<<"$webport" | sed -n 's/^\(.\+\)$/0.0.0.0:\1/p')
else
  if ips=$(setting ListenIPs); then
    if [ -n "$port" ]; then
      ips=$(tr ',; \t' '\n' <<<"$ips" | sed -n "s/^\(.*\):[^:]*$/\1:$port/p" | paste -sd,)
      store_listen ListenIPs "$ips"
    fi
  else
    ips="127.0.0.1:${port:-8443}"
    store_listen ListenIPs "$ips"
  fi
  addresses=$(tr ',; \t' '\n' <<<"$ips" | sed '/^$/d')
fi
if [ -z "$addresses" ]; then
  echo "gatehub has no address to listen on: set one, e.g. scripts/gwprovision.sh set ListenIPs 127.0.0.1:8443" >&2
  exit 1
fi

# The address this run reaches the gateway at, for its start check and for the agent and
# the console: the first listen address on 127.0.0.0/8 (0.0.0.0 is reached through
# 127.0.0.1). Scripts send traffic to loopback only: no other address is ever probed.
loopback=
loopback_listen=
while IFS= read -r address; do
  probe_host=${address%:*}
  [ "$probe_host" != 0.0.0.0 ] || probe_host=127.0.0.1
  if [[ "$probe_host" =~ ^127\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$ ]]; then
    loopback="$probe_host:${address##*:}"
    loopback_listen=$address
    break
  fi
done <<<"$addresses"
if [ -n "$agent" ] && [ -z "$loopback" ]; then
  echo "the agent and the console reach the gateway on a loopback address, and it listens on none ($(paste -sd' ' <<<"$addresses")): add one, e.g. scripts/gwprovision.sh set ListenIPs 127.0.0.1:8443" >&2
  exit 1
fi

if [ -z "$(wine_env_run gwprovision.exe listkeys)" ]; then
  echo "A new gateway key (shown only this once; peers present it):"
  ZORB_BUILD="$build" ZORB_WINE_TREE="$tree" ZORB_RUN_NO_BUILD=1 "$top/scripts/gwprovision.sh" newkey \
    "{$(cat /proc/sys/kernel/random/uuid)}" "made by scripts/run-gateway.sh" | sed 's/^/  /'
fi

# The agent's key: an entry of its own, replaced at each start, so that its text is known
# here without ever being shown; the gateway reads it when it starts.
agent_key_id='{5f0c2a7e-8d1b-4e3a-9c66-0a7d3e2b91f4}'
if [ -n "$agent" ]; then
  agent_key=$(wine_env_run gwprovision.exe newkey "$agent_key_id" "agent of scripts/run-gateway.sh" | sed -n 2p)
  [ -n "$agent_key" ] || { echo "no key for the agent" >&2; exit 1; }
  wine_env_run gwprovision.exe agentconfig "$loopback" "$agent_key" "$department" >/dev/null
  agent_key=
fi
# The console's key, made as the agent's is; the component it calls the gateway through is
# registered in the prefix (again at each start, so that it is the one of this build).
console_key_id='{9b3e6d21-47c8-4f0a-b5d2-6e1c8a0f73d5}'
console_title=
if [ -n "$console" ]; then
  wine_env_run regsvr32 /s NyxGatewayAgent.dll >/dev/null || { echo "regsvr32 NyxGatewayAgent.dll failed" >&2; exit 1; }
  console_key=$(wine_env_run gwprovision.exe newkey "$console_key_id" "console of scripts/run-gateway.sh" | sed -n 2p)
  [ -n "$console_key" ] || { echo "no key for the console" >&2; exit 1; }
  ini=$(wine_env_run gwprovision.exe consoleserver "Local gateway" "$loopback" "$console_key") ||
    { echo "the console's settings could not be written" >&2; exit 1; }
  console_key=
  ini=${ini##*\\}
  console_title="${ini%.ini} Console"
fi
# Starts the console as the user would; its output goes to a file.
console_pid=
start_console() {
  (exec setsid "$WINE" bulletindesk.exe) </dev/null >"$tree/wine-logs/bulletindesk.out" 2>&1 &
  console_pid=$!
}
# Closes the console's main dialog as its close box does; ends it when it has not gone in 10 s.
stop_console() {
  [ -n "$console_pid" ] || return 0
  local pid=$console_pid i
  console_pid=
  kill -0 "$pid" 2>/dev/null || return 0
  echo "closing the console..."
  wine_env_run uidriver.exe send WM_CLOSE 0 0 --post --class '#32770' --title "$console_title" --timeout 1000 >/dev/null 2>&1 || true
  for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
# Registers the agent as the service deskherald and starts it; false with the reason when
# it does not start.
start_agent() {
  local out
  wine_env_run deskherald.exe -Service || { echo "deskherald.exe -Service failed" >&2; return 1; }
  out=$(wine_env_run net start deskherald 2>&1) && return 0
  echo "net start deskherald failed: $out" >&2
  return 1
}
agent_running=
stop_agent() {
  [ -n "$agent_running" ] || return 0
  agent_running=
  echo "stopping deskherald..."
  wine_env_run net stop deskherald >/dev/null 2>&1 || true
  wine_env_run deskherald.exe -UnregServer >/dev/null 2>&1 || true
}

# The log: LogFilePath (a Windows path) or the program folder. The gateway writes GWnnn.log
# there, nnn its stored CurrentLogFile (1 to 100, else 1); when that file is full it goes on
# to the next number (after 100, 1) and makes that file anew. So the lines of this start are
# the end of the current file beyond its size now, and the whole of each later file written
# since this start: whatever older starts, rotated files or another program left in the
# folder is never read as this start's.
if logdir=$(setting LogFilePath) && [ -n "$logdir" ]; then
  logdir=$(wine_env_run winepath -u "$logdir")
else
  logdir=$bin
fi
log_index=$(setting CurrentLogFile) || log_index=1
case "$log_index" in 0x[0-9a-fA-F]*) log_index=$((log_index)) ;; '' | *[!0-9]*) log_index=1 ;; *) log_index=$((10#$log_index)) ;; esac
[ "$log_index" -ge 1 ] && [ "$log_index" -le 100 ] || log_index=1
log_file() { printf '%s/GW%03d.log\n' "$logdir" "$1"; }
first_log=$(log_file "$log_index")
log_offset=0
[ ! -f "$first_log" ] || log_offset=$(stat -c %s "$first_log")
start_mark="$tree/wine-logs/gatehub.start"
touch "$start_mark"
# This start's files, in the order it wrote them.
start_logs() {
  local number
  find "$logdir" -maxdepth 1 -name 'GW[0-9][0-9][0-9].log' -newer "$start_mark" -printf '%f\n' 2>/dev/null |
    sed -n 's/^GW\([0-9]\{3\}\)\.log$/\1/p' | while read -r number; do
      number=$((10#$number))
      [ "$number" -lt 1 ] || [ "$number" -gt 100 ] || echo "$(((number - log_index + 100) % 100)) $number"
    done | sort -n | while read -r _ number; do log_file "$number"; done
}
# The file the gateway writes now.
current_log() {
  local last
  last=$(start_logs | tail -n 1)
  echo "${last:-$first_log}"
}
# What the gateway logged since this start, as plain lines (the log ends each with a blank and CR LF).
new_log() {
  local log size
  start_logs | while IFS= read -r log; do
    size=$(stat -c %s "$log" 2>/dev/null) || continue
    if [ "$log" = "$first_log" ] && [ "$size" -ge "$log_offset" ]; then tail -c +$((log_offset + 1)) "$log"; else cat "$log"; fi
  done | sed 's/[[:space:]]*$//'
}

output="$tree/wine-logs/gatehub.out"
# In a session of its own (setsid keeps the pid): the terminal's Ctrl+C must reach this
# script only, which stops the programs in order.
(exec setsid "$WINE" gatehub.exe /RunAsApp) </dev/null >"$output" 2>&1 &
gw=$!
stopping=
# The gateway stops on a console control event, which Wine raises on SIGINT. A second
# signal ends a gateway that does not stop.
stop_gateway() {
  if [ -n "$stopping" ]; then
    echo "gatehub has not stopped: ending it"
    kill -KILL "$gw" 2>/dev/null || true
    return 0
  fi
  stopping=1
  stop_console
  stop_agent
  echo "stopping gatehub..."
  kill -INT "$gw" 2>/dev/null || true
}
trap stop_gateway INT TERM HUP
follower=
# Waits for the gateway to end and stops what is left; "finish failed" ends with the last
# line saying the start failed, and why, instead of the gateway's own exit code.
finish() {
  local how=${1:-}
  rc=0
  while :; do
    rc=0
    wait "$gw" || rc=$?
    kill -0 "$gw" 2>/dev/null || break
  done
  stop_console
  stop_agent
  if [ -n "$follower" ]; then
    sleep 0.5
    kill "$follower" 2>/dev/null || true
    wait "$follower" 2>/dev/null || true
  fi
  if [ "$how" = failed ]; then
    echo "gatehub did not start: $(head -n 1 <<<"$why")" >&2
  else
    echo "gatehub stopped (exit code $rc)"
  fi
}

# The start check, tied to this gateway: its process runs; its own log of this start says
# "Listening on" (the gateway tries every address before it accepts, and ends its start
# with "Using transport protocol version") and names no failure; and the test page of the
# loopback address answers with the gateway's own text, not another server's.
test_page() {
  local fd line
  { exec {fd}<>"/dev/tcp/${loopback%:*}/${loopback##*:}"; } 2>/dev/null || return 1
  printf 'GET /testpage.htm HTTP/1.0\r\n\r\n' >&"$fd" 2>/dev/null || { exec {fd}>&-; return 1; }
  while IFS= read -r -t 5 line <&"$fd"; do
    if [[ "$line" == *"The Corvane Gateway Test Page"* ]]; then
      exec {fd}>&-
      return 0
    fi
  done
  exec {fd}>&-
  return 1
}
failed=
why=
listening=
waited=0
while [ -z "$stopping" ]; do
  log_now=$(new_log)
  why=$(grep -E 'Failed to bind|Invalid listen interface|Failed to start gateway' <<<"$log_now" | sed 's/^[^,]*, [^,]*, //' || true)
  if [ -n "$why" ]; then failed=1; break; fi
  if ! kill -0 "$gw" 2>/dev/null; then
    rc=0
    wait "$gw" || rc=$?
    why="gatehub.exe ended by itself (exit code $rc) before it listened"
    failed=1
    break
  fi
  if grep -q 'Using transport protocol version' <<<"$log_now"; then
    listening=$(sed -n 's/^[^,]*, [^,]*, Listening on //p' <<<"$log_now")
    if [ -z "$listening" ] && grep -q 'perform as a backup' <<<"$log_now"; then
      break
    fi
    if [ -z "$listening" ]; then
      why="its log names no address it listens on"
      failed=1
      break
    fi
    if [ -z "$loopback" ]; then break; fi
    if grep -qxF "$loopback_listen" <<<"$listening" && test_page; then break; fi
  fi
  sleep 0.2
  waited=$((waited + 1))
  [ "$waited" -ne 150 ] || echo "gatehub has not said it listens yet; its log: $(current_log)"
done
if [ -n "$failed" ]; then
  echo "gatehub could not start; its log of this start says:" >&2
  { new_log; [ -n "$(new_log)" ] || tail -n 20 "$output" | tr -d '\r'; } | sed 's/^/  /' >&2
  stop_gateway
  finish failed
  exit 1
fi
if [ -z "$stopping" ]; then
  # Started: what was stored for this start stays.
  listen_written=
  if [ -z "$listening" ]; then
    echo "gatehub running as a backup gateway: it listens once its primary fails (its log says so)"
  elif [ -n "$loopback" ]; then
    echo "gatehub listening on $(paste -sd' ' <<<"$listening") (try: curl http://$loopback/testpage.htm)"
  else
    echo "gatehub listening on $(paste -sd' ' <<<"$listening") (its log says so; this run probes loopback addresses only)"
  fi
  if [ -n "$agent" ]; then
    if start_agent; then
      agent_running=1
      echo "deskherald running as a service in department $department (config.dat in $bin)"
    else
      wine_env_run deskherald.exe -UnregServer >/dev/null 2>&1 || true
      echo "deskherald could not start; the gateway runs without it" >&2
    fi
  fi
  if [ -n "$agent" ]; then
    if [ -n "$ZORB_WINE_OWN_DISPLAY" ]; then
      echo "No DISPLAY: the pop-ups${console:+ and the console} appear on this run's own X display $DISPLAY (Xvfb), not on a desktop;"
      echo "  scripts/wine-env.sh's wine_env_attach \"$tree\" sets DISPLAY=$DISPLAY for uidriver.exe."
    else
      echo "The pop-ups${console:+ and the console} appear on display $DISPLAY."
    fi
  fi
  if [ -n "$console" ]; then
    start_console
    if [ -n "$ZORB_WINE_OWN_DISPLAY" ]; then
      echo "  A picture of the console: (cd $bin && WINEPREFIX=$WINEPREFIX DISPLAY=$DISPLAY $WINE uidriver.exe snap --title '$console_title' console.png)"
    fi
    echo "console started: $console_title, with this gateway listed as \"Local gateway\""
    echo "  In the console: type a caption and text, Send Now..., tick $department, Send;"
    echo "  the pop-up appears; OK; a few seconds later the console's Acknowledgements show 1/1."
  fi
  log=$(current_log)
  echo "Ctrl+C stops it. Its log, $log, follows:"
  start=0
  [ "$log" != "$first_log" ] || start=$log_offset
  # Deaf to the terminal's Ctrl+C, so that it shows the gateway's stop lines.
  (trap '' INT; exec tail -c +$((start + 1)) -F --pid="$gw" "$log") 2>/dev/null > >(trap '' INT; exec sed -u 's/[[:space:]]*$//') &
  follower=$!
fi
finish
if [ -z "$stopping" ]; then
  echo "gatehub ended by itself; see its log and $output" >&2
  exit 1
fi
