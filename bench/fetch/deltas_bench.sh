#!/usr/bin/env bash
# Deltas: how small they are, what they save a fleet, and what applying one costs.
#
#   bench/fetch/deltas_bench.sh BUILD_DIR [PARTS] [RUNS]
#     BUILD_DIR  a build without sanitizers (-DORVANE_SANITIZE=OFF) that holds orvane-publish,
#                orvane-player, bench_delta_fetch, the sample modules 1.0.0 to 1.0.2 and their
#                content bundles, and liborvane.so's objects
#     PARTS      any of s f a (default sfa)
#     RUNS       alternated runs of part a (default 7)
#
# (s) Sizes. Each pair of files is published as orvane-publish does it (1.0.0, then 1.0.1 with
#     patches from it; the module in its bundle, stored), and the patch's size is given beside the
#     compressed copy's (zstd -19) and the plain file's; then bsdiff's patch (Debian's bsdiff) of
#     the same two files, its time and peak memory beside orvane-publish's. Goal: the patch at
#     most 20 % of the compressed copy.
#       - the sample module, 1.0.1 -> 1.0.2 (a small code change), as built and stripped;
#       - a larger module: liborvane.so (stripped) against itself rebuilt after a small change
#         (one more log line at the start of the update check, launcher/boot/UpdateCheck.cpp: one
#         object compiled again, the library linked again);
#       - the sample's content bundle, 1.0.1 -> 1.0.2 (a warmer backdrop).
# (f) Bytes served for one update to a fleet in ScaleTest's set-up: an origin nginx and two
#     caching nginx edges in front of it (the cache keyed without the query, the origin's rules:
#     version list and start-up document one second, version folders for good), FLEET players
#     (default 200, half of them asking edge A first, half edge B), each holding 1.0.1 and
#     updating to 1.0.2 (module and content bundle): once with releases made with --no-deltas,
#     once with deltas. Prints the body bytes the edges sent the players and the origin sent the
#     edges, for both, and their ratio; and what the compressed copies of the two files would
#     have come to (what a launcher that holds no earlier file takes). FLEET_JOBS players run
#     at a time (default: one per core).
# (a) A 64 MiB module: the launcher's download (ModuleFetch::Download: transfer, size and MD5,
#     bundle check, store: flushed and renamed) from nginx on 127.0.0.1, as a patch from the stored
#     module (its check first: read and MD5) beside the plain file, RUNS each, alternated; both must
#     store the same MD5. Prints the median ratio and its range (goal <= 1 x), the peak memory of
#     each beyond what the process held before, the decoder's memory cap, and the time the base's
#     check alone takes (read + MD5 of the 64 MiB file, as the launcher does it).
#
# Everything runs in a temporary folder, removed at the end (kept with DELTAS_BENCH_KEEP=1).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build=$(cd "${1:?usage: deltas_bench.sh BUILD_DIR [PARTS] [RUNS]}" && pwd)
parts=${2:-sfa}
runs=${3:-7}
fleet=${FLEET:-200}
publish=$build/bin/orvane-publish
player=$build/bin/orvane-player
fetch=$build/bin/bench_delta_fetch
source "$root/bench/common/nginx.sh"
source "$root/bench/common/pairs.sh"
for tool in "$publish" "$player" "$fetch" "$build/lib/libHotUpdate-1.0.1.so" "$build/lib/libHotUpdate-1.0.2.so" \
  "$build/share/hotupdate/1.0.2/slotmachine" /usr/bin/bsdiff /usr/bin/zstd "$nginx_bin"; do
  [[ -e $tool ]] || { echo "deltas_bench: missing $tool" >&2; exit 2; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/orvane-bench-deltas.XXXXXX")
chmod 755 "$dir"  # nginx workers may run as another user
pids=()
cleanup() {
  nginx_stop
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  [[ ${DELTAS_BENCH_KEEP:-} == 1 ]] && echo "kept $dir" || rm -rf "$dir"
}
trap cleanup EXIT
"$publish" keygen --out "$dir/keys" >/dev/null

# A field of a version's patch index: compressed size, or the size of the patch from the other
# release's file. json PLATFORM_FOLDER VERSION PATH [compressed|patch|plain]
index_field() {
  python3 - "$@" <<'PY'
import hashlib, json, pathlib, sys
folder, version, path, what = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
index = json.loads((folder / version / "delta/index.json").read_text())
row = next(r for r in index["rows"] if r["path"] == path)
if what == "compressed":
    print(row["compressed"])
elif what == "plain":
    print(row["size"])
else:
    base = hashlib.md5((folder / "1.0.0" / path).read_bytes()).hexdigest()
    print(next((p["size"] for p in row["patches"] if p["base"] == base), 0))
PY
}
pct() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f %%", b ? 100 * a / b : 0 }'; }

# sizes LABEL OLD NEW [PATH]: publishes OLD as 1.0.0 and NEW as 1.0.1 (modules, or content files
# at PATH) and compares the patch with bsdiff's of the same two files.
sizes() {
  local label=$1 old=$2 new=$3 path=${4:-hotupdatedll} tree t0 t1 made
  tree="$dir/sizes/$(tr -c 'a-z0-9' '_' <<<"$label")"
  rm -rf "$tree"
  local module101=$new module100=$old
  if [[ $path != hotupdatedll ]]; then
    module100=$build/lib/libHotUpdate-1.0.1.so
    module101=$module100
    mkdir -p "$tree/in100" "$tree/in101"
    cp "$old" "$tree/in100/$path"
    cp "$new" "$tree/in101/$path"
  fi
  "$publish" release --server "$tree/server" --platform Android --channel 1 --version 1.0.0 --module "$module100" \
    --key "$dir/keys/release.key" $([[ $path != hotupdatedll ]] && echo --files "$tree/in100") >/dev/null
  t0=$EPOCHREALTIME
  "$publish" release --server "$tree/server" --platform Android --channel 1 --version 1.0.1 --module "$module101" \
    --key "$dir/keys/release.key" $([[ $path != hotupdatedll ]] && echo --files "$tree/in101") >/dev/null
  t1=$EPOCHREALTIME
  made=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
  local folder="$tree/server/version/Android"
  local plain compressed patch bs bs_time bs_mem
  plain=$(index_field "$folder" 1.0.1 "$path" plain)
  compressed=$(index_field "$folder" 1.0.1 "$path" compressed)
  patch=$(index_field "$folder" 1.0.1 "$path" patch)
  if [[ $patch == 0 ]]; then
    # Not kept by the release (not below half the copy): its size all the same.
    patch=$(zstd -q -19 -c --patch-from="$folder/1.0.0/$path" "$folder/1.0.1/$path" 2>/dev/null | wc -c)
    patch="$patch (not kept)"
  fi
  /usr/bin/time -f "%e %M" -o "$tree/bsdiff.time" bsdiff "$folder/1.0.0/$path" "$folder/1.0.1/$path" "$tree/bsdiff.patch"
  bs=$(stat -c %s "$tree/bsdiff.patch")
  read -r bs_time bs_mem <"$tree/bsdiff.time"
  echo "$label: file $plain bytes, compressed copy $compressed ($(pct "$compressed" "$plain")); patch ${patch} bytes" \
    "= $(pct "${patch%% *}" "$compressed") of the compressed copy; bsdiff $bs bytes = $(pct "$bs" "$compressed")" \
    "(${bs_time} s, $((bs_mem / 1024)) MiB); release of 1.0.1 with its deltas ${made} s;" \
    "goal <= 20 %: $(awk -v p="${patch%% *}" -v c="$compressed" 'BEGIN { print (p <= 0.2 * c ? "met" : "NOT met") }')"
}

# liborvane.so rebuilt after a small change: one object compiled again, the library linked again.
rebuilt_library() {
  local out=$1 source=launcher/boot/UpdateCheck.cpp compile link
  compile=$(ninja -C "$build" -t commands orvane | grep -F -- "-c $root/$source" | head -n 1)
  link=$(ninja -C "$build" -t commands orvane | grep -F -- "-o lib/liborvane.so" | head -n 1)
  [[ -n $compile && -n $link ]] || { echo "deltas_bench: no compile or link command for liborvane.so" >&2; return 1; }
  local object
  object=$(sed -n 's/.* -o \([^ ]*UpdateCheck\.cpp\.o\) .*/\1/p' <<<"$compile")
  sed 's|^  curHttpRetryCount = 0;  // one retry budget per check$|&\n  Log::Info("update check: starts");|' \
    "$root/$source" >"$out/UpdateCheck.cpp"
  cmp -s "$root/$source" "$out/UpdateCheck.cpp" && { echo "deltas_bench: the change did not apply" >&2; return 1; }
  # The same command with the changed source, its own object and no dependency file.
  compile=$(sed -e "s# -c $root/$source# -c $out/UpdateCheck.cpp#" -e "s# -o $object# -o $out/UpdateCheck.cpp.o#" \
    -e 's/ -MD -MT [^ ]* -MF [^ ]*//' <<<"$compile")
  (cd "$build" && eval "$compile")
  # Both linked here from the same objects but the one, so that they differ by the change alone.
  link=$(sed -e 's/^: && //' -e 's/ && :$//' <<<"$link")
  local old_link new_link
  old_link=$(sed -e "s# -o lib/liborvane.so[^ ]*# -o $out/liborvane-old.full#" <<<"$link")
  new_link=$(sed -e "s# $object # $out/UpdateCheck.cpp.o #" -e "s# -o lib/liborvane.so[^ ]*# -o $out/liborvane-new.full#" <<<"$link")
  (cd "$build" && eval "$old_link" && eval "$new_link")
  strip --strip-unneeded -o "$out/liborvane-old.so" "$out/liborvane-old.full"
  strip --strip-unneeded -o "$out/liborvane-new.so" "$out/liborvane-new.full"
}

if [[ $parts == *s* ]]; then
  echo "== (s) patch sizes =="
  mkdir -p "$dir/sizes/in"
  sizes "sample module 1.0.1 -> 1.0.2, as built" "$build/lib/libHotUpdate-1.0.1.so" "$build/lib/libHotUpdate-1.0.2.so"
  strip --strip-unneeded -o "$dir/sizes/in/a.so" "$build/lib/libHotUpdate-1.0.1.so"
  strip --strip-unneeded -o "$dir/sizes/in/b.so" "$build/lib/libHotUpdate-1.0.2.so"
  sizes "sample module 1.0.1 -> 1.0.2, stripped" "$dir/sizes/in/a.so" "$dir/sizes/in/b.so"
  rebuilt_library "$dir/sizes/in"
  sizes "liborvane.so as a module, stripped, rebuilt after a small change" "$dir/sizes/in/liborvane-old.so" \
    "$dir/sizes/in/liborvane-new.so"
  sizes "content bundle slotmachine 1.0.1 -> 1.0.2" "$build/share/hotupdate/1.0.1/slotmachine" \
    "$build/share/hotupdate/1.0.2/slotmachine" slotmachine
fi

# ---- (f) the fleet behind two caching edges

# start_nginx NAME ROOT SERVER_LINES [HTTP_LINES]: an nginx of its own under $dir/nginx-NAME;
# sets port_NAME and adds its pid to pids.
start_nginx() {
  local name=$1 served=$2 server=$3 http=${4:-} prefix="$dir/nginx-$1" port user_line=""
  [[ $(id -u) -eq 0 ]] && user_line="user $(id -un) $(id -gn);"
  port=$(free_port)
  mkdir -p "$prefix/logs" "$prefix/tmp" "$prefix/cache"
  cat >"$prefix/nginx.conf" <<CONF
$user_line
worker_processes 2;
daemon off;
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log warn;
events { worker_connections 4096; }
http {
  default_type application/octet-stream;
  log_format sent '\$request_uri \$status \$body_bytes_sent';
  access_log $prefix/access.log sent;
  client_body_temp_path $prefix/tmp;
  proxy_temp_path $prefix/tmp;
  fastcgi_temp_path $prefix/tmp;
  uwsgi_temp_path $prefix/tmp;
  scgi_temp_path $prefix/tmp;
  sendfile on;
  $http
  server {
    listen 127.0.0.1:$port;
    root $served;
$server
  }
}
CONF
  "$nginx_bin" -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/logs/error.log" &
  pids+=($!)
  wait_port "$port"
  printf -v "port_$name" '%s' "$port"
}
bytes_of() { awk '{ s += $3 } END { print s + 0 }' "$1"; }

# One fleet's update, releases made with $1 ("--no-deltas" or ""): writes "players origin ran"
# (body bytes the edges sent, the origin sent, players that ran 1.0.2) into the file $2.
fleet_update() {
  local mode=$1 result=$2 work="$dir/fleet-${1:-deltas}" i
  mkdir -p "$work"
  local origin_rules='    location ~ /version\.txt$ { add_header Cache-Control "max-age=1"; }
    location ~ /init/ { add_header Cache-Control "max-age=1"; }
    location ~ /version/[^/]+/[^/]+/ { add_header Cache-Control "max-age=31536000, immutable"; }'
  start_nginx "origin${mode:+_full}" "$work/server" "$origin_rules"
  local origin_port_var="port_origin${mode:+_full}"
  local origin=${!origin_port_var}
  local edge_lines="    location / {
      proxy_pass http://127.0.0.1:$origin;
      proxy_cache edge;
      proxy_cache_key \$uri;
      proxy_cache_lock on;
    }"
  for edge in a b; do
    start_nginx "edge_$edge${mode:+_full}" "$work/server" "$edge_lines" \
      "proxy_cache_path $dir/nginx-edge_$edge${mode:+_full}/cache levels=1:2 keys_zone=edge:1m max_size=2g;"
  done
  local a_var="port_edge_a${mode:+_full}" b_var="port_edge_b${mode:+_full}"
  local edge_a="http://127.0.0.1:${!a_var}/ClientUpdate" edge_b="http://127.0.0.1:${!b_var}/ClientUpdate"
  local release=("$publish" release --server "$work/server/ClientUpdate" --platform Android --channel 1
                 --key "$dir/keys/release.key" $mode)
  "${release[@]}" --version 1.0.0 --module "$build/lib/libHotUpdate-1.0.0.so" >/dev/null
  "${release[@]}" --version 1.0.1 --module "$build/lib/libHotUpdate-1.0.1.so" --files "$build/share/hotupdate/1.0.1" >/dev/null
  chmod -R a+rX "$work"
  for p in 0 1; do
    local first=$edge_a second=$edge_b
    [[ $p == 1 ]] && first=$edge_b second=$edge_a
    "$publish" package --out "$work/package-$p" --platform Android --channel 1 --version 1.0.0 \
      --module "$build/lib/libHotUpdate-1.0.0.so" --release-pub "$dir/keys/release.pub" \
      --update-url "$first" --update-url "$second" >/dev/null
  done
  # Every player holds 1.0.1: one seed run, its data folder copied.
  "$player" --package "$work/package-0" --data "$work/seed" --platform Android --fps 0 --seconds 30 >"$work/seed.log" 2>&1 ||
    { echo "deltas_bench: the seed run failed (see $work/seed.log)" >&2; return 1; }
  grep -q "HotUpdate 1.0.1: Entry.Run" "$work/seed.log" || { echo "deltas_bench: the seed did not run 1.0.1" >&2; return 1; }
  for ((i = 0; i < fleet; i++)); do cp -r "$work/seed" "$work/data-$i"; done
  "${release[@]}" --version 1.0.2 --module "$build/lib/libHotUpdate-1.0.2.so" --files "$build/share/hotupdate/1.0.2" >/dev/null
  chmod -R a+rX "$work/server"
  local before=()
  for log in "$dir/nginx-edge_a${mode:+_full}/access.log" "$dir/nginx-edge_b${mode:+_full}/access.log" \
    "$dir/nginx-origin${mode:+_full}/access.log"; do before+=("$(wc -l <"$log")"); done
  seq 0 $((fleet - 1)) | xargs -P "${FLEET_JOBS:-$(nproc)}" -I{} sh -c \
    "'$player' --package '$work/package-'\$(( {} % 2 )) --data '$work/data-{}' --platform Android --fps 0 --seconds 30 >'$work/run-{}.log' 2>&1 || true"
  local ran=0
  for ((i = 0; i < fleet; i++)); do grep -q "HotUpdate 1.0.2: Entry.Run" "$work/run-$i.log" && ran=$((ran + 1)); done
  [[ $ran == "$fleet" ]] || echo "deltas_bench: only $ran of $fleet players ran 1.0.2 (logs in $work)" >&2
  local players=0 origin_bytes=0 n=0
  for log in "$dir/nginx-edge_a${mode:+_full}/access.log" "$dir/nginx-edge_b${mode:+_full}/access.log"; do
    players=$((players + $(tail -n +"$((before[n] + 1))" "$log" | awk '{ s += $3 } END { print s + 0 }')))
    n=$((n + 1))
  done
  origin_bytes=$(tail -n +"$((before[2] + 1))" "$dir/nginx-origin${mode:+_full}/access.log" | awk '{ s += $3 } END { print s + 0 }')
  echo "$players $origin_bytes $ran" >"$result"
  # The fleet's servers go: the next one starts afresh.
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  pids=()
}

