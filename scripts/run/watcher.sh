# Sourced by scripts/run.sh: the watcher, which ends the sessions the script
# started (sessions.sh) when the script is killed outright (SIGKILL).
#
# Owns (no other part writes it): watcher. Reads: wake (signals.sh); the
# functions watch_sessions runs, end_session, session_members and start_time
# (sessions.sh), stop_tree and add_tree (build.sh) and pause (signals.sh).
#
# A watcher, in a session of its own and deaf to the signals a terminal or a
# stop sends, is told of each session, and of the install, on a pipe
# (descriptor 7) only the script (and each session's process, before it makes
# its session, and the install's, before it starts) writes to; when the
# script is killed outright the pipe ends without the script's last word, and
# the watcher ends the sessions still open, and stops the install (which is
# in no session of its own: it keeps the script's terminal). Its lines, one a
# line, fields split by blanks:
#   session <id> <start time> <what>   a session's process (its id is the session's), with its
#                                      start time (the 22nd field of /proc/PID/stat): build, reach or xvfb
#   install <id> <start time>          the install's process, with its start time
#   over <id>                          that session, or the install, has ended
#   end                                the script ends: the watcher exits at once

# The watcher's loop (its standard error is the script's). It is told of each
# session and of the install, and of their ends ("over"), and of the script's
# ("end"); when the pipe ends without that last word, it ends the sessions
# still open, and the install while it runs (the same process: its start time
# unchanged).
watch_sessions() {
  trap "" HUP INT QUIT TERM
  local what id since name install= installed=
  local -A open=() started=()
  while read -r what id since name; do
    case $what in
      session) open[$id]=$name started[$id]=$since ;;
      install) install=$id installed=$since ;;
      over)
        unset "open[$id]"
        [ "$id" != "$install" ] || install=
        ;;
      end) exit 0 ;;
    esac
  done
  for id in "${!open[@]}"; do
    end_session "$id" "${started[$id]}"
    [ "${open[$id]}" != build ] || echo "run.sh: stopped the build: the script was killed (SIGKILL)" >&2
  done
  [ -n "$install" ] && start_time "$install" && [ "$since" = "$installed" ] || return 0
  stop_tree "$install"
  echo "run.sh: stopped the install of the packages the build needs (scripts/install-deps.sh): the script was killed (SIGKILL); nothing was built or run" >&2
}
# Starts the watcher with the install or the first session: a run that starts
# neither (a build tree's shell, run as it is, without a virtual X server and
# on no display to check) has nothing for it to end. In a session of its own: a new bash, given the functions it runs.
watcher=
start_watcher() {
  exec 7> >(exec setsid bash -c "$(declare -f watch_sessions end_session session_members start_time stop_tree add_tree pause); watch_sessions" \
    watcher 8<&- 9>&- {wake}>&-)
  watcher=1
}
