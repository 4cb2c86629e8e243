#!/usr/bin/env bash
# The tests' Wine wrapper stops a program that runs to within 10 s of its time-out and
# shows what it printed, so that a test that hangs in CI fails with its output; a program
# that ends passes its exit code on.
set -uo pipefail
build=${ZORB_BUILD:?}/x86_64
run=$build/wine-test-run.sh
child=$build/bin/UiDriver_child.exe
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
echo "PASS"
