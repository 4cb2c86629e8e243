# Sourced by the test and run scripts: a Wine prefix inside a build tree, its persistent
# wineserver and an Xvfb display, started and stopped by this shell only.
# Wine's background processes keep the stdout and stderr of whoever boots the prefix open,
# so everything here runs with its output sent to files, never to our pipe.

wine_env_start() {
  local tree
  tree=$(cd "$1" && pwd)
  export WINEPREFIX="$tree/wineprefix"
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINE=/usr/lib/wine/wine64
  local logs="$tree/wine-logs"
  mkdir -p "$logs"

  # A free X display for windows, dialogs and pop-ups.
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$logs/xvfb.log" 2>&1 &
  ZORB_XVFB_PID=$!
  export DISPLAY=":$n"
  local i
  for i in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

  # A server left over from an interrupted run of this prefix would race the new one.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true

  if [ ! -f "$WINEPREFIX/.zorb-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$WINE" wineboot -i </dev/null >"$logs/wineboot.log" 2>&1
    wineserver -w </dev/null >>"$logs/wineboot.log" 2>&1
    # Windows close at once and get captions; no sound device noise; the fonts dialogs expect.
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >>"$logs/wineboot.log" 2>&1
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f </dev/null >>"$logs/wineboot.log" 2>&1
    wineserver -w </dev/null >>"$logs/wineboot.log" 2>&1
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    touch "$WINEPREFIX/.zorb-ready"
  fi
  wineserver -p </dev/null >"$logs/wineserver.log" 2>&1
  # Start the prefix's background processes (services, device host, and with DISPLAY set
  # the desktop process) now, with
  # their output in a file: a test run under a pipe must not be the one that starts them.
  "$WINE" wineboot </dev/null >"$logs/wineboot-start.log" 2>&1
  ZORB_WINE_STARTED=1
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
}
