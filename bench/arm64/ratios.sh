#!/usr/bin/env bash
# The key ratios of bench/ on ARM64 under qemu-user, each beside the same peer under qemu, so that
# a regression on ARM shows (the emulator's own cost falls on both sides of each ratio):
#   manifest diff   bench_manifest_diff beside Python's csv module (bench/version/diff_vs_python.sh)
#                   and beside `wc -l`, Debian's arm64 python3.11 and coreutils;
#   MD5             bench_md5file beside Debian's arm64 md5sum (bench/data/md5_vs_md5sum.sh).
# The arm64 peers are Debian's packages, fetched with `apt-get download` into BUILD/peers and
# unpacked there (they cannot be installed beside the host's own python3 and coreutils).
#
#   bash bench/arm64/ratios.sh [BUILD_DIR] [PAIRS] [ROWS] [MD5_MIB]
#
# BUILD_DIR: the ARM64 Release build of the two benches (default build/arm64-bench; configured
# and built here when missing). PAIRS rounds of the manifest diff (default 9) at ROWS rows
# (default 100,000); MD5 of a file of MD5_MIB MiB (default 256).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"

build=${1:-build/arm64-bench}
pairs=${2:-9}
rows=${3:-100000}
mib=${4:-256}

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=Release -DORVANE_SANITIZE=OFF -DORVANE_TESTS=OFF -DORVANE_BENCH=ON >/dev/null
cmake --build "$build" --target bench_manifest_diff bench_md5file >/dev/null

qemu=$(sed -n 's/^ORVANE_QEMU_AARCH64:FILEPATH=//p' "$build/CMakeCache.txt")
prefix=$(sed -n 's/^ORVANE_AARCH64_PREFIX:PATH=//p' "$build/CMakeCache.txt")
[[ -x "$qemu" ]] || { echo "ratios: no qemu-aarch64-static (scripts/setup.sh installs qemu-user-static)" >&2; exit 2; }
emulator="$qemu -L $prefix"

# The peers: the binaries and the standard library of Debian's arm64 packages.
peers=$(cd "$build" && pwd)/peers
if [[ ! -x "$peers/root/usr/bin/python3.11" || ! -x "$peers/root/usr/bin/md5sum" ]]; then
  rm -rf "$peers"
  mkdir -p "$peers/root"
  (cd "$peers" && apt-get download coreutils:arm64 python3.11-minimal:arm64 libpython3.11-minimal:arm64 \
    libpython3.11-stdlib:arm64 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
  for deb in "$peers"/*.deb; do dpkg-deb -x "$deb" "$peers/root"; done
fi
for peer in usr/bin/python3.11 usr/bin/md5sum usr/bin/wc; do
  [[ -x "$peers/root/$peer" ]] || { echo "ratios: no $peers/root/$peer (apt-get download failed?)" >&2; exit 2; }
done
file -b "$peers/root/usr/bin/md5sum" | grep -q aarch64 || { echo "ratios: the peers are not arm64 programs" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "== manifest diff on ARM64 (qemu): $rows rows, $pairs pairs"
ORVANE_BENCH_EMULATOR="$emulator" ORVANE_BENCH_PYTHON="$emulator $peers/root/usr/bin/python3.11" \
  ORVANE_BENCH_WC="$emulator $peers/root/usr/bin/wc" \
  bash bench/version/diff_vs_python.sh "$build" "$pairs" "$rows" | tee "$out/diff.txt"
echo
echo "== MD5 on ARM64 (qemu): $mib MiB"
ORVANE_BENCH_EMULATOR="$emulator" ORVANE_BENCH_MD5SUM="$emulator $peers/root/usr/bin/md5sum" ORVANE_BENCH_MD5_MIB="$mib" \
  bash bench/data/md5_vs_md5sum.sh "$build/bin/bench_md5file" | tee "$out/md5.txt"

echo
echo "== ARM64 ratios under qemu (each side emulated alike)"
grep -E '^(python / ours|ours / wc -l):' "$out/diff.txt" | sed 's/^/  manifest diff, /'
sed -n 's/.*ratio ours\/md5sum \([0-9.]*\)$/  MD5, ours \/ md5sum (best MB\/s): \1/p' "$out/md5.txt"
