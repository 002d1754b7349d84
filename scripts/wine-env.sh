# Sourced by the scripts that run Windows programs: a Wine prefix of the build's
# own, one persistent wineserver and an Xvfb display, all ended on exit (trap).
root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINE=/usr/lib/wine/wine64
# wineserver is not on PATH in Debian's wine64 package.
export WINESERVER=/usr/lib/wine/wineserver
wine_log="$root/build/wine-services.log"
mkdir -p "$root/build"

quellon_wine_start() {
  local display=99
  while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$root/build/xvfb.log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$display"
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$display ] && break; sleep 0.1; done
  "$WINESERVER" -f -p >"$wine_log" 2>&1 &
  wineserver_pid=$!
  quellon_wine_prefix
  # Start Wine's service processes here, with their output going to the log: the
  # first Wine process would otherwise start them holding our output open.
  "$WINE" wineboot >>"$wine_log" 2>&1 </dev/null
}

# Makes the prefix once: its set-up, and no window manager's 2 s wait after each
# closed window under Xvfb (unmanaged windows).
quellon_wine_prefix() {
  [ -f "$WINEPREFIX/.quellon-ready" ] && return
  "$WINE" wineboot -i >>"$wine_log" 2>&1 </dev/null
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$wine_log" 2>&1 </dev/null
  touch "$WINEPREFIX/.quellon-ready"
}

quellon_wine_stop() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  [ -n "${wineserver_pid:-}" ] && kill "$wineserver_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
