# Shared by the comparison scripts: sourced, not run.

# Median wall time in milliseconds, with three decimals, of five runs of a
# command (process start included).
median_ms() {
  for run in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 ))
  done | sort -n | awk 'NR == 3 { printf "%.3f", $1 / 1000 }'
}
