#!/usr/bin/env bash
# The run command as a user meets it: scripts/run-gateway.sh started, refused (a word it
# does not understand named), failing on a port that another web server holds (the log's
# reason, a last line saying so, exit 1, the stored listen settings as they were before),
# making a key when none is stored, and stopped by TERM; beside an older failed start's
# lines and rotated logs in its log's folder, failing with its own lines only and then
# listening; with the key tool scripts/gwprovision.sh beside it, and scripts/test.sh
# refused beside it before building;
# with --agent, the agent service beside the gateway, connected in its department and
# taking a broadcast whose pop-up a person answers after a while (gwbroadcast following
# the counters until then), the two configuration programs beside it (scripts/run-config.sh),
# and stopped in order (agent, then gateway, exit 0) by a Ctrl+C, that
# is SIGINT to the run's whole process group; with --console, the console's main dialog
# with this gateway listed, closed with it; scripts/test.sh beside a run whose gateway checks
# operators and holds keys and an operator of the user's, passing a gateway test and leaving
# them as they were; and, in a network namespace of its own where an
# address outside loopback exists, a start that never connects to that address.
# It runs in a build tree of its own (ZORB_TEST_TREE, kept between runs: a copy of the
# programs and a Wine prefix; see run-helpers.sh), never in the run command's own folder or
# prefix nor in the prefix the other tests share, and its gateway writes its log and database
# into a temporary folder.
# Environment: ZORB_BUILD (the build tree holding x86_64/bin), ZORB_TEST_TREE.
set -euo pipefail
source "$(dirname "$0")/run-helpers.sh"

# run_on_taken_port NAME: the run started on a free port that another web server holds (its
# output in $work/NAME.out); sets taken and rc.
run_on_taken_port() {
  taken=$(free_port)
  hold_port "$taken"
  rc=0
  # Bounded: a run fooled by the other server would print its banner and keep running.
  timeout 180 "$top/scripts/run-gateway.sh" "$taken" >"$work/$1.out" 2>&1 || rc=$?
  release_port
}

# A port that another web server holds, until release_port.
hold_port() {
  perl -MIO::Socket::INET -e '
    $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => $ARGV[0], Listen => 5, ReuseAddr => 1) or die;
    while ($c = $s->accept) {
      sysread $c, $request, 4096;
      print $c "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>Another web server</body></html>\r\n";
      close $c;
    }' "$1" &
  holder=$!
  sleep 0.5
}
release_port() {
  kill "$holder"
  wait "$holder" 2>/dev/null || true
  holder=
}

# The agent's pop-up that shows the text, once it is up; fails after 60 s.
popup_with() {
  local i hwnd
  for i in $(seq 1 120); do
    for hwnd in $(ui list --class '#32770' --title 'News - Tidewell' 2>/dev/null | cut -d' ' -f1); do
      if [ "$(ui text --hwnd "$hwnd" 201 2>/dev/null)" = "$1" ]; then
        echo "$hwnd"
        return 0
      fi
    done
    sleep 0.5
  done
  return 1
}

# The log and the database into the temporary folder, through the key tool given.
logs_here() {
  local windows="Z:${work//\//\\}"
  "$@" set LogFilePath "$windows" >/dev/null
  "$@" set DatabaseFile "$windows\\gateway.db" >/dev/null
}

step "bad ports"
# Bad ports are refused before anything starts.
for bad in 0 65536 123456 abc 8443x -1 ""; do
  rc=0
  run_gateway "$bad" >"$work/bad.out" 2>&1 || rc=$?
  [ "$rc" -eq 2 ] && grep -q '^usage:' "$work/bad.out" || fail "port '$bad' not refused (exit $rc)"
done
# Each word it does not understand is named in the first line, the usage follows.
while IFS='|' read -r words said; do
  rc=0
  # shellcheck disable=SC2086
  run_gateway $words >"$work/bad.out" 2>&1 || rc=$?
  [ "$rc" -eq 2 ] && [ "$(head -n 1 "$work/bad.out")" = "$said" ] && sed -n 2p "$work/bad.out" | grep -q '^usage:' ||
    fail "'$words' (exit $rc): $(cat "$work/bad.out")"
