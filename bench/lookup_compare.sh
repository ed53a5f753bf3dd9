#!/bin/sh
# The lookups and the index tool on a generated Master.csv of 1,000,000
# lines (barcode, name, price; CR LF), each beside its anchor in the same
# run, and the ratios:
#   sequential whole-column lookup check    grep -m1 -n '^KEY,'
#     of a key near the end, one process      (both whole processes, interleaved
#     (lookup_bench --probe)                  on one core, process start included)
#   indexed lookup check through            an sqlite3 prepared query on an
#     SearchIndexedFile, files opened per     indexed table of the same data,
#     lookup                                  and a binary search over an
#                                             mmap'ed sorted copy (all three
#                                             in one process, the same keys)
#   lookup-index build                      sort -t, -k1,1 of the same file
#                                             (both interleaved the same way)
# It also checks the built index (clean), then plants each kind of fault in
# copies and checks that lookup-index check finds it.
#
# With BENCH_QUICK=1: 100,000 lines and fewer runs, for trying the script.
# With BENCH_ROWS=FILE the figures are also added to FILE as rows (JSON lines,
# bench/bench_table.py).
#
#   bench/lookup_compare.sh [BUILD_DIR] [LINES]   (default BUILD-bench, 1000000)
set -eu
cd "$(dirname "$0")/.."
. bench/bench_setup.sh
build=${1:-BUILD-bench}
runs=20 min_time=1 lines=1000000
[ -n "${BENCH_QUICK:-}" ] && runs=5 min_time=0.1 lines=100000
lines=${2:-$lines}
bench_build "$build" lookup_bench lookup-index sample-data interleave
bench_need lookup_compare taskset sqlite3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data="$work/Master.csv"
index="$work/Master.BLT"

"$build/bin/sample-data" --master --count "$lines" -o "$data"
"$build/bin/lookup-index" build "$data" -o "$index"
LC_ALL=C sort -t, -k1,1 "$data" >"$work/Master.sorted"
sqlite3 "$work/Master.db" <<SQL
CREATE TABLE master(barcode TEXT, name TEXT, price TEXT);
.mode csv
.import $data master
CREATE INDEX master_barcode ON master(barcode);
SQL
# A key ten lines before the end.
key=$(tail -n 10 "$data" | head -n 1 | cut -d, -f1)
cat "$data" "$index" >/dev/null  # into the page cache

echo "== lookup-index check of the built index"
"$build/bin/lookup-index" check "$data" "$index" && echo "clean"

echo "== planted faults"
LOOKUP_INDEX="$build/bin/lookup-index" python3 - "$work" <<'PY'
import os, struct, subprocess, sys
work = sys.argv[1]
data = open(os.path.join(work, "Master.csv"), "rb").read()
index = bytearray(open(os.path.join(work, "Master.BLT"), "rb").read())
tool = os.environ.get("LOOKUP_INDEX")
def entry(i): return struct.unpack_from("<i", index, 20 + 4 * i)[0]
def plant(name, new_data, new_index, expect):
    d, x = os.path.join(work, "fault.csv"), os.path.join(work, "fault.BLT")
    open(d, "wb").write(new_data); open(x, "wb").write(new_index)
    r = subprocess.run([tool, "check", d, x], capture_output=True, text=True)
    found = r.returncode == 1 and expect in r.stdout
    print(f"{name:28s} {'found' if found else 'MISSED'}: {r.stdout.splitlines()[0] if r.stdout else ''}")
far = len(index) // 8  # an entry a quarter of the way in
swapped = bytearray(index)
struct.pack_into("<i", swapped, 20 + 4 * 1, entry(far))
struct.pack_into("<i", swapped, 20 + 4 * far, entry(1))
plant("entries out of order", data, bytes(swapped), "out of order")
inside = bytearray(index); struct.pack_into("<i", inside, 20 + 4 * 500, entry(500) + 1)
plant("entry not at a line start", data, bytes(inside), "not at a line start")
past = bytearray(index); struct.pack_into("<i", past, 20 + 4 * 7, len(data) + 10)
plant("entry past the end", data, bytes(past), "past the end")
plant("stale: a line added", data + b"4999999999999,New line,1.00\r\n", bytes(index), "not in the index")
cut = data.index(b"\n", len(data) // 2) + 1
plant("line too long", data[:cut] + b"1," + b"x" * 1100 + b",2\r\n" + data[cut:], bytes(index), "longer than 1024")
plant("wrong column count", data[:cut] + b"1,2\r\n" + data[cut:], bytes(index), "columns, expected 3")
plant("header promises more", data, bytes(index[:-4]), "header says")
PY

json="$work/processes.json"
bench_timer "$build/bin" --runs "$runs" --warmup 3 --out "$json" \
  -n grep -- grep -m1 -n "^$key," "$data" \; \
  -n lookup_bench -- "$build/bin/lookup_bench" --dir="$work" --probe="$key" \; \
  -n sort -- sort -t, -k1,1 "$data" -o "$work/sorted.out" \; \
  -n lookup-index -- "$build/bin/lookup-index" build "$data" -o "$work/built.BLT" >/dev/null
"$build/bin/lookup_bench" --dir="$work" --probe="$key" >/dev/null || { echo "probe did not find $key"; exit 1; }

bench="$work/bench.json"
"$build/bin/lookup_bench" --dir="$work" --benchmark_filter='Indexed|Sqlite|Mmap|Sequential' \
  --benchmark_format=json --benchmark_min_time="$min_time" >"$bench"

python3 - "$json" "$bench" "$lines" <<'PY'
import json, sys
sys.path.insert(0, "bench")
from bench_table import emit
runs = json.load(open(sys.argv[1]))
ms = lambda name: runs[name]["median"]
bench = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[2]))["benchmarks"]}
print(f"== {int(sys.argv[3]):,} lines")
grep, seq = ms("grep"), ms("lookup_bench")
print(f"sequential lookup, process   {seq:8.2f} ms   grep -m1 -n       {grep:8.2f} ms   ratio {seq / grep:5.2f} (aim <= 1)")
print(f"  (in process: {bench['BM_SequentialLookupCheckNearTheEnd']:.2f} ms)")
n = f"{int(sys.argv[3]):,} lines"
emit("lookup", f"sequential, key near the end, {n}", seq, "grep -m1 -n '^KEY,'", grep, "ms", [("ratio", 1)])
idx, sql, mm = bench["BM_IndexedLookupCheck"], bench["BM_SqlitePreparedQuery"], bench["BM_MmapSortedBinarySearch"]
print(f"indexed lookup, in process   {idx:8.2f} us   sqlite3 prepared  {sql:8.2f} us   ratio {idx / sql:5.2f} (aim <= 3, <= 50 us)")
print(f"                                           mmap binary search {mm:7.2f} us   ratio {idx / mm:5.2f}")
emit("lookup", f"indexed lookup in process, {n}", idx, "sqlite3 prepared query", sql, "us", [("ratio", 3), ("max", 50)])
emit("lookup", f"indexed lookup in process, {n}", idx, "mmap binary search", mm, "us")
print(f"  (of the indexed lookup: {bench['BM_IndexedLookupOpenAndClose']:.2f} us opening and closing its two files)")
build, sort = ms("lookup-index"), ms("sort")
print(f"lookup-index build           {build:8.2f} ms   sort -t, -k1,1    {sort:8.2f} ms   ratio {build / sort:5.2f} (aim <= 2)")
emit("lookup", f"lookup-index build, {n}", build, "sort -t, -k1,1", sort, "ms", [("ratio", 2)])
PY
