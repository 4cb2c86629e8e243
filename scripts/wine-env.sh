# Sourced by the test and run scripts: a Wine prefix inside a build tree, its persistent
# wineserver and an Xvfb display, started and stopped by this shell only.
# Wine's background processes keep the stdout and stderr of whoever boots the prefix open,
# so everything here runs with its output sent to files, never to our pipe.
# One shell at a time owns a tree: wine_env_start refuses while another live shell owns it
# (its pid and start time are in <tree>/wine-env.owner), since starting would kill that
# shell's wineserver and every program running in the prefix.
# The X server and the prefix's programs run in a session of their own (setsid, which keeps
# the pid of a command that a script without job control starts with &): a terminal's
# Ctrl+C signals its whole process group, and they must stop in the order the owning
# script gives, not all at once.

# The environment of the tree's prefix, for starting it or for using the one running:
# <tree>/wineprefix, the run command's (and the key tool's), or with a name the tree's
# prefix of that name, <tree>/wineprefix-NAME (the tests' is "tests").
wine_env_vars() {
  local tree
  tree=$(cd "$1" && pwd)
  export WINEPREFIX="$tree/wineprefix${2:+-$2}"
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINE=/usr/lib/wine/wine64
}

# The pid of the live shell that owns the tree, or nothing. A pid alone could have been
# reused since, so the owner file also holds the process's start time.
wine_env_owner() {
  local pid started
  read -r pid started _ 2>/dev/null <"$1/wine-env.owner" || return 0
  [ -n "$pid" ] && [ "$(_wine_env_started "$pid")" = "$started" ] && echo "$pid"
  return 0
}

_wine_env_started() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  set -- $stat
  echo "${20}"
}

# Makes this shell the owner of the tree (under a short lock, so two starts cannot both
# win), or says who owns it and fails.
wine_env_claim() {
  local tree="$1" pid guard
  exec {guard}>"$tree/wine-env.lock"
  flock "$guard"
  pid=$(wine_env_owner "$tree")
  if [ -n "$pid" ] && [ "$pid" != "$$" ]; then
    exec {guard}>&-
    echo "another run of $tree is up: process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | sed 's/ $//')); stop it first (Ctrl+C there, or kill $pid)" >&2
    return 1
  fi
  rm -f "$tree/wine-env.ready"
  echo "$$ $(_wine_env_started $$) ${0##*/}" >"$tree/wine-env.owner"
  exec {guard}>&-
  ZORB_WINE_TREE_OWNED="$tree"
}

# Uses the prefix another shell owns and has started (scripts/gwprovision.sh beside a
# running gateway), and its X display; fails when nobody owns the tree any more, or when
# the owner runs another prefix of the tree (a test run's) than the one asked for.
#   wine_env_attach TREE [NAME]     NAME as for wine_env_vars
wine_env_attach() {
  local tree
  tree=$(cd "$1" && pwd)
  wine_env_vars "$tree" "${2:-}"
  local waited=0
  while [ ! -f "$tree/wine-env.ready" ]; do
    [ -n "$(wine_env_owner "$tree")" ] || return 1
    [ "$waited" -ne 5 ] || echo "waiting for process $(wine_env_owner "$tree") to start the prefix of $tree" >&2
    waited=$((waited + 1))
    sleep 0.2
  done
  [ -n "$(wine_env_owner "$tree")" ] || return 1
  # The display the owner's windows use, so that pictures and clicks reach them, and the
  # prefix it started.
  local display= prefix=
  { read -r display; read -r prefix; } 2>/dev/null <"$tree/wine-env.ready" || true
  [ -z "$prefix" ] || [ "$prefix" = "$WINEPREFIX" ] || return 1
  [ -z "$display" ] || export DISPLAY="$display"
}

# Starts an Xvfb display of our own on the first free number from 90 and exports DISPLAY.
# Another tree may take the same number at the same moment: the server that loses it ends
# at once ("Server is already active"), and the next number is tried. Ours is up once the
# display's lock file names its process and its socket is there.
_wine_env_xvfb() {
  local logs="$1" n=90 i owner
  while [ "$n" -lt 190 ]; do
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$logs/xvfb.log" 2>&1 &
    ZORB_XVFB_PID=$!
    for i in $(seq 1 50); do
      kill -0 "$ZORB_XVFB_PID" 2>/dev/null || break
      owner=$(tr -dc 0-9 2>/dev/null <"/tmp/.X$n-lock") || owner=
      if [ "$owner" = "$ZORB_XVFB_PID" ] && [ -e "/tmp/.X11-unix/X$n" ]; then
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.1
    done
    if kill -0 "$ZORB_XVFB_PID" 2>/dev/null; then
      # Alive but not ready in 5 s: used as before, as a slow start.
      export DISPLAY=":$n"
      return 0
    fi
    wait "$ZORB_XVFB_PID" 2>/dev/null || true
    ZORB_XVFB_PID=
    n=$((n + 1))
  done
  echo "no free X display for Xvfb (see $logs/xvfb.log)" >&2
  return 1
}

