#!/usr/bin/env bash
# Memory of a headless run: the peak resident memory (VmHWM, as GNU time
# reports it) of a short and a long run of the shell on the demo world, started
# as scripts/run.sh starts it without a display, and of the vehicle editor's
# window drawing offscreen. The software rasteriser's worker threads run as
# they do for a user (LP_NUM_THREADS is removed from the environment). Memory
# that stays flat while the engine draws gives a long run's peak within 10 %
# of the short one's; the script prints each peak and the ratio, and fails
# when a long run's peak is more than 10 % above its short run's.
#
# Builds what it runs (the target qorRun and vehicleeditorwindow) in the build
# tree build/ first, unless QOR_MEMORY_TREE names a built tree to use as it is.
#
# QOR_MEMORY_TICKS="<short> <long>": the shell's runs in ticks (600 6000).
# QOR_MEMORY_FRAMES="<short> <long>": the editor's runs in frames (300 3000).
# QOR_MEMORY_TIMEOUT=<seconds>: the time limit of each run (600).
# QOR_JOBS=<n>: the parallel jobs of the build (default: all cores).
# Exit codes: 0 when every peak held, 1 when one grew or a run failed, 2 for a
# wrong setting or a missing tool.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."

fail() {
  echo "headless-memory.sh: $1" >&2
  exit "${2:-1}"
}

read -r -a ticks <<<"${QOR_MEMORY_TICKS:-600 6000}"
read -r -a frames <<<"${QOR_MEMORY_FRAMES:-300 3000}"
limit=${QOR_MEMORY_TIMEOUT:-600}
jobs=${QOR_JOBS:-$(nproc)}
for n in "${ticks[@]}" "${frames[@]}"; do
  [[ "$n" =~ ^[1-9][0-9]{0,8}$ ]] ||
    fail "QOR_MEMORY_TICKS and QOR_MEMORY_FRAMES take two counts from 1 to 999999999 each; '$n' is not one" 2
done
[ ${#ticks[@]} -eq 2 ] || fail "QOR_MEMORY_TICKS takes two counts, a short and a long run's" 2
[ ${#frames[@]} -eq 2 ] || fail "QOR_MEMORY_FRAMES takes two counts, a short and a long run's" 2
[[ "$limit" =~ ^[1-9][0-9]{0,5}$ ]] || fail "QOR_MEMORY_TIMEOUT is '$limit'; it takes a number of seconds" 2
[[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]] || fail "QOR_JOBS is '$jobs'; it takes a number of parallel jobs from 1 to 9999" 2
# GNU time's %M: the peak resident set in kilobytes (the process's VmHWM).
[ -x /usr/bin/time ] || fail "GNU time (/usr/bin/time) is needed to read the peak memory: apt-get install time" 2

if [ -n "${QOR_MEMORY_TREE:-}" ]; then
  tree=$QOR_MEMORY_TREE
  [[ "$tree" == /* ]] || tree=$caller/$tree
else
  tree=$PWD/build
  bash scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$jobs" --target qorRun vehicleeditorwindow
fi
[ -d "$tree" ] || fail "no build tree $tree"
tree=$(cd "$tree" && pwd)
[ -x "$tree/bin/qorShell" ] || fail "no program $tree/bin/qorShell"
[ -x "$tree/bin/vehicleeditorwindow" ] || fail "no program $tree/bin/vehicleeditorwindow"

# The runs' files have a private name in the build tree, the shell's working
# folder: the shell's command line and the console split paths at dashes and
# blanks.
cd "$tree"
private=$(mktemp -d memory_XXXXXXXXXX)
trap 'rm -rf "$tree/$private"' EXIT

# Runs a program headless with the rasteriser's threads; peak receives its
# peak resident memory in kilobytes. The program's own output goes to
# $private/out.txt.
peak=
measure() {
  local status=0
  env -u LP_NUM_THREADS QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    /usr/bin/time -o "$private/time.txt" -f %M timeout --kill-after=10 "$limit" "$@" \
    >"$private/out.txt" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 20 "$private/out.txt" >&2
    fail "'$*' ended with exit code $status (124 or 137: stopped after $limit seconds)"
  fi
  peak=$(tail -n 1 "$private/time.txt")
  [[ "$peak" =~ ^[0-9]+$ ]] || fail "GNU time gave no peak for '$*'"
}

# The shell as scripts/run.sh starts it headless: the demo world, whose sample
# mission ends the run after the ticks asked for.
shell_peak() {
  cat >"$private/run.cfg" <<EOF
console:SetLogFile $private/console.log
Mission:EndAfter $1
Shell:
Mission:
Quit
..
EOF
  rm -f "$private/console.log"
  measure "$tree/bin/qorShell" -windowed 1 -world demo -sctipt "$private/run.cfg"
  rate=$(sed -n 's/^Sample mission: \([0-9.]*\) frames a second.*/\1/p' "$private/console.log" 2>/dev/null | tail -n 1) ||
    rate=
  [ -n "$rate" ] || fail "the shell's run of $1 ticks ended without the sample mission's frame rate (see $tree/bin/base/__worlds/demo.qorWorld and the console log)"
}

failed=0
passed=0
# Compares a long run's peak with the short run's.
judge() {
  local what=$1 short=$2 long=$3
  local percent=$(((long * 100 + short / 2) / short))
  if [ $((long * 10)) -le $((short * 11)) ]; then
    echo "$what: the long run's peak is $percent % of the short run's: held"
    passed=$((passed + 1))
  else
    echo "$what: the long run's peak is $percent % of the short run's, more than 110 %: memory grows"
    failed=$((failed + 1))
  fi
}

echo "Peak resident memory (VmHWM) of headless runs, the rasteriser's threads on:"
shell_peak "${ticks[0]}"
shell_short=$peak
echo "qorShell, demo world, ${ticks[0]} ticks: $((shell_short / 1024)) MB ($rate frames a second)"
shell_peak "${ticks[1]}"
shell_long=$peak
echo "qorShell, demo world, ${ticks[1]} ticks: $((shell_long / 1024)) MB ($rate frames a second)"
measure "$tree/bin/vehicleeditorwindow" --quiet --frames "${frames[0]}"
editor_short=$peak
echo "vehicleeditorwindow, ${frames[0]} frames: $((editor_short / 1024)) MB"
measure "$tree/bin/vehicleeditorwindow" --quiet --frames "${frames[1]}"
editor_long=$peak
echo "vehicleeditorwindow, ${frames[1]} frames: $((editor_long / 1024)) MB"

judge qorShell "$shell_short" "$shell_long"
judge vehicleeditorwindow "$editor_short" "$editor_long"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
