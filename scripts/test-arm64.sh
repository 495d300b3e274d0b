#!/usr/bin/env bash
# The ARM64 build (cmake/toolchains/aarch64-linux-gnu.cmake: Debian's cross compilers and
# multiarch libraries) and its tests on ARM64 under qemu-user, then the demo's boot there:
# releases 1.0.0 and 1.0.1 published and served on 127.0.0.1, and the ARM64 player starting from
# a package with 1.0.0, downloading, checking and running 1.0.1, then starting again offline.
# Every ARM64 program runs as `qemu-aarch64-static -L PREFIX program`, so nothing depends on a
# binfmt registration; nginx, javac and python3 are the host's, the JVM is the arm64 one.
#
#   bash scripts/test-arm64.sh [--ci] [--build DIR] [--host-tools DIR] [CTEST ARGS...]
#
#   (default)         everything: every target, every test (as the native build's, but the window
#                     test: no SDL2 for arm64 is installed), the demo's boot; build dir build/arm64
#   --ci              what scripts/test.sh runs in CI: a Release build of the engine and launcher
#                     unit tests, the player, the tools and the sample modules only, those unit
#                     tests, the demo's boot; build dir build/arm64-ci
#   --build DIR       the build folder
#   --host-tools DIR  a native build's bin folder: the programs the build runs while it builds
#                     (hotupdate_slot_content) come from there instead of running under qemu, and
#                     that build's orvane-publish must refuse the ARM64 module (and the reverse)
#
# Each step prints its time. ORVANE_TEST_JOBS sets the tests run side by side (default: one per
# core); CMAKE_BUILD_PARALLEL_LEVEL bounds the build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0
build=""
host_tools=""
ctest_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --ci) ci=1 ;;
    --build) build=${2:?--build needs a folder}; shift ;;
    --host-tools) host_tools=${2:?--host-tools needs a folder}; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) ctest_args+=("$1") ;;
  esac
  shift
done
[ -n "$build" ] || build=$([ $ci -eq 1 ] && echo build/arm64-ci || echo build/arm64)
jobs=${ORVANE_TEST_JOBS:-$(nproc)}

fail() {
  echo "test-arm64: FAILED: $*" >&2
  exit 1
}
times=()
step() {  # step NAME COMMAND...: runs the command, prints its wall and CPU time
  local name=$1 start=$SECONDS
  shift
  echo "test-arm64: $name"
  local TIMEFORMAT="test-arm64: $name took %0R s (CPU: %0U s user, %0S s system)"
  time "$@"
  times+=("$(printf '%-16s %5d s' "$name" $((SECONDS - start)))")
}

# scripts/test.sh has run the set-up already in CI.
[ $ci -eq 1 ] || bash scripts/setup.sh

configure=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release
           -DORVANE_SANITIZE=OFF -DORVANE_BENCH=OFF)
if [ -n "$host_tools" ]; then
  [ -x "$host_tools/hotupdate_slot_content" ] || fail "--host-tools $host_tools: no hotupdate_slot_content there"
  configure+=(-DORVANE_HOST_TOOLS_DIR="$(cd "$host_tools" && pwd)")
fi
cmake -S . -B "$build" -G Ninja "${configure[@]}" >/dev/null

