#!/usr/bin/env bash
# Builds what running needs (the program, the engine's libraries, the plug-ins,
# the samples and the demo data; not the tests and benchmarks) and starts the
# shell in a desktop window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target qorRun
exec ./build/bin/qorShell -windowed 1 "$@"
