#!/usr/bin/env bash
# Installs what the engine needs, builds it (warnings are errors) and runs every
# test; then builds a second tree with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test again there, with leak
# detection on. QOR_JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=${QOR_JOBS:-$(nproc)}
export QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

echo "== Build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_BUILD_BENCH=ON -DQOR_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

echo "== All tests"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600

echo "== Sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=ON -DQOR_BUILD_BENCH=OFF \
  -DQOR_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"

echo "== All tests under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer"
# SDL unloads the GL driver when a window's context goes; what the driver keeps
# for itself would then be reported from an unknown module, beyond any
# suppression. Preloading Mesa's EGL front end, GL API table and software
# rasteriser keeps them resident, so that scripts/lsan.supp can name them.
preload=$(gcc -print-file-name=libasan.so)
for lib in libEGL.so.1 libEGL_mesa.so.0 libglapi.so.0 dri/swrast_dri.so; do
  path=/usr/lib/x86_64-linux-gnu/$lib
  if [ -e "$path" ]; then preload="$preload $path"; fi
done
LD_PRELOAD="$preload" \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0 \
LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp":print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900
