#!/usr/bin/env bash
# Installs what the engine needs, builds it (warnings are errors) and runs every
# test; then builds a second tree with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test again there, with leak
# detection on. The two trees are the presets "default" (build/) and "asan"
# (build-asan/) of CMakePresets.json. QOR_JOBS sets the parallel jobs (default:
# all cores).
# Test programs carry line tables only (QOR_TEST_LINE_INFO): failures and
# sanitizer reports still name files, lines and functions.
#
# Every program runs whole, its tests in one process, in a shuffled order: one
# seed a run (QOR_TEST_SEED sets it, a number from 1 to 99999; otherwise it is
# drawn), said at the start and by each program, and a failing program prints
# the command that runs it again in the same order; so a test that passes only
# after another shows up.
#   bash scripts/test.sh            the build and every program whole, in both trees
#   bash scripts/test.sh --single   also each test in its own process, in the
#                                   normal tree (ctest label "single")
#   bash scripts/test.sh --orders N [--preset default|asan] [PROGRAM...]
#                                   the named programs (all without a name) in N
#                                   orders, seeds QOR_TEST_SEED, QOR_TEST_SEED+1 ...
#                                   (the first drawn without it): whole in the
#                                   normal tree, in the sanitizer run's shards in
#                                   the other (only the preset's tree with
#                                   --preset); each failing seed named with its
#                                   command, all of them again at the end
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bash scripts/test.sh [--single]" >&2
  echo "       bash scripts/test.sh --orders N [--preset default|asan] [PROGRAM...]" >&2
  exit 2
}

# A seed is what GoogleTest keeps as one: 1 to 99999, written plainly (it
# folds larger numbers into that range and draws from the clock for 0 or what
# it cannot read, so another value would not name the orders run).
seed=${QOR_TEST_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}
if ! [[ "$seed" =~ ^[1-9][0-9]{0,4}$ ]]; then
  echo "QOR_TEST_SEED must be a number from 1 to 99999, not '$seed'" >&2
  exit 2
fi

single=0 orders=0 presets="default asan" programs=() arguments="$*"
while [ $# -gt 0 ]; do
  case "$1" in
    --single) single=1 ;;
    --orders)
      [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || usage
      orders=$2
      shift ;;
    --preset)
      [[ "${2:-}" =~ ^(default|asan)$ ]] || usage
      presets=$2
      shift ;;
    -*) usage ;;
    *) programs+=("$1") ;;
  esac
  shift
done
if [ "$orders" = 0 ] && { [ "${#programs[@]}" -gt 0 ] || [ "$presets" != "default asan" ]; }; then usage; fi
if [ "$orders" != 0 ] && [ "$single" = 1 ]; then usage; fi

bash scripts/install-deps.sh

jobs=${QOR_JOBS:-$(nproc)}
export QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

tree_of() { if [ "$1" = asan ]; then echo build-asan; else echo build; fi; }

# The ctest lines that run again each case of the last ctest run in the
# preset's tree that failed, in the order of the seed, with the variables of
# this environment that shape the run (GoogleTest's, such as a filter, and the
# tests' own): "failed_again PRESET SEED".
failed_again() {
  local preset=$1 seed=$2 shaping="" name failed
  while IFS= read -r name; do
    case "$name" in
      GTEST_SHUFFLE | GTEST_RANDOM_SEED | QOR_JOBS | QOR_TEST_SEED | QOR_HEADLESS) ;;
      GTEST_* | QOR_*) shaping+="$name=$(printf %q "${!name}") " ;;
    esac
  done < <(compgen -e)
  failed="$(tree_of "$preset")/Testing/Temporary/LastTestsFailed.log"
  if [ -f "$failed" ]; then
    while IFS=: read -r _ name; do
      echo "  ${shaping}GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$seed ctest --preset $preset -R '^${name//./\\.}\$'"
    done < "$failed"
  fi
}

