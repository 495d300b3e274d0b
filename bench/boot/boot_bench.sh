#!/usr/bin/env bash
# Boot benchmarks of orvane-player against a real nginx on 127.0.0.1.
#
#   bench/boot/boot_bench.sh [BUILD_DIR] [PAIRS]     (default: build/release, 5)
#   BOOT_BENCH_PARTS=b bench/boot/boot_bench.sh ...  (one part only)
#
# BUILD_DIR is a build without sanitizers that holds bin/orvane-player, bin/orvane-publish and the
# sample modules lib/libHotUpdate-1.0.0.so, lib/libHotUpdate-1.0.1.so:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_SANITIZE=OFF
#   ninja -C build/release orvane-player orvane-publish hotupdate_1_0_0 hotupdate_1_0_1
#
# Every figure is the median of PAIRS runs (side by side: of the pair ratios, with their range).
# The player runs as a user runs it, at 60 frames a second: unthrottled frames (--fps 0) spin the
# main thread some two million frames a second, which takes a core from the copy threads and
# times no one's start. Each player run is timed twice: the launcher's own figure (first frame to
# the entry point) and the whole process, from just before it is started to the entry point having
# returned (process start, libraries, module load included; "whole") and to its exit ("to exit").
#
# (a) Boot with nothing to download and a 10,000-row manifest: the release on the server lists
#     10,000 small content files, the data folder already holds the module and a local manifest
#     equal to the remote one. Goal: <= 12 frames.
#     Then first starts into a fresh data folder: online (the server offers 1.0.1, which is
#     downloaded), goal <= 7 frames; offline (nothing listens), goal <= 3 frames.
#     The first frame alone, goal <= 5 ms.
# (b) First start with a 10,000-file FileInfos.txt (1-64 KiB each, about 330 MB) against `cp -r` of
#     the same tree and a Python loop copying one file at a time in list order, all as whole
#     processes taking turns. The update server is unreachable here, so the player's figure is the
#     copy plus loading the package's module. The page cache cannot be dropped, so the tree is read
#     once first and each run copies into a fresh folder. Goals: player / cp -r <= 1.3 (whole
#     process), worst frame <= 50 ms.
#
#   taskset -c 0,1 bench/boot/boot_bench.sh ...      (every contender on two cores)
#
# Temporary data goes to $TMPDIR (default /tmp) and is removed on exit (kept with BOOT_BENCH_KEEP=1).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/release}"
player="$build/bin/orvane-player"
publish="$build/bin/orvane-publish"
module100="$build/lib/libHotUpdate-1.0.0.so"
module101="$build/lib/libHotUpdate-1.0.1.so"
runs=${2:-5}
parts=${BOOT_BENCH_PARTS:-ab}  # the parts to run: "a", "b" or both
source "$root/bench/common/pairs.sh"
source "$root/bench/common/nginx.sh"
rows=10000
platform=Android
channel=1

for f in "$player" "$publish" "$module100" "$module101"; do
  if [[ ! -e "$f" ]]; then
    echo "boot_bench: $f not found; build the player, the publisher and the sample modules first" >&2
    exit 2
  fi
done
if [[ ! -x "$nginx_bin" ]]; then
  echo "boot_bench: no nginx at $nginx_bin (scripts/setup.sh installs it)" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-boot-bench.XXXXXX")"
