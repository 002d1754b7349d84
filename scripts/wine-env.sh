# Sourced by the scripts that run Windows programs: a Wine prefix of the build's
# own with one wineserver that every run using the prefix shares.
#
# Any number of runs may use one prefix at once (quellon-play, the tests, the
# demo, the benchmarks): each holds a shared lock on the prefix while it uses it,
# and only the last one to leave ends the wineserver. Entering and leaving take a
# second lock, one run at a time, so a run never joins a server that is being
# ended. The locks die with their holder, so a killed run blocks nobody.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINE=/usr/lib/wine/wine64
# wineserver is not on PATH in Debian's wine64 package.
export WINESERVER=/usr/lib/wine/wineserver
wine_log="$root/build/wine-services.log"
mkdir -p "$root/build"

# For the scripts whose programs show windows (tests, benchmarks): a prefix of
# their own with an Xvfb display that lives as long as its wineserver, so that
# no run without a display shares their Wine desktop, and no run ends the
# display while another still draws on it.
quellon_wine_start() {
  export WINEPREFIX="$root/build/wineprefix-xvfb"
  quellon_wine_enter xvfb
}

quellon_wine_stop() {
  quellon_wine_leave
}

# Joins the prefix: sets it up once, starts its wineserver and Wine's service
# processes unless they run already. With "xvfb", also the display that goes with
# them (DISPLAY is set to it).
quellon_wine_enter() {
  local want_display=${1:-}
  mkdir -p "$WINEPREFIX"
  exec {quellon_gate_fd}>>"$WINEPREFIX/.quellon-gate.lock"
  exec {quellon_users_fd}>>"$WINEPREFIX/.quellon-users.lock"
  flock "$quellon_gate_fd"
  flock -s "$quellon_users_fd"
  local state="$WINEPREFIX/.quellon-server" server_pid="" display="" xvfb_pid=""
  [ -f "$state" ] && read -r server_pid display xvfb_pid <"$state"
  if [ -z "$server_pid" ] || ! kill -0 "$server_pid" 2>/dev/null; then
    display="" xvfb_pid=""
    [ "$want_display" = xvfb ] && quellon_start_xvfb
    # In a session of its own: Ctrl+C in a terminal reaches the run's own
    # processes, never the server that other runs share (which would end them).
    setsid "$WINESERVER" -f -p >>"$wine_log" 2>&1 </dev/null {quellon_gate_fd}>&- {quellon_users_fd}>&- &
    server_pid=$!
    echo "$server_pid $display $xvfb_pid" >"$state"
    quellon_wine_prefix
    # Wine's service processes start with the first Wine program and must not
    # hold the caller's output open: start them here, with their output in the log.
    "$WINE" wineboot >>"$wine_log" 2>&1 </dev/null {quellon_gate_fd}>&- {quellon_users_fd}>&-
  fi
  [ -n "$display" ] && export DISPLAY=$display
  flock -u "$quellon_gate_fd"
}

# Leaves the prefix; the last run to leave ends the wineserver (with every
# Wine process of the prefix) and its display.
quellon_wine_leave() {
  [ -n "${quellon_users_fd:-}" ] || return 0
  flock "$quellon_gate_fd"
  flock -u "$quellon_users_fd"
  if flock -n -x "$quellon_users_fd"; then
    local state="$WINEPREFIX/.quellon-server" server_pid="" display="" xvfb_pid=""
    [ -f "$state" ] && read -r server_pid display xvfb_pid <"$state"
    # Only a server that a run started: one that a user started by hand is theirs.
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
      "$WINESERVER" -k >/dev/null 2>&1 || true
      "$WINESERVER" -w >/dev/null 2>&1 || true
    fi
    [ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null || true; }
    rm -f "$state"
  fi
  exec {quellon_users_fd}>&- {quellon_gate_fd}>&-
  quellon_users_fd=""
}

# An Xvfb on the first free display, its own session like the server's.
quellon_start_xvfb() {
  local number=99
  while [ -e /tmp/.X11-unix/X$number ] || [ -e /tmp/.X$number-lock ]; do number=$((number + 1)); done
  setsid Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >"$root/build/xvfb.log" 2>&1 </dev/null \
    {quellon_gate_fd}>&- {quellon_users_fd}>&- &
  xvfb_pid=$!
  display=":$number"
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$number ] && break; sleep 0.1; done
  export DISPLAY=$display
}

# Makes the prefix once: its set-up, and no window manager's 2 s wait after each
# closed window under Xvfb (unmanaged windows).
quellon_wine_prefix() {
  [ -f "$WINEPREFIX/.quellon-ready" ] && return
  "$WINE" wineboot -i >>"$wine_log" 2>&1 </dev/null {quellon_gate_fd}>&- {quellon_users_fd}>&-
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$wine_log" 2>&1 </dev/null \
    {quellon_gate_fd}>&- {quellon_users_fd}>&-
  touch "$WINEPREFIX/.quellon-ready"
}
