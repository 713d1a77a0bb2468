# Sourced by scripts/run.sh: what the script starts in sessions of its own
# (the build, the virtual X server), the watcher that ends them when the
# script is killed outright, and how a signal or the script's end stops them.
#
# Owns (no other part writes them): wake, watcher, members, since,
# sessions_since, build_session, xvfb_session (through start_session, which
# display.sh names it to), install, relay, signal_words, signal_codes,
# stopped, phase (through enter_phase, which the others call), starting. Reads: tree, private (lock.sh),
# jobs (arguments.sh).
#
# The script's descriptors, and who reads and writes them (what the script
# starts gets none of them, but the build, which keeps 9):
#   fd      opened by                     holds, and how it is used
#   6       start_virtual_display         the virtual X server's standard output: the display's
#           (display.sh)                  number, read once (-displayfd), then closed
#   7       start_watcher                 the pipe to the watcher: the script, and each session's
#                                         process before it makes its session, write the lines
#                                         below; the watcher reads them
#   8       make_private_folder           the run's private folder, locked (flock) while the run
#           (lock.sh)                     lives: the next run removes one left unlocked; opened a
#                                         while on each run_* folder to try its lock
#   9       take_lock (lock.sh)           the build tree's lock file (.run.lock), locked (flock)
#                                         while the script and its build live; closed for a window
#                                         run once the build is over
#   {wake}  run.sh                        a pipe of the script's own, read and written through one
#                                         descriptor: a signal's trap writes a line, pause reads
#                                         one with a time limit
# The watcher's lines (descriptor 7), one a line, fields split by blanks:
#   session <id> <start time> <what>   a session's process (its id is the session's), with its
#                                      start time (the 22nd field of /proc/PID/stat): build or xvfb
#   over <id>                          the script ended that session
#   end                                the script ends: the watcher exits at once
# When the pipe ends without "end" (the script was killed outright), the
# watcher ends every session still open.
#
# The build and the virtual X server each run in a session of their own:
# every process they start stays in it (the build tool puts each job in a
# process group of its own, so a process group would miss the compilers), and
# the script ends the whole session before it goes on or exits. A watcher,
# in a session of its own and deaf to the signals a terminal or a stop sends,
# is told of each session on a pipe only the script (and each session's
# process, before it makes its session) writes to; when the script is killed
# outright (SIGKILL) the pipe ends without the script's last word, and the
# watcher ends the sessions still open. The shell is the
# script's own child, and ends with it (QOR_PARENT_PID).

