#!/usr/bin/env bash
# WebRequest side by side with the curl tool, against nginx on 127.0.0.1, the two taking turns
# PAIRS times (default 5); each figure is the median of the pair ratios, with their range:
#   1. one 256 MiB file, the same work for both: written to a file in the same folder (ours stores
#      it as the launcher does, temporary file and rename), and ours into memory beside curl into
#      /dev/shm. Every body's size and MD5 must equal the served file's. Goal: ours >= 0.9 x
#      curl's throughput.
#   2. 1,000 GETs of a small file: ours all in flight at once vs
#      `curl --parallel --parallel-max 100` on the same URL list (wall-clock time of the whole
#      process for both); goal: ours <= 1.2 x curl's time. Every request must end with status 200
#      under its own id, for both clients.
#
#   bench/net/download_vs_curl.sh BUILD_DIR [PAIRS]     (a build made with -DORVANE_SANITIZE=OFF)
#
# nginx runs with a configuration of its own in a temporary folder, which is removed at the end.

set -euo pipefail

build=${1:?usage: download_vs_curl.sh BUILD_DIR [PAIRS]}
pairs=${2:-5}
source "$(dirname "${BASH_SOURCE[0]}")/../common/pairs.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../common/nginx.sh"
download=$build/bin/bench_download
parallel=$build/bin/bench_parallel_get
for tool in "$download" "$parallel" "$nginx_bin"; do
  [[ -x $tool ]] || { echo "missing $tool" >&2; exit 2; }
done

dir=$(mktemp -d /tmp/orvane-bench-io.XXXXXX)
chmod 755 "$dir"  # nginx workers run as another user
stop() {
  nginx_stop
  rm -rf "$dir"
}
trap stop EXIT

mkdir -p "$dir/www"
head -c $((256 * 1024 * 1024)) /dev/urandom > "$dir/www/big.bin"
head -c 2048 /dev/urandom > "$dir/www/small.bin"
chmod 755 "$dir/www"
chmod 644 "$dir/www/"*

NGINX_WORKERS=auto nginx_start "$dir/www" "$dir/nginx" "sendfile on;" "tcp_nopush on;" "keepalive_requests 100000;"
base=$nginx_url

want_size=$(stat -c %s "$dir/www/big.bin")
want_md5=$(md5sum "$dir/www/big.bin" | cut -d' ' -f1)
mkdir -p "$dir/out"
shm=/dev/shm/orvane-bench-curl.$$
trap 'rm -f "$shm"; stop' EXIT
# Fails unless FILE holds the served bytes.
check_file() {
  local size md5
  size=$(stat -c %s "$1") md5=$(md5sum "$1" | cut -d' ' -f1)
  [[ $size == "$want_size" && $md5 == "$want_md5" ]] || { echo "$2: got $size bytes, md5 $md5" >&2; exit 1; }
}
# curl's throughput in MB/s writing the body to $1.
curl_rate() {
  curl -s -o "$1" -w '%{size_download} %{time_total}\n' "$base/big.bin" | awk '{ printf "%.1f", $1 / $2 / 1e6 }'
}
# Ours: one download, the body to $1 when given; checks what it reports of the body.
ours_rate() {
  local out
  out=$("$download" "$base/big.bin" 1 ${1:+--out "$1"})
  grep -q "^body: $want_size bytes, md5 $want_md5$" <<<"$out" || { echo "ours: $(tail -1 <<<"$out")" >&2; exit 1; }
  awk '/^best:/ { print $2 }' <<<"$out"
}
for target in file memory; do
  echo "== 256 MiB download, body to a $target =="
  ours="" theirs=""
  for ((i = 0; i < pairs; i++)); do
    if [[ $target == file ]]; then
      theirs+="$(curl_rate "$dir/out/curl.bin") "; check_file "$dir/out/curl.bin" curl
      ours+="$(ours_rate "$dir/out/ours.bin") "; check_file "$dir/out/ours.bin" ours
      rm -f "$dir/out/curl.bin" "$dir/out/ours.bin"
    else
      theirs+="$(curl_rate "$shm") "; check_file "$shm" curl
      rm -f "$shm"
      ours+="$(ours_rate) "
    fi
  done
  echo "curl (MB/s):       $theirs"
  echo "WebRequest (MB/s): $ours"
  summary "ours / curl throughput" "$ours" "$theirs"
  echo "goal >= 0.9: $(verdict "$(ratio_median "$ours" "$theirs")" 0.9 ge)"
done

echo "== 1,000 GETs of a small file =="
count=1000
: > "$dir/urls.txt"
: > "$dir/curl.cfg"
for i in $(seq 1 $count); do
  echo "$base/small.bin?id=$i" >> "$dir/urls.txt"
  printf 'url = "%s"\noutput = "/dev/null"\n' "$base/small.bin?id=$i" >> "$dir/curl.cfg"
done

curl_times="" ours_times="" inner=""
for ((i = 0; i < pairs; i++)); do
  t0=$EPOCHREALTIME
  curl --parallel --parallel-max 100 -s --no-progress-meter -w '%{url_effective} %{http_code}\n' -K "$dir/curl.cfg" \
    > "$dir/curl.out"
  t1=$EPOCHREALTIME
  # Checks every request's own URL and status, and fails on any error.
  "$parallel" "$dir/urls.txt" 1 > "$dir/ours.out"
  t2=$EPOCHREALTIME
  ok=$(awk '$2 == 200 { sub(/.*id=/, "", $1); print $1 }' "$dir/curl.out" | sort -un | wc -l)
  [[ $ok == "$count" ]] || { echo "curl: only $ok of $count requests ended with 200" >&2; exit 1; }
  grep -q " $count ok" "$dir/ours.out" || { cat "$dir/ours.out" >&2; exit 1; }
  curl_times+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }') "
  ours_times+="$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.4f", b - a }') "
  inner+="$(awk '/^round/ { print $6 }' "$dir/ours.out" | head -1) "
done
echo "curl --parallel-max 100 (s): $curl_times"
echo "HttpGet, all at once (s):    $ours_times (transfers alone, in-process: $inner)"
summary "ours / curl time" "$ours_times" "$curl_times"
echo "goal <= 1.2: $(verdict "$(ratio_median "$ours_times" "$curl_times")" 1.2)"