# Creates the prefix WINEPREFIX once (kept in the tree for later runs), its output in the
# folder of logs given.
_wine_env_boot() {
  local logs="$1"
  [ ! -f "$WINEPREFIX/.zorb-ready" ] || return 0
  rm -rf "$WINEPREFIX"
  "$WINE" wineboot -i </dev/null >"$logs/wineboot.log" 2>&1
  wineserver -w </dev/null >>"$logs/wineboot.log" 2>&1
  # Windows close at once and get captions; no sound device noise; the fonts dialogs expect.
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >>"$logs/wineboot.log" 2>&1
  "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f </dev/null >>"$logs/wineboot.log" 2>&1
  wineserver -w </dev/null >>"$logs/wineboot.log" 2>&1
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  touch "$WINEPREFIX/.zorb-ready"
}

# wine_env_own_prefix TREE NAME: a second prefix of the tree, <tree>/wineprefix-NAME, for
# tests that need a registry, services and a Running Object Table no other test touches
# (the configuration utility's tests write the gateway's keys and settings, which the
# gateway tests of the shared prefix read meanwhile). The test runner calls it before each
# such test: the first call boots the prefix (once per tree, like the shared one) and starts
# its own wineserver, whose pid and start time go to <tree>/wineprefix-NAME.server; later
# calls find that server running (or start another once it has ended, idle). wine_env_stop
# stops it by that pid. Prints the prefix.
wine_env_own_prefix() {
  local tree name logs pid started rc=0
  tree=$(cd "$1" && pwd)
  name="$2"
  wine_env_vars "$tree"
  export WINEPREFIX="$tree/wineprefix-$name"
  logs="$tree/wine-logs/$name"
  mkdir -p "$logs"
  # The lock is fd 9, closed for everything started under it: a server holding it would
  # keep every later caller waiting.
  exec 9>"$tree/wineprefix-$name.lock"
  flock 9
  read -r pid started _ 2>/dev/null <"$tree/wineprefix-$name.server" || pid=
  if [ -z "$pid" ] || [ "$(_wine_env_started "$pid")" != "$started" ]; then
    # A server left by an interrupted run of this prefix would race the new one.
    wineserver -k </dev/null >/dev/null 2>&1 9>&- || true
    wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
    _wine_env_boot "$logs" 9>&- || rc=1
    if [ "$rc" -eq 0 ]; then
      # Kept 60 s after the last program, so that a run of ctest without scripts/test.sh
      # (which stops it) leaves no server behind; the next test starts one again.
      wineserver -f -p60 </dev/null >"$logs/wineserver.log" 2>&1 9>&- &
      pid=$!
      echo "$pid $(_wine_env_started "$pid")" >"$tree/wineprefix-$name.server"
      "$WINE" wineboot </dev/null >"$logs/wineboot-start.log" 2>&1 9>&- || rc=1
    fi
  fi
  exec 9>&-
  [ "$rc" -eq 0 ] && echo "$WINEPREFIX"
  return "$rc"
}

# wine_env_own_bin FROM TO: makes TO a program folder of one's own, for a script whose
# gateway, agents, console and tools must write nothing into the program folder FROM (the
# run command's <build>/x86_64/bin, where a user's gateway keeps its gateway.db, GW*.log,
# connections.csv, badpacket.log, packet traces, updates\ and Support\, and the agent its
# config.dat). Copies every program and DLL (*.exe, *.dll) of FROM into TO, where it is
# missing or older than FROM's; any other file of either folder is neither copied nor
# touched. Run the programs from TO (cd TO, or ZORB_BUILD=<tree> with TO as
# <tree>/x86_64/bin for the run and key-tool scripts), in a prefix of one's own too.
# Prints TO as a full path; fails when TO is FROM or FROM holds no program.
wine_env_own_bin() {
  local from to
  from=$(cd "$1" 2>/dev/null && pwd) || { echo "wine_env_own_bin: no folder $1" >&2; return 1; }
  mkdir -p "$2" && to=$(cd "$2" && pwd) || return 1
  if [ "$from" = "$to" ]; then
    echo "wine_env_own_bin: $to is the folder it would copy" >&2
    return 1
  fi
  local programs=()
  mapfile -t programs < <(find "$from" -maxdepth 1 -type f \( -iname '*.exe' -o -iname '*.dll' \))
  if [ "${#programs[@]}" -eq 0 ]; then
    echo "wine_env_own_bin: no programs in $from (build first)" >&2
    return 1
  fi
  cp -p -u -t "$to" "${programs[@]}" || return 1
  echo "$to"
}

