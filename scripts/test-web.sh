#!/usr/bin/env bash
# Builds the browser page (orvane.html, orvane.js, orvane.wasm in build/web/page) with Debian's
# emscripten through the "browser" preset and runs its test in headless Chromium: the page is
# served from 127.0.0.1 as orvane.html?lang=pt&uid=7 (tests/web/page_test.py).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh >/dev/null
start=$(date +%s)
cmake --preset browser >/dev/null
cmake --build --preset browser
ctest --preset browser "$@"
echo "test-web: browser build and test took $(( $(date +%s) - start )) s"