cleanup() {
  nginx_stop
  if [[ "${BOOT_BENCH_KEEP:-0}" == 1 ]]; then
    echo "boot_bench: kept $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# Runs the player; checks that the entry point of module version $1 ran; sets boot_ms,
# boot_frames, worst_ms and later_worst_ms (the worst frame after the first) from its report, and
# whole_ms (process start to the entry point having returned) and exit_ms (to its exit) from the
# shell's clock. Further arguments go to the player.
run_player() {
  local version="$1" log="$work/player.log" t0 t1
  shift
  t0=$EPOCHREALTIME
  if ! "$player" --platform "$platform" --seconds 60 "$@" >"$log" 2>&1; then
    echo "boot_bench: the player failed:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  t1=$EPOCHREALTIME
  if ! grep -q "HotUpdate $version: Entry.Run" "$log"; then
    echo "boot_bench: the player did not run module $version:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  boot_ms=$(sed -n 's/^orvane-player: boot to entry point \([0-9.]*\) ms, \([0-9]*\) frames$/\1/p' "$log")
  boot_frames=$(sed -n 's/^orvane-player: boot to entry point \([0-9.]*\) ms, \([0-9]*\) frames$/\2/p' "$log")
  worst_ms=$(sed -n 's/^orvane-player: .* frames in .* worst \([0-9.]*\) ms (frame .*$/\1/p' "$log")
  later_worst_ms=$(sed -n 's/^orvane-player: .* worst after the first frame \([0-9.]*\) ms$/\1/p' "$log")
  local entry_at
  entry_at=$(sed -n 's/^orvane-player: entry point returned at \([0-9.]*\) s since the epoch$/\1/p' "$log")
  whole_ms=$(awk -v a="$t0" -v b="$entry_at" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
  exit_ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
}

# The time of the player's first frame alone (start screen, configuration, the first list read):
# run for one frame, which ends before the entry point, so the exit code is not looked at.
first_frame_ms() {
  "$player" --platform "$platform" --frames 1 --fps 60 "$@" >"$work/first-frame.log" 2>&1 || true
  sed -n 's/^orvane-player: 1 frames in .* worst \([0-9.]*\) ms (frame .*$/\1/p' "$work/first-frame.log"
}

max() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 > a + 0) ? b : a }'; }

"$publish" keygen --out "$work/keys" >/dev/null

dead_port=$(free_port)  # nothing listens there: the update check gives up at once

if [[ $parts == *a* ]]; then
# ------------------------------------------------------------------------------------------------
echo "== (a) boot to entry point, nothing to download, $rows-row manifest"

mkdir -p "$work/rows"
"$python_bin" - "$work/rows" "$rows" <<'EOF'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(folder, "c%02d" % (i % 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "r%05d.txt" % i), "w") as f:
        f.write("row %d\n" % i)
EOF
nginx_start "$work/server" "$work/nginx"
base_url=$nginx_url
"$publish" package --out "$work/package-a" --platform "$platform" --channel "$channel" --version 1.0.0 \
  --module "$module100" --release-pub "$work/keys/release.pub" --update-url "$base_url" >/dev/null
for v in 1.0.0 1.0.1; do
  module="$module100"
  [[ $v == 1.0.1 ]] && module="$module101"
  "$publish" release --server "$work/server" --platform "$platform" --channel "$channel" --version "$v" \
    --module "$module" --key "$work/keys/release.key" --files "$work/rows" >/dev/null
done
remote_manifest="$work/server/version/$platform/1.0.1/versions.csv"
echo "remote manifest: $(($(wc -l <"$remote_manifest") - 1)) rows"

data_a="$work/data-a"
run_player 1.0.1 --package "$work/package-a" --data "$data_a" --fps 60
echo "first run (downloads the module): ${boot_ms} ms, ${boot_frames} frames"
# The data folder is now in line with the release: every row of the remote manifest is local.
cp "$remote_manifest" "$data_a/versions.csv"

launcher_ms="" whole="" frames60=""
for ((i = 1; i <= runs; i++)); do
  run_player 1.0.1 --package "$work/package-a" --data "$data_a" --fps 60
  echo "run $i  boot ${boot_ms} ms (whole process ${whole_ms} ms, to exit ${exit_ms} ms), ${boot_frames} frames, worst frame ${worst_ms} ms"
  launcher_ms+="$boot_ms " whole+="$whole_ms " frames60+="$boot_frames "
done
if grep -q "hotdll  size:" "$work/player.log"; then
  echo "boot_bench: a measured run downloaded the module" >&2
  exit 1
fi
m=$(median "$frames60")
echo "median boot at 60 fps ${m} frames (goal <= 12 frames: $(verdict "$m" 12)), $(median "$launcher_ms") ms, whole process $(median "$whole") ms"

# First starts into a fresh data folder, at the player's normal frame rate.
"$publish" package --out "$work/package-off" --platform "$platform" --channel "$channel" --version 1.0.0 \
  --module "$module100" --release-pub "$work/keys/release.pub" --update-url "http://127.0.0.1:$dead_port" >/dev/null
online="" offline="" online_ms="" offline_ms=""
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/data-on" "$work/data-off"
  run_player 1.0.1 --package "$work/package-a" --data "$work/data-on" --fps 60
  online+="$boot_frames " online_ms+="$whole_ms "
  run_player 1.0.0 --package "$work/package-off" --data "$work/data-off" --fps 60
  offline+="$boot_frames " offline_ms+="$whole_ms "
