#!/usr/bin/env bash
# Builds what running needs (the program, the engine's libraries, the plug-ins,
# the samples and the demo data; not the tests and benchmarks) and starts the
# shell in a desktop window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target qorRun
exec ./build/bin/qorShell -windowed 1 "$@"
