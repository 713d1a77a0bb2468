#!/usr/bin/env bash
# Builds what running needs (the program, the engine's libraries, the plug-ins,
# the samples and the demo data; not the tests and benchmarks) and starts the
# shell in a desktop window. Arguments go to the shell's command line.
#
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) no window could
# show: the shell runs the demo world headless for a fixed number of ticks
# instead, the sample mission writes the last frame to demo_last_frame.png in
# the build tree, and the script prints the picture's path and the frame rate
# the mission measured.
#
# QOR_RUN_TREE=<folder>: run the shell of that build tree (its program folder
# is <folder>/bin) as it is, without installing or building anything.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "${QOR_RUN_TREE:-}" ]; then
  tree=$QOR_RUN_TREE
else
  tree=build
  bash scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)" --target qorRun
fi
[ -d "$tree" ] || { echo "run.sh: no build tree $tree" >&2; exit 1; }
tree=$(cd "$tree" && pwd)
[ -x "$tree/bin/qorShell" ] || { echo "run.sh: no program $tree/bin/qorShell" >&2; exit 1; }

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$tree/bin/qorShell" -windowed 1 "$@"
fi

# Long enough for the racers to be well under way. The shell's command line
# splits words at dashes and blanks: the script and the picture are named
# without either and found from the build tree, the working folder.
ticks=${QOR_RUN_TICKS:-600}
picture=demo_last_frame.png
echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the demo world headless for $ticks ticks instead of opening a window."
cd "$tree"
rm -f "$picture" headless_run.log
printf 'console:SetLogFile headless_run.log\nMission:Snapshot %s\nMission:EndAfter %s\n' "$picture" "$ticks" \
  > headless_run.cfg
# The shell's own options come after the caller's, so that the run ends.
status=0
QOR_HEADLESS=1 SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} \
  "$tree/bin/qorShell" -windowed 1 -world demo "$@" -sctipt headless_run.cfg || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$picture" ]; then
  echo "run.sh: the headless run failed (exit code $status, no picture); its console log: $tree/headless_run.log" >&2
  exit 1
fi
rate=$(sed -n 's/^Sample mission: \([0-9.]*\) frames a second.*/\1/p' headless_run.log | tail -n 1)
echo "Last frame: $tree/$picture"
echo "Frame rate: ${rate:-unknown} frames a second"