if [ "$orders" != 0 ]; then
  # The programs' cases: a program whole, or its shards in the sanitizer tree.
  selected=()
  if [ "${#programs[@]}" -gt 0 ]; then
    names=$(IFS='|'; echo "${programs[*]}")
    selected=(-R "^(${names//./\\.})(\\.shard[0-9]+of[0-9]+)?\$")
  fi
  for preset in $presets; do
    echo "== Build ($preset)"
    cmake --preset "$preset" >/dev/null
    if [ "${#programs[@]}" -gt 0 ]; then
      cmake --build --preset "$preset" -j "$jobs" --target "${programs[@]}"
    else
      cmake --build --preset "$preset" -j "$jobs"
    fi
  done
  export GTEST_SHUFFLE=1
  failures=()
  for ((i = 0; i < orders; i++)); do
    export GTEST_RANDOM_SEED=$(( (seed - 1 + i) % 99999 + 1 ))
    for preset in $presets; do
      echo "== Seed $GTEST_RANDOM_SEED ($((i + 1)) of $orders), $preset"
      status=0
      rm -f "$(tree_of "$preset")/Testing/Temporary/LastTestsFailed.log"
      ctest --preset "$preset" -j "$jobs" -L whole "${selected[@]}" || status=$?
      if [ "$status" -ne 0 ]; then
        again=$(failed_again "$preset" "$GTEST_RANDOM_SEED")
        echo "Failed in the orders of seed $GTEST_RANDOM_SEED. Each failed case again, in the same order:"
        echo "${again:-  (ctest ended with $status before it ran a case)}"
        failures+=("seed $GTEST_RANDOM_SEED, $preset:" "${again:-  (ctest ended with $status)}")
      fi
    done
  done
  echo "== $orders orders from seed $seed (QOR_TEST_SEED=$seed bash scripts/test.sh $arguments runs them again)"
  if [ "${#failures[@]}" -gt 0 ]; then
    printf '%s\n' "${failures[@]}"
    exit 1
  fi
  echo "Every case passed in every order."
  exit 0
fi

export GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$seed
echo "== Tests shuffled with seed $seed (QOR_TEST_SEED=$seed bash scripts/test.sh runs the same orders)"

# ctest --preset <preset> <arguments>: on a failure, each failed case named
# with the command that runs it again in this run's order.
run_tests() {
  local preset=$1 status=0
  shift
  ctest --preset "$preset" "$@" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "Failed with the tests shuffled by seed $seed. Each failed case again, in the same order:"
    failed_again "$preset" "$seed"
    exit "$status"
  fi
}

echo "== Build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

# Each test program runs whole, all its tests in one process (label "whole",
# with the tools' own checks), so state that one test leaves for the next shows
# up; the shuffled order shows a test that passes only after another. A
# failing program prints its output (up to 10 MB a program). The test presets of CMakePresets.json carry the
# environment, the time limits and, for "asan", the sanitizer options, the
# preloads and the leak suppressions: "ctest --preset asan" is the sanitizer run.
# The sanitizer tree builds while the normal tree's tests run, at a lower
# priority: it takes only the cores that the tests leave idle (between a run's
# long programs and at its end), so the tests run as fast as they would alone
# and the sanitizer build is mostly done when they end. Its output goes to
# build-asan/build.log, printed when it fails or when the tests are done. Its
# compilers have a process group of their own, stopped with the script.
cmake --preset asan >/dev/null
asan_log=build-asan/build.log
setsid nice -n 10 cmake --build --preset asan -j "$jobs" >"$asan_log" 2>&1 &
asan_build=$!
trap 'kill -TERM -- "-$asan_build" 2>/dev/null || true' EXIT

echo "== All tests, each program whole"
run_tests default -j "$jobs" -LE single
if [ "$single" = 1 ]; then
  echo "== All tests, each in its own process"
  run_tests default -j "$jobs" -L single
fi

echo "== Sanitizer build"
asan_status=0
wait "$asan_build" || asan_status=$?
trap - EXIT
if [ "$asan_status" -ne 0 ]; then
  cat "$asan_log"
  echo "The sanitizer build failed (exit $asan_status)." >&2
  exit "$asan_status"
fi
# What is left of it builds at full priority (nothing when it has finished).
cmake --build --preset asan -j "$jobs"

echo "== All tests under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, each program whole"
run_tests asan -j "$jobs"
