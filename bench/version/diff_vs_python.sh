#!/usr/bin/env bash
# Manifest comparison, ours beside what a user would write instead (Python's csv module and a
# dict) and beside `wc -l` over the same files (the floor of reading them at all).
#
#   bench/version/diff_vs_python.sh BUILD_DIR [PAIRS] [ROWS] [one-core]
#
# BUILD_DIR holds bin/bench_manifest_diff (a non-sanitized build). Generates a local manifest of
# ROWS rows (default 100,000) and a remote one with 1% of the digests changed and 0.5% rows new
# in a temporary folder, then runs the contenders as whole processes in alternation, PAIRS rounds
# (default 9), and prints the median of the per-round ratios with their range. Ours and Python
# must report the same rows to download and the same byte count in every round.
# With "one-core", ours runs pinned to one CPU (taskset -c 0): its threads then share that core,
# which gives the figure of its work done on one thread; the others run as usual. For every
# contender on two cores, run the whole script under `taskset -c 0,1`.
# The contenders' commands can be replaced, to run them all under an emulator (bench/arm64/ratios.sh):
# ORVANE_BENCH_EMULATOR (words before ours), ORVANE_BENCH_PYTHON (default: the interpreter itself)
# and ORVANE_BENCH_WC (default wc). The test data is made by the host's Python either way.
# Last, the peak memory of the whole diff (both reads, the comparison and its queue), by
# /usr/bin/time, against the size of its input (both files).
# Goals: python / ours >= 15x at 100,000 rows, >= 12x at 1,000,000; ours / wc -l <= 5x at 100,000;
# peak memory <= 1.5 x the input.
set -euo pipefail

build=${1:?usage: diff_vs_python.sh BUILD_DIR [PAIRS] [ROWS] [one-core]}
runs=${2:-9}
rows=${3:-100000}
pin=()
case ${4:-} in
  "") ;;
  one-core) pin=(taskset -c 0) ;;
  *) echo "diff_vs_python: the fourth argument is \"one-core\" or nothing" >&2; exit 2 ;;
esac
source "$(dirname "${BASH_SOURCE[0]}")/../common/pairs.sh"
bench="$build/bin/bench_manifest_diff"
[[ -x "$bench" ]] || { echo "no $bench (build the bench_manifest_diff target)" >&2; exit 2; }
read -r -a emulator <<<"${ORVANE_BENCH_EMULATOR:-}"
read -r -a python <<<"${ORVANE_BENCH_PYTHON:-$python_bin}"
read -r -a wc <<<"${ORVANE_BENCH_WC:-wc}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/local" "$work/remote"

"$python_bin" - "$work" "$rows" <<'PY'
import hashlib, random, sys
work, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20240601)
def md5(n):
    return hashlib.md5(str(n).encode()).hexdigest()
rows = []
for i in range(count):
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
    for j in range(count // 200):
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

# Each contender's report of the work, as "<rows> <bytes>" (rows to download, their bytes).
ours_result() { sed -n 's/^DiffAll: \([0-9]*\) rows to download, \([0-9]*\) bytes.*/\1 \2/p' "$work/ours.out"; }
python_result() { sed -n 's/^\([0-9]*\) rows to download, \([0-9]*\) bytes$/\1 \2/p' "$work/python.out"; }

# The contenders take turns, round after round, so that a slower spell of the machine falls on
# all of them alike; each round's ratios count, and their median is the figure. Only the process
# itself falls between the clock readings (its output goes to a file, read afterwards).
ours_ms="" python_ms="" wc_ms=""
for ((i = 0; i < runs; i++)); do
  t0=$EPOCHREALTIME; "${pin[@]}" "${emulator[@]}" "$bench" "$local_csv" "$remote_csv" >"$work/ours.out"; t1=$EPOCHREALTIME
  "${python[@]}" "$work/diff.py" "$local_csv" "$remote_csv" >"$work/python.out"; t2=$EPOCHREALTIME
  mine=$(ours_result) theirs=$(python_result)
  ms=$(run_ms "${wc[@]}" -l "$local_csv" "$remote_csv")
  if [[ -z "$mine" || "$mine" != "$theirs" ]]; then
    echo "diff_vs_python: the results differ: ours \"$mine\", python \"$theirs\"" >&2
    exit 1
  fi
  ours_ms+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) * 1000 }') "
  python_ms+="$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.2f", (b - a) * 1000 }') "
  wc_ms+="$ms "
done
echo "$rows rows${pin:+ (ours on one core)}; both report: $mine (rows to download, bytes)"
printf '%-8s runs (ms): %s median %s\n' ours "$ours_ms" "$(median "$ours_ms")"
printf '%-8s runs (ms): %s median %s\n' python "$python_ms" "$(median "$python_ms")"
printf '%-8s runs (ms): %s median %s\n' "wc -l" "$wc_ms" "$(median "$wc_ms")"
summary "python / ours" "$python_ms" "$ours_ms"
summary "ours / wc -l" "$ours_ms" "$wc_ms"
goal=15
(( rows >= 1000000 )) && goal=12
echo "python / ours goal >= ${goal}x: $(verdict "$(ratio_median "$python_ms" "$ours_ms")" "$goal" ge)"
(( rows == 100000 )) && echo "ours / wc -l goal <= 5x: $(verdict "$(ratio_median "$ours_ms" "$wc_ms")" 5)"

input=$(( $(stat -c %s "$local_csv") + $(stat -c %s "$remote_csv") ))
peaks=""
for ((i = 0; i < 3; i++)); do
  peaks+="$(/usr/bin/time -f %M "${pin[@]}" "${emulator[@]}" "$bench" "$local_csv" "$remote_csv" 2>&1 >/dev/null | tail -1) "
done
peak_kib=$(median "$peaks")
ratio=$(awk -v p="$peak_kib" -v i="$input" 'BEGIN { printf "%.2f", p * 1024 / i }')
under=""
(( ${#emulator[@]} )) && under=" (under qemu, its own memory included)"
echo "peak memory of the whole $rows-row diff$under: ${peak_kib} KiB (runs: $peaks) for $((input / 1024)) KiB of input, ${ratio} x (goal <= 1.5: $(verdict "$ratio" 1.5))"
