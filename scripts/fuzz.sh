#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ side by side, each for a given time, over its seed corpus
# (fuzz/corpus/<target>/, read only) and a working corpus under the build folder that keeps what
# the fuzzer finds new. Prints executions, corpus size and the result per target; exits 1 when a
# target found a fault (the input is kept as <build>/fuzz-findings/<target>-crash-...).
#
#   scripts/fuzz.sh [--time SECONDS] [--jobs N] [--build DIR] [TARGET...]
#     --time   seconds per target (default 300)
#     --jobs   targets at a time (default: one per core)
#     --build  a build with ORVANE_FUZZ=ON (default build/clang-asan; built here when missing)
#     TARGET   csv, manifest, ... (default: every folder of fuzz/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=300
jobs=$(nproc)
build=build/clang-asan
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DORVANE_SANITIZE=ON -DORVANE_FUZZ=ON -DORVANE_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

findings="$build/fuzz-findings"
logs="$build/fuzz-logs"
mkdir -p "$findings" "$logs"

run_one() {
  local name=$1 work="$build/fuzz-work/$1"
  mkdir -p "$work"
  rm -f "$findings/$name-"*
  # Leaks and UBSan reports count as findings too; one input may take at most 25 s.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$work" "fuzz/corpus/$name" >"$logs/$name.log" 2>&1
}
export -f run_one
export build seconds findings logs

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {} || true'

status=0
printf '%-12s %12s %10s %8s  %s\n' target executions exec/s corpus result
for name in "${targets[@]}"; do
  log="$logs/$name.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  units=$(find "$build/fuzz-work/$name" -type f | wc -l)
  found=$(ls "$findings" 2>/dev/null | grep "^$name-" || true)
  if [ -n "$found" ] || ! grep -q '^Done ' "$log"; then
    status=1
    result="FOUND ${found:-a fault} (see $log)"
  else
    result=ok
  fi
  printf '%-12s %12s %10s %8s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "$units" "$result"
done
exit $status