done <<'WORDS'
--agnet|run-gateway.sh: there is no option "--agnet"
--agent --consle|run-gateway.sh: there is no option "--consle"
abc|run-gateway.sh: "abc" is not a port
--agent 70000|run-gateway.sh: "70000" is not a port
8443 8444|run-gateway.sh: one port only: "8444" after "8443"
WORDS
rc=0
run_gateway --help >"$work/help.out" 2>&1 || rc=$?
[ "$rc" -eq 0 ] && grep -q '^usage: scripts/run-gateway.sh \[--agent | --console\] \[port\]' "$work/help.out" ||
  fail "--help (exit $rc): $(cat "$work/help.out")"
[ -z "$(prefix_processes)" ] || fail "a refused port started Wine"

step "empty prefix"
# A prefix with nothing stored but where the log and the database go; in a subshell, so
# that this shell's environment never names the prefix.
clear_and_log_here() {
  wine_env_run gwprovision.exe clear --yes
  logs_here wine_env_run gwprovision.exe
}
in_stopped_run clear_and_log_here

step "taken port"
# A port that another web server holds: the run ends with the log's reason and exit code 1,
# its last line saying the start failed, never with the banner; the missing key is made.
run_on_taken_port taken
[ "$rc" -eq 1 ] || fail "taken port: exit code $rc: $(cat "$work/taken.out")"
grep -q "^  .*, Failed to bind to listening port for 127.0.0.1:$taken$" "$work/taken.out" || fail "taken port: no reason from the log: $(cat "$work/taken.out")"
[ "$(tail -n 1 "$work/taken.out")" = "gatehub did not start: Failed to bind to listening port for 127.0.0.1:$taken" ] ||
  fail "taken port: last line: $(tail -n 1 "$work/taken.out")"
grep -qE '^  Key id: \{[0-9a-f-]{36}\}$' "$work/taken.out" || fail "taken port: no key id line"
grep -qE '^  Key: [A-Z2-9]{15}$' "$work/taken.out" || fail "taken port: no key line"
! grep -q $'\r' "$work/taken.out" || fail "taken port: CR in the output"
! grep -q '^gatehub listening' "$work/taken.out" || fail "taken port: banner"
! grep -q 'exit code 0' "$work/taken.out" || fail "taken port: a stop line that reads as success"
[ -z "$(prefix_processes)" ] || fail "taken port: Wine processes left"
# The first start stored nothing it would listen on, as it never started there.
[ "$(stored ListenIPs)" = "(not set)" ] && [ "$(stored ListenMode)" = "(not set)" ] ||
  fail "taken port: listen settings stored: ListenMode $(stored ListenMode), ListenIPs $(stored ListenIPs)"

step "first run"
# A run answers; a second start of the tree is refused and leaves it running.
port=$(free_port)
start_run first "$port"
page "$port" || fail "first: no test page"
! grep -q 'Key' "$work/first.out" || fail "first: a key made though one is stored"
rc=0
run_gateway "$(free_port)" >"$work/second.out" 2>&1 || rc=$?
[ "$rc" -eq 1 ] && grep -q "another run of $tree is up: process $run_pid" "$work/second.out" ||
  fail "second start not refused (exit $rc): $(cat "$work/second.out")"

step "test command beside the run"
# scripts/test.sh on the tree of a running gateway says so before it builds anything.
rc=0
ZORB_ARCHES=x86_64 timeout 60 "$top/scripts/test.sh" >"$work/test-beside.out" 2>&1 || rc=$?
[ "$rc" -eq 1 ] && grep -q "another run of $tree is up: process $run_pid" "$work/test-beside.out" ||
  fail "test.sh beside the run (exit $rc): $(cat "$work/test-beside.out")"
[ ! -e "$tree/CMakeCache.txt" ] || fail "test.sh built beside the run"

