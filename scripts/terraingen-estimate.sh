#!/usr/bin/env bash
# Whether terraingen's memory estimate holds every build of a table: each
# build is run once to read its estimate (refused under an address-space
# limit below it, the refusal names it) and once under an address-space limit
# of exactly that estimate, where it must succeed; the peak of its address
# space (VmPeak, polled) is shown beside, and the file's stated size beside
# the size written. The default build of the seeds whose files are the
# largest and the smallest of seeds 1 to 9 (2, 8; 5) leads the table. Prints
# one line a build and ends with exit code 1 when any build fails within its
# estimate.
#   scripts/terraingen-estimate.sh [build tree]   (default: build; terraingen built there)
# Extra builds may be given as QOR_BUILDS, one per line of terraingen options.
set -uo pipefail
cd "$(dirname "$0")/.."
tool=${1:-build}/bin/terraingen
[ -x "$tool" ] || { echo "terraingen-estimate.sh: no $tool: build the target terraingen first" >&2; exit 1; }
export QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
builds="--seed 2
--seed 5
--seed 8
--cells 2 --samples 33 --size 64
--cells 2 --samples 33 --size 64 --light
--cells 8 --samples 1025
--cells 8 --samples 1025 --light
--cells 8 --samples 2049
--cells 8 --samples 2049 --light
--cells 1 --samples 4097 --size 255
--cells 1 --samples 4097 --size 255 --light
--cells 8 --samples 4097
--cells 8 --samples 4097 --light
--cells 64 --samples 257
--cells 64 --samples 257 --light
--cells 64 --samples 1025 --light
${QOR_BUILDS:-}"
failed=0
while IFS= read -r build; do
  [ -n "$build" ] || continue
  # The estimate in kB (1024 bytes, as ulimit counts), read from a refusal
  # under a limit the program starts in; then from a refusal under the
  # rounded figure, which names both in bytes when they read alike.
  estimate=38000
  file=
  for probe in 1 2; do
    refusal=$( (ulimit -v "$estimate"; "$tool" --quiet $build "$work/x" 2>&1) )
    said=$(echo "$refusal" | grep -o "needs about [0-9.]* [a-zA-Z]*")
    [ -n "$said" ] || break
    file=$(echo "$refusal" | grep -o "writes about [0-9.]* [a-zA-Z]*" | cut -d' ' -f3-)
    estimate=$(echo "$said" | awk '{ f = $4 == "GB" ? 1e9 : $4 == "MB" ? 1e6 : $4 == "kB" ? 1e3 : 1;
                                     v = $3 * f / 1024; printf "%d", v == int(v) ? v : int(v) + 1 }')
  done
  [ "$estimate" != 38000 ] || { echo "$build: no estimate read"; failed=1; continue; }
  peak=0
  (ulimit -v "$estimate"; exec "$tool" --quiet $build "$work/t.qorTerrain") 2> "$work/err" &
  pid=$!
  while kill -0 "$pid" 2> /dev/null; do
    v=$(awk '/^VmPeak/ { print $2 }' "/proc/$pid/status" 2> /dev/null) && [ -n "$v" ] && peak=$v
    sleep 0.05
  done
  wait "$pid"
  code=$?
  if [ "$code" = 0 ]; then verdict=holds; else verdict="FAILS (exit $code: $(head -c 200 "$work/err"))"; failed=1; fi
  written=$(stat -c %s "$work/t.qorTerrain" 2> /dev/null || echo none)
  echo "$build: estimate $estimate kB, VmPeak $peak kB: $verdict; file stated $file, written $written bytes"
  rm -f "$work/t.qorTerrain"
done <<< "$builds"
exit "$failed"