programs=(orvane-player orvane-publish orvane-serve hotupdate_1_0_0 hotupdate_1_0_1 hotupdate_slot_bundle)
if [ $ci -eq 1 ]; then
  # The engine's and the launcher's unit tests (each test program's label is its name).
  mapfile -t unit < <(ninja -C "$build" -t targets all | sed -n 's/^\(test_\(engine\|launcher\)[a-z0-9_]*\): .*/\1/p' | sort -u)
  [ ${#unit[@]} -gt 0 ] || fail "no engine or launcher test programs in $build"
  step "arm64 build" cmake --build "$build" --target "${unit[@]}" "${programs[@]}"
  label="^($(IFS='|'; echo "${unit[*]}"))\$"
  step "arm64 tests" ctest --test-dir "$build" --output-on-failure -j "$jobs" -L "$label" "${ctest_args[@]}"
else
  step "arm64 build" cmake --build "$build"
  step "arm64 tests" ctest --test-dir "$build" --output-on-failure -j "$jobs" "${ctest_args[@]}"
fi

# ---- the demo's boot on ARM64

qemu=$(sed -n 's/^ORVANE_QEMU_AARCH64:FILEPATH=//p' "$build/CMakeCache.txt")
prefix=$(sed -n 's/^ORVANE_AARCH64_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[ -x "$qemu" ] || fail "no qemu-aarch64-static (scripts/setup.sh installs qemu-user-static)"
arm64() { "$qemu" -L "$prefix" "$@"; }
source scripts/serve-free-port.sh
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap stop_server EXIT

demo_boot() {
  local work=$build/demo platform=Android channel=1
  local bin=$build/bin lib=$build/lib
  rm -rf "$work"
  mkdir -p "$work"
  publish() { arm64 "$bin/orvane-publish" "$@" >>"$work/publish.log" 2>&1 || { cat "$work/publish.log" >&2; fail "orvane-publish $1"; }; }
  play() {
    local rc=0
    arm64 "$bin/orvane-player" --package "$work/package" --data "$work/data" --platform "$platform" --seconds 60 \
      >"$1" 2>&1 || rc=$?
    grep -E "HotUpdate [^ ]+: |hotdll  size:|orvane-player:|\] (error|exception) " "$1" | sed 's/^/   | /' || true
    return $rc
  }

  publish keygen --out "$work/keys"
  publish release --server "$work/server/ClientUpdate" --platform "$platform" --channel "$channel" \
    --version 1.0.0 --module "$lib/libHotUpdate-1.0.0.so" --key "$work/keys/release.key"
  publish release --server "$work/server/ClientUpdate" --platform "$platform" --channel "$channel" \
    --version 1.0.1 --module "$lib/libHotUpdate-1.0.1.so" --files "$build/share/hotupdate/1.0.1" \
    --key "$work/keys/release.key"
  # Each CPU's publisher refuses the other's module.
  if [ -n "$host_tools" ]; then
    local said
    said=$(arm64 "$bin/orvane-publish" release --server "$work/refused" --platform "$platform" --channel "$channel" \
      --version 1.0.2 --module "$host_tools/../lib/libHotUpdate-1.0.1.so" --key "$work/keys/release.key" 2>&1) &&
      fail "the ARM64 orvane-publish took an x86-64 module"
    grep -q "built for x86-64; the player runs on AArch64" <<<"$said" || fail "the ARM64 orvane-publish said: $said"
    said=$("$host_tools/orvane-publish" release --server "$work/refused" --platform "$platform" --channel "$channel" \
      --version 1.0.2 --module "$lib/libHotUpdate-1.0.1.so" --key "$work/keys/release.key" 2>&1) &&
      fail "the x86-64 orvane-publish took an ARM64 module"
    grep -q "built for AArch64; the player runs on x86-64" <<<"$said" || fail "the x86-64 orvane-publish said: $said"
    echo "each CPU's orvane-publish refuses the other CPU's module"
  fi

  # exec: the server's pid is the one stop_server ends.
  arm64_serve() { exec "$qemu" -L "$prefix" "$bin/orvane-serve" "$@"; }
  serve_on_free_port arm64_serve "$work/server" "$work/serve.log"
  local url="http://127.0.0.1:$port/ClientUpdate"
  publish package --out "$work/package" --platform "$platform" --channel "$channel" --version 1.0.0 \
    --module "$lib/libHotUpdate-1.0.0.so" --release-pub "$work/keys/release.pub" --update-url "$url" \
    --start-screen samples/package

  echo "player, online (first start) against $url"
  play "$work/online.log" || fail "the online run exited with $? (log: $work/online.log)"
  grep -q "HotUpdate 1.0.1: Entry.Run" "$work/online.log" || fail "the online run did not run HotUpdate 1.0.1 (log: $work/online.log)"
  grep -q "hotdll  size:" "$work/online.log" || fail "the online run did not download the module (log: $work/online.log)"
  grep -q "slot machine: the reels rest" "$work/online.log" ||
    fail "the online run's slot machine did not come to rest (log: $work/online.log)"
  stop_server
  echo "player, offline (server stopped, same data folder)"
  play "$work/offline.log" || fail "the offline run exited with $? (log: $work/offline.log)"
  grep -q "HotUpdate 1.0.1: Entry.Run" "$work/offline.log" || fail "the offline run did not run the stored HotUpdate 1.0.1"
  if grep -q "hotdll  size:" "$work/offline.log"; then fail "the offline run downloaded a module"; fi
  echo "ARM64 demo boot: downloaded and ran HotUpdate 1.0.1 online, ran the stored 1.0.1 offline"
}
step "arm64 demo boot" demo_boot

echo "test-arm64: steps"
printf '  %s\n' "${times[@]}"
