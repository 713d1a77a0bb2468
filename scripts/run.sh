#!/usr/bin/env bash
# Builds what running needs (qorRun: not the tests and benchmarks) and starts
# the shell in a desktop window; without a display that can be reached, runs
# the demo world headless for a number of ticks and prints where its last
# frame is and the frame rate. Arguments go to the shell's command line, but
# for the script's own "-sctipt <path>" (a console script of any path). Exit
# codes: 0 after a good run, 1 when it failed (the reason on standard error),
# 2 for a wrong setting or a value the shell refused, 130 and 143 on SIGINT
# and SIGTERM. docs/running.md has the whole of it.
#
# QOR_RUN_TREE=<folder>: run that build tree's shell as it is (nothing built).
# QOR_RUN_TICKS=<n>: the headless run's length in ticks (600).
# QOR_RUN_TIMEOUT=<seconds>: the headless run's time limit (120; 0: none).
# QOR_JOBS=<n>: the parallel jobs of the build (default: all cores).
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

fail() {
  echo "run.sh: $1" >&2
  exit "${2:-1}"
}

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
if [ -n "${DISPLAY:-}" ] && x11_reachable "$DISPLAY"; then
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
jobs=${QOR_JOBS:-$(nproc)}
# Checked with a display too: a wrong value is named before anything runs,
# whichever kind of run it would have been.
[[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]] ||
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
# script's own: -sctipt followed by a path, which the shell's command line
# could not carry (it splits words at dashes and blanks).
passed=()
script=
while [ "$#" -gt 0 ]; do
  if [ "${1,,}" = -sctipt ] && [ "$#" -gt 1 ]; then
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

