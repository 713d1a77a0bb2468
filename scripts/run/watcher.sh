# Sourced by scripts/run.sh: the watcher, which ends the sessions the script
# started (sessions.sh) when the script is killed outright (SIGKILL).
#
# Owns (no other part writes it): watcher. Reads: wake (signals.sh); the
# functions watch_sessions runs, end_session and session_members
# (sessions.sh) and pause (signals.sh).
#
# A watcher, in a session of its own and deaf to the signals a terminal or a
# stop sends, is told of each session on a pipe (descriptor 7) only the
# script (and each session's process, before it makes its session) writes to;
# when the script is killed outright the pipe ends without the script's last
# word, and the watcher ends the sessions still open. Its lines, one a line,
# fields split by blanks:
#   session <id> <start time> <what>   a session's process (its id is the session's), with its
#                                      start time (the 22nd field of /proc/PID/stat): build, reach or xvfb
#   over <id>                          the script ended that session
#   end                                the script ends: the watcher exits at once

# The watcher's loop (its standard error is the script's). It is told of each
# session, and of its end ("over"), and of the script's ("end"); when the pipe
# ends without that last word, it ends the sessions still open.
watch_sessions() {
  trap "" HUP INT QUIT TERM
  local what id since name
  local -A open=() started=()
  while read -r what id since name; do
    case $what in
      session) open[$id]=$name started[$id]=$since ;;
      over) unset "open[$id]" ;;
      end) exit 0 ;;
    esac
  done
  for id in "${!open[@]}"; do
    end_session "$id" "${started[$id]}"
    [ "${open[$id]}" != build ] || echo "run.sh: stopped the build: the script was killed (SIGKILL)" >&2
  done
}
# Starts the watcher with the first session: a run that starts none (a build
# tree's shell, run as it is, without a virtual X server) has nothing for it
# to end. In a session of its own: a new bash, given the functions it runs.
watcher=
start_watcher() {
  exec 7> >(exec setsid bash -c "$(declare -f watch_sessions end_session session_members pause); watch_sessions" \
    watcher 8<&- 9>&- {wake}>&-)
  watcher=1
}