done
m=$(median "$online")
echo "first start online (downloads 1.0.1), 60 fps: frames $online median ${m} (goal <= 7: $(verdict "$m" 7)); whole process median $(median "$online_ms") ms"
m=$(median "$offline")
echo "first start offline, 60 fps: frames $offline median ${m} (goal <= 3: $(verdict "$m" 3)); whole process median $(median "$offline_ms") ms"

first=""
for ((i = 1; i <= runs; i++)); do first+="$(first_frame_ms --package "$work/package-a" --data "$data_a") "; done
m=$(median "$first")
echo "first frame alone (ms): $first median ${m} (goal <= 5 ms: $(verdict "$m" 5))"

fi  # (a)

if [[ $parts == *b* ]]; then
# ------------------------------------------------------------------------------------------------
echo
echo "== (b) first start with a $rows-file FileInfos.txt"

package_b="$work/package-b"
"$publish" package --out "$package_b" --platform "$platform" --channel "$channel" --version 1.0.0 \
  --module "$module100" --release-pub "$work/keys/release.pub" --update-url "http://127.0.0.1:$dead_port" >/dev/null
"$python_bin" "$root/bench/boot/fill_package.py" "$package_b" "$rows" 20261223
list_file="$work/list.txt"
"$python_bin" -c 'import json, sys; [print(e["pathName"]) for e in json.load(open(sys.argv[1])) if e["pathName"].startswith("content/")]' \
  "$package_b/FileInfos.txt" >"$list_file"

# Warm the page cache for all three contenders.
tar -C "$package_b" -cf - content | cat >/dev/null

cat >"$work/copy.py" <<'EOF'
import os, shutil, sys
source, target, listing = sys.argv[1:4]
for name in open(listing).read().split("\n"):
    if not name:
        continue
    destination = os.path.join(target, name)
    os.makedirs(os.path.dirname(destination), exist_ok=True)
    shutil.copyfile(os.path.join(source, name), destination)
EOF
cp_ms="" py_ms="" player_whole="" player_exit="" worst_frame=""
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/cp-out" "$work/py-out" "$work/data-b"
  mkdir -p "$work/cp-out" "$work/py-out"
  sync
  ms=$(run_ms cp -r "$package_b/content" "$work/cp-out/")
  cp_ms+="$ms "
  sync
  run_player 1.0.0 --package "$package_b" --data "$work/data-b" --fps 60
  player_whole+="$whole_ms " player_exit+="$exit_ms "
  worst_frame=$(max "$worst_frame" "$worst_ms")
  sync
  py=$(run_ms "$python_bin" "$work/copy.py" "$package_b" "$work/py-out" "$list_file")
  py_ms+="$py "
  echo "run $i  cp -r ${ms} ms  player whole ${whole_ms} ms, to exit ${exit_ms} ms (${boot_frames} frames, worst frame ${worst_ms} ms, after the first ${later_worst_ms} ms)  python ${py} ms"
done
copied=$(find "$work/data-b/content" -type f | wc -l)
if [[ "$copied" -ne "$rows" ]] || ! diff -rq "$package_b/content" "$work/data-b/content" >/dev/null ||
   ! diff -rq "$package_b/content" "$work/cp-out/content" >/dev/null; then
  echo "boot_bench: a copy differs from the package ($copied files by the player)" >&2
  exit 1
fi

rm -rf "$work/data-b"
first_b=$(first_frame_ms --package "$package_b" --data "$work/data-b")

echo "medians: cp -r $(median "$cp_ms") ms, player whole process $(median "$player_whole") ms (to exit $(median "$player_exit") ms), python loop $(median "$py_ms") ms"
summary "player (to the entry point) / cp -r" "$player_whole" "$cp_ms"
summary "player (to exit) / cp -r" "$player_exit" "$cp_ms"
m=$(ratio_median "$player_exit" "$cp_ms")
echo "goal player / cp -r <= 1.3 (whole process, to exit): $(verdict "$m" 1.3); worst frame ${worst_frame} ms (goal <= 50 ms: $(verdict "$worst_frame" 50))"
echo "first frame alone (start screen, FileInfos.txt read): ${first_b} ms"
fi  # (b)
