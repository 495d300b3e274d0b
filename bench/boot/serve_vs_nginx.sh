#!/usr/bin/env bash
# Boot of orvane-player to the entry point against orvane-serve and against nginx, the same server
# tree behind both, run alternately 5 times each at 60 fps; prints each run and the median frames
# and ms per server. Nothing is downloaded in the measured runs (the data folder is in line with
# the release), so the figure is the start-up requests: the version list and the manifest.
# Then each server's answer to kept-alive requests for the manifest, 2,000 of them from one
# client: the median and 90th percentile time from the request to the whole response, and how
# often the whole response was there at the client's first read (the launcher completes a
# transfer within the frame it was sent only when it is; a response that arrives in two
# segments costs it a frame).
#
#   bench/boot/serve_vs_nginx.sh [BUILD_DIR]      (default: build/release)
#
# BUILD_DIR holds bin/orvane-player, bin/orvane-publish, bin/orvane-serve and the sample module
# lib/libHotUpdate-1.0.0.so (see boot_bench.sh for the build). ORVANE_SERVE overrides the server
# binary (to compare two builds of it).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/release}"
player="$build/bin/orvane-player"
publish="$build/bin/orvane-publish"
serve="${ORVANE_SERVE:-$build/bin/orvane-serve}"
module="$build/lib/libHotUpdate-1.0.0.so"
source "$root/bench/common/nginx.sh"
runs=5
platform=Android
channel=1

for f in "$player" "$publish" "$serve" "$module" "$nginx_bin"; do
  if [[ ! -x "$f" && ! -f "$f" ]]; then
    echo "serve_vs_nginx: $f not found" >&2
    exit 2
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-serve-vs-nginx.XXXXXX")"
serve_pid=""
cleanup() {
  nginx_stop
  if [[ -n "$serve_pid" ]]; then
    kill "$serve_pid" 2>/dev/null || true
    wait "$serve_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

server="$work/server"
mkdir -p "$server"
nginx_start "$server" "$work/nginx"
serve_port=$(free_port)
"$serve" "$server" --port "$serve_port" --quiet >"$work/serve.log" 2>&1 &
serve_pid=$!
wait_port "$serve_port"

"$publish" keygen --out "$work/keys" >/dev/null
"$publish" release --server "$server" --platform "$platform" --channel "$channel" --version 1.0.0 \
  --module "$module" --key "$work/keys/release.key" >/dev/null
for name in serve nginx; do
  port_var="${name}_port"
  "$publish" package --out "$work/package-$name" --platform "$platform" --channel "$channel" --version 1.0.0 \
    --module "$module" --release-pub "$work/keys/release.pub" --update-url "http://127.0.0.1:${!port_var}" >/dev/null
done

# Runs the player with package $1 and data folder $2 at 60 fps; sets boot_ms and boot_frames.
run_player() {
  local log="$work/player.log"
  if ! "$player" --platform "$platform" --seconds 60 --fps 60 --package "$1" --data "$2" >"$log" 2>&1 ||
    ! grep -q "HotUpdate 1.0.0: Entry.Run" "$log"; then
    echo "serve_vs_nginx: the player did not reach the entry point:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  local line
  line=$(sed -n 's/^orvane-player: boot to entry point \([0-9.]*\) ms, \([0-9]*\) frames$/\1 \2/p' "$log")
  boot_ms=${line% *}
  boot_frames=${line#* }
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# A first run per server fills its data folder; the measured runs then find nothing to download.
for name in serve nginx; do run_player "$work/package-$name" "$work/data-$name"; done

serve_ms=() serve_frames=() nginx_ms=() nginx_frames=()
for ((i = 1; i <= runs; i++)); do
  for name in serve nginx; do
    run_player "$work/package-$name" "$work/data-$name"
    printf 'run %d  %-12s boot %8s ms, %3s frames\n' "$i" "$([[ $name == serve ]] && echo orvane-serve || echo nginx)" "$boot_ms" "$boot_frames"
    eval "${name}_ms+=(\"\$boot_ms\") ${name}_frames+=(\"\$boot_frames\")"
  done
done
echo "median orvane-serve: $(median "${serve_frames[@]}") frames, $(median "${serve_ms[@]}") ms"
echo "median nginx:        $(median "${nginx_frames[@]}") frames, $(median "${nginx_ms[@]}") ms"

# Kept-alive requests for the manifest, 5 to a connection (orvane-serve's limit), the first of each
# connection not counted.
latency() {
  python3 - "$1" "$2" <<'EOF'
import socket, statistics, sys, time
port, path = int(sys.argv[1]), sys.argv[2]
request = ("GET %s?time=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n" % path).encode()
times, whole, sock = [], 0, None
for i in range(2000):
    if i % 5 == 0:
        if sock: sock.close()
        sock = socket.create_connection(("127.0.0.1", port))
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    start = time.perf_counter_ns()
    sock.sendall(request)
    got = sock.recv(65536)
    while b"\r\n\r\n" not in got: got += sock.recv(65536)
    head, _, body = got.partition(b"\r\n\r\n")
    length = int(next(l.split(b":")[1] for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")))
    first = len(body) >= length
    while len(body) < length: body += sock.recv(65536)
    if i % 5:
        times.append((time.perf_counter_ns() - start) / 1000)
        whole += first
times.sort()
print("median %.0f us, 90th percentile %.0f us, whole at the first read %d of %d" %
      (statistics.median(times), times[len(times) * 9 // 10], whole, len(times)))
EOF
}
manifest="/version/$platform/1.0.0/versions.csv"
echo "kept-alive manifest requests, orvane-serve: $(latency "$serve_port" "$manifest")"
echo "kept-alive manifest requests, nginx:        $(latency "$nginx_port" "$manifest")"
