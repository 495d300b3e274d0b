#!/usr/bin/env bash
# The demo, from a fresh machine: set-up, a release build, a signed sample release served on
# 127.0.0.1, and the player booting against it three times:
#   online   the package carries HotUpdate 1.0.0; the server offers 1.0.1, which the launcher
#            downloads (its compressed copy), verifies and runs; 1.0.1 downloads its slot machine
#            bundle and plays a round;
#   offline  the server is stopped; the launcher runs the stored 1.0.1 with the stored bundle;
#   update   1.0.2 is published (1.0.1 with a small code change, its bundle a little changed) and
#            the server started again: the module and the bundle come as patches from the stored
#            1.0.1 files, and the log says how many bytes each patch took.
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
  grep -E "HotUpdate [^ ]+: |hotdll  size:|: came as a |: no patch |orvane-player:|\] (error|warning|exception) " "$log" |
    sed 's/^/   | /' || true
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
  "$build/lib/libHotUpdate-1.0.0.so" "$build/lib/libHotUpdate-1.0.1.so" "$build/share/hotupdate/1.0.1/slotmachine" \
  "$build/lib/libHotUpdate-1.0.2.so" "$build/share/hotupdate/1.0.2/slotmachine"; do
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

step "release 1.0.2 (1.0.1 with a small code change, its bundle a little changed), patches from 1.0.1 and 1.0.0"
"$publish" release --server "$work/server/ClientUpdate" --platform "$platform" --channel "$channel" \
  --version 1.0.2 --module "$build/lib/libHotUpdate-1.0.2.so" --files "$build/share/hotupdate/1.0.2" \
  --key "$work/keys/release.key" | grep -E "^release: (deltas|  [a-z]+: compressed)" || fail "release 1.0.2"

step "update server again, on the same port (the package names it)"
"$build/bin/orvane-serve" "$work/server" --port "$port" >"$work/serve.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  grep -q "^orvane-serve: serving .* on http://127\.0\.0\.1:$port" "$work/serve.log" && break
  kill -0 "$server_pid" 2>/dev/null || fail "orvane-serve stopped: $(cat "$work/serve.log")"
  sleep 0.1
done
grep -q "^orvane-serve: serving " "$work/serve.log" || fail "orvane-serve did not start on port $port: $(cat "$work/serve.log")"

step "player, update (same data folder)"
play "$work/update.log" || fail "the update run exited with $? (log: $work/update.log)"
grep -q "HotUpdate 1.0.2: Entry.Run" "$work/update.log" || fail "the update run did not run HotUpdate 1.0.2 (log: $work/update.log)"
for file in hotupdatedll slotmachine; do
  grep -q "^\[frame [0-9]*\] log $file: came as a patch, " "$work/update.log" ||
    fail "the update run did not take $file as a patch (log: $work/update.log)"
done

ran() { grep -o "HotUpdate [^ ]*: Entry.Run" "$1" | head -n 1 | sed 's/: Entry.Run//'; }
boot() { sed -n 's/^orvane-player: boot to entry point \(.*\)$/\1/p' "$1" | head -n 1; }
came() { sed -n "s/^\[frame [0-9]*\] log $2: came as a \(.*\)$/\1/p" "$1" | head -n 1; }
step "summary"
echo "online:  package module 1.0.0, server offers 1.0.1 -> downloaded and ran $(ran "$work/online.log"); boot to entry point $(boot "$work/online.log")"
echo "offline: server stopped -> ran the stored $(ran "$work/offline.log"); boot to entry point $(boot "$work/offline.log")"
echo "update:  server offers 1.0.2 -> ran $(ran "$work/update.log"); hotupdatedll came as a $(came "$work/update.log" hotupdatedll); slotmachine came as a $(came "$work/update.log" slotmachine)"
echo "logs: $work/online.log, $work/offline.log, $work/update.log; server tree: $work/server; package: $work/package"
