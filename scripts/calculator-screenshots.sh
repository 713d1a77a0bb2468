#!/usr/bin/env bash
# Screenshots of the calculator's window, one per page, and of the vehicle
# editor's window on the "VPhysic" and "AI" pages, drawn under a virtual X
# server (xvfb-run) through SDL's X11 driver. The pictures land in the folder
# given as the first argument (default: build/screenshots). The tests that
# take the calculator's skip in ordinary runs, where QOR_SCREENSHOT_DIR is not set.
#   scripts/calculator-screenshots.sh [folder] [build tree]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots}")
tree=${2:-build}
mkdir -p "$out"
QOR_SCREENSHOT_DIR="$out" xvfb-run -a -s "-screen 0 1280x1024x24" \
  env -u QOR_HEADLESS SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
  "$tree/bin/qorCalculatorLibraryTests" --gtest_filter='*Screenshot*'
for tab in VPhysic AI; do
  xvfb-run -a -s "-screen 0 1280x1024x24" env -u QOR_HEADLESS SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
    "$tree/bin/vehicleeditorwindow" --tab "$tab" --frames 4 --screenshot "$out/vehicleeditor-$tab.png"
done
ls -1 "$out"/*.png