# The caller's script: its path from the working folder, else where the
# console looks for a script (".cfg" added to a name without a "."): the
# program folder, its base and base/Scripts.
script_file=
if [ -n "$script" ]; then
  if [[ "$script" == /* ]]; then
    candidates=("$script")
  else
    named=$script
    [[ "${named##*/}" == *.* ]] || named=$named.cfg
    candidates=("$caller/$script" "$tree/bin/$named" "$tree/bin/base/$named" "$tree/bin/base/Scripts/$named")
  fi
  for candidate in "${candidates[@]}"; do
    if [ -f "$candidate" ]; then
      [ -r "$candidate" ] || fail "the script '$script' ($candidate) is a file that cannot be read"
      script_file=$candidate
      break
    fi
    # An entry that is no file is named with its kind, in the file layer's words.
    kind=
    for test in "d a folder" "p a named pipe" "c a character device" "b a block device" "S a socket"; do
      [ -n "$kind" ] || ! test -"${test%% *}" "$candidate" || kind=${test#* }
    done
    [[ -n "$kind" || ! -L "$candidate" || "$(stat -L -- "$candidate" 2>&1)" != *"levels of symbolic links"* ]] ||
      kind="a loop of symbolic links"
    [ -z "$kind" ] || fail "the script '$script' is $kind ($candidate), not a console script"
  done
  if [ -z "$script_file" ]; then
    [[ "$script" == /* ]] && fail "there is no script '$script'"
    fail "there is no script '$script' in the working folder $caller, nor in the program folder $tree/bin, its base or base/Scripts"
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
    # None: the run before has just ended.
    if [ "${#holders[@]}" -gt 0 ] || ! flock -w 5 9; then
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

# The build runs in a process group of its own, ended with this script
# however the script ends: on Ctrl+C or SIGTERM the script stops it; killed
# outright, the script leaves a pipe without a writer, and the watcher at its
# other end (started first, and deaf to the terminal's signals) kills the
# group. The build keeps the lock while it runs.
stop_build() {
  kill -TERM -- "-$1" 2>/dev/null
  wait "$1" || true
  echo >&7
  echo "run.sh: stopped the build: $2 (SIG$3)" >&2
}
build() {
  local group
  exec 7> >(trap '' INT TERM HUP; read -r group && { read -r _ || {
    kill -KILL -- "-$group" 2>/dev/null; echo "run.sh: stopped the build: the script was killed" >&2; }; })
  setsid "$@" 7>&- &
  group=$!
  echo "$group" >&7
  trap 'stop_build "$group" interrupted INT; exit 130' INT
  trap 'stop_build "$group" terminated TERM; exit 143' TERM
  wait "$group" && status=0 || status=$?
  echo >&7
  exec 7>&-
  trap - INT TERM
  return "$status"
}
if [ -z "${QOR_RUN_TREE:-}" ]; then
  bash scripts/install-deps.sh
  # The compiler writes a quote in a path as it is in its dependency files,
  # and ninja's reader ends a path there: nothing is ever up to date.
  [[ "$PWD" != *"'"* ]] ||
    echo "run.sh: the clone's path $PWD holds a ', at which ninja cuts the paths in the compiler's dependency files: every run builds all of qorRun's steps again (a path without a ' builds only what changed)" >&2
  build bash -c 'cmake --preset default >/dev/null && exec cmake --build --preset default -j "$1" --target qorRun' \
    build "$jobs"
fi
[ -d "$tree" ] || fail "no build tree $tree"
tree=$(cd "$tree" && pwd)
[ -x "$tree/bin/qorShell" ] || fail "no program $tree/bin/qorShell"

# The run's own files have a private name in the build tree, the shell's
# working folder: a name without blanks or dashes, which the console takes as
# it is. The run holds a lock on its folder for as long as it lives. A folder
# (and picture) whose run was killed before it could remove them is removed by
# the next run: it looks for them while it holds the tree's lock, under which
# every run makes and locks its own.
cd "$tree"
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
trap 'rm -rf "$tree/$private.png" "$tree/$private"' EXIT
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
# in $rate.
status_file=$private/status
read_status() {
  local line
  said= said1= said2= rate=
  [ -f "$status_file" ] || return 0
  while IFS= read -r line; do
    IFS=$'\t' read -r said said1 said2 <<<"$line"
    [ "$said" != frames ] || rate=$said1
  done <"$status_file"
}

# The shell runs in the background, so that Ctrl+C (SIGINT) and SIGTERM reach
# this script at once (a command started so ignores SIGINT), in a window as
# headless; the script then stops the shell and says so. The shell is told to
# end with this script should it end otherwise (QOR_PARENT_PID: killed
# outright, say), and gets none of its locks. A shell still running
# time_limit seconds (empty or 0: none) after its start-up is over is
# stopped, and so is one whose start-up takes as long, and at least two
# minutes; one that does not stop within 10 seconds of being asked is killed.
interrupted=
trap 'interrupted=INT' INT
trap 'interrupted=TERM' TERM
status=0
timed_out=
time_limit=
# After a run that Ctrl+C or SIGTERM stopped: says so and exits with its code.
stopped_by_signal() {
  [ -n "$interrupted" ] || return 0
  echo "run.sh: the run was interrupted (SIG$interrupted) and the shell stopped$1" >&2
  [ "$interrupted" = INT ] && exit 130
  exit 143
}
run_shell() {
  local stopping= started=$SECONDS running= first allowed
  QOR_PARENT_PID=$$ QOR_STATUS_FILE=$status_file QOR_RUN_SCRIPT=$run_script "$@" 8<&- 9>&- &
  shell=$!
  while kill -0 "$shell" 2>/dev/null; do
    if [ -z "$running" ] && [ -s "$status_file" ] && read -r first <"$status_file" && [ "$first" = started ]; then
      running=1 started=$SECONDS
    fi
    allowed=${time_limit:-0}
    [ -n "$running" ] || [ "$allowed" -eq 0 ] || [ "$allowed" -ge 120 ] || allowed=120
    if [ -z "$stopping" ]; then
      if [ -n "$interrupted" ]; then
        stopping=$SECONDS
      elif [ "$allowed" -gt 0 ] && [ $((SECONDS - started)) -ge "$allowed" ]; then
        timed_out=${running:+running} stopping=$SECONDS
        timed_out=${timed_out:-starting $allowed}
      fi
      [ -z "$stopping" ] || kill -TERM "$shell" 2>/dev/null || true
    elif [ $((SECONDS - stopping)) -ge 10 ]; then
      kill -KILL "$shell" 2>/dev/null || true
    fi
    sleep 0.2 8<&- 9>&- &
    wait $! 2>/dev/null || true
  done
  wait "$shell" && status=0 || status=$?
  read_status
}

if [ "$headless" = 0 ]; then
  # A window run writes nothing in the tree that another run reads.
  exec 9>&-
  echo "$exec_script" >"$run_script"
  # The driver of the display found, so that a display that refuses the
  # window ends the shell at once rather than leaving it drawing offscreen.
  SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-$driver} run_shell "$tree/bin/qorShell" -windowed 1 ${passed[@]+"${passed[@]}"}
  stopped_by_signal ""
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
rm -f "$log" 2>/dev/null || true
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
cat >"$run_script" <<END
console:SetLogFile $log
$exec_script
Mission:Snapshot $private.png
Mission:EndAfter $ticks
Alias EndRun Shell:Quit
Mission:Alias EndRun "Mission:EndAfter $ticks"
EndRun
END

time_limit=$limit
QOR_HEADLESS=1 SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} \
  run_shell "$tree/bin/qorShell" -windowed 1 -world demo ${passed[@]+"${passed[@]}"}

where_log="no console log was written"
[ ! -f "$log" ] || [ ! -r "$log" ] || where_log="its console log: $tree/$log"
stopped_by_signal "; the picture of the run before, if any, is left as it was; $where_log"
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
