#!/usr/bin/env bash
# Builds what running needs (the program, the engine's libraries, the plug-ins,
# the samples and the demo data; not the tests and benchmarks) and starts the
# shell in a desktop window. Arguments go to the shell's command line.
#
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set), or with one that
# cannot be reached, no window could show: the shell runs the demo world
# headless for a fixed number of ticks instead, the sample mission writes the
# last frame to demo_last_frame.png in the build tree (the picture of the run
# before stays until the new one is whole), and the script prints the
# picture's path and the frame rate the mission measured. Such a run always
# ends: a world or mission that cannot be loaded ends it at once, with the
# world loader's reason, and a shell still running after a time limit is
# stopped. Ctrl+C stops a run, in a window too (exit 130; SIGTERM 143), and the
# shell ends with this script however it ends. One run of a build tree at a
# time: a second is refused while one builds or runs headless. Exit codes: 0
# after a good run, 1 when the run failed (the reason on standard error), 2 for
# a wrong setting or a value the shell would not read as a number.
#
# -sctipt <path>: a console script to run after the world's load; the path,
# from the working folder, may hold dashes and blanks (which the shell's own
# command line splits at). A script that is not there, or a folder, ends the
# script at once with the reason.
#
# QOR_RUN_TREE=<folder>: run the shell of that build tree (its program folder
# is <folder>/bin; a relative folder is read from the working folder) as it
# is, without installing or building anything.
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

# The shell reads its command line as words split at every blank, tab and dash;
# a keyword (any case) takes the next word as its value, the last value of a
# keyword counts, and a keyword at the very end changes nothing. The caller's
# arguments are read here the same way and handed on as whole keyword and
# value pairs after the run's own: a keyword left without its value (-height
# at the end) cannot take the run's arguments as its value, and a script the
# caller names runs from the run's script instead of replacing it. A script or
# world keyword that ends one argument takes the whole next one as its value:
# a script's path is found as it was given, dashes and blanks included; a
# world's name, which only the shell's command line carries, cannot hold them.
# The world asked for is the last one named (the demo world by default).
#
# A word that is no keyword is skipped, as the shell skips it, and named on
# standard error with the keyword it resembles; a value that the shell would
# read as a number and is none ends the script (exit code 2).
keywords=" windowed device width height colorbits depthbits stencilbits triplebuff world worldtexqual autoexec sctipt "

# The distance between two lower-case words: the fewest letters inserted,
# removed, changed, or two neighbours swapped, that turn one into the other
# ("widht" is one from "width"). In $distance.
word_distance() {
  local a=$1 b=$2 n=${#1} m=${#2} i j cost best
  local -a d
  for ((i = 0; i <= n; i++)); do d[i * (m + 1)]=$i; done
  for ((j = 0; j <= m; j++)); do d[j]=$j; done
  for ((i = 1; i <= n; i++)); do
    for ((j = 1; j <= m; j++)); do
      cost=1
      [ "${a:i-1:1}" != "${b:j-1:1}" ] || cost=0
      best=$((d[(i - 1) * (m + 1) + j] + 1))
      ((d[i * (m + 1) + j - 1] + 1 < best)) && best=$((d[i * (m + 1) + j - 1] + 1))
      ((d[(i - 1) * (m + 1) + j - 1] + cost < best)) && best=$((d[(i - 1) * (m + 1) + j - 1] + cost))
      if ((i > 1 && j > 1)) && [ "${a:i-1:1}" = "${b:j-2:1}" ] && [ "${a:i-2:1}" = "${b:j-1:1}" ] &&
        ((d[(i - 2) * (m + 1) + j - 2] + 1 < best)); then
        best=$((d[(i - 2) * (m + 1) + j - 2] + 1))
      fi
      d[i * (m + 1) + j]=$best
    done
  done
  distance=${d[n * (m + 1) + m]}
}
# The keyword a word resembles (one letter off in a short word, two in a
# longer one), in $resembled; empty when none.
resemble() {
  local word=${1,,} keyword allowed=2 nearest=3
  resembled=
  [ "${#word}" -le 16 ] || return 0
  [ "${#word}" -ge 5 ] || allowed=1
  for keyword in $keywords; do
    word_distance "$word" "$keyword"
    if [ "$distance" -le "$allowed" ] && [ "$distance" -lt "$nearest" ]; then
      resembled=$keyword nearest=$distance
    fi
  done
}
# A run of skipped words is named in one line.
skipped=() skipped_said=
skip() {
  if [ "${#skipped[@]}" -eq 0 ]; then skipped_said=; fi
  skipped+=("$1")
  resemble "$1"
  if [ -n "$resembled" ]; then
    skipped_said+="; '$1' resembles the keyword $resembled (spelled so)"
  elif [ "${#skipped[@]}" -eq 1 ]; then
    skipped_said="; '$1' is no keyword (they are${keywords% })"
  fi
}
name_skipped() {
  [ "${#skipped[@]}" -gt 0 ] || return 0
  echo "run.sh: '${skipped[*]}' is skipped, as the shell's command line skips it$skipped_said" >&2
  skipped=()
}
# The value of a keyword that the shell reads as a number.
check_value() {
  case "$1" in
    world | sctipt | device) return 0 ;;
    colorbits | depthbits | stencilbits)
      [ "${2,,}" != max ] || return 0
      takes="max or a whole number"
      ;;
    *) takes="a whole number" ;;
  esac
  [[ "$2" =~ ^\+?0*([0-9]{1,10})$ ]] && [ "${BASH_REMATCH[1]}" -le 2147483647 ] ||
    fail "-$1 takes $takes from 0 to 2147483647, not '$2'" 2
}
settings=()
world=demo
script=
waiting=
for argument in "$@"; do
  if [ "$waiting" = sctipt ]; then
    [ -n "$argument" ] || fail "-sctipt is followed by an empty path; it takes a console script" 2
    script=$argument waiting=
    continue
  fi
  if [ "$waiting" = world ]; then
    [[ -n "$argument" && "$argument" != *[-$' \t']* ]] ||
      fail "the world name '$argument' is empty or holds a dash, blank or tab, at which the shell's command line splits it" 2
    world=$argument waiting=
    settings+=("-world" "$argument")
    continue
  fi
  IFS=$' \t-' read -r -d '' -a words < <(printf '%s' "$argument") || true
  for word in ${words[@]+"${words[@]}"}; do
    [ -n "$word" ] || continue
    if [ -z "$waiting" ]; then
      lower=${word,,}
      if [[ "$keywords" == *" $lower "* ]]; then
        waiting=$lower
        name_skipped
      else
        skip "$word"
      fi
      continue
    fi
    check_value "$waiting" "$word"
    case "$waiting" in
      sctipt) script=$word ;;
      world) world=$word; settings+=("-world" "$word") ;;
      *) settings+=("-$waiting" "$word") ;;
    esac
    waiting=
  done
