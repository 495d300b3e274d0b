#!/usr/bin/env bash
# The demo in a page, from a fresh machine: set-up, a desktop release build (for its tools), the
# browser build, a signed sample release for "WebGL" served on 127.0.0.1 by orvane-serve (with
# CORS: the page is on another port), and headless Chromium visiting the page three times:
#   first visit   the package beside the page carries HotUpdate 1.0.0; the server offers 1.0.1,
#                 which the page downloads, verifies, stores in IndexedDB and runs; 1.0.1
#                 downloads its slot machine bundle and plays a round
#   reload        the stored 1.0.1 runs, nothing is downloaded
#   offline       the update server is stopped; the stored 1.0.1 runs
# Exits non-zero, saying which step, when anything does not go as described.
#
#   bash scripts/demo-browser.sh [WORK_DIR]     default build/demo-browser; wiped on each run
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
work=${1:-build/demo-browser}
step() { echo; echo "== demo-browser: $*"; }
fail() {
  echo "demo-browser: FAILED: $*" >&2
  exit 1
}
source scripts/serve-free-port.sh
if [ -e "$work" ] && [ ! -e "$work/.orvane-demo" ] && [ -n "$(ls -A "$work" 2>/dev/null)" ]; then
  fail "$work is not a demo folder made by this script; not wiping it"
fi

step "set-up"
bash scripts/setup.sh

step "desktop release build in $build (orvane-publish, orvane-serve, the slot machine bundle)"
cmake -S . -B "$build" -G Ninja -DORVANE_SANITIZE=OFF -DORVANE_TESTS=OFF >/dev/null
cmake --build "$build" --target orvane-publish orvane-serve hotupdate_slot_bundle
step "browser build (build/web)"
cmake --preset browser -DORVANE_NATIVE_BUILD="$PWD/$build" >/dev/null
cmake --build --preset browser

rm -rf "$work"
mkdir -p "$work"
touch "$work/.orvane-demo"
publish=$build/bin/orvane-publish
server_pid="" site_pid=""
stop() {  # stop PID-VARIABLE
  local pid=${!1}
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  eval "$1=''"
}
trap 'stop server_pid; stop site_pid' EXIT

step "release key; releases 1.0.0 and 1.0.1 for WebGL onto $work/server/ClientUpdate"
"$publish" keygen --out "$work/keys" || fail "keygen"
"$publish" release --server "$work/server/ClientUpdate" --platform WebGL --channel 1 --version 1.0.0 \
  --module build/web/modules/libHotUpdate-1.0.0.wasm --key "$work/keys/release.key" || fail "release 1.0.0"
"$publish" release --server "$work/server/ClientUpdate" --platform WebGL --channel 1 --version 1.0.1 \
  --module build/web/modules/libHotUpdate-1.0.1.wasm --files "$build/share/hotupdate/1.0.1" \
  --key "$work/keys/release.key" || fail "release 1.0.1"

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
site_port=$(free_port)
step "update server (orvane-serve --cors http://127.0.0.1:$site_port)"
serve_on_free_port "$build/bin/orvane-serve" "$work/server" "$work/serve.log" --cors "http://127.0.0.1:$site_port"
url="http://127.0.0.1:$port/ClientUpdate"

step "the page's folder $work/site with the package (HotUpdate 1.0.0, update server $url)"
mkdir -p "$work/site"
cp build/web/page/* "$work/site/"
"$publish" package --out "$work/site/package" --platform WebGL --channel 1 --version 1.0.0 \
  --module build/web/modules/libHotUpdate-1.0.0.wasm --release-pub "$work/keys/release.pub" --update-url "$url" \
  --start-screen samples/package >/dev/null || fail "package"
python3 -m http.server "$site_port" --bind 127.0.0.1 --directory "$work/site" >"$work/site.log" 2>&1 &
site_pid=$!
page="http://127.0.0.1:$site_port/orvane.html"
echo "page: $page"

step "headless Chromium: first visit, reload, offline reload"
python3 - "$page" "$work" "$server_pid" <<'PY' || fail "the page did not do as described (logs in $2)"
import base64, os, signal, sys, time
sys.path.insert(0, "tests/web")
import page_test as pt
page, work, server_pid = sys.argv[1], sys.argv[2], int(sys.argv[3])
shown = ("HotUpdate", "hotdll  size:", "] error ", "] warning ", "quota")
def show(name, log):
    with open(os.path.join(work, name + ".log"), "w") as f:
        f.write("\n".join(log) + "\n")
    for line in log:
        if any(s in line for s in shown):
            print("   | " + line)
browser = pt.Browser(pt.shutil.which("chromium-headless-shell") or "chromium-headless-shell")
try:
    report, log = pt.open_page(browser, page)
    pt.wait_for_line(browser, "lucky wheel stopped", 60)
    log = browser.console()
    show("first", log)
    assert pt.ran(log, "1.0.1") and any("hotdll  size:" in l for l in log), "the first visit did not download and run 1.0.1"
    with open(os.path.join(work, "page.png"), "wb") as f:
        f.write(base64.b64decode(browser.tools.send("Page.captureScreenshot", format="png")["data"]))
    pt.settle(browser)
    first = report["entryFrame"]
    report, log = pt.open_page(browser, page)
    pt.wait_for_line(browser, "slot machine: built")
    show("reload", browser.console())
    assert pt.ran(log, "1.0.1") and not any("hotdll  size:" in l for l in log), "the reload did not run the stored 1.0.1"
    pt.settle(browser)
    reload = report["entryFrame"]
    os.kill(server_pid, signal.SIGTERM)
    time.sleep(0.5)
    report, log = pt.open_page(browser, page)
    pt.wait_for_line(browser, "slot machine: built")
    show("offline", browser.console())
    assert pt.ran(log, "1.0.1"), "the offline reload did not run the stored 1.0.1"
    print(f"\nfirst visit: package module 1.0.0, server offers 1.0.1 -> downloaded and ran 1.0.1; entry point at frame {first}")
    print(f"reload: ran the stored 1.0.1 without downloading; entry point at frame {reload}")
    print(f"offline reload (server stopped): ran the stored 1.0.1; entry point at frame {report['entryFrame']}")
    print(f"screenshot of the first visit: {os.path.join(work, 'page.png')}; logs: {work}/first.log, reload.log, offline.log")
except (AssertionError, pt.Failure) as e:
    print(f"demo-browser: {e}", file=sys.stderr)
    sys.exit(1)
finally:
    browser.close()
PY
