#!/usr/bin/env bash
# Every check of the tree, in the order CI runs them:
#   1. a clang build with AddressSanitizer and UndefinedBehaviorSanitizer, which also builds the
#      libFuzzer targets; every test (unit tests, the integration suite with its real peers: nginx,
#      the player as a process) and each fuzz target's seeds;
#   2. each fuzz target for ORVANE_FUZZ_SECONDS (default 30), side by side, one per core;
#   3. a ThreadSanitizer build of the thread-pool and transfer tests only (their targets, their tests);
#   4. a plain gcc Release build (no sanitizers, full optimisation, as shipped) and every test
#      there too: the tests must hold whatever the compiler and build type;
#   5. the ARM64 build (Debian's cross compilers, a Release build of what the step needs) under
#      qemu-user: the engine's and the launcher's unit tests and the demo's boot, the ARM64 player
#      downloading and running 1.0.1 (scripts/test-arm64.sh --ci; the whole suite runs in
#      scripts/test-arm64.sh);
#   6. the browser build (Debian's emscripten) and its tests: wasm under Node, the page in
#      headless Chromium (scripts/test-web.sh).
# Each step prints its time. Arguments go to the two full ctest runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# ORVANE_TEST_JOBS: tests (and fuzzers) run side by side (default: one per core);
# CMAKE_BUILD_PARALLEL_LEVEL bounds the build jobs.
jobs=${ORVANE_TEST_JOBS:-$(nproc)}
# Tools that some tests need beyond the build: the Khronos glTF validator (npm; it checks the
# skeleton fixtures) and javac (the Java bridge and IconChange against a real JVM). scripts/setup.sh
# installs both, so in CI (CI=true) a missing one fails the run; on a developer's machine the
# tests that need it are skipped, and this says so.
missing_tool() {  # missing_tool WHAT TESTS
  if [ "${CI:-}" = true ]; then
    echo "test: FAILED: $1; in CI every test runs ($2 would not)" >&2
    exit 1
  fi
  echo "test: note: $1, so $2 are skipped" >&2
}
bash scripts/validate-gltf.sh --install >/dev/null ||
  missing_tool "the glTF validator could not be installed (scripts/validate-gltf.sh --install)" "SkeletonFixtures.PassGltfValidator"
command -v javac >/dev/null ||
  missing_tool "javac is not installed (openjdk-17-jdk-headless)" "IconChangeTest and JavaBridgeTest"
# The tests that need those tools, as CMake defined them in BUILD (javac is found there, not here).
require_tool_tests() {  # require_tool_tests BUILD
  local listed
  listed=$(ctest --test-dir "$1" -N 2>/dev/null)
  grep -q "IconChangeTest\." <<<"$listed" && grep -q "JavaBridgeTest\." <<<"$listed" ||
    missing_tool "the build $1 did not find javac (see its cmake output)" "IconChangeTest and JavaBridgeTest"
  grep -q "SkeletonFixtures.PassGltfValidator" <<<"$listed" ||
    missing_tool "the build $1 did not find node" "SkeletonFixtures.PassGltfValidator"
}

times=()
step() {  # step NAME COMMAND...: runs the command, prints its wall and CPU time, records the wall time
  local name=$1 start=$SECONDS
  shift
  echo "test: $name"
  local TIMEFORMAT="test: $name took %0R s (CPU: %0U s user, %0S s system)"
  time "$@"
  times+=("$(printf '%-14s %5d s' "$name" $((SECONDS - start)))")
}
sanitized_ctest() {
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
    ctest "$@"
}

# The floors first, in a second: an include that climbs a floor, or an installed header that
# includes an internal (detail/) one, fails the run before anything is built.
step "layers" python3 tests/layout/check_layers.py .

asan=build/clang-asan
export CC=clang CXX=clang++
cmake -S . -B "$asan" -G Ninja -DORVANE_SANITIZE=ON -DORVANE_FUZZ=ON -DORVANE_BENCH=OFF >/dev/null
step "asan build" cmake --build "$asan"
require_tool_tests "$asan"
step "asan tests" sanitized_ctest --test-dir "$asan" --output-on-failure -j "$jobs" "$@"
step "fuzz" bash scripts/fuzz.sh --build "$asan" --time "${ORVANE_FUZZ_SECONDS:-30}" --jobs "$jobs"

tsan=build/tsan
tsan_targets=(test_engine_platform test_engine_net)
cmake -S . -B "$tsan" -G Ninja -DORVANE_SANITIZE_THREAD=ON -DORVANE_BENCH=OFF >/dev/null
step "tsan build" cmake --build "$tsan" --target "${tsan_targets[@]}"
label="^($(IFS='|'; echo "${tsan_targets[*]}"))\$"
step "tsan tests" sanitized_ctest --test-dir "$tsan" --output-on-failure -j "$jobs" -L "$label"
unset CC CXX

release=build/release-ci
cmake -S . -B "$release" -G Ninja -DORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=OFF >/dev/null
step "release build" cmake --build "$release"
require_tool_tests "$release"
step "release tests" ctest --test-dir "$release" --output-on-failure -j "$jobs" "$@"

# The ARM64 build's unit tests and the demo's boot under qemu; the build's slot bundle is made by
# the Release build's tool, which also checks that each CPU's publisher refuses the other's module.
step "arm64" bash scripts/test-arm64.sh --ci --host-tools "$release/bin"

# The browser build and its page test in headless Chromium.
step "browser build and tests" bash scripts/test-web.sh

echo "test: steps"
printf '  %s\n' "${times[@]}"