done
name_skipped

if [ -n "${QOR_RUN_TREE:-}" ]; then
  tree=$QOR_RUN_TREE
  [[ "$tree" == /* ]] || tree=$caller/$tree
else
  tree=$PWD/build
fi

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
    if [ -d "$candidate" ]; then
      fail "the script '$script' is a folder ($candidate), not a console script"
    elif [ -e "$candidate" ]; then
      { [ -f "$candidate" ] && [ -r "$candidate" ]; } ||
        fail "the script '$script' ($candidate) is not a file that can be read"
      script_file=$candidate
      break
    fi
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

if [ -z "${QOR_RUN_TREE:-}" ]; then
  bash scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$jobs" --target qorRun
fi
[ -d "$tree" ] || fail "no build tree $tree"
tree=$(cd "$tree" && pwd)
[ -x "$tree/bin/qorShell" ] || fail "no program $tree/bin/qorShell"

# The run's own files have a private name in the build tree, the shell's
# working folder: a name without blanks or dashes, which the shell's command
# line and the console take as it is. The caller's script, whatever its path,
# runs through a link of such a name. The run holds a lock on its folder for
# as long as it lives. A folder (and picture) whose run was killed before it
# could remove them is removed by the next run: it looks for them while it
# holds the tree's lock, under which every run makes and locks its own.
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
run_script=$private/run.cfg
[ -z "$script_file" ] || ln -s "$script_file" "$private/script.cfg"

# The shell runs in the background, so that Ctrl+C (SIGINT) and SIGTERM reach
# this script at once (a command started so ignores SIGINT), in a window as
# headless; the script then stops the shell and says so. The shell is told to
# end with this script should it end otherwise (QOR_PARENT_PID: killed
# outright, say), and gets none of its locks. A shell still running at the
# time limit (time_limit seconds; empty or 0: none) is stopped; one that does
# not stop within 10 seconds of being asked is killed.
interrupted=
trap 'interrupted=INT' INT
trap 'interrupted=TERM' TERM
status=0
timed_out=
time_limit=
run_shell() {
  local stopping= started=$SECONDS
  QOR_PARENT_PID=$$ "$@" 8<&- 9>&- &
  shell=$!
  while kill -0 "$shell" 2>/dev/null; do
    if [ -z "$stopping" ]; then
      if [ -n "$interrupted" ]; then
        stopping=$SECONDS
      elif [ "${time_limit:-0}" -gt 0 ] && [ $((SECONDS - started)) -ge "$time_limit" ]; then
        timed_out=1 stopping=$SECONDS
      fi
      [ -z "$stopping" ] || kill -TERM "$shell" 2>/dev/null || true
    elif [ $((SECONDS - stopping)) -ge 10 ]; then
      kill -KILL "$shell" 2>/dev/null || true
    fi
    sleep 0.2 8<&- 9>&- &
    wait $! 2>/dev/null || true
  done
  wait "$shell" && status=0 || status=$?
}

if [ "$headless" = 0 ]; then
  # A window run writes nothing in the tree that another run reads.
  exec 9>&-
  sctipt=()
  if [ -n "$script_file" ]; then
    echo "exec $private/script.cfg" >"$run_script"
    sctipt=(-sctipt "$run_script")
  fi
  # The driver of the display found, so that a display that refuses the
  # window ends the shell at once rather than leaving it drawing offscreen.
  SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-$driver} run_shell "$tree/bin/qorShell" -windowed 1 \
    ${settings[@]+"${settings[@]}"} ${sctipt[@]+"${sctipt[@]}"}
  if [ -n "$interrupted" ]; then
    echo "run.sh: the run was interrupted (SIG$interrupted) and the shell stopped" >&2
    [ "$interrupted" = INT ] && exit 130
    exit 143
  fi
  [ "$status" -eq 0 ] ||
    fail "the shell, in a window on the display $display_said, ended with exit code $status (its reason is above)"
  exit 0
fi

picture=demo_last_frame.png
log=headless_run.log
if [ -n "$display_said" ]; then
  echo "$display_said: running the demo world headless for $ticks ticks instead of opening a window."
else
  echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the demo world headless for $ticks ticks instead of opening a window."
fi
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
{
  echo "console:SetLogFile $log"
  [ -z "$script_file" ] || echo "exec $private/script.cfg"
  cat <<EOF
Mission:Snapshot $private.png
Mission:EndAfter $ticks
Alias EndRun Shell:Quit
Mission:Alias EndRun "Mission:EndAfter $ticks"
EndRun
EOF
} >"$run_script"

time_limit=$limit
started=$SECONDS
QOR_HEADLESS=1 SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} \
  run_shell "$tree/bin/qorShell" -windowed 1 -world demo -sctipt "$run_script" ${settings[@]+"${settings[@]}"}

# What the console said, where it can be read.
readable() { [ -f "$log" ] && [ -r "$log" ]; }
said() { readable && grep -q -- "$1" "$log" 2>/dev/null; }
if readable; then where_log="its console log: $tree/$log"; else where_log="no console log was written"; fi
if [ -n "$interrupted" ]; then
  echo "run.sh: the run was interrupted (SIG$interrupted) and the shell stopped; the picture of the run before, if any, is left as it was; $where_log" >&2
  [ "$interrupted" = INT ] && exit 130
  exit 143
fi
# The world's file as the shell looks for it: "__worlds/" and the name, with
# .qorWorld added unless the name holds a "."; a plain name in any letter case.
world_file=$world
[[ "$world" == *.* ]] || world_file="$world.qorWorld"
world_there() {
  if [[ "$world_file" == */* ]]; then
    [ -f "bin/base/__worlds/$world_file" ]
  else
    [ -n "$(find bin/base/__worlds -maxdepth 1 -iname "$world_file" 2>/dev/null)" ]
  fi
}
if [ "$status" -ne 0 ] || [ ! -s "$private.png" ]; then
  if [ -n "$timed_out" ]; then
    reason="the shell was still running after $limit seconds (QOR_RUN_TIMEOUT) and was stopped"
  elif said "World loading failure"; then
    # The world loader's line names what failed and why; the sky dome says
    # its own reason in the line before.
    loader=$(grep -a "^World: the world .* cannot be loaded: " "$log" 2>/dev/null | tail -n 1) || loader=
    loader=${loader#World: the world \'*\' cannot be loaded: }
    loader=${loader% (the sky dome\'s reason is the line before)}
    if [[ "$loader" == *"the sky dome cannot be read" ]]; then
      sky=$(sed -n 's/^SkyDome: sky dome data refused: //p' "$log" 2>/dev/null | tail -n 1) || sky=
      [ -z "$sky" ] || loader="$loader: $sky"
    fi
    reason="the world '$world' could not be loaded (the shell: \"World loading failure\"${loader:+; the world loader: \"$loader\"})"
    if world_there; then
      :
    elif [[ "$world_file" == */* ]]; then
      reason="$reason; the shell looks for '$world_file' in $tree/bin/base/__worlds, and it is not there"
      if [[ "${world##*/}" != *.* ]] && [ -f "bin/base/__worlds/$world.qorWorld" ]; then
        reason="$reason (a name holding a '.' gets no .qorWorld added: '$world.qorWorld' is there)"
      fi
    else
      reason="$reason; there is no $tree/bin/base/__worlds/$world_file"
    fi
  elif said "No functions has been presented in module Mission"; then
    reason="the mission library of the world '$world' could not be loaded (the shell's message above names it),"
    reason="$reason so nothing would end the run"
  elif [ "$status" -eq 0 ]; then
    reason="the shell ended without the picture (the world '$world' started no sample mission to take it)"
  else
    reason="exit code $status, no picture"
  fi
  if readable; then
    echo "run.sh: the headless run failed: $reason; its console log: $tree/$log" >&2
  else
    echo "run.sh: the headless run failed: $reason (no console log was written)" >&2
  fi
  exit 1
fi
mv -f -T "$private.png" "$picture" || fail "the picture could not be put at $tree/$picture"
rate=
if readable; then
  rate=$(sed -n 's/^Sample mission: \([0-9.]*\) frames a second.*/\1/p' "$log" 2>/dev/null | tail -n 1) || rate=
fi
echo "Last frame: $tree/$picture"
echo "Frame rate: ${rate:-unknown} frames a second"
