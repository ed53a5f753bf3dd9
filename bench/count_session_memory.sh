#!/bin/sh
# Memory of one pdt session through the worked example job (COUNT.EXE, the
# example of tools/jobgen/FORMAT.md): N scans, each looked up in the demo's
# product file, its name shown, a quantity keyed and the record appended to
# Count.txt. The peak resident size (GNU time's %M) of whole pdt processes
# of 0 (the job started, waiting for the first scan), 1,000, 10,000 and
# 100,000 scans, and 100,000 scans again with the script piped into
# standard input (--script -) as awk writes it. pdt reads its script as the
# session takes the events (a file is first read through once to check it,
# keeping nothing), so these figures should not grow with the script;
# count_session_bench runs the same sessions in one process with the events
# made as the job waits, and gives the session's own resident size after
# 1,000 scans and at the end. Each session runs once, with --no-sync.
#
# With BENCH_QUICK=1 the largest sessions are of 10,000 scans, for trying
# the script. With BENCH_ROWS=FILE the figures are also added to FILE as
# rows (JSON lines, bench/bench_table.py): the peaks of
# the largest sessions beside that of 1,000 scans, and the aim of no growth
# after the first 1,000 scans on the resident size of one session in
# count_session_bench (peaks of separate processes differ by some pages
# from run to run, whatever their number of scans).
#
#   bench/count_session_memory.sh [BUILD_DIR]   (default BUILD-bench, Release)
set -eu
cd "$(dirname "$0")/.."
. bench/bench_setup.sh
build=${1:-BUILD-bench}
most=100000 filter=. sizes="0 1000 10000 100000"
[ -n "${BENCH_QUICK:-}" ] && most=10000 filter='BM_CountSession/(1000|10000)/' sizes="0 1000 10000"
bench_build "$build" pdt job_files count_session_bench
bench_need count_session_memory /usr/bin/time
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
disk="$work/disk"
mkdir "$disk"
cp "$build/jobs/COUNT.EXE" demo/ProdFile.csv "$disk/"
codes=$(cut -d, -f1 demo/ProdFile.csv | tr -d '\r' | tr '\n' ' ')

# A script of $1 scans, cycling through the product file's barcodes, each
# with a quantity from 1 to 9.
script() {
  awk -v n="$1" -v codes="$codes" 'BEGIN {
    count = split(codes, code, " ")
    for (i = 0; i < n; i++) printf "scan %s\ntype %d\nkey ENTER\n", code[i % count + 1], i % 9 + 1
  }'
}

printf '%-13s %12s %10s %12s\n' scans peak_rss_kb seconds records
for run in $sizes $most-piped; do
  n=${run%-piped}
  rm -f "$disk/Count.txt"
  status=0
  if [ "$run" = "$n" ]; then
    script "$n" >"$work/s.txt"
    /usr/bin/time -f '%M %e' -o "$work/time.txt" "$build/bin/pdt" --no-sync --stall-limit 0 --disk "$disk" \
      --script "$work/s.txt" taskel.exe COUNT.EXE >/dev/null 2>&1 || status=$?
  else
    script "$n" | { /usr/bin/time -f '%M %e' -o "$work/time.txt" "$build/bin/pdt" --no-sync --stall-limit 0 \
      --disk "$disk" --script - taskel.exe COUNT.EXE >/dev/null 2>&1 || echo $? >"$work/status"; }
    status=$(cat "$work/status" 2>/dev/null || echo 0)
    rm -f "$work/status"
  fi
  # 124: the script ran out while the job waited for the next scan.
  [ "$status" = 124 ] || { echo "count_session_memory: pdt ended with $status" >&2; exit 1; }
  records=0
  [ -e "$disk/Count.txt" ] && records=$(wc -l <"$disk/Count.txt")
  [ "$records" = "$n" ] || { echo "count_session_memory: $records records for $n scans" >&2; exit 1; }
  read -r rss seconds <<EOF
$(tail -n 1 "$work/time.txt")
EOF
  printf '%-13s %12s %10s %12s\n' "$run" "$rss" "$seconds" "$records"
  echo "$run $rss" >>"$work/peaks.txt"
done

"$build/bin/count_session_bench" --benchmark_filter="$filter" --benchmark_out="$work/session.json" \
  --benchmark_out_format=json

[ -z "${BENCH_ROWS:-}" ] || python3 - "$work" "$most" <<'PY'
import json, sys
sys.path.insert(0, "bench")
from bench_table import emit
work, most = sys.argv[1], int(sys.argv[2])
peak = dict(line.split() for line in open(f"{work}/peaks.txt"))
kib = lambda run: float(peak[run])
emit("session memory", f"pdt peak RSS, {most:,} scans", kib(str(most)), "the same, 1,000 scans", kib("1000"), "KiB")
emit("session memory", "the same, script piped", kib(f"{most}-piped"), "the same, 1,000 scans", kib("1000"), "KiB")
for b in json.load(open(f"{work}/session.json"))["benchmarks"]:
    if b["name"].startswith(f"BM_CountSession/{most}/"):
        emit("session memory", f"in process: RSS after {most:,} scans", b["rss_kib_at_end"],
             "RSS after the first 1,000", b["rss_kib_after_1000"], "KiB", [("ratio", 1)])
PY
