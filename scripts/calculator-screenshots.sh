#!/usr/bin/env bash
# Screenshots of the calculator's window, one per page, and of the vehicle
# editor's window on the "VPhysic" and "AI" pages, drawn under a virtual X
# server (xvfb-run) through SDL's X11 driver. The pictures land in the folder
# given as the first argument (default: build/screenshots). The tests that
# take the calculator's skip in ordinary runs, where QOR_SCREENSHOT_DIR is not set.
# It first builds the two programs it runs (and what they load) in the build
# tree, configuring build/ with the default preset when it is not yet;
# QOR_JOBS sets the parallel jobs (default: all cores).
#   scripts/calculator-screenshots.sh [folder] [build tree]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
tree=${2:-build}
jobs=${QOR_JOBS:-$(nproc)}
[[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]] ||
  { echo "calculator-screenshots.sh: QOR_JOBS is '$jobs'; it takes a number of parallel jobs from 1 to 9999" >&2; exit 2; }
if [ ! -f "$tree/CMakeCache.txt" ]; then
  [ "$tree" = build ] || { echo "calculator-screenshots.sh: $tree is no build tree" >&2; exit 1; }
  bash scripts/install-deps.sh
  cmake --preset default >/dev/null
fi
cmake --build "$tree" -j "$jobs" --target qorCalculatorLibraryTests vehicleeditorwindow
mkdir -p "$out"
QOR_SCREENSHOT_DIR="$out" xvfb-run -a -s "-screen 0 1280x1024x24" \
  env -u QOR_HEADLESS SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
  "$tree/bin/qorCalculatorLibraryTests" --gtest_filter='*Screenshot*'
for tab in VPhysic AI; do
  xvfb-run -a -s "-screen 0 1280x1024x24" env -u QOR_HEADLESS SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
    "$tree/bin/vehicleeditorwindow" --tab "$tab" --frames 4 --screenshot "$out/vehicleeditor-$tab.png"
done
ls -1 "$out"/*.png
