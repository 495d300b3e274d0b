#!/usr/bin/env bash
# Builds the browser page (orvane.html, orvane.js, orvane.wasm, orvane.data in build/web/page) and
# the sample modules (build/web/modules) with Debian's emscripten through the "browser" preset,
# and runs the browser build's tests: the engine's cases in wasm under Node, and the page in
# headless Chromium (tests/web/page_test.py: the launcher's whole job against a signed release,
# its refusals, the storage quota, the URL parameters).
#
#   bash scripts/test-web.sh [CTEST ARGS...]
#
# The page tests publish their release with a desktop build's orvane-publish:
# ORVANE_NATIVE_BUILD (default build/release-ci, which scripts/test.sh builds before this step);
# the few targets they need are built there when missing. The C libraries for wasm come from
# scripts/build-wasm-libs.sh (cached under build/wasm-libs, keyed on their source versions).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh >/dev/null
start=$(date +%s)
native=${ORVANE_NATIVE_BUILD:-build/release-ci}
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S . -B "$native" -G Ninja -DORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCH=OFF >/dev/null
fi
cmake --build "$native" --target orvane-publish hotupdate_slot_bundle >/dev/null
native=$(cd "$native" && pwd)
libs_start=$(date +%s)
bash scripts/build-wasm-libs.sh
echo "test-web: C libraries for wasm ready in $(( $(date +%s) - libs_start )) s"
cmake --preset browser -DORVANE_NATIVE_BUILD="$native" >/dev/null
cmake --build --preset browser
ctest --preset browser "$@"
echo "test-web: browser build and test took $(( $(date +%s) - start )) s"
