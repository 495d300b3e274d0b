#!/usr/bin/env bash
# WebRequest side by side with the curl tool, against nginx on 127.0.0.1:
#   1. one 256 MiB file into memory: our throughput vs `curl -s -o /dev/null` (best of 3 each);
#      goal: ours >= 0.9 x curl's.
#   2. 1,000 GETs of a small file: ours all in flight at once vs
#      `curl --parallel --parallel-max 100` on the same URL list (best of 3 each, wall-clock time
#      of the whole process for both); goal: ours <= 1.2 x curl's time.
# Every request must end with status 200 under its own id, for both clients.
#
#   bench/net/download_vs_curl.sh BUILD_DIR      (a build made with -DORVANE_SANITIZE=OFF)
#
# nginx runs with a configuration of its own in a temporary folder, which is removed at the end.

set -euo pipefail

build=${1:?usage: download_vs_curl.sh BUILD_DIR}
download=$build/bin/bench_download
parallel=$build/bin/bench_parallel_get
nginx=${NGINX:-/usr/sbin/nginx}
for tool in "$download" "$parallel" "$nginx"; do
  [[ -x $tool ]] || { echo "missing $tool" >&2; exit 2; }
done

dir=$(mktemp -d /tmp/orvane-bench-io.XXXXXX)
chmod 755 "$dir"  # nginx workers run as another user
stop() {
  if [[ -f $dir/nginx.pid ]]; then
    kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
    for _ in $(seq 50); do [[ -f $dir/nginx.pid ]] || break; sleep 0.1; done
  fi
  rm -rf "$dir"
}
trap stop EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$dir/www" "$dir/temp"
head -c $((256 * 1024 * 1024)) /dev/urandom > "$dir/www/big.bin"
head -c 2048 /dev/urandom > "$dir/www/small.bin"
chmod 755 "$dir/www"
chmod 644 "$dir/www/"*

cat > "$dir/nginx.conf" <<EOF
worker_processes auto;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $dir/temp/client;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  types { application/octet-stream bin; }
  server {
    listen 127.0.0.1:$port;
    root $dir/www;
  }
}
EOF
"$nginx" -c "$dir/nginx.conf" -p "$dir" -e "$dir/error.log"
base=http://127.0.0.1:$port
for _ in $(seq 50); do
  curl -s -o /dev/null "$base/small.bin" && break
  sleep 0.1
done

echo "== 256 MiB download into memory (best of 3) =="
curl_best=0
for _ in 1 2 3; do
  rate=$(curl -s -o /dev/null -w '%{size_download} %{time_total}\n' "$base/big.bin" |
         awk '{ printf "%.1f", $1 / $2 / 1e6 }')
  curl_best=$(awk -v a="$curl_best" -v b="$rate" 'BEGIN { print (b > a) ? b : a }')
done
ours_best=$("$download" "$base/big.bin" 3 | awk '/^best:/ { print $2 }')
download_ratio=$(awk -v a="$ours_best" -v b="$curl_best" 'BEGIN { printf "%.2f", a / b }')
echo "curl -o /dev/null: $curl_best MB/s"
echo "WebRequest:        $ours_best MB/s"
echo "ratio ours/curl:   $download_ratio (goal >= 0.9)"

echo "== 1,000 GETs of a small file (best of 3) =="
count=1000
: > "$dir/urls.txt"
: > "$dir/curl.cfg"
for i in $(seq 1 $count); do
  echo "$base/small.bin?id=$i" >> "$dir/urls.txt"
  printf 'url = "%s"\noutput = "/dev/null"\n' "$base/small.bin?id=$i" >> "$dir/curl.cfg"
done

now() { date +%s.%N; }
curl_time=1e9
for _ in 1 2 3; do
  start=$(now)
  curl --parallel --parallel-max 100 -s --no-progress-meter -w '%{url_effective} %{http_code}\n' -K "$dir/curl.cfg" \
    > "$dir/curl.out"
  elapsed=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
  ok=$(awk '$2 == 200 { sub(/.*id=/, "", $1); print $1 }' "$dir/curl.out" | sort -un | wc -l)
  [[ $ok == "$count" ]] || { echo "curl: only $ok of $count requests ended with 200" >&2; exit 1; }
  curl_time=$(awk -v a="$curl_time" -v b="$elapsed" 'BEGIN { print (b < a) ? b : a }')
done

ours_time=1e9
inner=1e9
for _ in 1 2 3; do
  start=$(now)
  # Checks every request's own URL and status, and fails on any error.
  "$parallel" "$dir/urls.txt" 1 > "$dir/ours.out"
  elapsed=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
  grep -q " $count ok" "$dir/ours.out" || { cat "$dir/ours.out" >&2; exit 1; }
  ours_time=$(awk -v a="$ours_time" -v b="$elapsed" 'BEGIN { print (b < a) ? b : a }')
  inner=$(awk -v a="$inner" '/^round/ { print ($6 < a) ? $6 : a }' "$dir/ours.out")
done
parallel_ratio=$(awk -v a="$ours_time" -v b="$curl_time" 'BEGIN { printf "%.2f", a / b }')
echo "curl --parallel-max 100: $curl_time s"
echo "HttpGet, all at once:    $ours_time s (transfers alone, in-process: $inner s)"
echo "ratio ours/curl:         $parallel_ratio (goal <= 1.2)"
