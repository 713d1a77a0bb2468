#!/usr/bin/env bash
# Builds what running needs (the program, the engine's libraries, the plug-ins,
# the samples and the demo data; not the tests and benchmarks) and starts the
# shell in a desktop window. Arguments go to the shell's command line.
#
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) no window could
# show: the shell runs the demo world headless for a fixed number of ticks
# instead, the sample mission writes the last frame to demo_last_frame.png in
# the build tree, and the script prints the picture's path and the frame rate
# the mission measured. Such a run always ends: a world or mission that cannot
# be loaded ends it at once, and a shell still running after a time limit is
# stopped. Exit codes: 0 after a good run, 1 when the run failed (the reason
# on standard error), 2 for a wrong setting.
#
# QOR_RUN_TREE=<folder>: run the shell of that build tree (its program folder
# is <folder>/bin) as it is, without installing or building anything.
# QOR_RUN_TICKS=<n>: the headless run's length in ticks (600).
# QOR_RUN_TIMEOUT=<seconds>: the headless run's time limit (120; 0: none).
# QOR_JOBS=<n>: the parallel jobs of the build (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

headless=1
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then headless=0; fi

# Long enough for the racers to be well under way.
ticks=${QOR_RUN_TICKS:-600}
# Two minutes: a default run takes seconds, on a loaded machine under a
# minute.
limit=${QOR_RUN_TIMEOUT:-120}
jobs=${QOR_JOBS:-$(nproc)}
[[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]] ||
  { echo "run.sh: QOR_JOBS is '$jobs'; it takes a number of parallel jobs from 1 to 9999" >&2; exit 2; }
if [ "$headless" = 1 ]; then
  [[ "$ticks" =~ ^[1-9][0-9]{0,8}$ ]] ||
    { echo "run.sh: QOR_RUN_TICKS is '$ticks'; it takes a number of ticks from 1 to 999999999" >&2; exit 2; }
  [[ "$limit" =~ ^[0-9]{1,9}$ ]] ||
    { echo "run.sh: QOR_RUN_TIMEOUT is '$limit'; it takes a number of seconds (0: no limit)" >&2; exit 2; }
  limit=$((10#$limit))
fi

if [ -n "${QOR_RUN_TREE:-}" ]; then
  tree=$QOR_RUN_TREE
else
  tree=build
  bash scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$jobs" --target qorRun
fi
[ -d "$tree" ] || { echo "run.sh: no build tree $tree" >&2; exit 1; }
tree=$(cd "$tree" && pwd)
[ -x "$tree/bin/qorShell" ] || { echo "run.sh: no program $tree/bin/qorShell" >&2; exit 1; }

if [ "$headless" = 0 ]; then
  exec "$tree/bin/qorShell" -windowed 1 "$@"
fi

# The shell reads its command line as words split at every blank, tab and dash;
# a keyword (any case) takes the next word as its value, the last value of a
# keyword counts, and a keyword at the very end changes nothing. The caller's
# arguments are read here the same way and handed on as whole keyword and
# value pairs after the run's own: a keyword left without its value (-height
# at the end) cannot take the run's arguments as its value, and a script the
# caller names runs from the run's script instead of replacing it. The world
# asked for is the last one named (the demo world by default).
keywords=" windowed device width height colorbits depthbits stencilbits triplebuff world worldtexqual autoexec sctipt "
settings=()
world=demo
script=
waiting=
for argument in "$@"; do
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

# The script and the picture are named without blanks or dashes and found
# from the build tree, the working folder.
picture=demo_last_frame.png
log=headless_run.log
echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the demo world headless for $ticks ticks instead of opening a window."
cd "$tree"
# (A folder in their place stays: the picture then fails, the log is unread.)
rm -f "$picture" "$log" 2>/dev/null || true
# The run's script comes after the world's load. The sample mission, which the
# demo world starts, ends the run; without it (the world or the mission library
# could not be loaded) there is no "Mission" group, so the current group stays
# "Shell" and Quit ends the shell before its main loop. With the mission, Quit
# names no command of the mission's group and is refused. The log, started
# here, still holds the console's last lines before it, the world's load among
# them.
{
  echo "console:SetLogFile $log"
  [ -z "$script" ] || echo "exec $script"
  cat <<EOF
Mission:Snapshot $picture
Mission:EndAfter $ticks
// Without the mission nothing would end the run: the group then stays Shell,
// and Quit ends it now (with the mission, Quit is an unknown command).
Shell:
Mission:
Quit
..
EOF
} > headless_run.cfg
# The time limit stops a shell that hangs in any other way (timeout in the
# foreground, so that Ctrl+C still reaches the shell).
status=0
started=$SECONDS
QOR_HEADLESS=1 SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} \
  timeout --foreground --kill-after=10 "$limit" \
  "$tree/bin/qorShell" -windowed 1 -world demo -sctipt headless_run.cfg ${settings[@]+"${settings[@]}"} ||
  status=$?

# What the console said, where it can be read.
readable() { [ -f "$log" ] && [ -r "$log" ]; }
said() { readable && grep -q -- "$1" "$log" 2>/dev/null; }
# The world's file as the shell looks for it: any letter case, .qorWorld unless
# the name has an extension.
world_file=$world
[[ "$world" == *.* ]] || world_file="$world.qorWorld"
if [ "$status" -ne 0 ] || [ ! -s "$picture" ]; then
  # 124: stopped by the limit; 137: killed 10 seconds after that.
  if [ "$limit" -gt 0 ] && { [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; } &&
    [ $((SECONDS - started)) -ge "$limit" ]; then
    reason="the shell was still running after $limit seconds (QOR_RUN_TIMEOUT) and was stopped"
  elif said "World loading failure"; then
    reason="the world '$world' could not be loaded (the shell: \"World loading failure\")"
    [ -n "$(find bin/base/__worlds -maxdepth 1 -iname "$world_file" 2>/dev/null)" ] ||
      reason="$reason; there is no $tree/bin/base/__worlds/$world_file"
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
rate=
if readable; then
  rate=$(sed -n 's/^Sample mission: \([0-9.]*\) frames a second.*/\1/p' "$log" 2>/dev/null | tail -n 1) || rate=
fi
echo "Last frame: $tree/$picture"
echo "Frame rate: ${rate:-unknown} frames a second"
