#!/usr/bin/env bash
# Manifest comparison, ours beside what a user would write instead (Python's csv module and a
# dict) and beside `wc -l` over the same files (the floor of reading them at all).
#
#   bench/version/diff_vs_python.sh BUILD_DIR [RUNS]
#
# BUILD_DIR holds bin/bench_manifest_diff (a non-sanitized build). Generates a local manifest of
# 100,000 rows and a remote one of 100,500 (1% of the digests changed, 0.5% rows new) in a
# temporary folder, times each contender RUNS times (default 9) as whole processes, taking turns,
# and prints every run, the best, the ratios and the peak memory of our 100,000-row read.
set -euo pipefail

build=${1:?usage: diff_vs_python.sh BUILD_DIR [RUNS]}
runs=${2:-9}
bench="$build/bin/bench_manifest_diff"
[[ -x "$bench" ]] || { echo "no $bench (build the bench_manifest_diff target)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/local" "$work/remote"

python3 - "$work" <<'PY'
import hashlib, random, sys
work = sys.argv[1]
rng = random.Random(20240601)
def md5(n):
    return hashlib.md5(str(n).encode()).hexdigest()
rows = []
for i in range(100_000):
    path = f"assets/pack_{i % 97:02d}/group_{i % 13}/file_{i:06d}.{('png', 'bytes', 'prefab')[i % 3]}"
    rows.append([path, md5(i), rng.randrange(1, 5_000_000), f"1.0.{i % 40}"])
with open(f"{work}/local/versions.csv", "w", newline="\n") as f:
    f.write("1.0.40\n")
    for r in rows:
        f.write(f"{r[0]},{r[1]},{r[2]},{r[3]}\n")
changed = set(rng.sample(range(len(rows)), len(rows) // 100))
with open(f"{work}/remote/versions.csv", "w", newline="\n") as f:
    f.write("1.0.41\n")
    for i, r in enumerate(rows):
        m = md5(-i - 1) if i in changed else r[1]
        f.write(f"{r[0]},{m},{r[2]},{'1.0.41' if i in changed else r[3]}\n")
    for j in range(500):
        f.write(f"assets/new/file_{j:04d}.png,{md5(10**7 + j)},{rng.randrange(1, 5_000_000)},1.0.41\n")
PY

cat > "$work/diff.py" <<'PY'
import csv, sys

def read(path, local):
    with open(path, newline="", encoding="utf-8-sig") as f:
        reader = csv.reader(f)
        first = next(reader, None)
        if not first:
            raise SystemExit("empty manifest")
        version = first[0]
        index = {}
        for rec in reader:
            if not rec:
                break  # an empty line ends the manifest
            if len(rec) < 3:
                raise SystemExit(f"{path}: short row")
            row = (rec[0], rec[1], int(rec[2]), rec[3] if len(rec) > 3 else (version if local else ""))
            index[row[0]] = row
    return version, index

_, local = read(sys.argv[1], True)
_, remote = read(sys.argv[2], False)
queue, size = [], 0
for path, row in remote.items():
    mine = local.get(path)
    if mine is None or mine[1] != row[1]:
        queue.append(row)
        size += row[2]
print(f"{len(queue)} rows to download, {size} bytes")
PY

local_csv="$work/local/versions.csv"
remote_csv="$work/remote/versions.csv"

# Wall time of one run of a command, in milliseconds. The shell's own clock, so that no process
# started to read the time falls into the interval.
run_ms() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" > /dev/null
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) * 1000 }'
}

# The contenders take turns, round after round, so that a slower spell of the machine falls on
# all of them alike; each one's best run counts.
declare -A times best
names=(ours python "wc -l")
for ((i = 0; i < runs; i++)); do
  for name in "${names[@]}"; do
    case $name in
      ours) ms=$(run_ms "$bench" "$local_csv" "$remote_csv") ;;
      python) ms=$(run_ms python3 "$work/diff.py" "$local_csv" "$remote_csv") ;;
      "wc -l") ms=$(run_ms wc -l "$local_csv" "$remote_csv") ;;
    esac
    times[$name]+="$ms "
    if [[ -z "${best[$name]:-}" ]] || awk -v x="$ms" -v y="${best[$name]}" 'BEGIN { exit !(x < y) }'; then
      best[$name]=$ms
    fi
  done
done
for name in "${names[@]}"; do
  printf '%-8s runs (ms): %s best %s\n' "$name" "${times[$name]}" "${best[$name]}"
done
ours=${best[ours]}
python=${best[python]}
wc=${best["wc -l"]}

awk -v p="$python" -v o="$ours" -v w="$wc" 'BEGIN {
  printf "python / ours: %.1fx (goal >= 15x)\n", p / o
  printf "ours / wc -l:  %.1fx (aim <= 5x)\n", o / w
}'

size=$(stat -c %s "$local_csv")
peak_kib=$(/usr/bin/time -f %M "$bench" --read-only "$local_csv" 2>&1 >/dev/null | tail -1)
limit_kib=$(( (4 * size + 16 * 1024 * 1024) / 1024 ))
echo "peak memory of the 100,000-row read: ${peak_kib} KiB (limit 4 x file + 16 MiB = ${limit_kib} KiB)"
