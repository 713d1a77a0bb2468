# Sourced by scripts/run.sh: which display the shell's window goes to (one
# named by DISPLAY or WAYLAND_DISPLAY that can be reached, or a virtual X
# server of the script's own, QOR_RUN_XVFB=1), or none (a headless run).
# Descriptor 6 (sessions.sh has the table of them all) carries the virtual X
# server's display number.
#
# Owns: unreachable, headless, driver, display_said, xvfb, and the DISPLAY and
# WAYLAND_DISPLAY the shell gets. Reads: private (lock.sh), stopped and
# signal_codes (sessions.sh).

# Whether a display named by DISPLAY or WAYLAND_DISPLAY can be reached, looked
# for as their client libraries look: an X server listens on a local socket (a
# file, or an abstract one) for ":N", on TCP port 6000+N for "host:N"; a
# Wayland compositor on a socket in XDG_RUNTIME_DIR (or at the path given).
# When it cannot be, unreachable says what was looked for.
unreachable=
x11_reachable() {
  local host number
  [[ "$1" =~ ^([^:]*):([0-9]+)(\.[0-9]+)?$ ]] || {
    unreachable="DISPLAY is not of the form host:number"
    return 1
  }
  host=${BASH_REMATCH[1]}
  number=$((10#${BASH_REMATCH[2]}))
  if [ -z "$host" ] || [ "$host" = unix ]; then
    [ -S "/tmp/.X11-unix/X$number" ] && return 0
    grep -qs "@/tmp/.X11-unix/X$number\$" /proc/net/unix && return 0
    unreachable="no X server listens at /tmp/.X11-unix/X$number"
    return 1
  fi
  timeout 5 bash -c 'exec 3<>"/dev/tcp/$0/$1"' "$host" $((6000 + number)) 2>/dev/null && return 0
  unreachable="no X server answers at $host, port $((6000 + number))"
  return 1
}
wayland_reachable() {
  local socket=$1
  if [[ "$1" != /* ]]; then
    [ -n "${XDG_RUNTIME_DIR:-}" ] || {
      unreachable="a Wayland socket is looked for in XDG_RUNTIME_DIR, which is not set"
      return 1
    }
    socket=$XDG_RUNTIME_DIR/$1
  fi
  [ -S "$socket" ] && return 0
  unreachable="no Wayland compositor listens at $socket"
  return 1
}

# Whether the display found (for the driver found) can be reached now; when
# not, unreachable says why.
display_reachable() {
  case $driver in
    x11) x11_reachable "${DISPLAY:-}" ;;
    wayland) wayland_reachable "${WAYLAND_DISPLAY:-}" ;;
  esac
}

# Finds the display, or none: $headless (1: none), $driver (SDL's video
# driver for it), $display_said (the display, or why none can be reached, in
# the script's words). A QOR_RUN_XVFB that is neither 1 nor 0, or 1 without
# Xvfb, is named, and the script exits with 2.
find_display() {
  headless=1
  driver=
  display_said=
  xvfb=${QOR_RUN_XVFB:-}
  [[ "$xvfb" =~ ^[01]?$ ]] || fail "QOR_RUN_XVFB is '$xvfb'; it takes 1 (a virtual X server for the window) or 0" 2
  [ "$xvfb" != 1 ] || command -v Xvfb >/dev/null ||
    fail "QOR_RUN_XVFB=1 asks for a virtual X server, and there is no Xvfb (the Debian package xvfb)" 2
  if [ "$xvfb" = 1 ]; then
    headless=0 driver=x11
  elif [ -n "${DISPLAY:-}" ] && x11_reachable "$DISPLAY"; then
    headless=0 driver=x11 display_said="'$DISPLAY' (DISPLAY)"
  elif [ -n "${WAYLAND_DISPLAY:-}" ] && wayland_reachable "$WAYLAND_DISPLAY"; then
    headless=0 driver=wayland display_said="'$WAYLAND_DISPLAY' (WAYLAND_DISPLAY)"
  elif [ -n "${DISPLAY:-}" ]; then
    display_said="The display '$DISPLAY' (DISPLAY) cannot be reached ($unreachable)"
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
      x11_why=$unreachable
      wayland_reachable "$WAYLAND_DISPLAY" || true
      display_said="The displays '$DISPLAY' (DISPLAY) and '$WAYLAND_DISPLAY' (WAYLAND_DISPLAY) cannot be reached ($x11_why; $unreachable)"
    fi
  elif [ -n "${WAYLAND_DISPLAY:-}" ]; then
    display_said="The display '$WAYLAND_DISPLAY' (WAYLAND_DISPLAY) cannot be reached ($unreachable)"
  fi
}

# A virtual X server of the script's own: a free display, which the server
# picks and names (-displayfd), in a session of its own.
start_virtual_display() {
  local number=
  enter_phase xvfb
  start_session xvfb xvfb_session read Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 2>"$private/xvfb.log"
  read -r -t 60 number <&6 || true
  exec 6<&-
  enter_phase ""
  [ -z "$stopped" ] || exit "${signal_codes[$stopped]}"
  [[ "$number" =~ ^[0-9]+$ ]] ||
    fail "the virtual X server (Xvfb, QOR_RUN_XVFB=1) did not start: $(tr '\n' ' ' <"$private/xvfb.log" 2>/dev/null)"
  export DISPLAY=:$number
  unset WAYLAND_DISPLAY
  display_said="':$number' (a virtual X server of the script's own, QOR_RUN_XVFB=1)"
}
