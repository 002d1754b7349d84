# Sourced by the scripts that run Windows programs: a Wine prefix of the build's
# own with one wineserver that every run using the prefix shares.
#
# Any number of runs may use one prefix at once (quellon-play, the tests, the
# demo, the benchmarks): each holds a shared lock on the prefix while it uses it,
# and only the last one to leave ends the wineserver. Entering and leaving take a
# second lock, one run at a time, so a run never joins a server that is being
# ended. The locks die with their holder, so a killed run blocks nobody.
#
# QUELLON_WINE_ARCH=win32 selects 32-bit Wine for the 32-bit build's programs,
# with prefixes (and a services log) of their own: build/wineprefix32 and so on.
# The default is wine64.
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
if [ "${QUELLON_WINE_ARCH:-win64}" = win32 ]; then
  quellon_wine_suffix=32
  export WINEARCH=win32
  export WINE=/usr/lib/wine/wine
else
  quellon_wine_suffix=""
  export WINE=/usr/lib/wine/wine64
fi
export WINEPREFIX="$root/build/wineprefix$quellon_wine_suffix"
# QUELLON_WINEDEBUG names Wine's debug channels for a diagnosis (e.g. err+all);
# the programs' own output is then mixed with Wine's.
export WINEDEBUG=${QUELLON_WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
# wineserver is not on PATH in Debian's Wine packages.
export WINESERVER=/usr/lib/wine/wineserver
wine_log="$root/build/wine-services$quellon_wine_suffix.log"
mkdir -p "$root/build"

# For the scripts whose programs show windows (tests, benchmarks): a prefix of
# their own with an Xvfb display that lives as long as its wineserver, so that
# no run without a display shares their Wine desktop, and no run ends the
# display while another still draws on it.
quellon_wine_start() {
  export WINEPREFIX="$root/build/wineprefix-xvfb$quellon_wine_suffix"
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
    quellon_start_server
    echo "$server_pid $display $xvfb_pid" >"$state"
    quellon_wine_prefix
    # Wine's service processes start with the first Wine program and must not
    # hold the caller's output open: start them here, with their output in the log,
    # errors included, its notes of what it has not implemented left out (they
    # outlive the run, and nothing else would show them).
    WINEDEBUG=${QUELLON_WINEDEBUG:-fixme-all} "$WINE" wineboot >>"$wine_log" 2>&1 </dev/null \
      {quellon_gate_fd}>&- {quellon_users_fd}>&-
    quellon_wine_settle
  fi
  [ -n "$display" ] && export DISPLAY=$display
  quellon_joined_server=$(quellon_server_holder)
  quellon_wine_note "joins server ${quellon_joined_server:-(none)}"
  # Closed, not only unlocked: a lock belongs to the open file, so a Wine process
  # started later that inherited it (Wine's services outlive the run that started
  # them) would hold the gate for every run after it once the leave locks it again.
  flock -u "$quellon_gate_fd"
  exec {quellon_gate_fd}>&-
}

# Leaves the prefix; the last run to leave ends the wineserver (with every
# Wine process of the prefix) and its display.
quellon_wine_leave() {
  [ -n "${quellon_users_fd:-}" ] || return 0
  exec {quellon_gate_fd}>>"$WINEPREFIX/.quellon-gate.lock"
  flock "$quellon_gate_fd"
  flock -u "$quellon_users_fd"
  if flock -n -x "$quellon_users_fd"; then
    local state="$WINEPREFIX/.quellon-server" server_pid="" display="" xvfb_pid=""
    [ -f "$state" ] && read -r server_pid display xvfb_pid <"$state"
    # Only a server that a run started: one that a user started by hand is theirs.
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
      quellon_wine_note "leaves last and ends server $server_pid"
      "$WINESERVER" -k >/dev/null 2>&1 || true
      "$WINESERVER" -w >/dev/null 2>&1 || true
    else
      quellon_wine_note "leaves last; $([ -n "$server_pid" ] && echo "server $server_pid ended already" ||
        echo "no server of the runs' own to end")"
    fi
    [ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null || true; }
    rm -f "$state"
  else
    quellon_wine_note "leaves server ${quellon_joined_server:-(none)}"
  fi
  exec {quellon_users_fd}>&- {quellon_gate_fd}>&-
  quellon_users_fd=""
}

# The folder where the prefix's wineserver keeps its lock and socket, as Wine
# names it: the prefix's device and inode, under /tmp/.wine-UID (Debian's Wine
# names that parent at random and writes the name into the prefix).
quellon_server_dir() {
  local dev ino base="/tmp/.wine-$(id -u)"
  read -r dev ino < <(stat -c '%d %i' "$WINEPREFIX")
  [ -f "$WINEPREFIX/wineserver" ] && base="/tmp/$(cat "$WINEPREFIX/wineserver")"
  printf '%s/server-%x-%x\n' "$base" "$dev" "$ino"
}

