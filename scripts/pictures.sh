#!/usr/bin/env bash
# The README's pictures of the sample slot machine (docs/pictures/slot-spin.png and
# slot-rest.png), from the demo release: runs the demo, then the player offline against the
# demo's package with a copy of its data folder (HotUpdate 1.0.1 and its slot machine bundle are
# stored there), on a manual clock of 60 frames a second at 540 x 960, and saves two frames: the
# reels mid-spin and the machine at rest once the win has reached the counter. A first run finds
# the frames from the module's log lines; a second run saves them.
#
#   bash scripts/pictures.sh [--no-demo]    --no-demo: use the demo folder build/demo as it is
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
demo=build/demo
out=docs/pictures
fail() {
  echo "pictures: FAILED: $*" >&2
  exit 1
}

if [ "${1:-}" != "--no-demo" ]; then bash scripts/demo.sh "$demo"; fi
[ -d "$demo/package" ] && [ -d "$demo/data" ] || fail "no demo release in $demo (run bash scripts/demo.sh)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
play() {  # play NAME [player options...]: a fresh copy of the demo's data folder each time
  local name=$1
  shift
  rm -rf "$work/data"
  cp -r "$demo/data" "$work/data"
  "$build/bin/orvane-player" --package "$demo/package" --data "$work/data" --platform Android --fps 0 \
    --frame-time 0.0166666667 --screen 540x960 "$@" >"$work/$name.log" 2>&1 ||
    fail "the player exited with $? (log: $(cat "$work/$name.log"))"
}
frame_of() { sed -n "s/^\[frame \([0-9]*\)\] log HotUpdate [^ ]*: slot machine: $1.*/\1/p" "$work/find.log" | head -n 1; }

play find
built=$(frame_of "built")
rested=$(frame_of "the win reached the counter")
[ -n "$built" ] && [ -n "$rested" ] || fail "the machine did not play its round: $(cat "$work/find.log")"
spin=$((built + 18 + 36)) # the spin starts 0.3 s after the build; 0.6 s into it
rest=$((rested + 12))
mkdir -p "$out"
play shots --screenshot-at "$spin:$out/slot-spin.png" --screenshot-at "$rest:$out/slot-rest.png"
grep -q "screenshot of frame $spin " "$work/shots.log" && grep -q "screenshot of frame $rest " "$work/shots.log" ||
  fail "the frames were not saved: $(cat "$work/shots.log")"
echo "pictures: $out/slot-spin.png (frame $spin), $out/slot-rest.png (frame $rest)"
