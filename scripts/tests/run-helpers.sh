# Sourced by the tests of the run command (run-gateway_test.sh, run-untouched_test.sh): a
# run of their own and the helpers that start, drive and stop it.
# The run lives in a build tree of its own, ZORB_TEST_TREE (kept between test runs, so its
# prefix boots once): <ZORB_TEST_TREE>/x86_64/bin holds a copy of the programs of the build
# tree ZORB_BUILD (wine_env_own_bin), <ZORB_TEST_TREE>/x86_64/wineprefix is its prefix. The
# scripts are pointed at it through ZORB_BUILD, so nothing of the build tree's own run (its
# program folder, prefix and database) is ever written.
# After sourcing: top (the clone), built (the build tree whose programs are tested), tree
# (<ZORB_TEST_TREE>/x86_64), bin, prefix, work (a temporary folder, removed at the end).
: "${ZORB_BUILD:?}" "${ZORB_TEST_TREE:?}"
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$top/scripts/wine-env.sh"
built=$(cd "$ZORB_BUILD" && pwd)
mkdir -p "$ZORB_TEST_TREE/x86_64"
ZORB_BUILD=$(cd "$ZORB_TEST_TREE" && pwd)
tree="$ZORB_BUILD/x86_64"
bin="$tree/bin"
prefix="$tree/wineprefix"
unset ZORB_WINE_TREE
export ZORB_BUILD ZORB_RUN_NO_BUILD=1
wine_env_own_bin "$built/x86_64/bin" "$bin" >/dev/null || exit 1
work=$(mktemp -d)
holder=
run_pid=

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "[${SECONDS}s] $*"; }

# Every process of the prefix (the runs' Xvfb, wineserver and programs inherit WINEPREFIX).
prefix_processes() {
  grep -lzxF "WINEPREFIX=$prefix" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/\([0-9]*\)/environ$|\1|' || true
}

# Whatever happened: the runs asked to stop, then anything of the prefixes ended.
cleanup() {
  local pid i
  for pid in $(jobs -p); do kill -TERM "$pid" 2>/dev/null || true; done
  for i in $(seq 1 100); do [ -n "$(jobs -pr)" ] || break; sleep 0.2; done
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  WINEPREFIX="$prefix" wineserver -k </dev/null >/dev/null 2>&1 || true
  WINEPREFIX="$prefix-tests" wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -f "$tree/CTestTestfile.cmake"
  for pid in $(prefix_processes); do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  perl -MIO::Socket::INET -e 'print IO::Socket::INET->new(LocalAddr => "127.0.0.1", Listen => 1)->sockport, "\n"'
}

run_gateway() { "$top/scripts/run-gateway.sh" "$@"; }
# A program of the run's folder in the prefix of the run that is up, attached as a user's
# shell is.
in_run() {
  (
    wine_env_attach "$tree"
    cd "$bin"
    wine_env_run "$@"
  )
}
ui() { in_run uidriver.exe "$@"; }
gwprovision() { "$top/scripts/gwprovision.sh" "$@"; }

# The test page through bash alone.
page() {
  local fd text
  { exec {fd}<>"/dev/tcp/127.0.0.1/$1"; } 2>/dev/null || return 1
  printf 'GET /testpage.htm HTTP/1.0\r\n\r\n' >&"$fd"
  text=$(timeout 10 cat <&"$fd") || true
  exec {fd}>&-
  [[ "$text" == *"Test Page"* ]]
}

# Starts a run in the background (its output in $work/<name>.out) and waits for its banner.
# The run is started as a terminal starts a command: the leader of a process group (and
# session) of its own, so that a Ctrl+C can go to the whole group as a terminal sends it,
# and with INT at its default (a script's & alone would start it deaf to INT).
start_run() {
  local name=$1 i
  shift
  setsid perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die "$ARGV[0]: $!\n"' "$top/scripts/run-gateway.sh" "$@" \
    >"$work/$name.out" 2>&1 &
  run_pid=$!
  for i in $(seq 1 600); do
    grep -q '^gatehub listening on' "$work/$name.out" && return 0
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.2
  done
  local rc="still running"
  if ! kill -0 "$run_pid" 2>/dev/null; then
    rc=0
    wait "$run_pid" || rc=$?
    rc="exit code $rc"
  fi
  cat "$work/$name.out" >&2
  fail "$name: no banner ($rc, $(wc -c <"$work/$name.out") bytes of output)"
}

