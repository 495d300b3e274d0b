#!/usr/bin/env bash
# The README's pictures of the sample module's effects: the lucky wheel mid-spin and a ripple,
# drawn by bench/widgets/effects_pictures on the software renderer (manual clock, fixed random
# seed, so the same pictures every run) into docs/pictures/.
#
#   bash scripts/pictures-effects.sh [BUILD_DIR]     default build/release (built if needed)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target effects_pictures
"$build/bin/effects_pictures" docs/pictures
