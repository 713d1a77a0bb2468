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
# ends: a world or mission that cannot be loaded ends it at once, a shell still
# running after a time limit is stopped, and Ctrl+C stops it (exit 130). One
# run of a build tree at a time: a second is refused while one builds or runs
# headless. Exit codes: 0 after a good run, 1 when the run failed (the reason
# on standard error), 2 for a wrong setting.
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
[[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]] ||
  fail "QOR_JOBS is '$jobs'; it takes a number of parallel jobs from 1 to 9999" 2
if [ "$headless" = 1 ]; then
  [[ "$ticks" =~ ^[1-9][0-9]{0,8}$ ]] ||
    fail "QOR_RUN_TICKS is '$ticks'; it takes a number of ticks from 1 to 999999999" 2
  [[ "$limit" =~ ^[0-9]{1,9}$ ]] ||
    fail "QOR_RUN_TIMEOUT is '$limit'; it takes a number of seconds (0: no limit)" 2
  limit=$((10#$limit))
fi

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
keywords=" windowed device width height colorbits depthbits stencilbits triplebuff world worldtexqual autoexec sctipt "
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
      [[ "$keywords" == *" $lower "* ]] && waiting=$lower
      continue
    fi
    case "$waiting" in
      sctipt) script=$word ;;
      world) world=$word; settings+=("-world" "$word") ;;
      *) settings+=("-$waiting" "$word") ;;
    esac
    waiting=
  done
done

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
# would be mixed with the first's.
[ -n "${QOR_RUN_TREE:-}" ] || mkdir -p "$tree"
lock=$tree/.run.lock
if [ -d "$tree" ] && { exec 9>>"$lock"; } 2>/dev/null; then
  if ! flock -n 9; then
    holder=$(cat "$lock" 2>/dev/null) || holder=
    fail "another run of the build tree $tree is under way${holder:+ (run.sh process $holder)}; wait for it to end"
  fi
  echo $$ >"$lock"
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
# runs through a link of such a name.
cd "$tree"
private=$(mktemp -d run_XXXXXXXXXX)
trap 'rm -rf "$tree/$private" "$tree/$private.png"' EXIT
run_script=$private/run.cfg
[ -z "$script_file" ] || ln -s "$script_file" "$private/script.cfg"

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
  status=0
  SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-$driver} "$tree/bin/qorShell" -windowed 1 \
    ${settings[@]+"${settings[@]}"} ${sctipt[@]+"${sctipt[@]}"} || status=$?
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
# could not be loaded) there is no "Mission" group, so the current group stays
# "Shell" and Quit ends the shell before its main loop. With the mission, Quit
# names no command of the mission's group and is refused. The log, started
# here, still holds the console's last lines before it, the world's load among
# them. The mission writes the picture under the run's private name; it
# replaces the picture of the run before only after a good run.
{
  echo "console:SetLogFile $log"
  [ -z "$script_file" ] || echo "exec $private/script.cfg"
  cat <<EOF
Mission:Snapshot $private.png
Mission:EndAfter $ticks
// Without the mission nothing would end the run: the group then stays Shell,
// and Quit ends it now (with the mission, Quit is an unknown command).
Shell:
Mission:
Quit
..
EOF
} >"$run_script"

# The shell runs in the background, so that Ctrl+C (SIGINT) and SIGTERM reach
# this script at once; it then stops the shell and says so. The time limit
# stops a shell that hangs in any other way.
interrupted=
trap 'interrupted=INT' INT
trap 'interrupted=TERM' TERM
status=0
started=$SECONDS
QOR_HEADLESS=1 SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} \
  timeout --kill-after=10 "$limit" \
  "$tree/bin/qorShell" -windowed 1 -world demo -sctipt "$run_script" ${settings[@]+"${settings[@]}"} &
shell=$!
stopping=
while kill -0 "$shell" 2>/dev/null; do
  if [ -n "$interrupted" ] && [ -z "$stopping" ]; then
    kill -TERM "$shell" 2>/dev/null || true
    stopping=1
  fi
  wait "$shell" && status=0 || status=$?
done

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
  # 124: stopped by the limit; 137: killed 10 seconds after that.
  if [ "$limit" -gt 0 ] && { [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; } &&
    [ $((SECONDS - started)) -ge "$limit" ]; then
    reason="the shell was still running after $limit seconds (QOR_RUN_TIMEOUT) and was stopped"
  elif said "World loading failure"; then
    reason="the world '$world' could not be loaded (the shell: \"World loading failure\")"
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
