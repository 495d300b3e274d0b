#!/usr/bin/env bash
# orvane-serve beside nginx, the same server tree behind both, the two taking turns:
#   1. Boot of orvane-player to the entry point at 60 fps, 5 runs each: the median frames and ms.
#      Nothing is downloaded in the measured runs (the data folder is in line with the release),
#      so the figure is the start-up requests: the version list and the manifest.
#   2. Kept-alive requests for the manifest, 2,000 from one client, 100 to a connection: the
#      median and 90th percentile time from the request to the whole response, and how often the
#      whole response was there at the client's first read (the launcher completes a transfer
#      within the frame it was sent only when it is; a response in two segments costs it a frame).
#   3. Under load, PAIRS pairs (default 5), each figure the median of the pair ratios
#      orvane-serve / nginx with their range (goal <= 2 for each):
#      - 1,000 GETs of a tree of 1,000 files of 1-64 KiB, by `curl --parallel` over 8 and over 100
#        kept-alive connections at once (one curl process; every answer 200 with the file's size);
#      - one 256 MiB file, `curl -o /dev/null` (its size checked).
#   4. 14 clients sending a request a byte every 4 s, then one ordinary request: how long that
#      one took, and when the slow ones were dropped (within 15 s, or not).
#
#   bench/boot/serve_vs_nginx.sh [BUILD_DIR] [PAIRS]     (default: build/release, 5)
#   taskset -c 0,1 bench/boot/serve_vs_nginx.sh ...      (servers and clients on two cores)
#
# BUILD_DIR holds bin/orvane-player, bin/orvane-publish, bin/orvane-serve and the sample module
# lib/libHotUpdate-1.0.0.so (see boot_bench.sh for the build). ORVANE_SERVE overrides the server
# binary (to compare two builds of it). nginx runs with worker_processes auto, as Debian ships it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build/release}"
player="$build/bin/orvane-player"
publish="$build/bin/orvane-publish"
serve="${ORVANE_SERVE:-$build/bin/orvane-serve}"
module="$build/lib/libHotUpdate-1.0.0.so"
source "$root/bench/common/nginx.sh"
source "$root/bench/common/pairs.sh"
runs=5
pairs=${2:-5}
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
NGINX_WORKERS=auto nginx_start "$server" "$work/nginx" "sendfile on;" "keepalive_requests 100000;"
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

median_of() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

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
echo "median orvane-serve: $(median_of "${serve_frames[@]}") frames, $(median_of "${serve_ms[@]}") ms"
echo "median nginx:        $(median_of "${nginx_frames[@]}") frames, $(median_of "${nginx_ms[@]}") ms"

# Kept-alive requests for the manifest, 100 to a connection, the first of each connection not counted.
latency() {
  "$python_bin" - "$1" "$2" <<'EOF'
import socket, statistics, sys, time
port, path = int(sys.argv[1]), sys.argv[2]
request = ("GET %s?time=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n" % path).encode()
times, whole, sock = [], 0, None
def read(sock):
    chunk = sock.recv(65536)
    if not chunk:
        raise SystemExit("the server closed a kept-alive connection after %d requests" % (i % 100))
    return chunk
for i in range(2000):
    if i % 100 == 0:
        if sock: sock.close()
        sock = socket.create_connection(("127.0.0.1", port))
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    start = time.perf_counter_ns()
    sock.sendall(request)
    got = read(sock)
    while b"\r\n\r\n" not in got: got += read(sock)
    head, _, body = got.partition(b"\r\n\r\n")
    length = int(next(l.split(b":")[1] for l in head.split(b"\r\n") if l.lower().startswith(b"content-length:")))
    first = len(body) >= length
    while len(body) < length: body += read(sock)
    if i % 100:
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

# ------------------------------------------------------------------------------------------------
# Under load. A tree of 1,000 files of 1-64 KiB and one of 256 MiB, served by both.
"$python_bin" - "$server/load" "$work/load.sizes" <<'EOF'
import os, random, sys
root, listing = sys.argv[1], sys.argv[2]
rng = random.Random(20270104)
with open(listing, "w") as sizes:
    for i in range(1000):
        name = "d%02d/f%04d.bin" % (i % 50, i)
        os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
        size = rng.randint(1024, 64 * 1024)
        with open(os.path.join(root, name), "wb") as f:
            f.write(rng.randbytes(size))
        sizes.write("%s %d\n" % (name, size))
EOF
head -c $((256 * 1024 * 1024)) /dev/urandom >"$server/big.bin"
chmod -R a+rX "$server"
big_size=$(stat -c %s "$server/big.bin")

# curl's config for the 1,000 GETs against one server: every URL once, bodies thrown away.
for name in serve nginx; do
  port_var="${name}_port"
  awk -v base="http://127.0.0.1:${!port_var}" '{ printf "url = \"%s/load/%s\"\noutput = \"/dev/null\"\n", base, $1 }' \
    "$work/load.sizes" >"$work/load-$name.cfg"
done

# One run of the 1,000 GETs over $2 connections against server $1; checks every answer (200, the
# file's size) and prints the wall time in ms.
load_ms() {
  local t0 t1 wrong
  t0=$EPOCHREALTIME
  curl --parallel --parallel-max "$2" --parallel-immediate -s --no-progress-meter -w '%{http_code} %{size_download} %{url_effective}\n' \
    -K "$work/load-$1.cfg" >"$work/load.out"
  t1=$EPOCHREALTIME
  wrong=$(awk 'NR == FNR { size[$1] = $2; next } { sub(/.*\/load\//, "", $3); if ($1 != 200 || size[$3] != $2) bad++; seen[$3]++ }
               END { print bad + (length(seen) != 1000) }' "$work/load.sizes" "$work/load.out")
  if [[ $wrong != 0 ]]; then
    echo "serve_vs_nginx: $1 answered $wrong of the 1,000 GETs wrongly" >&2
    head -n 5 "$work/load.out" >&2
    exit 1
  fi
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) * 1000 }'
}

