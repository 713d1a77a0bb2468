#!/usr/bin/env bash
# Redraws the reference pictures under tests/data/ as this machine draws them,
# for a change meant to alter a picture. Builds the whole default tree first
# (a test program that is not built has no tests for CTest to find, and a run
# over a partial build would pass while redrawing nothing), then runs every
# test whose name holds "Reference", or only those matching PATTERN, each in its
# own process with QOR_UPDATE_REFERENCES=1, and lists the pictures it rewrote.
#
#   bash scripts/update-references.sh [PATTERN]
#
# Keep only the pictures the change meant to alter (git checkout -- the others)
# and run the tests once more without the variable. QOR_JOBS sets the parallel
# jobs (default: all cores). Exit codes: 0 when every test ran and passed, 1
# when a build or a test failed or no test matched, 2 for a wrong argument.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -gt 1 ] || [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  echo "usage: bash scripts/update-references.sh [PATTERN]" >&2
  exit 2
fi
pattern=${1:-Reference}
jobs=${QOR_JOBS:-$(nproc)}
export QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

missing=$(ctest --preset default -N | sed -n 's/.*Test *#[0-9]*: \(.*_NOT_BUILT\)$/\1/p')
if [ -n "$missing" ]; then
  echo "update-references.sh: test programs not built, so their pictures cannot be redrawn:" >&2
  printf '  %s\n' $missing >&2
  exit 1
fi

status=0
QOR_UPDATE_REFERENCES=1 ctest --preset default -j "$jobs" -L single -R "$pattern" --no-tests=error || status=1
echo "Pictures rewritten (keep only those the change meant to alter):"
git status --short -- tests/data
exit "$status"
