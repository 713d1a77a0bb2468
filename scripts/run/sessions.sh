# Sourced by scripts/run.sh: what the script starts in sessions of its own
# (the build, the display check, the virtual X server), their processes read
# from /proc, and how a session is ended whole.
#
# Owns (no other part writes them): members, since, sessions, sessions_since.
# Reads: watcher (watcher.sh); pause, hold_signals and release_signals
# (signals.sh), start_watcher (watcher.sh).
#
# The build, the display check and the virtual X server each run in a
# session of their own: every process they start stays in it (the build tool
# puts each job in a process group of its own, so a process group would miss
# the compilers), and the script ends the whole session before it goes on or
# exits. The watcher
# (watcher.sh) ends the sessions still open when the script is killed
# outright. The shell is the script's own child, and ends with it
# (QOR_PARENT_PID).

# The live processes of session $1 (zombies left out), in $members, and the
# process $1 itself while it has yet to make the session (when its start time,
# the 22nd field of /proc/PID/stat, is $2: not another process given the
# number since): the session is the fourth field of /proc/PID/stat after the
# name (which ends with the last ")"), the start time the nineteenth. Read by
# the script itself, starting no program. (Its own IFS: a trap may call it
# while a read with an IFS of its own runs.)
session_members() {
  local stat line IFS=$' \t\n'
  local -a fields
  members=()
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    fields=(${line##*) })
    [ "${fields[0]}" != Z ] || continue
    if [ "${fields[3]:-}" = "$1" ] || { [ "${stat:6:-5}" = "$1" ] && [ "${fields[19]:-}" = "$2" ]; }; then
      members+=("${stat:6:-5}")
    fi
  done
  return 0
}
# The start time of process $1 (the 22nd field of /proc/PID/stat), in $since;
# "ended" when it has.
start_time() {
  local line IFS=$' \t\n'
  local -a fields
  since=ended
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 0
  fields=(${line##*) })
  since=${fields[19]:-ended}
}
# Ends session $1 whole (and its process, started at $2, while it has yet to
# make the session): SIGTERM to each of its processes (a compiler then
# removes its half-written output), and from 0.3 seconds later SIGKILL to what
# is left, again until nothing is (a process started meanwhile is in the
# session too). Returns once none is left.
end_session() {
  local round until
  session_members "$1" "$2"
  [ "${#members[@]}" -gt 0 ] || return 0
  kill -TERM "${members[@]}" 2>/dev/null || true
  until=$((${EPOCHREALTIME/./} + 300000))
  while [ "${EPOCHREALTIME/./}" -lt "$until" ]; do
    pause 0.05
    session_members "$1" "$2"
    [ "${#members[@]}" -gt 0 ] || return 0
  done
  for ((round = 0; round < 1000; ++round)); do
    kill -KILL "${members[@]}" 2>/dev/null || true
    session_members "$1" "$2"
    [ "${#members[@]}" -gt 0 ] || return 0
  done
}

# The sessions the script has started and not yet ended: their ids (the
# process id of what each starts) by what they run ($sessions: build, reach
# or xvfb), and each one's start time by its id ($sessions_since).
declare -A sessions=() sessions_since=()
# Starts "${@:3}" in a session of its own, in the background, told to the
# watcher as $1 (build, reach or xvfb), its id in ${sessions[$1]}. With $2
# "read", its standard output is read through descriptor 6 (else it is the
# script's).
# Run outside job control, the background process is no process group's
# leader, so setsid makes it a session's leader without a fork of its own. The
# process tells the watcher of itself before it starts anything, so that the
# watcher knows of every session, whenever the script is killed; and a signal
# the script catches while it starts one is handled only once the session is
# named. What it starts gets none of the script's descriptors but the tree's
# lock (9), which the build keeps.
start_session() {
  local what=$1 output=$2
  shift 2
  [ -n "$watcher" ] || start_watcher
  hold_signals
  if [ "$output" = read ]; then
    exec 6< <(session_process "$what" "$@")
  else
    session_process "$what" "$@" &
  fi
  sessions[$what]=$!
  start_time "$!"
  sessions_since[$!]=$since
  release_signals
}
# The process of a session (a subshell of the script): tells the watcher of
# itself ($1), then makes the session and becomes "${@:2}".
session_process() {
  start_time "$BASHPID"
  echo "session $BASHPID $since $1" >&7
  shift
  exec setsid "$@" 7>&- 8<&- {wake}>&-
}
# Ends the session that runs $1 (build, reach or xvfb), and tells the watcher.
close_session() {
  local id=${sessions[$1]}
  end_session "$id" "${sessions_since[$id]:-}"
  echo "over $id" >&7
  unset "sessions[$1]" "sessions_since[$id]"
}
