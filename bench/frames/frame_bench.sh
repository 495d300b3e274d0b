#!/usr/bin/env bash
# The sample's frames as the player draws them: the demo release (scripts/demo.sh's, served by
# orvane-serve on 127.0.0.1), HotUpdate 1.0.1 with its slot machine, effects and console, run by
# orvane-player itself with --draw (every frame drawn headless, as a window is fed) on its manual
# clock of 60 frames a second, paced at 60 a second. A first start downloads 1.0.1 and its bundle;
# every timed run starts from a copy of that data folder, so it boots from the stored module and
# plays the same round (HotUpdate's DemoRound), frame for frame.
#
# At 1080 x 1920 and 540 x 960, on all cores and pinned to two (taskset -c 0,1), in turn, RUNS
# times, it prints the module's frames' median and worst frame time (the player's own figures:
# the frame loop's update and the drawing together, from the frame after the entry point ran to
# the end of the round), the median over the runs and the highest worst seen, and the goals: on 2
# cores a median <= 8 ms and a worst <= 16.7 ms; on all cores a median <= 4 ms.
#
#   bash bench/frames/frame_bench.sh [--build DIR] [--runs N] [--keep DIR]
#     --build DIR  the release build to use (default build/release)
#     --runs N     timed runs of each size and core count (default 3)
#     --keep DIR   keep each run's player log and frame times (CSV) there, to look at its frames
#     --only WxH:CORES  just that size on those cores ("all" or a taskset list such as 0,1), for a
#                  profile of one configuration (no summary)
#
# Exits 0 once every run has played its round with every frame drawn (whether the goals are met
# or not), 1 (saying which step) otherwise, 2 for a bad command line.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/release
runs=3
keep=""
only=""
usage() { sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case $1 in
    --build) [ $# -ge 2 ] || { echo "frame_bench: --build needs a folder" >&2; exit 2; }; build=$2; shift 2 ;;
    --runs) [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "frame_bench: --runs needs a count from 1" >&2; exit 2; }
      runs=$2; shift 2 ;;
    --keep) [ $# -ge 2 ] || { echo "frame_bench: --keep needs a folder" >&2; exit 2; }; keep=$2; shift 2 ;;
    --only) [ $# -ge 2 ] && [[ $2 =~ ^[0-9]+x[0-9]+:(all|[0-9,-]+)$ ]] || { echo "frame_bench: --only needs WxH:CORES" >&2; exit 2; }
      only=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "frame_bench: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done

fail() {
  echo "frame_bench: FAILED: $*" >&2
  exit 1
}
source scripts/serve-free-port.sh
command -v taskset >/dev/null || fail "taskset (util-linux) is needed to pin the player to two cores"
player="$build/bin/orvane-player" publish="$build/bin/orvane-publish" serve="$build/bin/orvane-serve"
for file in "$player" "$publish" "$serve" "$build/lib/libHotUpdate-1.0.0.so" "$build/lib/libHotUpdate-1.0.1.so" \
  "$build/share/hotupdate/1.0.1/slotmachine"; do
  [ -e "$file" ] || fail "the build $build has no $file (a release build: cmake -S . -B build/release -G Ninja -DORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release)"
done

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

"$publish" keygen --out "$work/keys" >/dev/null || fail "keygen"
for version in 1.0.0 1.0.1; do
  files=()
  [ "$version" = 1.0.1 ] && files=(--files "$build/share/hotupdate/1.0.1")
  "$publish" release --server "$work/server/ClientUpdate" --platform Android --channel 1 --version "$version" \
    --module "$build/lib/libHotUpdate-$version.so" "${files[@]}" --key "$work/keys/release.key" >/dev/null ||
    fail "release $version"
done
serve_on_free_port "$serve" "$work/server" "$work/serve.log"
"$publish" package --out "$work/package" --platform Android --channel 1 --version 1.0.0 \
  --module "$build/lib/libHotUpdate-1.0.0.so" --release-pub "$work/keys/release.pub" \
  --update-url "http://127.0.0.1:$port/ClientUpdate" --start-screen samples/package >/dev/null || fail "package"

play() {  # play LOG DATA [player options...]
  local log=$1 data=$2
  shift 2
  "$@" --package "$work/package" --data "$data" --platform Android --fps 60 --frame-time 0.0166666667 \
    --seconds 120 >"$log" 2>&1 || fail "the player exited with $? ($*): $(tail -n 20 "$log")"
  grep -q "HotUpdate 1.0.1: lucky wheel stopped" "$log" || fail "the player did not play the round ($*): $(tail -n 20 "$log")"
}

play "$work/first.log" "$work/data" "$player" --screen 540x960

# One timed run: "MEDIAN WORST FROM TO SLOWEST" of the module's frames, SLOWEST its three slowest
# frames as FRAME:MS,FRAME:MS,FRAME:MS.
timed() {  # timed SIZE CORES
  local size=$1 cores=$2 log="$work/run.log" line figures slowest
  rm -rf "$work/data-run" "$work/times.csv"
  cp -r "$work/data" "$work/data-run"
  if [ "$cores" = all ]; then
    play "$log" "$work/data-run" "$player" --screen "$size" --draw --frame-times "$work/times.csv"
  else
    play "$log" "$work/data-run" taskset -c "$cores" "$player" --screen "$size" --draw --frame-times "$work/times.csv"
  fi
  line=$(grep "^orvane-player: the module's frames " "$log") || fail "no figures for the module's frames: $(tail -n 5 "$log")"
  [[ $line == *"all drawn"* ]] || fail "not every frame was drawn: $line"
  figures=$(sed -n 's/^orvane-player: the module.s frames \([0-9]*\) to \([0-9]*\), all drawn: frame time median \([0-9.]*\) ms, worst \([0-9.]*\) ms.*/\3 \4 \1 \2/p' <<<"$line")
  if [ -n "$keep" ]; then
    mkdir -p "$keep"
    cp "$log" "$keep/$size-$cores-$run.log"
    cp "$work/times.csv" "$keep/$size-$cores-$run.csv"
  fi
  read -r _ _ from _ <<<"$figures"
  slowest=$(awk -F, -v from="$from" 'NR > 1 && $1 >= from { print $1 ":" $2 }' "$work/times.csv" | sort -t: -k2 -g -r | awk 'NR <= 3' | paste -sd, -)
  echo "$figures $slowest"
}

if [ -n "$only" ]; then
  for run in $(seq "$runs"); do
    read -r median worst from to slowest < <(timed "${only%%:*}" "${only#*:}")
    echo "frame_bench: run $run, ${only%%:*} on cores ${only#*:}: frames $from to $to, median $median ms, worst $worst ms (slowest frame:ms $slowest)"
  done
  exit 0
fi

declare -A medians worsts
nproc_all=$(nproc)
for run in $(seq "$runs"); do
  for size in 1080x1920 540x960; do
    for cores in all 0,1; do
      read -r median worst from to slowest < <(timed "$size" "$cores")
      echo "frame_bench: run $run, $size, $([ "$cores" = all ] && echo "all $nproc_all cores" || echo "2 cores"): frames $from to $to, median $median ms, worst $worst ms (slowest frame:ms $slowest)"
      medians[$size/$cores]+="$median "
      worsts[$size/$cores]+="$worst "
    done
  done
done

mid() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
top() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | tail -n 1; }
verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v <= goal) ? "met" : "NOT met" }'; }
echo
echo "frame_bench: the sample's frames drawn by orvane-player (median of $runs runs; worst: the highest seen)"
printf "  %-10s %-22s %-22s\n" size "all $nproc_all cores" "2 cores (taskset -c 0,1)"
for size in 1080x1920 540x960; do
  printf "  %-10s median %6.2f worst %6.2f  median %6.2f worst %6.2f ms\n" "$size" \
    "$(mid "${medians[$size/all]}")" "$(top "${worsts[$size/all]}")" "$(mid "${medians[$size/0,1]}")" "$(top "${worsts[$size/0,1]}")"
done
echo "  goals at 1080x1920: 2 cores median <= 8 ms $(verdict "$(mid "${medians[1080x1920/0,1]}")" 8)," \
  "worst <= 16.7 ms $(verdict "$(top "${worsts[1080x1920/0,1]}")" 16.7); all cores median <= 4 ms $(verdict "$(mid "${medians[1080x1920/all]}")" 4)"
