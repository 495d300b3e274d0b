#!/usr/bin/env bash
# The demo, from a fresh machine: set-up, a release build, a signed sample release served on
# 127.0.0.1, and the player booting against it twice:
#   online   the package carries HotUpdate 1.0.0; the server offers 1.0.1, which the launcher
#            downloads, verifies and runs; 1.0.1 downloads its slot machine bundle and plays a round;
#   offline  the server is stopped; the launcher runs the stored 1.0.1 with the stored bundle.
# Exits non-zero, saying which step, when anything does not go as described.
#
#   bash scripts/demo.sh [WORK_DIR]     work folder (relative to the repository), default build/demo;
#                                       wiped on each run
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
work=${1:-build/demo}
platform=Android
channel=1

step() { echo; echo "== demo: $*"; }
fail() {
  echo "demo: FAILED: $*" >&2
  exit 1
}
source scripts/serve-free-port.sh
# Runs the player; its output goes to the log file named by $1.
play() {
  local log=$1
  local rc=0
  "$build/bin/orvane-player" --package "$work/package" --data "$work/data" --platform "$platform" --seconds 30 \
    >"$log" 2>&1 || rc=$?
  grep -E "HotUpdate [^ ]+: |hotdll  size:|orvane-player:|\] (error|warning|exception) " "$log" | sed 's/^/   | /' || true
  return $rc
}

# Only a folder this script made (or an empty one) is wiped.
if [ -e "$work" ] && [ ! -d "$work" ]; then fail "$work is not a folder"; fi
if [ -d "$work" ] && [ ! -e "$work/.orvane-demo" ] && [ -n "$(ls -A "$work")" ]; then
  fail "$work is not a demo folder made by this script; not wiping it"
fi

step "set-up"
bash scripts/setup.sh

step "release build in $build"
cmake -S . -B "$build" -G Ninja -DORVANE_SANITIZE=OFF -DORVANE_TESTS=OFF >/dev/null
cmake --build "$build"
publish="$build/bin/orvane-publish"
for tool in "$publish" "$build/bin/orvane-player" "$build/bin/orvane-serve" \
  "$build/lib/libHotUpdate-1.0.0.so" "$build/lib/libHotUpdate-1.0.1.so" "$build/share/hotupdate/1.0.1/slotmachine"; do
  [ -e "$tool" ] || fail "the build did not make $tool"
done

rm -rf "$work"
mkdir -p "$work"
touch "$work/.orvane-demo"
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap stop_server EXIT

step "release key"
"$publish" keygen --out "$work/keys" || fail "keygen"

step "releases 1.0.0 and 1.0.1 for channel $channel onto $work/server/ClientUpdate"
"$publish" release --server "$work/server/ClientUpdate" --platform "$platform" --channel "$channel" \
  --version 1.0.0 --module "$build/lib/libHotUpdate-1.0.0.so" --key "$work/keys/release.key" || fail "release 1.0.0"
"$publish" release --server "$work/server/ClientUpdate" --platform "$platform" --channel "$channel" \
  --version 1.0.1 --module "$build/lib/libHotUpdate-1.0.1.so" --files "$build/share/hotupdate/1.0.1" \
  --key "$work/keys/release.key" || fail "release 1.0.1"

step "update server on a free port"
serve_on_free_port "$build/bin/orvane-serve" "$work/server" "$work/serve.log"
url="http://127.0.0.1:$port/ClientUpdate"
echo "serving $work/server on $url"

step "package with HotUpdate 1.0.0, update server $url"
"$publish" package --out "$work/package" --platform "$platform" --channel "$channel" --version 1.0.0 \
  --module "$build/lib/libHotUpdate-1.0.0.so" --release-pub "$work/keys/release.pub" --update-url "$url" \
  --start-screen samples/package ||
  fail "package"

step "player, online (first start)"
play "$work/online.log" || fail "the online run exited with $? (log: $work/online.log)"
grep -q "HotUpdate 1.0.1: Entry.Run" "$work/online.log" ||
  fail "the online run did not run HotUpdate 1.0.1 (log: $work/online.log)"
grep -q "hotdll  size:" "$work/online.log" || fail "the online run did not download the module (log: $work/online.log)"
grep -q "slot machine: downloaded slotmachine" "$work/online.log" ||
  fail "the online run did not download the slot machine bundle (log: $work/online.log)"
grep -q "slot machine: the reels rest" "$work/online.log" ||
  fail "the online run's slot machine did not come to rest (log: $work/online.log)"

step "server stopped"
stop_server

step "player, offline (same data folder)"
play "$work/offline.log" || fail "the offline run exited with $? (log: $work/offline.log)"
grep -q "HotUpdate 1.0.1: Entry.Run" "$work/offline.log" ||
  fail "the offline run did not run the stored HotUpdate 1.0.1 (log: $work/offline.log)"
if grep -q "hotdll  size:" "$work/offline.log"; then fail "the offline run downloaded a module"; fi
grep -q "slot machine: built" "$work/offline.log" ||
  fail "the offline run did not build the slot machine from the stored bundle (log: $work/offline.log)"

ran() { grep -o "HotUpdate [^ ]*: Entry.Run" "$1" | head -n 1 | sed 's/: Entry.Run//'; }
boot() { sed -n 's/^orvane-player: boot to entry point \(.*\)$/\1/p' "$1" | head -n 1; }
step "summary"
echo "online:  package module 1.0.0, server offers 1.0.1 -> downloaded and ran $(ran "$work/online.log"); boot to entry point $(boot "$work/online.log")"
echo "offline: server stopped -> ran the stored $(ran "$work/offline.log"); boot to entry point $(boot "$work/offline.log")"
echo "logs: $work/online.log, $work/offline.log; server tree: $work/server; package: $work/package"
