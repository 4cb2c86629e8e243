#!/usr/bin/env bash
# A test run leaves the run command's run as it was. A run (of a build tree of its own, as
# run-helpers.sh makes it) with the agent, given a key and an operator through the key tool,
# sends a notification and is stopped by a Ctrl+C: it now has keys, a gateway.db row, logs
# and config.dat in its program folder. Then scripts/test.sh on the same tree runs tests
# whose gateways and key tool write such files and clear the keys, operators and settings of
# their prefix. Afterwards the run's registry (reg export of HKLM\SOFTWARE\Halvorn\Gateway),
# every file of its program folder and below (gateway.db, its rows too, the logs,
# config.dat, the programs) and the settings files of its Windows folder are byte for byte as
# before, while the tests' program folder holds what their gateways wrote; and the next
# plain start listens on the run's own port and says so.
# Environment: ZORB_BUILD (the build tree holding x86_64/bin and x86_64/tests-bin),
# ZORB_TEST_TREE (the run's own tree, kept between runs).
set -euo pipefail
source "$(dirname "$0")/run-helpers.sh"

# What a test could change of the run: its registry, its program folder (every file, with
# its size and checksum) and the settings files of its Windows folder; in $work/NAME.*.
snapshot() {
  local name=$1
  in_stopped_run wine_env_run reg export 'HKLM\SOFTWARE\Halvorn\Gateway' "Z:${work//\//\\}\\$name.reg" /y >/dev/null ||
    fail "$name: reg export failed"
  (cd "$bin" && find . -type f -printf '%s %p\n' | sort -k2 && find . -type f -print0 | sort -z | xargs -0 sha256sum) \
    >"$work/$name.files"
  (cd "$prefix/drive_c/windows" && find . -maxdepth 1 -type f -iname '*.ini' -print0 | sort -z | xargs -0 -r sha256sum) \
    >"$work/$name.ini"
  # Read from a copy: SQLite makes files beside a database it opens, even read-only.
  cp "$bin/gateway.db" "$work/$name.db"
  sqlite3 "$work/$name.db" .dump >"$work/$name.rows" 2>&1 || fail "$name: gateway.db unreadable: $(cat "$work/$name.rows")"
}

step "a run with a key, an operator, the agent and a notification"
rm -f "$bin"/GW[0-9][0-9][0-9].log "$bin/gateway.db" "$bin/config.dat"
gwprovision clear --yes >/dev/null 2>&1
gwprovision addkey UNTOUCHED2345 >/dev/null 2>&1
gwprovision addoperator keeper secret7 0 >/dev/null 2>&1
port=$(free_port)
DISPLAY= start_run run --agent "$port"
sent=$(ZORB_BENCH_KEY=UNTOUCHED2345 in_run gwbroadcast.exe "$port" Sales "kept by the run" 2) ||
  fail "run: gwbroadcast failed: $sent"
grep -qE '^notification [0-9]+ sent to department Sales$' <<<"$sent" || fail "run: no broadcast: $sent"
stop_run run INT
[ -s "$bin/config.dat" ] && [ -s "$bin/gateway.db" ] && ls "$bin"/GW[0-9][0-9][0-9].log >/dev/null 2>&1 ||
  fail "run: no config.dat, gateway.db or log in $bin: $(ls "$bin" | grep -viE '\.(exe|dll)$' | paste -sd' ')"
snapshot before
grep -q 'kept by the run' "$work/before.rows" || fail "run: the notification is not in gateway.db"
iconv -f UTF-16LE -t UTF-8 "$work/before.reg" | grep -q 'keeper' || fail "run: the operator is not in the export"

step "tests on the same tree"
tests_beside_run tests \
  "tools_SamplePeers_test.exe --gtest_filter=SamplePeersTest.WithTheGatewaysKeyTheyRelayAndBroadcast" \
  "gatewaykeys_gwprovision_test.exe --gtest_filter=ProvisionTest.AddedKeysAreLoadedByTheGateway:ProvisionTest.ClearRemovesKeysOperatorsAndSettings:ProvisionReloadTest.*"
[ "$rc" -eq 0 ] && grep -q '100% tests passed, 0 tests failed out of 2' "$work/tests.out" ||
  fail "tests (exit $rc): $(cat "$work/tests.out")"
ls "$tree/tests-bin"/GW[0-9][0-9][0-9].log >/dev/null 2>&1 && [ -s "$tree/tests-bin/gateway.db" ] ||
  fail "tests: their gateways wrote no log or database in their own folder $tree/tests-bin"

step "the run as it was"
snapshot after
cmp -s "$work/before.reg" "$work/after.reg" ||
  fail "the run's registry changed: $(diff <(iconv -f UTF-16LE -t UTF-8 "$work/before.reg") <(iconv -f UTF-16LE -t UTF-8 "$work/after.reg"))"
cmp -s "$work/before.files" "$work/after.files" ||
  fail "the run's program folder changed: $(diff "$work/before.files" "$work/after.files")"
cmp -s "$work/before.ini" "$work/after.ini" ||
  fail "the run's Windows folder settings changed: $(diff "$work/before.ini" "$work/after.ini")"
cmp -s "$work/before.rows" "$work/after.rows" || fail "gateway.db's rows changed: $(diff "$work/before.rows" "$work/after.rows")"

step "the next plain start"
start_run next
grep -q "^gatehub listening on 127.0.0.1:$port " "$work/next.out" || fail "next: not on the run's port $port: $(cat "$work/next.out")"
page "$port" || fail "next: no test page on $port"
stop_run next
echo "PASS"