# The pid of the process that holds the prefix's server lock (the server every
# Wine program of the prefix talks to), or nothing.
quellon_server_holder() {
  local lock
  lock="$(quellon_server_dir)/lock"
  [ -e "$lock" ] || return 0
  awk -v inode="$(stat -c %i "$lock")" \
    '$2 == "POSIX" { n = split($6, id, ":"); if (id[n] == inode) { print $5; exit } }' /proc/locks
}

# Waits until a server holds the prefix and listens on its socket; prints its pid
# (nothing when the server just started gave up and none holds the prefix).
quellon_wait_for_server() {  # pid of the server just started
  local holder=""
  for _ in $(seq 600); do
    holder=$(quellon_server_holder)
    [ -n "$holder" ] && [ -S "$(quellon_server_dir)/socket" ] && break
    [ -z "$holder" ] && ! kill -0 "$1" 2>/dev/null && break
    sleep 0.1
  done
  echo "$holder"
}

# Starts the prefix's wineserver and sets server_pid once it holds the prefix.
# Recorded only then: a Wine program started before then finds no server and
# starts one of its own, which ends with its last program (while the next run may
# be joining it) and is not the server recorded. A server that held the prefix
# before ours (one a user started) is used but not recorded: it is not ours to end.
quellon_start_server() {
  local started holder=""
  server_pid=""
  for _ in 1 2 3; do
    # In a session of its own: Ctrl+C in a terminal reaches the run's own
    # processes, never the server that other runs share (which would end them).
    setsid "$WINESERVER" -f -p >>"$wine_log" 2>&1 </dev/null {quellon_gate_fd}>&- {quellon_users_fd}>&- &
    started=$!
    holder=$(quellon_wait_for_server "$started")
    [ -n "$holder" ] && break
  done
  [ "$holder" = "$started" ] && server_pid=$started
  quellon_wine_note "starts server ${holder:-(none)}$([ -n "$holder" ] && [ "$holder" != "$started" ] &&
    echo " (not its own: $started)")"
}

# The first Wine programs on a fresh server now and then end at once with status
# 1 and no word (within 20 ms, the server staying up), or find no window driver,
# while the service processes wineboot started are still coming up. A small
# program is therefore run first, again until it succeeds (three tries), before
# any run is let in; each failure is noted in the services log.
quellon_wine_settle() {
  local try status
  for try in 1 2 3; do
    "$WINE" cmd.exe /c exit 0 >>"$wine_log" 2>&1 </dev/null {quellon_gate_fd}>&- {quellon_users_fd}>&-
    status=$?
    [ "$status" = 0 ] && return 0
    quellon_wine_note "settling the new server: try $try exited $status"
  done
  return 0
}

# A line in the services log, with the time to the millisecond: the joins and
# leaves of the runs, in the order the gate let them through.
quellon_wine_note() {  # text
  echo "$(date -u +%T.%3N) quellon: run $$ $1" >>"$wine_log"
}

# Says why, when the server this run joined lets go of the prefix within a second:
# Wine ends the programs of a server that is being ended with status 1 and no
# word, and the server itself goes a moment later. Succeeds only then.
quellon_wine_lost_server() {
  local holder
  [ -n "${quellon_joined_server:-}" ] || return 1
  for _ in $(seq 10); do
    holder=$(quellon_server_holder)
    if [ "$holder" != "$quellon_joined_server" ]; then
      echo "the Wine server of $WINEPREFIX (pid $quellon_joined_server) ended under the program$([ -n "$holder" ] &&
        echo "; pid $holder holds the prefix now")"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# For a failure's report: the server state file, who holds the prefix's locks
# (the runs' gate and users locks, and the server's own lock), and the end of the
# services log, where each run notes the server it joined or ended.
quellon_wine_report() {
  echo "Wine prefix $WINEPREFIX, state file: $(cat "$WINEPREFIX/.quellon-server" 2>/dev/null || echo '(none)')"
  local lock
  for lock in "$WINEPREFIX/.quellon-gate.lock" "$WINEPREFIX/.quellon-users.lock" "$(quellon_server_dir)/lock"; do
    if [ ! -e "$lock" ]; then
      echo "  $lock: no such file"
      continue
    fi
    echo "  $lock, held by:"
    awk -v inode="$(stat -c %i "$lock")" \
      '{ n = split($(NF - 2), id, ":"); if (id[n] == inode) print $(NF - 3), $(NF - 4), ($2 == "->" ? "(waiting)" : "") }' \
      /proc/locks | while read -r pid mode waiting; do
      echo "    $pid $mode $waiting $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    done
  done
  echo "  last lines of $wine_log:"
  tail -n 30 "$wine_log" 2>/dev/null | sed 's/^/    /'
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
