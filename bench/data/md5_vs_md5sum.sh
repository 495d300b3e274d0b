#!/usr/bin/env bash
# MD5 of a 1 GiB file: Engine::Digest::Md5FileHex (bench_md5file) against md5sum.
# Both read the file from the page cache (warmed first), so the figures compare the digest
# loops, not the disk. Goal: ours / md5sum >= 0.95.
#
#   bench/data/md5_vs_md5sum.sh [path/to/bench_md5file]
#
# Default binary: build/release/bin/bench_md5file (a build without sanitizers:
#   cmake -S . -B build/release -G Ninja -DORVANE_SANITIZE=OFF
#   ninja -C build/release bench_md5file)
# Temporary data goes to $TMPDIR (default /tmp) and is removed on exit.
# Under an emulator (bench/arm64/ratios.sh): ORVANE_BENCH_EMULATOR (words before bench_md5file),
# ORVANE_BENCH_MD5SUM (the md5sum command, default md5sum), ORVANE_BENCH_MD5_MIB (the file's size
# in MiB, default 1024).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tool="${1:-$root/build/release/bin/bench_md5file}"
runs=3
size=$((${ORVANE_BENCH_MD5_MIB:-1024} * 1024 * 1024))
read -r -a emulator <<<"${ORVANE_BENCH_EMULATOR:-}"
read -r -a md5sum <<<"${ORVANE_BENCH_MD5SUM:-md5sum}"

if [[ ! -x "$tool" ]]; then
  echo "md5_vs_md5sum: $tool not found; build bench_md5file first" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-md5-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
file="$work/data.bin"

echo "creating $((size / 1024 / 1024)) MiB of random data in $work"
head -c "$size" /dev/urandom >"$file"
cat "$file" >/dev/null  # warm the page cache

# Runs a command on the file; prints its digest and stores the seconds it took in $seconds.
timed() {
  local start end out
  start=$(date +%s%N)
  out=$("$@" "$file")
  end=$(date +%s%N)
  seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }')
  digest=${out%% *}
}

mbps() { awk -v s="$1" -v b="$size" 'BEGIN { printf "%.1f", b / 1e6 / s }'; }

best_theirs=0
best_ours=0
for ((i = 1; i <= runs; i++)); do
  timed "${md5sum[@]}"
  theirs_digest=$digest
  rate=$(mbps "$seconds")
  echo "run $i  md5sum         ${seconds}s  ${rate} MB/s"
  best_theirs=$(awk -v a="$best_theirs" -v b="$rate" 'BEGIN { print (b > a ? b : a) }')

  timed "${emulator[@]}" "$tool"
  ours_digest=$digest
  rate=$(mbps "$seconds")
  echo "run $i  bench_md5file  ${seconds}s  ${rate} MB/s"
  best_ours=$(awk -v a="$best_ours" -v b="$rate" 'BEGIN { print (b > a ? b : a) }')

  if [[ "$theirs_digest" != "$ours_digest" ]]; then
    echo "md5_vs_md5sum: digests differ: md5sum $theirs_digest, ours $ours_digest" >&2
    exit 1
  fi
done

ratio=$(awk -v o="$best_ours" -v t="$best_theirs" 'BEGIN { printf "%.3f", o / t }')
echo "digest $ours_digest (both agree)"
echo "best md5sum ${best_theirs} MB/s, best bench_md5file ${best_ours} MB/s, ratio ours/md5sum ${ratio}"
awk -v r="$ratio" 'BEGIN { exit !(r >= 0.95) }' && echo "goal >= 0.95: met" || echo "goal >= 0.95: NOT met"
