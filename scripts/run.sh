#!/usr/bin/env bash
# Builds what running needs (qorRun: not the tests and benchmarks) and starts
# the shell in a desktop window; without a display that can be reached, runs
# the demo world headless for a number of ticks and prints where its last
# frame is and the frame rate. Arguments go to the shell's command line, but
# for the script's own "-sctipt <path>" (a console script). Exit codes: 0
# after a good run, 1 when it failed (the reason on standard error), 2 for a
# wrong setting or a value the shell refused, 128 + the signal's number when a
# signal stopped it (129 SIGHUP, 130 SIGINT, 131 SIGQUIT, 143 SIGTERM).
# docs/running.md has the whole of it.
#
# QOR_RUN_XVFB=1: the window on a virtual X server (Xvfb) that the script
# starts, and stops when it ends.
# QOR_RUN_TREE=<folder>: run that build tree's shell as it is (nothing built).
# QOR_RUN_TICKS=<n>: the headless run's length in ticks (600).
# QOR_RUN_TIMEOUT=<seconds>: the headless run's time limit (120; 0: none).
# QOR_JOBS=<n>: the parallel jobs of the build (default: all cores).
set -euo pipefail
caller=$PWD
# (The script's folder by its path, as dirname gives it: the script starts
# no program it can do without, see pause below.)
case $0 in
  */*) cd "${0%/*}/.." ;;
  *) cd .. ;;
esac

fail() {
  echo "run.sh: $1" >&2
  exit "${2:-1}"
}

# ---- What the script starts, and how it ends.
# The build and the virtual X server each run in a session of their own:
# every process they start stays in it (the build tool puts each job in a
# process group of its own, so a process group would miss the compilers), and
# the script ends the whole session before it goes on or exits. A watcher,
# in a session of its own and deaf to the signals a terminal or a stop sends,
# is told of each session on a pipe only the script writes to; when the
# script is killed outright (SIGKILL) the pipe ends without the script's last
# word, and the watcher ends the sessions still open. The shell is the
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
# variable named $2. Run outside job control, the background process is no
# process group's leader, so setsid makes it a session's leader without a
# fork of its own. The process tells the watcher of itself before it starts
# anything, so that the watcher knows of every session, whenever the script is
# killed; and a signal the script catches while it starts one is handled only
# once the session is named in the script's variable (starting, below).
start_session() {
  local what=$1 variable=$2
  shift 2
  [ -n "$watcher" ] || start_watcher
  starting=1
  (
    start_time "$BASHPID"
    echo "session $BASHPID $since $what" >&7
    exec setsid "$@" 7>&- {wake}>&-
  ) &
  printf -v "$variable" %s "$!"
  start_time "$!"
  sessions_since[$!]=$since
  starting=
  [ -z "$stopped" ] || on_signal "$stopped"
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
build_session=
# Set while a session starts: a signal then is only noted, and handled once
# the session is named (start_session).
starting=
on_signal() {
  stopped=$1
  [ -z "$starting" ] || return 0
  case $phase in
    build)
      # (bash's own note of the build's end, "Killed", left out)
      [ -z "$build_session" ] || {
        kill -TERM "$build_session" || true
        close_session "$build_session"
        wait "$build_session" || true
      } 2>/dev/null
      echo "run.sh: stopped the build: ${signal_words[$1]} (SIG$1)" >&2
      exit "${signal_codes[$1]}"
      ;;
    # (the run's wait for its next look ends at once)
    run) echo >&"$wake" ;;
    *) exit "${signal_codes[$1]}" ;;
  esac
}
for signal in HUP INT QUIT TERM; do
  trap "on_signal $signal" "$signal"
done
# What the script leaves when it ends, however it ends but killed outright:
# the virtual X server stopped, the run's own files removed, the watcher told.
xvfb_session=
private=
on_exit() {
  [ -z "$xvfb_session" ] || close_session "$xvfb_session"
  [ -z "$private" ] || rm -rf "$tree/$private.png" "$tree/$private"
  [ -z "$watcher" ] || echo end >&7
}
trap on_exit EXIT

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

# Long enough for the racers to be well under way.
ticks=${QOR_RUN_TICKS:-600}
# Two minutes: a default run takes seconds, on a loaded machine under a
# minute.
limit=${QOR_RUN_TIMEOUT:-120}
# (All cores, counted only for a build.)
jobs=${QOR_JOBS:-}
# Checked with a display too: a wrong value is named before anything runs,
# whichever kind of run it would have been.
[ -z "$jobs" ] || [[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]] ||
  fail "QOR_JOBS is '$jobs'; it takes a number of parallel jobs from 1 to 9999" 2
[[ "$ticks" =~ ^[1-9][0-9]{0,8}$ ]] ||
  fail "QOR_RUN_TICKS is '$ticks'; it takes a number of ticks from 1 to 999999999" 2
[[ "$limit" =~ ^[0-9]{1,9}$ ]] ||
  fail "QOR_RUN_TIMEOUT is '$limit'; it takes a number of seconds (0: no limit)" 2
limit=$((10#$limit))

# The caller's arguments go to the shell as they are, after the run's own: the
# shell reads them (a keyword at the end without its value changes nothing),
# names a word that is no keyword with the keyword it resembles, and refuses a
# value that is no number (this script then exits with 2). One is this
# script's own: -sctipt followed by a path (with as many dashes as the shell
# takes, in any letter case), which the shell's command line could not carry
# (it splits words at dashes and blanks).
passed=()
script=
while [ "$#" -gt 0 ]; do
  if [[ "${1,,}" =~ ^-+sctipt$ ]] && [ "$#" -gt 1 ]; then
    [ -n "$2" ] || fail "-sctipt is followed by an empty path; it takes a console script" 2
    script=$2
    shift 2
    continue
  fi
  passed+=("$1")
  shift
done

# QOR_RUN_TREE from the working folder.
tree=${QOR_RUN_TREE:-$PWD/build}
[[ "$tree" == /* ]] || tree=$caller/$tree

# The caller's script: a path from the working folder (or from the root),
# which the script hands the shell whatever it holds; else a name the shell
# finds as the console finds any script (the exact name first, in its working
# folder, the build tree, and then in the program folder, base and
# base/scripts; docs/running.md), given on its command line, which cannot
# carry a dash, a blank or a tab, nor more than 255 bytes. Either way the
# file is the one the console looks for: the name with ".cfg" added when its
# last part holds no "." (a file of the name as given, without it, would not
# run: the console would run another of the name with ".cfg", or none).
# The kind of an entry that is no file, in the file layer's words, in $kind
# (empty for a file).
entry_kind() {
  local test
  kind=
  for test in "d a folder" "p a named pipe" "c a character device" "b a block device" "S a socket"; do
    [ -n "$kind" ] || ! test -"${test%% *}" "$1" || kind=${test#* }
  done
  [[ -n "$kind" || ! -L "$1" || "$(stat -L -- "$1" 2>&1)" != *"levels of symbolic links"* ]] ||
    kind="a loop of symbolic links"
  [[ -n "$kind" || -e "$1" ]] || kind="a symbolic link to nothing"
}
# Whether there is an entry (a link to nothing too) at $1.
entry_there() { [ -e "$1" ] || [ -L "$1" ]; }
# The length of $1 in bytes (the shell's command line counts them), in $bytes.
byte_length() {
  local LC_ALL=C
  bytes=${#1}
}
script_file=
shell_script=
if [ -n "$script" ]; then
  named=$script
  [[ "${script##*/}" == *.* ]] || named=$script.cfg
  candidate=$named given=$script
  [[ "$script" == /* ]] || candidate=$caller/$named given=$caller/$script
  if entry_there "$candidate"; then
    entry_kind "$candidate"
    [ -z "$kind" ] || fail "the script '$script' is $kind ($candidate), not a console script"
    [ -r "$candidate" ] || fail "the script '$script' ($candidate) is a file that cannot be read"
    script_file=$candidate
  elif [ "$named" != "$script" ] && entry_there "$given"; then
    entry_kind "$given"
    [ -z "$kind" ] || fail "the script '$script' is $kind ($given), not a console script"
    fail "the script '$script' ($given) is not one the shell runs: the console adds \".cfg\" to a name without a \".\", and there is no $candidate (it would run a script '${named##*/}' of the shell's own folders, or none); name the file with a \".\", as $candidate" 2
  elif [[ "$script" == /* ]]; then
    fail "there is no script '$script'"
  else
    byte_length "$script"
    [[ "$script" != *[-$' \t']* && "$bytes" -le 255 ]] ||
      fail "there is no script '$script' in the working folder $caller, and the shell, which would look for it in its own folders, cannot be given that name: its command line splits words at every dash, blank and tab, and takes at most 255 bytes" 2
    shell_script=$script
  fi
fi

# One run of a build tree at a time: a second one's build, log and picture
# would be mixed with the first's. The lock is the kernel's, on an open
# descriptor of this script (and of the build it runs): it goes when they end,
# however they end. The shell gets no copy of it, and ends with this script.
[ -n "${QOR_RUN_TREE:-}" ] || mkdir -p "$tree"
lock=$tree/.run.lock
# The processes that hold the lock open, in $holders (this one left out):
# the run.sh that wrote its process id there first when it is one of them.
# One look through every process's open files, for the lock's own file.
lock_holders() {
  local pid recorded
  holders=()
  recorded=$(cat "$lock" 2>/dev/null) || recorded=
  while IFS=/ read -r _ _ pid _; do
    [ "$pid" != $$ ] || continue
    [[ " ${holders[*]-} " == *" $pid "* ]] && continue
    if [ "$pid" = "$recorded" ]; then holders=("$pid" ${holders[@]+"${holders[@]}"}); else holders+=("$pid"); fi
  done < <(
    exec 8<&- 9>&-
    exec find -L /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -samefile "$lock" 2>/dev/null
  )
}
locked=
if [ -d "$tree" ] && { exec 9>>"$lock"; } 2>/dev/null; then
  if ! flock -n 9; then
    lock_holders
    # A run.sh that is still running refuses this one at once; what a run
    # that has ended leaves (its build being ended by its watcher) is waited
    # for a while.
    if { [ -n "${holders[0]:-}" ] && [ "${holders[0]}" = "$(cat "$lock" 2>/dev/null)" ]; } || ! flock -w 5 9; then
      lock_holders
      holder=${holders[0]:-}
      if [ -z "$holder" ]; then
        :
      elif [ "$holder" = "$(cat "$lock" 2>/dev/null)" ]; then
        holder=" (run.sh process $holder)"
      else
        holder=" (process $holder, $(cat "/proc/$holder/comm" 2>/dev/null || echo ended), left running by a run.sh that has ended)"
      fi
      fail "another run of the build tree $tree is under way$holder; wait for it to end"
    fi
  fi
  echo $$ >"$lock"
  locked=1
fi

# The script's waits (pause), on a pipe of its own that nothing but a trap
# writes to; what it starts gets no copy of it.
exec {wake}<> <(:)

# The build runs in a session of its own, ended whole with this script
# however the script ends (above). It keeps the lock while it runs.
build() {
  phase=build
  start_session build build_session "$@"
  wait "$build_session" && status=0 || status=$?
  close_session "$build_session"
  phase=
  return "$status"
}
if [ -z "${QOR_RUN_TREE:-}" ]; then
  bash scripts/install-deps.sh
  # The compiler writes a quote in a path as it is in its dependency files,
  # and ninja's reader ends a path there: nothing is ever up to date.
  [[ "$PWD" != *"'"* ]] ||
    echo "run.sh: the clone's path $PWD holds a ', at which ninja cuts the paths in the compiler's dependency files: every run builds all of qorRun's steps again (a path without a ' builds only what changed)" >&2
  build bash -c 'cmake --preset default >/dev/null && exec cmake --build --preset default -j "$1" --target qorRun' \
    build "${jobs:-$(nproc)}"
fi
[ -d "$tree" ] || fail "no build tree $tree"
cd "$tree"
tree=$PWD
[ -x "$tree/bin/qorShell" ] || fail "no program $tree/bin/qorShell"

# The run's own files have a private name in the build tree, the shell's
# working folder: a name without blanks or dashes, which the console takes as
# it is. The run holds a lock on its folder for as long as it lives. A folder
# (and picture) whose run was killed before it could remove them is removed by
# the next run: it looks for them while it holds the tree's lock, under which
# every run makes and locks its own.
if [ -n "$locked" ]; then
  for stale in run_??????????; do
    [ -d "$stale" ] && [ ! -L "$stale" ] || continue
    exec 8<"$stale" || continue
    if flock -n 8; then rm -rf "$stale.png" "$stale"; fi
    exec 8<&-
  done
  for stale in run_??????????.png; do
    [ -f "$stale" ] && [ ! -d "${stale%.png}" ] && rm -f "$stale"
  done
fi
private=$(mktemp -d run_XXXXXXXXXX)
exec 8<"$private"
flock -n 8
# The run's own script, which the shell runs last of its start-up
# (QOR_RUN_SCRIPT). A script of the caller's runs from there, by its own name
# where the console's quotes can carry it (so that what the console says of
# it names the caller's file), else through a link of a plain name.
run_script=$private/run.cfg
exec_script=
if [ -n "$script_file" ]; then
  if [[ "$script_file" != *[\"\\]* ]]; then
    exec_script="exec \"$script_file\""
  else
    ln -s "$script_file" "$private/script.cfg"
    exec_script="exec $private/script.cfg"
  fi
fi
# What the shell says of its run (QOR_STATUS_FILE, docs/running.md): a line
# once its start-up is over, then the frame rate and why it ended. After the
# run, the last line's fields: $said (what), $said1 and $said2; the frame rate
# in $rate; what the shell said of a script it could not run (its name and
# why, empty when it found none) in $script_said and $script_why.
status_file=$private/status
read_status() {
  local line
  said= said1= said2= rate= script_said= script_why=
  [ -f "$status_file" ] || return 0
  while IFS= read -r line; do
    IFS=$'\t' read -r said said1 said2 <<<"$line"
    [ "$said" != frames ] || rate=$said1
    [ "$said" != script ] || script_said=$said1 script_why=$said2
  done <"$status_file"
}
# After a run whose script the shell could not run: says why and exits with 1.
script_not_run() {
  [ -n "$script_said" ] || return 0
  [ -z "$script_why" ] ||
    fail "the shell could not run the script '$script_said': $script_why${1:+; $1}"
  fail "there is no script '$script_said' in the working folder $caller, nor where the shell looks for one (its working folder $tree, then the program folder $tree/bin, its base and base/scripts; the exact name first, then in any letter case)${1:+; $1}"
}

# The shell runs in the background, so that Ctrl+C (SIGINT), SIGTERM, SIGHUP
# and SIGQUIT reach this script at once (a command started so ignores
# SIGINT), in a window as headless; the script then stops the shell and says
# so. The shell is told to end with this script should it end otherwise
# (QOR_PARENT_PID: killed outright, say), and gets none of its locks. A shell
# still running time_limit seconds (empty or 0: none) after its start-up is
# over is stopped, and so is one whose start-up takes as long, and at least
# two minutes, and one that could not run the script it was given; one that
# does not stop within 30 seconds of being asked is killed (the shell sees
# the request between frames, and its first frame, which makes the world's
# textures, and its shutdown take seconds on a loaded machine, many more
# under the sanitizers; the shell's own limit for its shutdown is the same).
# The script looks
# at the shell five times a second, starting no program to do so: a process
# started that often would cost more than the run's own start-up (the more
# so under a preloaded runtime such as the sanitizers'). It waits on a pipe
# of its own, read and written through one descriptor, so the wait ends after
# its time, or at once when a signal's trap writes to it.
status=0
timed_out=
time_limit=
# After a run that a signal stopped: says so and exits with its code.
stopped_by_signal() {
  [ -n "$stopped" ] || return 0
  echo "run.sh: the run was interrupted (SIG$stopped) and the shell stopped$1" >&2
  exit "${signal_codes[$stopped]}"
}
run_shell() {
  local stopping= started=$SECONDS running= first line allowed script_failed=
  local -a lines
  phase=run
  QOR_PARENT_PID=$$ QOR_STATUS_FILE=$status_file QOR_RUN_SCRIPT=$run_script "$@" 7>&- 8<&- 9>&- {wake}>&- &
  shell=$!
  while kill -0 "$shell" 2>/dev/null; do
    if [ -z "$running" ] && [ -s "$status_file" ] && read -r first <"$status_file" && [ "$first" = started ]; then
      running=1 started=$SECONDS
    fi
    if [ -z "$script_failed" ] && { mapfile -t lines <"$status_file"; } 2>/dev/null; then
      for line in ${lines[@]+"${lines[@]}"}; do
        [[ "$line" != script$'\t'* ]] || script_failed=1
      done
    fi
    allowed=${time_limit:-0}
    [ -n "$running" ] || [ "$allowed" -eq 0 ] || [ "$allowed" -ge 120 ] || allowed=120
    if [ -z "$stopping" ]; then
      if [ -n "$stopped" ] || [ -n "$script_failed" ]; then
        stopping=$SECONDS
      elif [ "$allowed" -gt 0 ] && [ $((SECONDS - started)) -ge "$allowed" ]; then
        timed_out=${running:+running} stopping=$SECONDS
        timed_out=${timed_out:-starting $allowed}
      fi
      [ -z "$stopping" ] || kill -TERM "$shell" 2>/dev/null || true
    elif [ $((SECONDS - stopping)) -ge 30 ]; then
      kill -KILL "$shell" 2>/dev/null || true
    fi
    pause 0.2
  done
  wait "$shell" && status=0 || status=$?
  phase=
  read_status
}
# The shell's own arguments: the script it is to find, then the caller's.
shell_arguments=(${shell_script:+-sctipt "$shell_script"} ${passed[@]+"${passed[@]}"})

# A virtual X server of the script's own: a free display, which the server
# picks and names (-displayfd), in a session of its own.
start_virtual_display() {
  local number=
  [ -n "$watcher" ] || start_watcher
  # (Told to the watcher by the process itself, as start_session does.)
  starting=1
  exec 6< <(
    start_time "$BASHPID"
    echo "session $BASHPID $since xvfb" >&7
    exec setsid Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 2>"$private/xvfb.log" 7>&- 8<&- 9>&- {wake}>&-
  )
  phase=xvfb
  xvfb_session=$!
  start_time "$xvfb_session"
  sessions_since[$xvfb_session]=$since
  starting=
  [ -z "$stopped" ] || exit "${signal_codes[$stopped]}"
  read -r -t 60 number <&6 || true
  exec 6<&-
  phase=
  [ -n "$stopped" ] && exit "${signal_codes[$stopped]}"
  [[ "$number" =~ ^[0-9]+$ ]] ||
    fail "the virtual X server (Xvfb, QOR_RUN_XVFB=1) did not start: $(tr '\n' ' ' <"$private/xvfb.log" 2>/dev/null)"
  export DISPLAY=:$number
  unset WAYLAND_DISPLAY
  display_said="':$number' (a virtual X server of the script's own, QOR_RUN_XVFB=1)"
}

if [ "$headless" = 0 ]; then
  # A window run writes nothing in the tree that another run reads.
  exec 9>&-
  [ "$xvfb" != 1 ] || start_virtual_display
  echo "$exec_script" >"$run_script"
  # The driver of the display found, so that a display that refuses the
  # window ends the shell at once rather than leaving it drawing offscreen.
  SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-$driver} run_shell "$tree/bin/qorShell" -windowed 1 "${shell_arguments[@]}"
  stopped_by_signal ""
  script_not_run ""
  # A value the shell refused: the shell named it.
  [ "$said" != refused ] || exit 2
  [ "$status" -eq 0 ] ||
    fail "the shell, in a window on the display $display_said, ended with exit code $status (its reason is above)"
  exit 0
fi

picture=demo_last_frame.png
log=headless_run.log
echo "${display_said:-No display (neither DISPLAY nor WAYLAND_DISPLAY is set)}: running the demo world headless for $ticks ticks instead of opening a window."
# (A folder in its place stays: the log is then unread.)
[ ! -e "$log" ] && [ ! -L "$log" ] || rm -f "$log" 2>/dev/null || true
# The run's script comes after the world's load. The sample mission, which the
# demo world starts, ends the run; without it (the world or the mission library
# could not be loaded) nothing would, so the script then ends the shell before
# its main loop: EndRun quits, unless the mission's group is there to make it
# a command of the mission that changes nothing (a line whose group does not
# exist is refused, and EndRun keeps quitting). A good run's log so holds no
# complaint of the script's making. The log, started here, still holds the
# console's last lines before it, the world's load among them. The mission
# writes the picture under the run's private name; it replaces the picture of
# the run before only after a good run.
printf '%s\n' "console:SetLogFile $log" "$exec_script" "Mission:Snapshot $private.png" "Mission:EndAfter $ticks" \
  "Alias EndRun Shell:Quit" "Mission:Alias EndRun \"Mission:EndAfter $ticks\"" EndRun >"$run_script"

time_limit=$limit
QOR_HEADLESS=1 SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} \
  run_shell "$tree/bin/qorShell" -windowed 1 -world demo "${shell_arguments[@]}"

where_log="no console log was written"
[ ! -f "$log" ] || [ ! -r "$log" ] || where_log="its console log: $tree/$log"
stopped_by_signal "; the picture of the run before, if any, is left as it was; $where_log"
script_not_run "$where_log"
[ "$said" != refused ] || exit 2
if [ "$status" -ne 0 ] || [ ! -s "$private.png" ]; then
  # Why, as the shell said it (docs/running.md).
  world=$said1
  case "$timed_out:$said" in
    running:*) reason="the shell was still running after $limit seconds (QOR_RUN_TIMEOUT) and was stopped" ;;
    starting*) reason="the shell's start-up (the world's load and the scripts) had not ended ${timed_out#starting } seconds after it began (QOR_RUN_TIMEOUT, and at least 120), and the shell was stopped" ;;
    # The world loader's reason, as the shell wrote it.
    *:world) reason="the world '$world' could not be loaded (the shell: \"World loading failure\"${said2:+; the world loader: \"$said2\"})" ;;
    *:mission) reason="the mission library of the world '$world' could not be loaded (the shell's message above names it), so nothing would end the run" ;;
    *:no-mission) reason="the shell ended without the picture (the world '$world' started no sample mission to take it)" ;;
    *:quit) reason="a script ran Shell:Quit before the sample mission of the world '$world' ended the run" ;;
    *) reason="exit code $status, no picture" ;;
  esac
  fail "the headless run failed: $reason; $where_log"
fi
mv -f -T "$private.png" "$picture" || fail "the picture could not be put at $tree/$picture"
echo "Last frame: $tree/$picture"
echo "Frame rate: ${rate:-unknown} frames a second"
