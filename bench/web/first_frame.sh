#!/usr/bin/env bash
# The browser page's time from the start of navigation to its first drawn frame, in headless
# Chromium on 127.0.0.1 with the cache off (each load fetches and compiles orvane.wasm again).
#   bench/web/first_frame.sh [LOADS]      (default 10; builds the "browser" preset first)
set -euo pipefail
cd "$(dirname "$0")/../.."
loads=${1:-10}
cmake --preset browser >/dev/null
cmake --build --preset browser >/dev/null
python3 tests/web/page_test.py --page-dir build/web/page --bench "$loads"