# stop_run NAME [INT]: TERM to the script, or with INT a Ctrl+C: SIGINT to its whole group.
stop_run() {
  local name=$1 rc=0
  if [ "${2:-}" = INT ]; then kill -INT -- "-$run_pid"; else kill -TERM "$run_pid"; fi
  timeout 90 tail --pid="$run_pid" -f /dev/null || fail "$name: still running 90 s after TERM"
  wait "$run_pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "$name: exit code $rc after ${2:-TERM}: $(tail -n 5 "$work/$name.out")"
  grep -q '^gatehub stopped (exit code 0)' "$work/$name.out" || fail "$name: no stop line"
  [ -z "$(prefix_processes)" ] || fail "$name: Wine processes of the prefix left: $(prefix_processes)"
  [ ! -e "$tree/wine-env.owner" ] || fail "$name: the tree is still claimed"
}

# The stored value of a setting as the key tool's settings shows it.
# A prefix that a run has just left may still be ending as the key tool attaches to it: the
# tool is asked again, twice at most, and what it said is shown when it never answered.
stored() {
  local out tries
  for tries in 1 2 3; do
    if out=$(gwprovision settings 2>"$work/stored.err"); then
      awk -F'\t' -v name="$1" '$1 == name { print $4 }' <<<"$out"
      return 0
    fi
    sleep 1
  done
  echo "stored $1: gwprovision settings failed: $(cat "$work/stored.err")" >&2
  return 1
}

# A command of the run's prefix with nothing else running: the prefix is started for it and
# stopped after; in a subshell, so that this shell's environment never names the prefix.
in_stopped_run() {
  (
    wine_env_start "$tree" >/dev/null
    trap wine_env_stop EXIT
    cd "$bin"
    "$@"
  )
}

# Everything stored for the gateway and the programs beside it, as reg prints it, read in
# the run's prefix with nothing running.
run_registry() { in_stopped_run wine_env_run reg query 'HKLM\SOFTWARE\Halvorn' /s; }

# tests_beside_run NAME TEST...: scripts/test.sh on the run's tree (refused while the run is
# up; nothing is built), with a ctest file of the given test programs of the build tree
# (each "program.exe --gtest_filter=..."), copied into the tree's own tests-bin beside a copy
# of the programs: they run there as in a build tree, in the tree's prefix for tests. The
# output goes to $work/NAME.out; sets rc.
tests_beside_run() {
  local name=$1 line exe filter n=0
  shift
  local tests="$tree/tests-bin"
  wine_env_own_bin "$built/x86_64/bin" "$tests" >/dev/null || fail "$name: no copy of the programs"
  : >"$tree/CTestTestfile.cmake"
  for line in "$@"; do
    exe=${line%% *}
    filter=${line#* }
    cp -p -u "$built/x86_64/tests-bin/$exe" "$tests/" || fail "$name: no $exe in $built/x86_64/tests-bin"
    n=$((n + 1))
    cat >>"$tree/CTestTestfile.cmake" <<CTEST
add_test(BesideTheRun$n "$built/x86_64/wine-test-run.sh" "--limit" "150" "$tests/$exe" "$filter")
set_tests_properties(BesideTheRun$n PROPERTIES WORKING_DIRECTORY "$tests" TIMEOUT 150)
CTEST
  done
  rc=0
  ZORB_ARCHES=x86_64 timeout 400 "$top/scripts/test.sh" >"$work/$name.out" 2>&1 || rc=$?
  rm -f "$tree/CTestTestfile.cmake"
}
