# Sourced by the comparison scripts of bench/, from the checkout's root: the
# Release build of what a script times and the tools it needs.

# bench_build DIR TARGET...: configures DIR as a Release build with the
# benchmarks and builds the targets.
bench_build() {
  bench_dir=$1
  shift
  cmake -S . -B "$bench_dir" -DCMAKE_BUILD_TYPE=Release -DTASKEL_BENCH=ON >/dev/null
  cmake --build "$bench_dir" -j8 --target "$@" >/dev/null
}

# bench_need SCRIPT TOOL...: stops the script with a message naming the first
# tool that is missing.
bench_need() {
  bench_script=$1
  shift
  for bench_tool in "$@"; do
    command -v "$bench_tool" >/dev/null || { echo "$bench_script: $bench_tool is needed" >&2; exit 2; }
  done
}
