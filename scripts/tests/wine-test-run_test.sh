#!/usr/bin/env bash
# The tests' Wine wrapper stops a program that runs to within 10 s of its time-out and
# shows what it printed, so that a test that hangs in CI fails with its output; a program
# that ends passes its exit code on; a run in which Wine itself crashed is made again.
set -uo pipefail
build=${ZORB_BUILD:?}/x86_64
run=$build/wine-test-run.sh
child=$build/tests-bin/UiDriver_child.exe
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

started=$(date +%s)
"$run" --limit 15 "$child" busy-window "wine-test-run test" 120000 >"$work/out" 2>"$work/err"
rc=$?
took=$(($(date +%s) - started))
[ "$rc" -eq 124 ] || fail "a program past its limit: exit code $rc, not 124"
[ "$took" -lt 40 ] || fail "stopped after $took s"
grep -q '^reached' "$work/out" || fail "what the program printed before it was stopped is not shown"
grep -q 'ran within 10 s of its time-out of 15 s and was stopped' "$work/err" || fail "no word of the stop"

"$run" --limit 60 "$child" busy-window "wine-test-run test" 100 >"$work/out" 2>"$work/err"
rc=$?
[ "$rc" -eq 0 ] || fail "a program that ends by itself: exit code $rc"
grep -q '^reached' "$work/out" || fail "its output is not shown"
"$run" --limit 60 "$child" no-such-scenario >/dev/null 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "an exit code of 1 is passed on as $rc"

# Wine's process killed by SIGSEGV once: the wrapper's copy runs a stand-in for Wine that
# crashes on its first start, and the program's second run counts.
cat >"$work/crashing-wine" <<'EOF'
#!/bin/sh
n=$(cat "$0.runs" 2>/dev/null || echo 0)
echo $((n + 1)) >"$0.runs"
echo "run $((n + 1))"
[ "$n" -gt 0 ] && exit 0
kill -SEGV $$
EOF
chmod +x "$work/crashing-wine"
sed "s|^wine=.*|wine=\"$work/crashing-wine\"|" "$run" >"$work/wrapper.sh"
sh "$work/wrapper.sh" --limit 60 program.exe >"$work/out" 2>"$work/err"
rc=$?
runs=$(cat "$work/crashing-wine.runs")
[ "$rc" -eq 0 ] || fail "after Wine crashed once: exit code $rc, not the second run's 0"
[ "$runs" = 2 ] || fail "the program was run $runs times, not twice"
grep -q '^run 2' "$work/out" || fail "the second run's output is not shown"
grep -q 'Wine crashed (SIGSEGV) running program.exe (attempt 1)' "$work/err" || fail "no word of the crash"
grep -q '^run 1' "$work/err" || fail "the crashed run's output is not shown"
echo "PASS"