step "key tool"
# The key tool beside the running gateway: it uses that wineserver and leaves it up.
[ "$(gwprovision listkeys 2>/dev/null | grep -cE '^\{[0-9a-f-]{36}\}  made by scripts/run-gateway.sh$')" -eq 1 ] ||
  fail "listkeys: $(gwprovision listkeys 2>&1)"
gwprovision clear --yes >/dev/null 2>&1
[ -z "$(gwprovision listkeys 2>/dev/null)" ] || fail "keys left after clear"
kept=$(free_port)
logs_here gwprovision
gwprovision set ListenMode 1 >/dev/null
gwprovision set ListenIPs "127.0.0.1:$kept" >/dev/null
page "$port" || fail "first: no test page after the key tool ran"
stop_run first
grep -q 'Gateway stopped' "$work/GW001.log" || fail "first: no stop lines in its log"

step "third run"
# The next start makes a key again and keeps the listen settings stored.
start_run third
grep -qE '^  Key id: \{' "$work/third.out" || fail "third: no new key"
grep -q "^gatehub listening on 127.0.0.1:$kept " "$work/third.out" || fail "third: settings not kept"
page "$kept" || fail "third: no test page"
stop_run third

step "older logs in the folder"
# The program folder, now the log's folder, holds as its current log the lines of an older
# start that failed, and newer rotated logs full of them (as the tests' gateways once left
# in the run's folder). With files of 1000 bytes this start's lines go on from the current
# file into those, made anew. A start that fails shows only its own lines; the next start
# reports that it listens.
index=$(stored CurrentLogFile)
case "$index" in '' | *[!0-9]*) index=1 ;; esac
gwprovision set LogFilePath "Z:${bin//\//\\}" >/dev/null
gwprovision set LogFileSize 1 >/dev/null
older_failure() {
  local i
  for i in $(seq 1 "$2"); do printf '17-Dec-26, 21:40:%02d, Invalid listen interface specified: 127.0.0.1:99999 \r\n' "$i"; done >"$1"
}
for i in 0 1 2; do
  older_failure "$bin/$(printf 'GW%03d.log' $(((index - 1 + i) % 100 + 1)))" $((i == 0 ? 10 : 20))
done
touch -d '-1 minute' "$bin/$(printf 'GW%03d.log' "$index")"
run_on_taken_port older-failed
[ "$rc" -eq 1 ] && grep -q "Failed to bind to listening port for 127.0.0.1:$taken" "$work/older-failed.out" ||
  fail "older logs: the failed start (exit $rc): $(cat "$work/older-failed.out")"
! grep -q '99999' "$work/older-failed.out" || fail "older logs: the failed start shows older lines: $(cat "$work/older-failed.out")"
start_run older
grep -q "^gatehub listening on 127.0.0.1:$kept " "$work/older.out" || fail "older logs: $(cat "$work/older.out")"
! grep -q '99999' "$work/older.out" || fail "older logs: the start shows older lines: $(cat "$work/older.out")"
stop_run older
[ "$(stored CurrentLogFile)" != "$index" ] || fail "older logs: the starts' lines never went on to the next file"
gwprovision set LogFileSize 100 >/dev/null
gwprovision set CurrentLogFile "$index" >/dev/null
logs_here gwprovision

step "failed start keeps the stored port"
# A port given is stored only when the gateway started there: after a start on a port that
# another program holds, the stored listen settings are as before, and the next plain start
# listens where the stored ones say.
run_on_taken_port taken-again
[ "$rc" -eq 1 ] || fail "taken port again: exit code $rc: $(cat "$work/taken-again.out")"
[ "$(stored ListenIPs)" = "127.0.0.1:$kept" ] && [ "$(stored ListenMode)" = 1 ] ||
  fail "taken port again: ListenMode $(stored ListenMode), ListenIPs $(stored ListenIPs)"

