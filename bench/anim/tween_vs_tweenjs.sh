#!/usr/bin/env bash
# Our tweens beside @tweenjs/tween.js in Node, the same work for both: 10,000 tweens of one number,
# the same durations and eases, frames of 1/60 s; each contender reports the median time per
# tween of one frame's update (after warm-up frames) and a checksum of the tweened values.
#
#   bench/anim/tween_vs_tweenjs.sh BUILD_DIR [ROUNDS]
#
# BUILD_DIR holds bin/anim_tween_bench (a non-sanitized build). tween.js is installed with npm
# into BUILD_DIR/tweenjs (not part of the source tree). The contenders take turns ROUNDS times
# (default 9); the script checks both checksums agree, then prints every round, the median ratio
# (tween.js time ÷ ours) with its range, and the median time per tween of each.
set -euo pipefail

build=$(cd "${1:?usage: tween_vs_tweenjs.sh BUILD_DIR [ROUNDS]}" && pwd)
rounds=${2:-9}
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bin/anim_tween_bench"
[[ -x "$bench" ]] || { echo "no $bench (build the anim_tween_bench target)" >&2; exit 2; }

js="$build/tweenjs/node_modules/@tweenjs/tween.js/dist/tween.cjs"
if [[ ! -f "$js" ]]; then
  mkdir -p "$build/tweenjs"
  (cd "$build/tweenjs" && { [[ -f package.json ]] || npm init -y >/dev/null; } && npm install --no-audit --no-fund @tweenjs/tween.js >/dev/null)
fi
version=$(node -p "require('$build/tweenjs/node_modules/@tweenjs/tween.js/package.json').version")

field() { sed -n "s/.*$1=\([-0-9.]*\).*/\1/p" <<<"$2"; }

ours=() theirs=() ratios=()
for ((r = 1; r <= rounds; ++r)); do
  a=$("$bench")
  b=$(node "$here/tweenjs_bench.mjs" "$js")
  sa=$(field checksum "$a") sb=$(field checksum "$b")
  # float values beside JavaScript's doubles: agree to 1e-5 of the sum
  python3 -c "import sys; a, b = float('$sa'), float('$sb'); sys.exit(0 if abs(a - b) <= 1e-5 * abs(b) else 1)" ||
    { echo "checksums differ: ours $sa, tween.js $sb" >&2; exit 1; }
  na=$(field ns_per_tween "$a") nb=$(field ns_per_tween "$b")
  ours+=("$na") theirs+=("$nb") ratios+=("$(python3 -c "print(f'{$nb / $na:.2f}')")")
  printf 'round %d: ours %6.2f ns/tween  tween.js %6.2f ns/tween  ratio %s  (checksums %s, %s)\n' "$r" "$na" "$nb" "${ratios[-1]}" "$sa" "$sb"
done

python3 - "${ours[*]}" "${theirs[*]}" "${ratios[*]}" "$version" <<'PY'
import statistics, sys
ours, theirs, ratios = ([float(x) for x in s.split()] for s in sys.argv[1:4])
print(f"tween.js {sys.argv[4]}, {len(ratios)} rounds, 10,000 tweens per frame")
print(f"ours:     median {statistics.median(ours):.2f} ns per tween (range {min(ours):.2f} to {max(ours):.2f})")
print(f"tween.js: median {statistics.median(theirs):.2f} ns per tween (range {min(theirs):.2f} to {max(theirs):.2f})")
print(f"ratio (tween.js / ours): median {statistics.median(ratios):.2f}x, range {min(ratios):.2f}x to {max(ratios):.2f}x")
PY
