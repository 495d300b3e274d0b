#!/usr/bin/env bash
# The launcher's module download beside the tools a user would pick, against nginx on 127.0.0.1:
#   1. Resume: the first 50 % of a 64 MiB module bundle is kept as an interrupted download leaves
#      it; the launcher's next download asks for the rest. Prints the body bytes nginx sent.
#      Goal: the rest only (size - kept).
#   2. A 64 MiB module: the launcher's download + verify (size, MD5, bundle) + store (flushed,
#      renamed) vs `curl -s -o FILE` + `md5sum FILE` of the same file; RUNS runs each, alternated;
#      both must give the same MD5. Prints the median ratio and its range. Goal: <= 1.3 x.
#      Ours is timed inside the process from the request to the stored file; curl + md5sum as the
#      two processes' wall-clock time.
#
#   bench/boot/module_download_vs_curl.sh BUILD_DIR [RUNS]   (a build with -DORVANE_SANITIZE=OFF; RUNS 7)
#
# nginx runs with a configuration of its own in a temporary folder, which is removed at the end.
set -euo pipefail

build=${1:?usage: module_download_vs_curl.sh BUILD_DIR [RUNS]}
runs=${2:-7}
fetch=$build/bin/bench_module_fetch
source "$(dirname "${BASH_SOURCE[0]}")/../common/nginx.sh"
for tool in "$fetch" "$nginx_bin"; do
  [[ -x $tool ]] || { echo "missing $tool" >&2; exit 2; }
done

dir=$(mktemp -d /tmp/orvane-bench-module.XXXXXX)
chmod 755 "$dir"  # nginx workers run as another user
stop() {
  nginx_stop
  rm -rf "$dir"
}
trap stop EXIT

mkdir -p "$dir/www"
read -r md5 size < <("$fetch" make "$dir/www/hotupdatedll" 64)
chmod 755 "$dir/www"
chmod 644 "$dir/www/"*

nginx_start "$dir/www" "$dir/nginx" "log_format sent '\$request_uri \$status \$body_bytes_sent';" \
  "access_log $dir/access.log sent;" "sendfile on;" "tcp_nopush on;"
base=$nginx_url

# nginx writes a request's line once the response is out; the last line is the last request.
last_sent() { tail -n 1 "$dir/access.log" | awk '{ print $2, $3 }'; }

echo "== resume after a cut at 50 % of $size bytes =="
kept=$((size / 2))
out=$("$fetch" fetch "$base" "$dir/www/hotupdatedll" "$dir/data" "$kept")
read -r status sent < <(last_sent)
stored=$(awk '/^md5 / { print $2 }' <<<"$out")
echo "kept $kept bytes; nginx answered $status and sent $sent bytes (the rest is $((size - kept))); stored MD5 $([[ $stored == "$md5" ]] && echo matches || echo DIFFERS)"
[[ $stored == "$md5" && $sent == $((size - kept)) ]] || { echo "resume: FAILED" >&2; exit 1; }

echo "== 64 MiB module: download + verify + store vs curl -o + md5sum ($runs runs each, alternated) =="
ratios=()
for i in $(seq "$runs"); do
  out=$("$fetch" fetch "$base" "$dir/www/hotupdatedll" "$dir/data")
  ours=$(awk '/^ms / { print $2 }' <<<"$out")
  [[ $(awk '/^md5 / { print $2 }' <<<"$out") == "$md5" ]] || { echo "ours: wrong MD5" >&2; exit 1; }
  rm -f "$dir/curl.out"
  t0=$(date +%s%N)
  curl -s -o "$dir/curl.out" "$base/hotupdatedll"
  theirs_md5=$(md5sum "$dir/curl.out" | cut -d' ' -f1)
  t1=$(date +%s%N)
  [[ $theirs_md5 == "$md5" ]] || { echo "curl: wrong MD5" >&2; exit 1; }
  theirs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')
  echo "run $i: ours $ours ms, curl + md5sum $theirs ms, ratio $ratio"
  ratios+=("$ratio")
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
  m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2;
  printf "median ratio %.2f x (range %.2f - %.2f); goal <= 1.3 x: %s\n", m, r[1], r[NR], (m <= 1.3 ? "met" : "NOT met") }'
