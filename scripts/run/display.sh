# Sourced by scripts/run.sh: which display the shell's window goes to (one
# named by DISPLAY or WAYLAND_DISPLAY that can be reached, or a virtual X
# server of the script's own, QOR_RUN_XVFB=1), or none (a headless run).
# Descriptor 6 (run.sh has the table of them all) carries the display
# check's answer, and the virtual X server's display number.
#
# Owns: reached, reach_said, headless, driver, display_said, xvfb, and the
# DISPLAY and WAYLAND_DISPLAY the shell gets. Reads: private (lock.sh), stopped
# (signals.sh); enter_phase and stopped_before_run (signals.sh), start_session
# and close_session (sessions.sh), fail (run.sh).

# Whether a display named by DISPLAY or WAYLAND_DISPLAY can be reached is the
# platform's answer (qorSystem_ReachDisplay, platform/system/display_reach.cpp,
# which the shell and the tools' windows ask too), given by the program
# qorDisplayReach of the build tree: a display is reachable only when a server
# answers on it (an X server that answers the connection's set-up, a Wayland
# compositor that accepts the connection); a socket file that nothing listens
# on, a refused connection and a missing socket are not. Its one line,
# "<kind>\t<words>": kind x11 or wayland (the words name the display), none,
# or unreached (the words say which display and why). Asked after the build
# (which makes the program), right before the run. $1: the tree's program
# folder. Sets $reached (the kind) and $reach_said (the words); a program that
# is missing or says nothing is named, and the script exits with 1. The
# program runs in a session of its own, its answer read through descriptor 6,
# so that a signal (a server that has stopped keeps it waiting out its time
# limit) stops the script at once, and the program with it.
reached=
reach_said=
reach_display() {
  [ -x "$1/qorDisplayReach" ] ||
    fail "no program $1/qorDisplayReach, which says whether the display named can be reached (the build makes it with the shell)"
  start_session reach read "$1/qorDisplayReach"
  IFS=$'\t' read -r reached reach_said <&6 || true
  exec 6<&-
  close_session reach
  [[ "$reached" =~ ^(x11|wayland|none|unreached)$ ]] ||
    fail "$1/qorDisplayReach gave no answer on whether the display can be reached"
}

# Checks the settings of the display before anything is built: a QOR_RUN_XVFB
# that is neither 1 nor 0, or 1 without Xvfb, is named, and the script exits
# with 2. $xvfb: the setting.
check_display_settings() {
  xvfb=${QOR_RUN_XVFB:-}
  [[ "$xvfb" =~ ^[01]?$ ]] || fail "QOR_RUN_XVFB is '$xvfb'; it takes 1 (a virtual X server for the window) or 0" 2
  [ "$xvfb" != 1 ] || command -v Xvfb >/dev/null ||
    fail "QOR_RUN_XVFB=1 asks for a virtual X server, and there is no Xvfb (the Debian package xvfb)" 2
}

# Finds the display, or none, in the tree's program folder $1: $headless (1:
# none), $driver (SDL's video driver for it), $display_said (the display, or
# why none can be reached, in the platform's words).
find_display() {
  headless=1
  driver=
  display_said=
  if [ "$xvfb" = 1 ]; then
    headless=0 driver=x11
    return 0
  fi
  [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || return 0
  reach_display "$1"
  case $reached in
    x11 | wayland) headless=0 driver=$reached display_said=$reach_said ;;
    unreached) display_said=${reach_said^} ;;
  esac
}

# A virtual X server of the script's own: a free display, which the server
# picks and names (-displayfd), in a session of its own.
start_virtual_display() {
  local number=
  enter_phase xvfb
  start_session xvfb read Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 2>"$private/xvfb.log"
  read -r -t 60 number <&6 || true
  exec 6<&-
  enter_phase ""
  [ -z "$stopped" ] || stopped_before_run
  [[ "$number" =~ ^[0-9]+$ ]] ||
    fail "the virtual X server (Xvfb, QOR_RUN_XVFB=1) did not start: $(tr '\n' ' ' <"$private/xvfb.log" 2>/dev/null)"
  export DISPLAY=:$number
  unset WAYLAND_DISPLAY
  display_said="':$number' (a virtual X server of the script's own, QOR_RUN_XVFB=1)"
}
