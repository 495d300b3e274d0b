#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# (unit tests and the integration suite with real peers: nginx, the player as a process).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
build=build/asan
cmake -S . -B "$build" -G Ninja -DORVANE_SANITIZE=ON -DORVANE_BENCH=OFF >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=$(nproc)
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
