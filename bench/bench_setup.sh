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

# bench_timer BIN_DIR ARG...: bench/process/interleave from BIN_DIR (the
# caller builds it), pinned to the core BENCH_CPU (default 3): whole
# processes, each round running every command once (A B A B), timed the
# same way; writes the medians in ms as JSON (--out FILE).
bench_timer() {
  bench_bin=$1
  shift
  taskset -c "${BENCH_CPU:-3}" "$bench_bin/interleave" "$@"
}

# bench_receiver_port LOG: the port that pdt-receiver, started with its
# output to LOG, says it listens on, once it does (up to 2 s); fails with a
# message when it does not: port=$(bench_receiver_port LOG) || exit 1.
bench_receiver_port() {
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    bench_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$1")
    [ -n "$bench_port" ] && { echo "$bench_port"; return 0; }
    sleep 0.1
  done
  echo "${bench_script:-bench}: pdt-receiver did not start" >&2
  return 1
}
