#!/usr/bin/env bash
# Installs what the engine needs, builds it (warnings are errors) and runs every
# test; then builds a second tree with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test again there, with leak
# detection on. The two trees are the presets "default" (build/) and "asan"
# (build-asan/) of CMakePresets.json. QOR_JOBS sets the parallel jobs (default:
# all cores).
# Test programs carry line tables only (QOR_TEST_LINE_INFO): failures and
# sanitizer reports still name files, lines and functions.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=${QOR_JOBS:-$(nproc)}
export QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

echo "== Build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

# Each test program runs whole, all its tests in one process (label "whole",
# with the tools' own checks), so state that one test leaves for the next shows
# up; then each test runs in its own process (label "single"), so a test that
# passes only after another shows up too. A failing program prints its output
# (up to 10 MB a program).
echo "== All tests, each program whole"
ctest --test-dir build -j "$jobs" --output-on-failure --test-output-size-failed 10000000 --timeout 600 -LE single
echo "== All tests, each in its own process"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600 -L single

echo "== Sanitizer build"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
gcc -O2 -Wall -Wextra -Werror -shared -fPIC -o build-asan/keep_gl.so scripts/keep_gl.c -ldl

echo "== All tests under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer, each program whole"
# SDL unloads the GL driver when a window's context goes; what the driver keeps
# for itself would then be reported from an unknown module, beyond any
# suppression. keep_gl.so leaves the driver's modules loaded once a test has
# opened them, so that scripts/lsan.supp can name them; tests that draw
# nothing never load the driver at all.
# intercept_tls_get_addr=0: up to GCC 13, the runtime's __tls_get_addr hook
# takes a dynamic TLS block (one of a library loaded at run time, such as the
# GL driver) that happens to start 16 bytes into a page for a pre-2.25 glibc
# block header, and reads an address and a length from the words before it.
# The leak checker's tracer then scans that made-up range and dies ("Tracer
# caught signal 11") after the test has passed, about one run in a few
# hundred. The cost: dynamic TLS blocks are not scanned for pointers.
LD_PRELOAD="$(gcc -print-file-name=libasan.so) $PWD/build-asan/keep_gl.so" \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0 \
LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp":print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --test-output-size-failed 10000000 --timeout 900 -LE single
