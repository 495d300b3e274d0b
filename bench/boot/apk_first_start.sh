#!/usr/bin/env bash
# First start of 10,000 files from an APK-shaped archive package, beside the same files in a
# package folder and beside `unzip -q` of the archive: whole processes taking turns.
#
#   bench/boot/apk_first_start.sh [BUILD_DIR] [PAIRS]     (default: build/release, 5)
#
# BUILD_DIR is a build without sanitizers holding bin/orvane-player, bin/orvane-publish and
# lib/libHotUpdate-1.0.0.so. The package lists 10,000 content files of 1-64 KiB (random bytes,
# deflated in the archive, as a build tool packs them) in its FileInfos.txt; no update server
# answers, so the player's figure is the first-start copy plus loading the package's module, from
# process start to the entry point having returned, at the player's normal 60 fps. The archive is
# read once first, so every contender reads it from the page cache. Prints the ratios
# archive / folder and archive / unzip (goal: <= 1.3 beside unzip).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/release}"
runs=${2:-5}
player="$build/bin/orvane-player"
publish="$build/bin/orvane-publish"
module="$build/lib/libHotUpdate-1.0.0.so"
source "$root/bench/common/pairs.sh"
rows=10000
# The interpreter itself: a version manager's shim first on PATH costs a start of its own.
python=/usr/bin/python3
[[ -x $python ]] || python=$(command -v python3)

for f in "$player" "$publish" "$module"; do
  [[ -e $f ]] || { echo "apk_first_start: $f not found; build the player, the publisher and hotupdate_1_0_0 first" >&2; exit 2; }
done
command -v unzip >/dev/null || { echo "apk_first_start: no unzip (scripts/setup.sh installs it)" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-apk-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

"$publish" keygen --out "$work/keys" >/dev/null
package="$work/package"
"$publish" package --out "$package" --platform Android --channel 1 --version 1.0.0 --module "$module" \
  --release-pub "$work/keys/release.pub" --update-url "http://127.0.0.1:$port" >/dev/null
"$python" "$root/bench/boot/fill_package.py" "$package" "$rows" 20270104
"$python" - "$package" "$work/app.apk" <<'EOF'
import os, sys, zipfile
package, apk = sys.argv[1], sys.argv[2]
code = {"hotupdatedll", "mscorlibdll", "systemdll", "systemcoredll"}
with zipfile.ZipFile(apk, "w") as z:
    for folder, _, files in os.walk(package):
        for file in files:
            path = os.path.relpath(os.path.join(folder, file), package)
            z.write(os.path.join(folder, file), "assets/" + path,
                    zipfile.ZIP_STORED if path in code else zipfile.ZIP_DEFLATED)
print("archive %.1f MB" % (os.path.getsize(apk) / 1e6))
EOF
cat "$work/app.apk" >/dev/null
tar -C "$package" -cf - . | cat >/dev/null

# The player's whole process to its entry point having returned, in ms.
player_ms() {
  local data=$1 log="$work/player.log" t0 entry
  shift
  rm -rf "$data"
  t0=$EPOCHREALTIME
  "$player" --platform Android --fps 60 --seconds 120 --data "$data" "$@" >"$log" 2>&1 || {
    echo "apk_first_start: the player failed:" >&2; tail -n 20 "$log" >&2; exit 1; }
  entry=$(sed -n 's/^orvane-player: entry point returned at \([0-9.]*\) s since the epoch$/\1/p' "$log")
  [[ -n $entry ]] || { echo "apk_first_start: the entry point did not run:" >&2; tail -n 20 "$log" >&2; exit 1; }
  awk -v a="$t0" -v b="$entry" 'BEGIN { printf "%.1f", (b - a) * 1000 }'
}

archive="" folder="" unzipped=""
for ((i = 1; i <= runs; i++)); do
  a=$(player_ms "$work/data-apk" --package "$work/app.apk")
  f=$(player_ms "$work/data-folder" --package "$package")
  rm -rf "$work/unzip-out"
  u=$(run_ms unzip -q "$work/app.apk" -d "$work/unzip-out")
  archive+="$a " folder+="$f " unzipped+="$u "
  echo "run $i  archive package ${a} ms  folder package ${f} ms  unzip -q ${u} ms"
done
copied=$(find "$work/data-apk/content" -type f | wc -l)
if [[ $copied -ne $rows ]] || ! diff -rq "$package/content" "$work/data-apk/content" >/dev/null; then
  echo "apk_first_start: the archive's copy differs from the package ($copied files)" >&2
  exit 1
fi
summary "first start, archive package / folder package" "$archive" "$folder"
summary "first start, archive package / unzip -q (goal <= 1.3)" "$archive" "$unzipped"