if [[ $parts == *f* ]]; then
  echo "== (f) bytes served for one update (1.0.1 -> 1.0.2) to $fleet players behind two caching edges =="
  fleet_update --no-deltas "$dir/fleet-full.txt"
  fleet_update "" "$dir/fleet-deltas.txt"
  read -r full_players full_origin full_ran <"$dir/fleet-full.txt"
  read -r delta_players delta_origin delta_ran <"$dir/fleet-deltas.txt"
  echo "full files (--no-deltas): the edges sent the players $full_players bytes, the origin sent the edges $full_origin ($full_ran players on 1.0.2)"
  echo "deltas:                   the edges sent the players $delta_players bytes, the origin sent the edges $delta_origin ($delta_ran players on 1.0.2)"
  echo "deltas / full: players $(pct "$delta_players" "$full_players"), origin $(pct "$delta_origin" "$full_origin")"
  folder="$dir/fleet-deltas/server/ClientUpdate/version/Android"
  copies=$(( ($(index_field "$folder" 1.0.2 hotupdatedll compressed) + $(index_field "$folder" 1.0.2 slotmachine compressed)) * fleet ))
  echo "the compressed copies of the two files for every player would have been $copies bytes: deltas / copies $(pct "$delta_players" "$copies")"
fi

if [[ $parts == *a* ]]; then
  echo "== (a) a 64 MiB module: patch from the stored module vs the plain file, $runs runs each, alternated =="
  mkdir -p "$dir/apply"
  "$fetch" make "$dir/apply" 64 >"$dir/apply/made.txt"
  read -r _ md5 size < <(grep '^new ' "$dir/apply/made.txt")
  echo "module bundle $size bytes; patch $(awk '/^patch / { print $2 }' "$dir/apply/made.txt") bytes, made in $(awk '/^made / { print $2 }' "$dir/apply/made.txt") s"
  chmod -R a+rX "$dir/apply"
  nginx_start "$dir/apply/www" "$dir/apply/nginx" "sendfile on;"
  patch_ms=() plain_ms=() patch_peak=() plain_peak=() cap=""
  for ((i = 1; i <= runs; i++)); do
    for way in patch plain; do
      out=$("$fetch" fetch "$nginx_url" "$dir/apply" "$dir/apply/data" "$way" 2>/dev/null)
      [[ $(awk '/^md5 / { print $2 }' <<<"$out") == "$md5" ]] || { echo "deltas_bench: $way stored another MD5" >&2; exit 1; }
      [[ $way != patch || $(awk '/^way / { print $2 }' <<<"$out") == patch ]] ||
        { echo "deltas_bench: the patch run did not take the patch: $out" >&2; exit 1; }
      eval "${way}_ms+=(\$(awk '/^ms / { print \$2 }' <<<\"\$out\"))"
      eval "${way}_peak+=(\$(awk '/^peak / { print \$2 }' <<<\"\$out\"))"
      cap=$(awk '/^cap / { print $2 }' <<<"$out")
    done
    echo "run $i: patch ${patch_ms[-1]} ms, plain ${plain_ms[-1]} ms"
  done
  nginx_stop
  check=$(python3 - "$dir/apply/old" <<'PY'
import hashlib, sys, time
t = time.perf_counter()
data = open(sys.argv[1], "rb").read()
hashlib.md5(data).hexdigest()
print(f"{(time.perf_counter() - t) * 1000:.0f}")
PY
)
  summary "patch / plain, time of the download (goal <= 1 x)" "${patch_ms[*]}" "${plain_ms[*]}"
  echo "the base's check alone (read + MD5 of the 64 MiB stored module): about $check ms"
  echo "peak memory beyond the start: patch $(median "${patch_peak[*]}") MiB, plain $(median "${plain_peak[*]}") MiB;" \
    "the decoder's memory cap: a window of $cap MiB"
fi