step "agent run"
# The agent beside the gateway: its config.dat names this gateway, its own key and the
# department; the gateway logs it attached there; a broadcast to it is taken.
rm -f "$bin/config.dat"
gwprovision addkey SAMPLEKEY2345 >/dev/null 2>&1
# With no display of the caller's, so that its pop-ups go to the run's own Xvfb.
DISPLAY= ZORB_AGENT_DEPARTMENT=Sales start_run agent --agent "$kept"
# The agent starts after the banner.
for i in $(seq 1 300); do
  ! grep -q '^deskherald running as a service in department Sales' "$work/agent.out" || break
  sleep 0.2
done
grep -q '^deskherald running as a service in department Sales' "$work/agent.out" || fail "agent: not started: $(cat "$work/agent.out")"
config=$(tr -d '\r' <"$bin/config.dat")
grep -qx "gatewayip=127.0.0.1" <<<"$config" && grep -qx "gatewayport=$kept" <<<"$config" &&
  grep -qx "Department=Sales" <<<"$config" && LC_ALL=C grep -qxE "gatewaykey=([9-H][A-P]){15}" <<<"$config" ||
  fail "agent: config.dat: $config"
for i in $(seq 1 150); do
  ! grep -q 'Agent .* \[dept: Sales\] connected' "$work/GW001.log" 2>/dev/null || break
  sleep 0.2
done
grep -q 'Agent .* \[dept: Sales\] connected' "$work/GW001.log" || fail "agent: not attached: $(tail -n 20 "$work/GW001.log")"
sent=$(ZORB_BENCH_KEY=SAMPLEKEY2345 in_run gwbroadcast.exe "$kept" Sales "from the run command's test" 2) ||
  fail "agent: gwbroadcast failed: $sent"
grep -qE '^notification [0-9]+ sent to department Sales$' <<<"$sent" || fail "agent: no broadcast: $sent"
grep -q '^No DISPLAY: the pop-ups appear on this run.s own X display :[0-9]* (Xvfb)' "$work/agent.out" ||
  fail "agent: no word of the pop-ups' display"
popup=$(popup_with "from the run command's test") || fail "agent: no pop-up"
ui click --hwnd "$popup" 202 >/dev/null || fail "agent: OK not pressed"

step "a person's pace"
# As "Try it" sends it: gwbroadcast in the background with 120 s, the pop-up's OK pressed
# later than any fixed wait the sender had (15 or 20 s); it follows the counters until the
# acknowledgement, ends then, and its last line gives the counts.
sent_at=$SECONDS
ZORB_BENCH_KEY=SAMPLEKEY2345 in_run gwbroadcast.exe "$kept" Sales "at a person's pace" 120 >"$work/pace.out" 2>&1 &
pace=$!
popup=$(popup_with "at a person's pace") || fail "pace: no pop-up: $(cat "$work/pace.out")"
[ $((sent_at + 25 - SECONDS)) -le 0 ] || sleep $((sent_at + 25 - SECONDS))
ui click --hwnd "$popup" 202 >/dev/null || fail "pace: OK not pressed"
timeout 60 tail --pid="$pace" -f /dev/null || fail "pace: gwbroadcast still follows 60 s after the OK: $(cat "$work/pace.out")"
wait "$pace" || fail "pace: gwbroadcast failed: $(cat "$work/pace.out")"
grep -qE '^notification [0-9]+: received by 1, acknowledged by 0$' "$work/pace.out" &&
  tail -n 1 "$work/pace.out" | grep -qE '^notification [0-9]+ acknowledged by every agent that received it: received by 1, acknowledged by 1$' ||
  fail "pace: $(cat "$work/pace.out")"
[ $((SECONDS - sent_at)) -lt 100 ] || fail "pace: gwbroadcast waited its whole time"
# Nobody answers: it ends when its time is up, with the counts it has.
ZORB_BENCH_KEY=SAMPLEKEY2345 in_run gwbroadcast.exe "$kept" Sales "nobody answers" 4 >"$work/unanswered.out" 2>&1 ||
  fail "unanswered: gwbroadcast failed: $(cat "$work/unanswered.out")"