# Stops the servers that wine_env_own_prefix started for the tree, each by its recorded pid.
_wine_env_stop_own_prefixes() {
  local tree="$1" server pid started waited
  for server in "$tree"/wineprefix-*.server; do
    [ -f "$server" ] || continue
    read -r pid started _ 2>/dev/null <"$server" || pid=
    if [ -n "$pid" ] && [ "$(_wine_env_started "$pid")" = "$started" ]; then
      WINEPREFIX="${server%.server}" wineserver -k </dev/null >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
      waited=0
      while [ "$waited" -lt 100 ] && [ "$(_wine_env_started "$pid")" = "$started" ]; do
        sleep 0.1
        waited=$((waited + 1))
      done
    fi
    rm -f "$server"
  done
}

# wine_env_start TREE [--keep-display] [--prefix NAME]: with --keep-display and DISPLAY
# set, the prefix's windows go to that display (a desktop) and no Xvfb is started;
# otherwise to an Xvfb of our own. ZORB_WINE_OWN_DISPLAY is 1 when the display is our own
# Xvfb. With --prefix, the tree's prefix of that name (as for wine_env_vars) is started
# instead of the run command's; the tree is claimed either way, since both use its programs.
wine_env_start() {
  local tree keep_display= name=
  tree=$(cd "$1" && pwd)
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      --keep-display) keep_display=1; shift ;;
      --prefix) name=$2; shift 2 ;;
      *) echo "wine_env_start: no option $1" >&2; return 1 ;;
    esac
  done
  wine_env_claim "$tree" || return 1
  wine_env_vars "$tree" "$name"
  local logs="$tree/wine-logs${name:+/$name}"
  mkdir -p "$logs"

  # An X display for windows, dialogs and pop-ups.
  if [ -n "$keep_display" ] && [ -n "${DISPLAY:-}" ]; then
    ZORB_WINE_OWN_DISPLAY=
  else
    _wine_env_xvfb "$logs" || return 1
    ZORB_WINE_OWN_DISPLAY=1
  fi

  # A server left over from an interrupted run of this prefix would race the new one.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true

  _wine_env_boot "$logs"
  wineserver -p </dev/null >"$logs/wineserver.log" 2>&1
  # Start the prefix's background processes (services, device host, and with DISPLAY set
  # the desktop process) now, with
  # their output in a file: a test run under a pipe must not be the one that starts them.
  # In a session of their own, as the programs of the prefix started later are.
  setsid "$WINE" wineboot </dev/null >"$logs/wineboot-start.log" 2>&1
  ZORB_WINE_STARTED=1
  printf '%s\n' "${DISPLAY:-}" "$WINEPREFIX" >"$tree/wine-env.ready"
}

# Runs a console program of the prefix and prints its output as plain lines (Windows
# line ends stripped). Its output goes through files, never a pipe a Wine process could
# keep open. Wine's own complaints at a process's exit ("wine client error:...") are
# dropped: WINEDEBUG does not silence them. Returns the program's exit code.
wine_env_run() {
  local out err rc=0
  out=$(mktemp) err=$(mktemp)
  "$WINE" "$@" </dev/null >"$out" 2>"$err" || rc=$?
  tr -d '\r' <"$out"
  tr -d '\r' <"$err" | grep -v '^wine client error:' >&2 || true
  rm -f "$out" "$err"
  return "$rc"
}

wine_env_stop() {
  if [ -n "${ZORB_WINE_STARTED:-}" ]; then
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    ZORB_WINE_STARTED=
  fi
  if [ -n "${ZORB_XVFB_PID:-}" ]; then
    kill "$ZORB_XVFB_PID" 2>/dev/null || true
    wait "$ZORB_XVFB_PID" 2>/dev/null || true
    ZORB_XVFB_PID=
  fi
  if [ -n "${ZORB_WINE_TREE_OWNED:-}" ]; then
    _wine_env_stop_own_prefixes "$ZORB_WINE_TREE_OWNED"
    rm -f "$ZORB_WINE_TREE_OWNED/wine-env.ready"
    [ "$(wine_env_owner "$ZORB_WINE_TREE_OWNED")" != "$$" ] || rm -f "$ZORB_WINE_TREE_OWNED/wine-env.owner"
    ZORB_WINE_TREE_OWNED=
  fi
}
