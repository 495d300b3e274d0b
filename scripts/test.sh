#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test
# (unit tests and the integration suite with real peers: nginx, the player as a process), then
# builds a plain Release (no sanitizers, full optimisation, as shipped) and runs every test there
# too: the tests must hold whatever the build type.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# ORVANE_TEST_JOBS: tests run side by side (default: one per core); CMAKE_BUILD_PARALLEL_LEVEL
# bounds the build jobs.
jobs=${ORVANE_TEST_JOBS:-$(nproc)}
# The Khronos glTF validator (npm) that checks the skeleton fixtures; without it that one test is
# skipped, so a failed install is only warned about.
bash scripts/validate-gltf.sh --install >/dev/null || echo "test: the glTF validator could not be installed or failed; see scripts/validate-gltf.sh" >&2

build=build/asan
cmake -S . -B "$build" -G Ninja -DORVANE_SANITIZE=ON -DORVANE_BENCH=OFF >/dev/null
cmake --build "$build"
(
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
)

release=build/release-ci
cmake -S . -B "$release" -G Ninja -DORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=OFF >/dev/null
cmake --build "$release"
ctest --test-dir "$release" --output-on-failure -j "$jobs" "$@"

# The browser build and its page test in headless Chromium.
bash scripts/test-web.sh