# One 256 MiB download from server $1, its size checked; the wall time in ms.
big_ms() {
  local t0 t1 got port_var="${1}_port"
  t0=$EPOCHREALTIME
  got=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "http://127.0.0.1:${!port_var}/big.bin")
  t1=$EPOCHREALTIME
  [[ $got == "200 $big_size" ]] || { echo "serve_vs_nginx: $1 sent \"$got\" for big.bin" >&2; exit 1; }
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) * 1000 }'
}

echo
for connections in 8 100; do
  ours="" theirs=""
  load_ms serve "$connections" >/dev/null  # warms both servers and the page cache
  load_ms nginx "$connections" >/dev/null
  for ((i = 0; i < pairs; i++)); do
    ours+="$(load_ms serve "$connections") " theirs+="$(load_ms nginx "$connections") "
  done
  echo "1,000 GETs (1-64 KiB) over $connections connections (ms): orvane-serve $ours  nginx $theirs"
  summary "  orvane-serve / nginx" "$ours" "$theirs"
  echo "  goal <= 2: $(verdict "$(ratio_median "$ours" "$theirs")" 2)"
done
ours="" theirs=""
big_ms serve >/dev/null
big_ms nginx >/dev/null
for ((i = 0; i < pairs; i++)); do ours+="$(big_ms serve) " theirs+="$(big_ms nginx) "; done
echo "one 256 MiB file (ms): orvane-serve $ours  nginx $theirs"
summary "  orvane-serve / nginx" "$ours" "$theirs"
echo "  goal <= 2: $(verdict "$(ratio_median "$ours" "$theirs")" 2)"

# Slow clients: 14 connections that send a request a byte every 4 s, then an ordinary GET.
slow_clients() {
  "$python_bin" - "$1" <<'EOF'
import socket, subprocess, sys, time
port = int(sys.argv[1])
request = b"GET /version/Android/version.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
slow = []
for _ in range(14):
    s = socket.create_connection(("127.0.0.1", port))
    s.setblocking(False)
    slow.append([s, 0, None])
start = time.monotonic()
def tick():
    now = time.monotonic()
    for entry in slow:
        s, sent, dropped = entry
        if dropped is not None:
            continue
        try:
            if s.recv(4096) == b"":
                entry[2] = now - start
                continue
        except BlockingIOError:
            pass
        except OSError:
            entry[2] = now - start
            continue
        if sent <= (now - start) / 4 and sent < len(request):
            try:
                s.send(request[sent:sent + 1])
                entry[1] += 1
            except OSError:
                entry[2] = now - start
tick()
t0 = time.monotonic()
normal = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
                         "http://127.0.0.1:%d/version/Android/version.txt" % port], capture_output=True, text=True)
served_ms = (time.monotonic() - t0) * 1000
while time.monotonic() - start < 15 and any(e[2] is None for e in slow):
    tick()
    time.sleep(0.05)
dropped = sorted(e[2] for e in slow if e[2] is not None)
print("ordinary GET answered %s in %.1f ms; slow clients dropped: %d of 14%s" % (
    normal.stdout or "nothing", served_ms, len(dropped),
    (", after %.1f-%.1f s" % (dropped[0], dropped[-1])) if dropped else " within 15 s"))
EOF
}
echo "14 slow clients, orvane-serve: $(slow_clients "$serve_port")"
echo "14 slow clients, nginx:        $(slow_clients "$nginx_port")"
