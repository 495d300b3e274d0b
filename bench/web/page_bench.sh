#!/usr/bin/env bash
# The browser page's speed and size figures, beside the desktop's:
#   boot     the page (headless Chromium, 60 animation frames a second) and orvane-player
#            (--fps 60) against the same kind of signed sample release on 127.0.0.1: the frame of
#            the module's entry point online (a first start: 1.0.1 is downloaded) and offline (the
#            server stopped: the stored 1.0.1 runs), median and range of LOADS runs; the page's
#            time from navigation to its first drawn frame. Goal: within 2 frames of the desktop.
#   digest   MD5 and SHA-256 of a 64 MiB module image (bench/web/DigestBench.cpp) in the page and
#            on the desktop, run in turns (3 of each), the digests checked equal; the page's speed
#            over the desktop's, median and range. Goal: at least 0.5.
#   size     orvane.wasm, orvane.js, orvane.data and the sample modules, raw and gzip -9. Goal:
#            the wasm under 4 MB gzip.
#
#   bench/web/page_bench.sh [LOADS]      (default 5; builds build/release and the browser preset)
set -euo pipefail
cd "$(dirname "$0")/../.."
loads=${1:-5}
native=build/release
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-6}

cmake -S . -B "$native" -G Ninja -DORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF -DORVANE_BENCH=ON >/dev/null
cmake --build "$native" -j "$jobs" --target orvane-player orvane-publish orvane-serve hotupdate_1_0_0 hotupdate_1_0_1 \
  hotupdate_slot_bundle bench_web_digest >/dev/null
cmake --preset browser -DORVANE_NATIVE_BUILD="$PWD/$native" >/dev/null
cmake --build --preset browser -j "$jobs" >/dev/null
cmake --build build/web -j "$jobs" --target bench_web_digest >/dev/null

echo "== size"
for f in build/web/page/orvane.wasm build/web/page/orvane.js build/web/page/orvane.data \
  build/web/modules/libHotUpdate-1.0.0.wasm build/web/modules/libHotUpdate-1.0.1.wasm; do
  printf '  %-44s %9d bytes raw, %9d gzip -9\n' "$f" "$(stat -c %s "$f")" "$(gzip -9 -c "$f" | wc -c)"
done

echo "== digest (64 MiB)"
python3 - "$native/bin/bench_web_digest" build/web/bench <<'PY'
import os, re, statistics, subprocess, sys, time
sys.path.insert(0, "tests/web")
import page_test as pt
native, folder = sys.argv[1], sys.argv[2]
page = pt.Server(pt.QuietHandler, folder)
browser = pt.Browser(pt.shutil.which("chromium-headless-shell") or "chromium-headless-shell")
pattern = re.compile(r"digest: md5 ([\d.]+) sha256 ([\d.]+) bytes (\d+) md5 (\w+) sha256 (\w+)")
def page_run():
    browser.tools.events.clear()
    browser.tools.send("Page.navigate", url=f"http://127.0.0.1:{page.port}/digest.html")
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        for line in browser.console():
            if (m := pattern.search(line)):
                return m.groups()
        browser.tools.evaluate("new Promise(r => setTimeout(r, 100))")
    raise SystemExit("page_bench: the digest page printed nothing")
ratios = {"md5": [], "sha256": []}
try:
    for _ in range(3):
        d = pattern.search(subprocess.run([native], capture_output=True, text=True, check=True).stdout).groups()
        p = page_run()
        if (d[3], d[4]) != (p[3], p[4]):
            raise SystemExit(f"page_bench: the digests differ: desktop {d[3]} {d[4]}, page {p[3]} {p[4]}")
        ratios["md5"].append(float(d[0]) / float(p[0]))
        ratios["sha256"].append(float(d[1]) / float(p[1]))
        print(f"  desktop md5 {d[0]} ms, sha256 {d[1]} ms; page md5 {p[0]} ms, sha256 {p[1]} ms")
finally:
    browser.close()
    page.stop()
for name, values in ratios.items():
    print(f"  {name}: page speed / desktop speed {statistics.median(values):.2f} "
          f"(range {min(values):.2f}-{max(values):.2f}, 3 pairs)")
PY

echo "== boot, page (headless Chromium)"
python3 tests/web/page_test.py --page-dir build/web/page --modules build/web/modules \
  --publish "$native/bin/orvane-publish" --slot-files "$native/share/hotupdate/1.0.1" --bench "$loads"

echo "== boot, desktop (orvane-player --fps 60)"
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
publish="$native/bin/orvane-publish"
"$publish" keygen --out "$work/keys" >/dev/null
for version in 1.0.0 1.0.1; do
  files=()
  [ "$version" = 1.0.1 ] && files=(--files "$native/share/hotupdate/1.0.1")
  "$publish" release --server "$work/server/ClientUpdate" --platform Android --channel 1 --version "$version" \
    --module "$native/lib/libHotUpdate-$version.so" "${files[@]}" --key "$work/keys/release.key" >/dev/null
done
serve() {
  "$native/bin/orvane-serve" "$work/server" --port "${1:-0}" --quiet >"$work/serve.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's#^orvane-serve: serving .* on http://127\.0\.0\.1:\([0-9][0-9]*\).*#\1#p' "$work/serve.log")
    [ -n "$port" ] && return
    sleep 0.05
  done
  echo "page_bench: orvane-serve did not start" >&2
  exit 1
}
serve
"$publish" package --out "$work/package" --platform Android --channel 1 --version 1.0.0 \
  --module "$native/lib/libHotUpdate-1.0.0.so" --release-pub "$work/keys/release.pub" \
  --update-url "http://127.0.0.1:$port/ClientUpdate" --start-screen samples/package >/dev/null
play() {  # play DATA: the frame of the entry point
  "$native/bin/orvane-player" --package "$work/package" --data "$1" --platform Android --fps 60 --frames 120 --quiet 2>/dev/null |
    sed -n 's/^orvane-player: boot to entry point .*, \([0-9]*\) frames$/\1/p'
}
online=() offline=()
for i in $(seq "$loads"); do online+=("$(play "$work/data-$i")"); done
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=""
for i in $(seq "$loads"); do offline+=("$(play "$work/data-$i")"); done
summary() {  # summary NAME VALUES...
  local name=$1; shift
  printf '%s\n' "$@" | sort -n | awk -v name="$name" -v n="$#" '{v[NR]=$1} END {
    printf "desktop %s: entry point at frame %s (range %s-%s) (%d runs, 127.0.0.1)\n", name, v[int((NR+1)/2)], v[1], v[NR], n }'
}
summary online "${online[@]}"
summary offline "${offline[@]}"
