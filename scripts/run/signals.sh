# Sourced by scripts/run.sh: the signals that stop a run, what each phase of
# the run does with them, what the script leaves when it ends, and its waits.
#
# Owns (no other part writes them): signal_words, signal_codes, stopped, phase
# (through enter_phase, which the others call), held (through hold_signals and
# release_signals), wake. Reads: sessions (sessions.sh), install (build.sh),
# watcher (watcher.sh), tree and private (lock.sh); close_session
# (sessions.sh), stop_install (build.sh), warn (run.sh).

# Waits $1 seconds, or less when a trap ends the wait (below). The script
# starts no program to wait (a process started five times a second costs more
# than the run's own start-up, the more so under a preloaded runtime such as
# the sanitizers'): it reads, with a time limit, a pipe of its own ($wake)
# that only a signal's trap writes to. The watcher, which has no such pipe,
# sleeps.
wake=
open_wake() { exec {wake}<> <(:); }
pause() {
  local line
  if [ -n "$wake" ]; then
    read -r -t "$1" -u "$wake" line || true
  else
    sleep "$1"
  fi
}

# The signals that stop a run, by their words; $stopped names the one that
# came. What each phase does with it: before the build and the run, the
# script exits (128 + its number); the install and the build are stopped in
# their own words; the run stops the shell and says so.
declare -A signal_words=([HUP]="hung up" [INT]=interrupted [QUIT]=quit [TERM]=terminated)
declare -A signal_codes=([HUP]=129 [INT]=130 [QUIT]=131 [TERM]=143)
stopped=
phase=
# The phase of the run ($1: install, build, xvfb, run, or empty between
# them): what a signal then does (on_signal). The only writer of $phase.
enter_phase() { phase=$1; }
# While the script starts a process that a signal's handling ends (the
# install, a session), from before its fork until its id is in the script's
# variable, a signal is only noted (hold_signals); release_signals then
# handles it. (Under load the new process may run far, even to its end,
# before the script's next step: a signal handled in between would leave it
# unnamed, and running.)
held=
hold_signals() { held=1; }
release_signals() {
  held=
  [ -z "$stopped" ] || on_signal "$stopped"
}
on_signal() {
  stopped=$1
  [ -z "$held" ] || return 0
  case $phase in
    install | build)
      # (bash's own note of the session's end, "Killed", left out)
      [ -z "${sessions[build]:-}" ] || {
        kill -TERM "${sessions[build]}" || true
        local build=${sessions[build]}
        close_session build
        wait "$build" || true
      } 2>/dev/null
      [ -z "$install" ] || stop_install
      if [ "$phase" = install ]; then
        warn "stopped the install of the packages the build needs (scripts/install-deps.sh): ${signal_words[$1]} (SIG$1); nothing was built or run"
      else
        warn "stopped the build: ${signal_words[$1]} (SIG$1)"
      fi
      exit "${signal_codes[$1]}"
      ;;
    # (the run's wait for its next look ends at once)
    run) echo >&"$wake" ;;
    *) stopped_before_run ;;
  esac
}
# A signal that came before the shell started: said, and the script exits
# with its code.
stopped_before_run() {
  warn "${signal_words[$stopped]} (SIG$stopped) before the shell started; nothing was run"
  exit "${signal_codes[$stopped]}"
}
# What the script leaves when it ends, however it ends but killed outright:
# the sessions still open (the virtual X server) ended, the run's own files
# removed, the watcher told.
on_exit() {
  local what
  for what in "${!sessions[@]}"; do
    close_session "$what"
  done
  [ -z "$private" ] || rm -rf "$tree/$private.png" "$tree/$private"
  [ -z "$watcher" ] || echo end >&7
}
# Sets the traps: the signals that stop a run, and the script's end (SIGPIPE:
# output.sh).
catch_signals() {
  local signal
  for signal in HUP INT QUIT TERM; do
    trap "on_signal $signal" "$signal"
  done
  trap on_exit EXIT
}
