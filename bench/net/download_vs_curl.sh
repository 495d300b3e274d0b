#!/usr/bin/env bash
# WebRequest side by side with the curl tool, against nginx on 127.0.0.1, the two taking turns
# PAIRS times (default 5); each figure is the median of the pair ratios, with their range, and
# every one is the wall-clock time of the whole process for both (start-up included):
#   1. one 256 MiB file, the same work and the same sink for both: written to a file in one folder
#      on disk, then in /dev/shm (memory); ours stores it as the launcher does (temporary file and
#      rename). Every stored file's size and MD5 must equal the served file's. Goal: ours >= 0.9 x
#      curl's throughput.
#   2. 1,000 GETs of one 2 KiB file: ours all in flight at once vs
#      `curl --parallel --parallel-max 100` on the same URL list; goal: ours <= 1.2 x curl's time.
#   3. 1,000 GETs of a tree of 1,000 files of 1-64 KiB: ours all in flight at once vs
#      `curl --parallel --parallel-max 16`; goal: ours <= 1.0 x curl's time.
#   In 2 and 3 every request must end with status 200 and its file's size, under its own id, for
#   both clients.
#
#   taskset -c 0,1 bench/net/download_vs_curl.sh ...    (all of it on two cores)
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
trap 'rm -f "$shm" "$shm.ours"; stop' EXIT
# Fails unless FILE holds the served bytes.
check_file() {
  local size md5
  size=$(stat -c %s "$1") md5=$(md5sum "$1" | cut -d' ' -f1)
  [[ $size == "$want_size" && $md5 == "$want_md5" ]] || { echo "$2: got $size bytes, md5 $md5" >&2; exit 1; }
}
# MB/s of a whole process that stored the 256 MiB body, from its wall time in ms.
rate() { awk -v ms="$1" -v size="$want_size" 'BEGIN { printf "%.1f", size / (ms / 1000) / 1e6 }'; }
# Ours, the whole process, storing the body at $1 (a temporary file beside it, renamed); its ms.
ours_ms() {
  local t0 t1 out
  t0=$EPOCHREALTIME
  out=$("$download" "$base/big.bin" 1 --out "$1")
  t1=$EPOCHREALTIME
  grep -q "^body: $want_size bytes stored$" <<<"$out" || { echo "ours: $(tail -1 <<<"$out")" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) * 1000 }'
}
for target in file memory; do
  if [[ $target == file ]]; then
    sink_curl="$dir/out/curl.bin" sink_ours="$dir/out/ours.bin"
    echo "== 256 MiB download, body to a file on disk ($dir/out) =="
  else
    sink_curl="$shm" sink_ours="$shm.ours"
    echo "== 256 MiB download, body to memory (a file in /dev/shm) =="
  fi
  ours="" theirs=""
  for ((i = 0; i < pairs; i++)); do
    ms=$(run_ms curl -s -o "$sink_curl" "$base/big.bin")
    check_file "$sink_curl" curl
    theirs+="$(rate "$ms") "
    ms=$(ours_ms "$sink_ours")
    check_file "$sink_ours" ours
    ours+="$(rate "$ms") "
    rm -f "$sink_curl" "$sink_ours"
  done
  echo "curl -o, whole process (MB/s):        $theirs"
  echo "bench_download, whole process (MB/s): $ours"
  summary "ours / curl throughput" "$ours" "$theirs"
  echo "goal >= 0.9: $(verdict "$(ratio_median "$ours" "$theirs")" 0.9 ge)"
done

echo "== 1,000 GETs of one 2 KiB file =="
count=1000
: > "$dir/urls.txt"
: > "$dir/curl.cfg"
small_size=$(stat -c %s "$dir/www/small.bin")
for i in $(seq 1 $count); do
  echo "$base/small.bin?id=$i $small_size" >> "$dir/urls.txt"
  printf 'url = "%s"\noutput = "/dev/null"\n' "$base/small.bin?id=$i" >> "$dir/curl.cfg"
done

curl_times="" ours_times="" inner=""
for ((i = 0; i < pairs; i++)); do
  t0=$EPOCHREALTIME
  curl --parallel --parallel-max 100 -s --no-progress-meter -w '%{url_effective} %{http_code} %{size_download}\n' -K "$dir/curl.cfg" \
    > "$dir/curl.out"
  t1=$EPOCHREALTIME
  # Checks every request's own URL and status, and fails on any error.
  "$parallel" "$dir/urls.txt" 1 > "$dir/ours.out"
  t2=$EPOCHREALTIME
  ok=$(awk -v size="$small_size" '$2 == 200 && $3 == size { sub(/.*id=/, "", $1); print $1 }' "$dir/curl.out" | sort -un | wc -l)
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

echo "== 1,000 GETs of a tree of 1,000 files of 1-64 KiB =="
"$python_bin" - "$dir/www/tree" "$base/tree" "$dir/tree-urls.txt" "$dir/tree-curl.cfg" <<'PY'
import os, random, sys
root, base, urls, config = sys.argv[1:5]
rng = random.Random(20270104)
with open(urls, "w") as u, open(config, "w") as c:
    for i in range(1000):
        name = "d%02d/f%04d.bin" % (i % 50, i)
        os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
        size = rng.randint(1024, 64 * 1024)
        with open(os.path.join(root, name), "wb") as f:
            f.write(rng.randbytes(size))
        u.write("%s/%s %d\n" % (base, name, size))
        c.write('url = "%s/%s"\noutput = "/dev/null"\n' % (base, name))
PY
chmod -R a+rX "$dir/www"
curl_times="" ours_times=""
for ((i = 0; i < pairs; i++)); do
  t0=$EPOCHREALTIME
  curl --parallel --parallel-max 16 -s --no-progress-meter -w '%{url_effective} %{http_code} %{size_download}\n' \
    -K "$dir/tree-curl.cfg" > "$dir/curl.out"
  t1=$EPOCHREALTIME
  "$parallel" "$dir/tree-urls.txt" 1 > "$dir/ours.out"
  t2=$EPOCHREALTIME
  # Every URL once, with 200 and its file's size.
  ok=$(awk 'NR == FNR { want[$1] = $2; next } $2 == 200 && want[$1] == $3 { print $1 }' "$dir/tree-urls.txt" "$dir/curl.out" |
    sort -u | wc -l)
  [[ $ok == "$count" ]] || { echo "curl: only $ok of $count requests ended with 200 and the file's size" >&2; exit 1; }
  grep -q " $count ok" "$dir/ours.out" || { cat "$dir/ours.out" >&2; exit 1; }
  curl_times+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }') "
  ours_times+="$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.4f", b - a }') "
done
echo "curl --parallel-max 16 (s):  $curl_times"
echo "HttpGet, all at once (s):    $ours_times"
summary "ours / curl time" "$ours_times" "$curl_times"
echo "goal <= 1.0: $(verdict "$(ratio_median "$ours_times" "$curl_times")" 1.0)"