# The live processes of session $1 (zombies left out), in $members, and the
# process $1 itself while it has yet to make the session (when its start time,
# the 22nd field of /proc/PID/stat, is $2: not another process given the
# number since): the session is the fourth field of /proc/PID/stat after the
# name (which ends with the last ")"), the start time the nineteenth. Read by
# the script itself, starting no program.
session_members() {
  local stat line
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
  local line
  local -a fields
  since=ended
  { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 0
  fields=(${line##*) })
  since=${fields[19]:-ended}
}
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
# Starts "$@" in a session of its own, in the background, told to the watcher
# as $what; the session's id (the process id of what it starts) in the
# variable named $2. With $3 "read", its standard output is read through
# descriptor 6 (else it is the script's). Run outside job control, the
# background process is no process group's leader, so setsid makes it a
# session's leader without a fork of its own. The process tells the watcher
# of itself before it starts anything, so that the watcher knows of every
# session, whenever the script is killed; and a signal the script catches
# while it starts one is handled only once the session is named in the
# script's variable (starting, below). What it starts gets none of the
# script's descriptors but the tree's lock (9), which the build keeps.
start_session() {
  local what=$1 variable=$2 output=$3
  shift 3
  [ -n "$watcher" ] || start_watcher
  starting=1
  if [ "$output" = read ]; then
    exec 6< <(session_process "$what" "$@")
  else
    session_process "$what" "$@" &
  fi
  printf -v "$variable" %s "$!"
  start_time "$!"
  sessions_since[$!]=$since
  starting=
  [ -z "$stopped" ] || on_signal "$stopped"
}
# The process of a session (a subshell of the script): tells the watcher of
# itself ($1), then makes the session and becomes "${@:2}".
session_process() {
  start_time "$BASHPID"
  echo "session $BASHPID $since $1" >&7
  shift
  exec setsid "$@" 7>&- 8<&- {wake}>&-
}
# Ends a session start_session started, and tells the watcher.
declare -A sessions_since=()
close_session() {
  end_session "$1" "${sessions_since[$1]:-}"
  echo "over $1" >&7
}
# The watcher (its standard error is the script's), started with the first
# session: a run that starts none (a build tree's shell, run as it is,
# without a virtual X server) has nothing for it to end. It is told of each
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
watcher=
start_watcher() {
  # (In a session of its own: a new bash, given the functions it runs.)
  exec 7> >(exec setsid bash -c "$(declare -f watch_sessions end_session session_members pause); watch_sessions" \
    watcher 8<&- 9>&- {wake}>&-)
  watcher=1
}

# The signals that stop a run, by their words; $stopped names the one that
# came. What each phase does with it: before the build and the run, the
# script exits (128 + its number); the build is stopped in its own words; the
# run stops the shell and says so.
declare -A signal_words=([HUP]="hung up" [INT]=interrupted [QUIT]=quit [TERM]=terminated)
declare -A signal_codes=([HUP]=129 [INT]=130 [QUIT]=131 [TERM]=143)
stopped=
phase=
# The phase of the run ($1: build, xvfb, run, or empty between them): what a
# signal then does (on_signal). The only writer of $phase.
enter_phase() { phase=$1; }
build_session=
# Set while a session starts: a signal then is only noted, and handled once
# the session is named (start_session).
starting=
on_signal() {
  stopped=$1
  [ -z "$starting" ] || return 0
  case $phase in
    install | build)
      # (bash's own note of the session's end, "Killed", left out)
      [ -z "$build_session" ] || {
        kill -TERM "$build_session" || true
        close_session "$build_session"
        wait "$build_session" || true
      } 2>/dev/null
      [ -z "$install" ] || {
        stop_tree "$install"
        wait "$install" || true
      } 2>/dev/null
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
# the virtual X server stopped, the run's own files removed, the watcher told,
# what is left of its standard output written (the relay awaited, 2 seconds
# at most).
xvfb_session=
on_exit() {
  [ -z "$xvfb_session" ] || close_session "$xvfb_session"
  [ -z "$private" ] || rm -rf "$tree/$private.png" "$tree/$private"
  [ -z "$watcher" ] || echo end >&7
  [ -z "$relay" ] || {
    exec 1>&-
    # (A while at most: a process the script started and that outlives it,
    # holding the pipe, would keep the relay reading.)
    local waited
    for ((waited = 0; waited < 100; ++waited)); do
      kill -0 "$relay" 2>/dev/null || break
      pause 0.02
    done
  }
}
# Sets the traps: the signals that stop a run, and the script's end. SIGPIPE
# is caught (and does nothing): a write to a pipe that closed fails, and what
# the script writes is skipped, rather than the script being ended unsaid;
# what it starts gets SIGPIPE as it would (a caught signal is reset for them).
catch_signals() {
  local signal
  for signal in HUP INT QUIT TERM; do
    trap "on_signal $signal" "$signal"
  done
  trap : PIPE
  trap on_exit EXIT
}

# The script's standard output, and so that of all it starts, goes through a
# relay of its own, which writes on what it can and skips the rest: a closed
# standard output (>&-) or a pipe that closes (| head -1) stops neither the
# script nor the build nor the shell, and ends none of them with SIGPIPE.
# What matters (a failure, a signal) goes to standard error and the status
# file. The relay reads until every writer has closed the pipe; the script
# awaits it as it ends (on_exit), so nothing it wrote is lost. Standard error
# closed is /dev/null: there is nothing else to say things on.
relay=
relay_output() {
  trap : PIPE
  trap "" HUP INT QUIT TERM
  local line
  while IFS= read -r line; do
    printf '%s\n' "$line" 2>/dev/null || true
  done
  [ -z "$line" ] || printf '%s' "$line" 2>/dev/null || true
}
keep_output() {
  { : >&2; } 2>/dev/null || exec 2>/dev/null
  { : >&1; } 2>/dev/null || exec 1>/dev/null
  exec 1> >(relay_output)
  relay=$!
}

# The build runs in a session of its own, ended whole with this script
# however the script ends (above). It keeps the lock while it runs.
build() {
  local built
  enter_phase build
  start_session build build_session "" "$@"
  wait "$build_session" && built=0 || built=$?
  close_session "$build_session"
  enter_phase ""
  return "$built"
}
# The install of what the build needs stays in the script's process group,
# with its standard input, so that sudo can ask for a password on the
# terminal; it runs in the background, so that a signal's trap runs at once
# (bash runs none while it waits for a command in the foreground): it stops
# the install (SIGTERM) and names the signal. A failed install ends the
# script with its exit code (its reason is above).
install=
# SIGTERM to process $1 and all it started (the children first: the package
# tool under sudo, say, which a stopped parent would leave running).
stop_tree() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    stop_tree "$child"
  done
  kill -TERM "$1" 2>/dev/null || true
}
install_packages() {
  local installed
  enter_phase install
  bash scripts/install-deps.sh <&0 &
  install=$!
  wait "$install" && installed=0 || installed=$?
  install=
  enter_phase ""
  [ -z "$stopped" ] || stopped_before_run
  [ "$installed" -eq 0 ] || fail "the install of the packages the build needs (scripts/install-deps.sh) failed with exit code $installed (its reason is above)"
}
# Installs what the build needs and builds what running needs (qorRun), from
# the clone's folder.
install_and_build() {
  install_packages
  # The compiler writes a quote in a path as it is in its dependency files,
  # and ninja's reader ends a path there: nothing is ever up to date.
  [[ "$PWD" != *"'"* ]] ||
    echo "run.sh: the clone's path $PWD holds a ', at which ninja cuts the paths in the compiler's dependency files: every run builds all of qorRun's steps again (a path without a ' builds only what changed)" >&2
  build bash -c 'cmake --preset default >/dev/null && exec cmake --build --preset default -j "$1" --target qorRun' \
    build "${jobs:-$(nproc)}"
}
