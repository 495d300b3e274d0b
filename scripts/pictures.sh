#!/usr/bin/env bash
# The README's pictures of the demo (docs/pictures/demo-spin.png and demo-rest.png), made by the
# player from the demo release as scripts/demo.sh publishes it: keys, releases 1.0.0 and 1.0.1
# (with its slot machine bundle) served by orvane-serve on 127.0.0.1, and a package carrying 1.0.0.
#
#   1. a first start: the player downloads 1.0.1 and its bundle and plays the round; its log
#      tells the frames of the round's start and of the wheel's rest;
#   2. a second start, on a copy of that data folder (1.0.1 and the bundle stored, the server
#      still up), saves two frames with --screenshot-at: 0.6 s into the spin, and 0.27 s after the
#      wheel has come to rest (the win on the counter, a ripple spreading from the wheel's hub).
#
# The player runs on a manual clock of 60 frames a second (--frame-time) at 540 x 960 (--screen),
# paced at 60 frames a second so that the boot is done before the round starts (2 s after the
# first frame; HotUpdate's DemoRound): every run then shows the same frames. A second start whose
# log does not show the round at the frames the pictures were asked for is run again (at most 3
# times), and the pictures are written only from one that does.
#
#   bash scripts/pictures.sh [--build DIR] [--out DIR]
#     --build DIR  the build whose player, tools and sample modules are used (default build/release,
#                  configured and built as scripts/demo.sh does when it has no player yet)
#     --out DIR    where the pictures go (default docs/pictures)
#
# Exits 0 with the pictures written, 1 (saying which step) otherwise, 2 for a bad command line.
# The integration suite runs it into a temporary folder and compares the pictures with the
# committed ones (PlayerScreenshotTest.ReadmePicturesAreTheDemosFrames).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
out=docs/pictures
build_given=""
usage() { sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case $1 in
    --build) [ $# -ge 2 ] || { echo "pictures: --build needs a folder" >&2; exit 2; }; build=$2; build_given=1; shift 2 ;;
    --out) [ $# -ge 2 ] || { echo "pictures: --out needs a folder" >&2; exit 2; }; out=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "pictures: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

fail() {
  echo "pictures: FAILED: $*" >&2
  exit 1
}
source scripts/serve-free-port.sh

if [ ! -x "$build/bin/orvane-player" ] && [ -z "$build_given" ]; then
  cmake -S . -B "$build" -G Ninja -DORVANE_SANITIZE=OFF -DORVANE_TESTS=OFF >/dev/null
  cmake --build "$build"
fi
player="$build/bin/orvane-player" publish="$build/bin/orvane-publish" serve="$build/bin/orvane-serve"
for file in "$player" "$publish" "$serve" "$build/lib/libHotUpdate-1.0.0.so" "$build/lib/libHotUpdate-1.0.1.so" \
  "$build/share/hotupdate/1.0.1/slotmachine"; do
  [ -e "$file" ] || fail "the build $build has no $file"
done

# A cross build's programs run under its emulator: ORVANE_TARGET_EMULATOR holds its words joined by
# '|' (the tests of such a build pass it to the scripts they start).
emulator=()
if [ -n "${ORVANE_TARGET_EMULATOR:-}" ]; then IFS='|' read -r -a emulator <<<"$ORVANE_TARGET_EMULATOR"; fi
run_player() { "${emulator[@]}" "$player" "$@"; }
run_publish() { "${emulator[@]}" "$publish" "$@"; }
run_serve() { exec "${emulator[@]}" "$build/bin/orvane-serve" "$@"; }  # exec: the server's pid is the one stopped

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The demo release.
run_publish keygen --out "$work/keys" >/dev/null || fail "keygen"
for version in 1.0.0 1.0.1; do
  files=()
  [ "$version" = 1.0.1 ] && files=(--files "$build/share/hotupdate/1.0.1")
  run_publish release --server "$work/server/ClientUpdate" --platform Android --channel 1 --version "$version" \
    --module "$build/lib/libHotUpdate-$version.so" "${files[@]}" --key "$work/keys/release.key" >/dev/null ||
    fail "release $version"
done
serve_on_free_port run_serve "$work/server" "$work/serve.log"
run_publish package --out "$work/package" --platform Android --channel 1 --version 1.0.0 \
  --module "$build/lib/libHotUpdate-1.0.0.so" --release-pub "$work/keys/release.pub" \
  --update-url "http://127.0.0.1:$port/ClientUpdate" --start-screen samples/package >/dev/null || fail "package"

play() {  # play NAME DATA [player options...]
  local name=$1 data=$2
  shift 2
  run_player --package "$work/package" --data "$data" --platform Android --fps 60 --frame-time 0.0166666667 \
    --screen 540x960 --seconds 120 "$@" >"$work/$name.log" 2>&1 ||
    fail "the player ($name) exited with $?: $(cat "$work/$name.log")"
  grep -q "HotUpdate 1.0.1: Entry.Run" "$work/$name.log" || fail "the player ($name) did not run HotUpdate 1.0.1: $(cat "$work/$name.log")"
}
frame_of() {  # frame_of LOG TEXT: the frame of the module's first line starting with TEXT
  sed -n "s/^\[frame \([0-9]*\)\] log HotUpdate 1\.0\.1: $2.*/\1/p" "$1" | head -n 1
}

play first "$work/data"
round=$(frame_of "$work/first.log" "the round starts")
rested=$(frame_of "$work/first.log" "lucky wheel stopped")
[ -n "$round" ] && [ -n "$rested" ] || fail "the first start did not play its round: $(cat "$work/first.log")"

mkdir -p "$out"
for attempt in 1 2 3; do
  spin=$((round + 36)) rest=$((rested + 16))
  rm -rf "$work/data-shot" "$work/spin.png" "$work/rest.png"
  cp -r "$work/data" "$work/data-shot"
  play shot "$work/data-shot" --screenshot-at "$spin:$work/spin.png" --screenshot-at "$rest:$work/rest.png"
  shot_built=$(frame_of "$work/shot.log" "slot machine: built")
  shot_round=$(frame_of "$work/shot.log" "the round starts")
  shot_rested=$(frame_of "$work/shot.log" "lucky wheel stopped")
  counter=$(frame_of "$work/shot.log" "slot machine: the win reached the counter")
  # The round waited for its time, not for a slow boot: then its frames are the same on every run.
  if [ -n "$shot_built" ] && [ -n "$shot_round" ] && [ "$shot_built" -lt "$shot_round" ] &&
    [ "$shot_round" = "$round" ] && [ "$shot_rested" = "$rested" ] && [ -s "$work/spin.png" ] && [ -s "$work/rest.png" ]; then
    [ -n "$counter" ] && [ "$counter" -lt "$rest" ] || fail "the win had not reached the counter by frame $rest: $(cat "$work/shot.log")"
    cp "$work/spin.png" "$out/demo-spin.png"
    cp "$work/rest.png" "$out/demo-rest.png"
    echo "pictures: $out/demo-spin.png (frame $spin), $out/demo-rest.png (frame $rest); the machine was built at frame $shot_built, the round started at frame $round"
    exit 0
  fi
  echo "pictures: run $attempt built the machine at frame ${shot_built:-none} and showed the round at frames" \
    "${shot_round:-none} to ${shot_rested:-none}, not $round to $rested; again" >&2
  [ -n "$shot_round" ] && [ -n "$shot_rested" ] && round=$shot_round rested=$shot_rested
done
fail "no second start showed its round at the frames asked for (log: $(cat "$work/shot.log"))"