tail -n 1 "$work/unanswered.out" | grep -qE '^notification [0-9]+ after 4 s: received by [01], acknowledged by 0$' ||
  fail "unanswered: $(cat "$work/unanswered.out")"

step "configuration programs"
# Both, through scripts/run-config.sh beside the agent run, in its prefix and on its display:
# gatehubsetup shows the run's sheet and ends with 2 on Cancel; heraldsetup shows the agent's
# config.dat (this gateway's port, the department) and ends when closed.
"$top/scripts/run-config.sh" gatehubsetup >"$work/gatehubsetup.out" 2>&1 &
config_pid=$!
sheet=$(ui find --class '#32770' --title 'Corvane Gateway Configuration Utility' --timeout 60000) ||
  fail "gatehubsetup: no sheet: $(cat "$work/gatehubsetup.out")"
ui click --hwnd "$sheet" 2 || fail "gatehubsetup: Cancel not clicked"
rc=0
wait "$config_pid" || rc=$?
[ "$rc" -eq 2 ] && grep -q '^gatehubsetup runs beside the run of ' "$work/gatehubsetup.out" &&
  grep -q '^gatehubsetup ended (exit code 2)$' "$work/gatehubsetup.out" ||
  fail "gatehubsetup (exit $rc): $(cat "$work/gatehubsetup.out")"
"$top/scripts/run-config.sh" heraldsetup >"$work/heraldsetup.out" 2>&1 &
config_pid=$!
dialog=$(ui find --class '#32770' --title 'Notification Agent Configuration' --timeout 60000) ||
  fail "heraldsetup: no dialog: $(cat "$work/heraldsetup.out")"
[ "$(ui text --hwnd "$dialog" 1003)" = "$kept" ] && [ "$(ui text --hwnd "$dialog" 1008)" = Sales ] ||
  fail "heraldsetup: not the agent's config.dat"
ui send WM_CLOSE 0 0 --post --hwnd "$dialog" >/dev/null
timeout 60 tail --pid="$config_pid" -f /dev/null || fail "heraldsetup: still open"
grep -q '^heraldsetup ended (exit code [0-9]*)$' "$work/heraldsetup.out" || fail "heraldsetup: $(cat "$work/heraldsetup.out")"

# A Ctrl+C: the agent stops first, then the gateway through its own stop, and the run ends 0.
stop_run agent INT
order=$(grep -nE '^(stopping deskherald|stopping gatehub|gatehub stopped)' "$work/agent.out" | cut -d: -f2 | paste -sd'|')
[ "$order" = "stopping deskherald...|stopping gatehub...|gatehub stopped (exit code 0)" ] ||
  fail "agent: stop order after Ctrl+C: $order"
disconnected=$(grep -n 'Agent .* \[dept: Sales\] disconnected' "$work/GW001.log" | tail -n 1 | cut -d: -f1)
stopped=$(grep -n 'Gateway stopped' "$work/GW001.log" | tail -n 1 | cut -d: -f1)
[ -n "$disconnected" ] && [ -n "$stopped" ] && [ "$disconnected" -lt "$stopped" ] ||
  fail "agent: the gateway did not outlive the agent: $(tail -n 8 "$work/GW001.log")"

step "console run"
# The console beside the agent, with no display of the caller's: on the run's own Xvfb, with
# this gateway listed; its main dialog comes up and is closed first when the run stops.
DISPLAY= start_run console --console "$kept"
for i in $(seq 1 300); do
  ! grep -q '^console started: ' "$work/console.out" || break
  sleep 0.2
done
title=$(sed -n 's/^console started: \(.* Console\), with this gateway listed as "Local gateway"$/\1/p' "$work/console.out")
[ -n "$title" ] || fail "console: not started: $(cat "$work/console.out")"
grep -q '^No DISPLAY: the pop-ups and the console appear on this run.s own X display :[0-9]* (Xvfb)' "$work/console.out" ||
  fail "console: no word of its own display"
