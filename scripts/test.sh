#!/usr/bin/env bash
# Installs what the engine needs, builds it and runs every test; then builds a
# second tree with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# bad-input tests there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
export QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=ON -DQOR_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"

echo "== Bad-input tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -R 'BadInput' -j "$jobs" --output-on-failure --timeout 600

echo "== All tests"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600
