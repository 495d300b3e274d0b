# Shared by the side-by-side bench scripts: timing whole processes and summing up alternated runs.
#
#   source "$(dirname "${BASH_SOURCE[0]}")/../common/pairs.sh"
#   ms=$(run_ms CMD ARGS...)          wall time of one run in ms (output thrown away)
#   summary "label" "a1 a2 ..." "b1 b2 ..."   median of the pair ratios a_i / b_i with their range
#   median "x1 x2 ..."                the median of a list
#   $python_bin                       the Python interpreter itself, for Python peers

# A Python peer runs the interpreter itself: a version manager's shim first on PATH (pyenv's is a
# script) would add its own start-up, some 100 ms, to every timed run of it.
python_bin=$(python3 -c 'import sys; print(sys.executable)')

# Wall time of one run of a command, in milliseconds, by the shell's own clock (no process is
# started to read the time inside the interval). Fails when the command fails.
run_ms() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >/dev/null
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) * 1000 }'
}

median() {
  tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "nan"; exit }
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4g\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The ratios of the i-th entries of two lists, pair by pair.
pair_ratios() {
  paste -d' ' <(tr ' ' '\n' <<<"$1" | grep -v '^$') <(tr ' ' '\n' <<<"$2" | grep -v '^$') |
    awk '{ printf "%.4f ", $1 / $2 }'
}

# "label: median M (range LO-HI) over N pairs"; prints the median alone on fd 3 when open.
summary() {
  local label=$1 ratios
  ratios=$(pair_ratios "$2" "$3")
  tr ' ' '\n' <<<"$ratios" | grep -v '^$' | sort -g | awk -v label="$label" '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s: median %.2f (range %.2f-%.2f) over %d pairs\n", label, m, v[1], v[NR], NR }'
}

# The median of the pair ratios alone.
ratio_median() { median "$(pair_ratios "$1" "$2")"; }

# Exit status 0 when value <= goal (or >= goal with "ge").
meets() { awk -v v="$1" -v g="$2" -v ge="${3:-}" 'BEGIN { exit !(ge == "ge" ? v + 0 >= g + 0 : v + 0 <= g + 0) }'; }
verdict() { meets "$@" && echo "met" || echo "NOT met"; }