grep -q '^  In the console: type a caption and text, Send Now..., tick Sales, Send;$' "$work/console.out" ||
  fail "console: no directions"
found=$(ui find --class '#32770' --title "$title" --timeout 60000) || fail "console: no main dialog \"$title\""
servers=$(tr -d '\r' <"$prefix/drive_c/windows/${title% Console}.ini")
grep -qx 'Name_0=Local gateway' <<<"$servers" && grep -qx "Address_0=127.0.0.1:$kept" <<<"$servers" &&
  grep -qE '^Key_0=.+' <<<"$servers" || fail "console: server list: $servers"
stop_run console
grep -q '^closing the console...' "$work/console.out" || fail "console: not closed with the gateway"

step "tests beside a changed run"
# The run's gateway checks operators and holds two more keys and an operator, all given
# through the key tool. The test command beside it (not running) runs a gateway test that
# broadcasts with no operator (as most gateway tests do): it passes, in the tests' own
# prefix, and the run's settings, keys and operators are as they were.
gwprovision set EnableUserPolicyForTidewell 1 >/dev/null 2>&1
gwprovision addkey USERKEY2345A >/dev/null 2>&1
gwprovision addkey USERKEY2345B >/dev/null 2>&1
gwprovision addoperator runner secret7 0 >/dev/null 2>&1
[ "$(stored EnableUserPolicyForTidewell)" = 1 ] || fail "changed run: the policy is not stored"
before=$(run_registry)
grep -q 'runner' <<<"$before" || fail "changed run: no operator stored"
tests_beside_run test-changed "tools_SamplePeers_test.exe --gtest_filter=SamplePeersTest.WithTheGatewaysKeyTheyRelayAndBroadcast"
[ "$rc" -eq 0 ] && grep -q '100% tests passed, 0 tests failed out of 1' "$work/test-changed.out" ||
  fail "test.sh beside a changed run (exit $rc): $(cat "$work/test-changed.out")"
after=$(run_registry)
[ "$after" = "$before" ] || fail "changed run: the tests changed the run's registry: $(diff <(echo "$before") <(echo "$after"))"
[ ! -e "$tree/CMakeCache.txt" ] || fail "changed run: test.sh built"
gwprovision set EnableUserPolicyForTidewell 0 >/dev/null 2>&1

step "loopback only"
# In a network namespace of its own, where 192.0.2.1 exists (on its loopback device, so that
# nothing leaves it): the gateway is to listen there, on a port that a recorder holds. The
# start fails with the log's reason, and the run never connected to the recorder.
outside=$(free_port)
rc=0
unshare -n bash -c '
  set -euo pipefail
  ip link set lo up
  ip addr add 192.0.2.1/32 dev lo
  perl -MIO::Socket::INET -e "
    \$s = IO::Socket::INET->new(LocalAddr => q(192.0.2.1), LocalPort => \$ARGV[0], Listen => 5) or die;
    \$| = 1;
    while (\$c = \$s->accept) { print qq(connected\\n); close \$c; }" "$1" >"$2/outside.log" &
  recorder=$!
  sleep 0.5
  "$3/scripts/gwprovision.sh" set ListenIPs "192.0.2.1:$1" >/dev/null
  rc=0
  "$3/scripts/run-gateway.sh" >"$2/outside.out" 2>&1 || rc=$?
  kill "$recorder"
  exit "$rc"
' - "$outside" "$work" "$top" || rc=$?
[ "$rc" -eq 1 ] || fail "loopback only: exit code $rc: $(cat "$work/outside.out")"
grep -q "Failed to bind to listening port for 192.0.2.1:$outside" "$work/outside.out" ||
  fail "loopback only: no reason: $(cat "$work/outside.out")"
[ ! -s "$work/outside.log" ] || fail "loopback only: the run connected to 192.0.2.1:$outside"
gwprovision set ListenIPs "127.0.0.1:$kept" >/dev/null
echo "PASS"
