#!/bin/sh
# The stock count's add-to-count (HL_HHT3.EXE) on a StockCnt.txt of 100,000
# counted products, beside sed -i of that line, in the same run:
#   a scan of the product of line 50,000 (counted 40000), F4, 1, ENTER: the
#     line found by its barcode, its count read, the sum written in place
#   sed -i that finds the line by its barcode and writes the new count
#
# Both sides are whole processes, interleaved in one run on one core
# (bench/process/interleave). Ours are pdt sessions of
# the job from its count menu: one that only leaves, and one with N adds;
# the cost of one add is their difference divided by N (the process start
# and the job's loading are in both). The sed figure is one run of sed.
# Neither side makes its writes durable (pdt --no-sync; sed -i does not
# fsync); the sessions are also run durable, for the cost of the disk's
# journal and fsync.
#
# With BENCH_QUICK=1 fewer runs, for trying the script. With
# BENCH_ROWS=FILE the figures are also added to FILE as rows (JSON lines,
# bench/bench_table.py).
#
#   bench/stock_count_compare.sh [BUILD_DIR] [ADDS]   (default BUILD-bench, 100)
set -eu
cd "$(dirname "$0")/.."
. bench/bench_setup.sh
build=${1:-BUILD-bench}
adds=${2:-100}
runs=20
[ -n "${BENCH_QUICK:-}" ] && runs=5
bench_build "$build" pdt job_files interleave
bench_need stock_count_compare taskset
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
disk="$work/disk"
mkdir "$disk"
data="$work/StockCnt.txt"

# An empty first line, then barcode,count; line 50,001 of the file holds
# the product that the sessions add to.
awk 'BEGIN {
  printf "\r\n"
  for (i = 1; i <= 100000; i++) printf "5%012d,%d\r\n", i * 7, i == 50000 ? 40000 : i % 900 + 1
}' >"$data"
key=$(printf '5%012d' 350000)
printf '%s,Stock Bench Item,1.99,1,2,6\r\n' "$key" >"$disk/ProdFile.csv"
cp "$build/jobs/HL_HHT3.EXE" "$disk/"
cat "$data" >/dev/null  # into the page cache, as for every run

# Each session ends at the main menu's "Job not found" (HL_HHT.EXE is not
# on this disk) with the script's quit.
{ echo "key 2"; echo "key F4"; echo "quit"; } >"$work/none.txt"
{
  echo "key 2"
  i=0
  while [ $i -lt "$adds" ]; do
    echo "scan $key"; echo "key F4"; echo "type 1"; echo "key ENTER"
    i=$((i + 1))
  done
  echo "key F4"
  echo "quit"
} >"$work/adds.txt"

sync_option=
if "$build/bin/pdt" --help 2>/dev/null | grep -q -- --no-sync; then sync_option=--no-sync; fi
pdt="$build/bin/pdt $sync_option --disk $disk"
durable="$build/bin/pdt --disk $disk"
restore="cp $data $disk/StockCnt.txt && cp $data $work/sed.txt"
new=$((40000 + adds))

# $pdt and $durable are split into their words on purpose.
bench_timer "$build/bin" --runs "$runs" --warmup 3 --out "$work/add.json" \
  -n none --prepare "$restore" -- $pdt --script "$work/none.txt" taskel.exe HL_HHT3.EXE \; \
  -n adds --prepare "$restore" -- $pdt --script "$work/adds.txt" taskel.exe HL_HHT3.EXE \; \
  -n durable-none --prepare "$restore" -- $durable --script "$work/none.txt" taskel.exe HL_HHT3.EXE \; \
  -n durable-adds --prepare "$restore" -- $durable --script "$work/adds.txt" taskel.exe HL_HHT3.EXE \; \
  -n sed-i --prepare "$restore" -- sed -i "s/^$key,40000\r\$/$key,$new\r/" "$work/sed.txt" >/dev/null

# The adds left the count at 40000 + ADDS, as sed writes it, and no other line changed.
sh -c "$restore"
"$build/bin/pdt" $sync_option --disk "$disk" --script "$work/adds.txt" taskel.exe HL_HHT3.EXE >/dev/null
sed -i "s/^$key,40000\r\$/$key,$new\r/" "$work/sed.txt"
cmp -s "$work/sed.txt" "$disk/StockCnt.txt" || { echo "stock_count_compare: the sessions did not add up" >&2; exit 1; }

python3 - "$work" "$adds" "$runs" <<'PY'
import json, sys
sys.path.insert(0, "bench")
from bench_table import emit
work, adds, runs = sys.argv[1], int(sys.argv[2]), sys.argv[3]
m = {name: r["median"] for name, r in json.load(open(f"{work}/add.json")).items()}
add = (m["adds"] - m["none"]) / adds
durable = (m["durable-adds"] - m["durable-none"]) / adds
print(f"StockCnt.txt: 100000 lines, the product on line 50001; {adds} adds per session; medians of {runs} runs")
print(f"pdt session, count menu only  {m['none']:8.3f} ms")
print(f"add-to-count, per add (pdt)   {add:8.3f} ms   sed -i {m['sed-i']:8.3f} ms"
      f"   sed / add {m['sed-i'] / add:6.1f} (aim >= 20)")
print(f"add-to-count, durable (fsync) {durable:8.3f} ms")
emit("stock count", "add-to-count, line 50,001 of 100,000", add, "sed -i", m["sed-i"], "ms", [("ratio", 0.05)])
emit("stock count", "the same, durable (fsync)", durable, "sed -i", m["sed-i"], "ms")
PY
