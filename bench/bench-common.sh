# Sourced by the benchmark scripts after scripts/wine-env.sh.

# The pid of the wineserver of the prefix in WINEPREFIX (the gateway's and the bare
# programs'), or nothing.
prefix_server() {
  local pid
  for pid in $(pgrep -x 'wineserver(64)?'); do
    if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"
      return
    fi
  done
}
