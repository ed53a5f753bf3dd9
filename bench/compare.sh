#!/bin/sh
# The project's figures beside their anchors, all from one run of this
# script, as one table: each row gives the project's time, the anchor's time
# measured the same way in the same run, their ratio (project / anchor: below
# 1 the project is faster) and the aim where there is one.
#
# Whole processes are timed with hyperfine, in-process work with Google
# Benchmark; no row sets one kind of timing against the other.
#
#   job start       pdt HL_HHT.EXE (through the job file's stub), title to the
#                   run-job command, beside `true`                  (hyperfine -N)
#   name lookup     the same session on a disk of 100,000 files beside one on
#                   a disk holding only what the job needs           (hyperfine -N)
#                   and the lookups alone, the disk opened before the timing
#                                                (name_lookup_bench, in process)
#   interpreter     loops of job code forms, every counted instruction one
#                   that does work, and calls of an event procedure, beside
#                   unicorn and beside the interpreter without its decoded
#                   blocks                                 (cpu_bench, in process)
#   record store    on 100,000 records, beside the same work done plainly on
#                   the file                      (record_store_bench, in process)
#                   and as whole processes beside the tools that do that work
#                   (hyperfine, shell start subtracted as pipelines need one)
#   seek services   on 1,000,000 lines, beside the same work done plainly
#                   (file_services_bench, in process); the tools as processes
#                   are listed for scale, without a ratio
#
#   order job       a scan near the end of 100,000 product lines, to the
#                   product screen and from the quantity's ENTER to
#                   "Order.txt" written, beside grep -m1's work on the file
#                                               (shop_jobs_bench, in process)
#                   and a pdt session of one scan beside grep -m1 (hyperfine -N)
#   price check     a confirmed price change on line 65,000 of 1,000,000
#                   product lines beside sed -i's work on the file
#                                               (shop_jobs_bench, in process)
#                   and a pdt session of one change beside sed -i (hyperfine -N)
#
#   collect node    one run from key to stored value beside the input
#                   routine alone               (taskel_bench, in process)
#   aisle run       scan to product screen on 1,000,000 lines beside 3 x an
#                   sqlite3 query plus an event round trip
#                                               (aisle_run_bench, in process)
#
# and the rows of the comparison scripts, run in turn (each also runs on
# its own and prints its own lines; their output is kept in the run's log):
#   lookup          bench/lookup_compare.sh
#   edit node       bench/edit_node_compare.sh
#   upload          bench/upload_compare.sh
#   stock count     bench/stock_count_compare.sh
#   session memory  bench/count_session_memory.sh
#
# BENCH_QUICK=1 runs everything on smaller data with fewer runs (under a
# minute here), for trying the script; its figures are not the table's.
#
#   bench/compare.sh [BUILD_DIR]   (default BUILD-bench, Release)
set -eu
cd "$(dirname "$0")/.."
. bench/bench_setup.sh
build=${1:-BUILD-bench}
bench_need bench/compare.sh hyperfine python3 socat sqlite3 /usr/bin/time
# Runs, sizes and minimum benchmark times; BENCH_QUICK for trying the script.
start_runs=400 names_runs=200 files=100000 min_time=0.3 repetitions=5 process_runs=100 product_lines=1000000
seek_runs=20 shop_runs=200 price_runs=30 master=
if [ -n "${BENCH_QUICK:-}" ]; then
  start_runs=40 names_runs=20 files=10000 min_time=0.05 repetitions=1 process_runs=10 product_lines=100000
  seek_runs=5 shop_runs=20 price_runs=5 master=100000
fi
bench_build "$build" pdt job_files cpu_bench record_store_bench file_services_bench \
  name_lookup_bench shop_jobs_bench sample-data taskel_bench aisle_run_bench lookup-index
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows="$work/rows.jsonl"
: >"$rows"

# ---- job start and name lookup
for disk in small full; do
  mkdir -p "$work/$disk"
  cp "$build/jobs/HL_HHT.EXE" "$work/$disk/"
  printf '5012345678900,Tea,1.99\r\n' >"$work/$disk/ProdFile.csv"
done
printf 'key x\nkey 1\nkey k\n' >"$work/session.txt"
session() { echo "$bin/pdt --disk $work/$1 --script $work/session.txt HL_HHT.EXE"; }
reaches_run_job() {
  "$bin/pdt" --disk "$work/$1" --script "$work/session.txt" --trace "$work/trace.txt" HL_HHT.EXE >/dev/null 2>&1 || true
  grep -q '^run taskel.exe HL_HHT1.EXE /sn:Start' "$work/trace.txt" ||
    { echo "the session on the $1 disk did not reach the run-job command" >&2; exit 1; }
}
reaches_run_job small
# The session ends with status 1: the started job is not on the disk.
hyperfine -N -i --warmup 20 --runs "$start_runs" --export-json "$work/start.json" \
  -n true true -n session "$(session small)" >/dev/null 2>&1
python3 -c "
import os, sys
for i in range(int(sys.argv[2])): open(os.path.join(sys.argv[1], 'F%06d.DAT' % i), 'w').close()
" "$work/full" "$files"
sync  # the new files written back before anything is timed
reaches_run_job full
hyperfine -N -i --warmup 20 --runs "$names_runs" --export-json "$work/names_sessions.json" \
  -n small "$(session small)" -n full "$(session full)" >/dev/null 2>&1
# The lookups alone, in process, the disk opened before the timing.
"$bin/name_lookup_bench" --small="$work/small" --full="$work/full" --benchmark_format=json \
  --benchmark_min_time="$min_time" >"$work/names.json" 2>/dev/null

# ---- interpreter
"$bin/cpu_bench" --benchmark_format=json --benchmark_min_time="$min_time" --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true >"$work/cpu.json" 2>/dev/null

# ---- record store
data="$work/records/DATA.TXT"
mkdir -p "$work/records"
awk 'BEGIN {
  for (i = 1; i <= 100000; i++)
    printf "4%012d,Item %06d,%d,%d.%02d\r\n", i * 7, i, i % 48 + 1, i % 500, i % 100
}' >"$data"
key=$(awk 'NR == 65000 { split($0, f, ","); print f[1]; exit }' "$data")
"$bin/record_store_bench" --file="$data" --key="$key" --benchmark_format=json \
  --benchmark_min_time="$min_time" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  >"$work/records.json" 2>/dev/null
# Whole processes; the replace runs work on copies that grow by a field per run.
cp "$data" "$work/records/OURS.TXT"
cp "$data" "$work/records/SED.TXT"
once() { echo "$bin/record_store_bench --file=$1 --key=$key --once=$2"; }
hyperfine -i --warmup 5 --runs "$process_runs" --export-json "$work/records_processes.json" \
  -n count "$(once "$data" count)" -n head-wc "head -n 65535 $data | wc -l" \
  -n read "$(once "$data" read)" -n sed-n "sed -n '65535{p;q}' $data" \
  -n find "$(once "$data" find)" -n grep "grep -m1 -n '^$key,' $data" \
  -n replace "$(once "$work/records/OURS.TXT" replace)" \
  -n sed-i "sed -i '50000s/\r\$/,LONGER\r/' $work/records/SED.TXT" >/dev/null 2>&1
# The tools listed for scale need no shell: timed without one, as a process
# shorter than the shell's start would come out as 0 once it is subtracted.
hyperfine -N --warmup 5 --runs "$process_runs" --export-json "$work/scale_processes.json" \
  -n wc "wc -l $data" -n tail "tail -n1 $data" >/dev/null 2>&1

# ---- seek services
products="$work/products/PRODUCTS.CSV"
mkdir -p "$work/products"
awk -v n="$product_lines" 'BEGIN {
  for (i = 1; i <= n; i++)
    printf "4%012d,Product item %07d,%d,%d.%02d,%s,%d,%d,A%05d,B%05d,ENDS\r\n",
      i * 7, i, i % 48 + 1, i % 500, i % 100, (i % 3 ? "N" : "Y"),
      i % 1000, i % 97, i % 99999, i % 9999
}' >"$products"
pkey=$(awk -v n="$((product_lines - 1000))" 'NR == n { split($0, f, ","); print f[1]; exit }' "$products")
"$bin/file_services_bench" --file="$products" --key="$pkey" --benchmark_format=json --benchmark_min_time="$min_time" \
  >"$work/seek.json" 2>/dev/null
cp "$products" "$work/products/SED.CSV"
hyperfine -N -i --warmup 3 --runs "$seek_runs" --export-json "$work/seek_processes.json" \
  -n wc "wc -l $products" -n grep "grep -m1 ^$pkey, $products" \
  -n sed-i "sed -i $((product_lines / 2))s/^/XXXXXXXX/ $work/products/SED.CSV" >/dev/null 2>&1

# ---- order and price check jobs
shop="$work/shop"
mkdir -p "$shop/order" "$shop/price"
cp "$build/jobs/HL_HHT1z.EXE" "$shop/order/HL_HHT1.EXE"
cp "$build/jobs/HL_HHT5.EXE" "$shop/price/"
"$bin/sample-data" --count 100000 -o "$shop/order/ProdFile.csv"
"$bin/sample-data" --count "$product_lines" -o "$shop/price/ProdFile.csv"
# A key near the end whose line has every column the order job shows (an
# empty one is asked for on the keypad).
okey=$(tail -n 200 "$shop/order/ProdFile.csv" | awk -F, '$2 != "" && $4 != "" && $6 != "" && $7 != "" { k = $1 } END { print k }')
printf 'scan %s\ntype 5\nkey ENTER\nquit\n' "$okey" >"$shop/scan.txt"
"$bin/pdt" --no-sync --disk "$shop/order" --script "$shop/scan.txt" taskel.exe HL_HHT1.EXE >/dev/null
[ "$(cat "$shop/order/Order.txt")" = "$(printf '\r\n%s,5\r' "$okey")" ] ||
  { echo "the order session wrote no order line" >&2; exit 1; }
pline=$(sed -n 65000p "$shop/price/ProdFile.csv")
pbarcode=$(echo "$pline" | cut -d, -f1)
pold=$(echo "$pline" | cut -d, -f3)
printf 'scan %s\nkey F1\ntype 2.50\nkey ENTER\nkey F1\nquit\n' "$pbarcode" >"$shop/price.txt"
"$bin/pdt" --no-sync --disk "$shop/price" --script "$shop/price.txt" taskel.exe HL_HHT5.EXE >/dev/null
sed -n 65000p "$shop/price/ProdFile.csv" | grep -q "^$pbarcode,[^,]*,2.50," ||
  { echo "the price check session changed no price" >&2; exit 1; }
hyperfine -N --warmup 5 --runs "$shop_runs" --prepare "rm -f $shop/order/Order.txt" \
  --export-json "$work/order_processes.json" \
  -n pdt "$bin/pdt --no-sync --disk $shop/order --script $shop/scan.txt taskel.exe HL_HHT1.EXE" \
  -n grep "grep -m1 ^$okey, $shop/order/ProdFile.csv" >/dev/null 2>&1
# Neither sed -i nor pdt --no-sync makes its writes durable; the durable
# session is listed beside them.
hyperfine -N --warmup 3 --runs "$price_runs" --prepare "rm -f $shop/price/PriceChg.txt" \
  --export-json "$work/price_processes.json" \
  -n pdt "$bin/pdt --no-sync --disk $shop/price --script $shop/price.txt taskel.exe HL_HHT5.EXE" \
  -n sed-i "sed -i 65000s/,$pold,/,2.50,/ $shop/price/ProdFile.csv" \
  -n durable "$bin/pdt --disk $shop/price --script $shop/price.txt taskel.exe HL_HHT5.EXE" >/dev/null 2>&1
"$bin/shop_jobs_bench" --benchmark_format=json >"$work/shop.json" 2>/dev/null

# ---- collect node and aisle run
"$bin/taskel_bench" --benchmark_filter='^BM_(CollectNodeRun|ReadInputAlone)$' --benchmark_format=json \
  --benchmark_min_time="$min_time" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  >"$work/collect.json" 2>/dev/null
mkdir -p "$work/aisle"
if [ -n "$master" ]; then  # else aisle_run_bench makes its 1,000,000 lines
  "$bin/sample-data" --master --count "$master" -o "$work/aisle/Master.csv"
fi
"$bin/aisle_run_bench" --dir="$work/aisle" --benchmark_format=json >"$work/aisle.json" 2>/dev/null
rm -rf "$work/aisle"

# ---- the comparison scripts, each adding its rows
for script in lookup_compare edit_node_compare upload_compare stock_count_compare count_session_memory; do
  BENCH_ROWS="$rows" sh "bench/$script.sh" "$build" >"$work/$script.log" 2>&1 ||
    { cat "$work/$script.log" >&2; echo "bench/$script.sh failed" >&2; exit 1; }
done

FILES=$files PRODUCTS=$product_lines python3 - "$work" <<'PY'
import json, os, sys
sys.path.insert(0, "bench")
import bench_table
work = sys.argv[1]
load = lambda name: json.load(open(os.path.join(work, name)))

def hyperfine(name):
    return {r["command"]: r["median"] * 1000 for r in load(name)["results"]}  # ms, by the command's name

def gbench(name):
    out = {}
    for b in load(name)["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        key = b.get("run_name", b["name"])
        out[key] = b
    return out

def ms(b):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale

rows = []
def row(group, what, ours, anchor_name, theirs, unit, *aims):
    rows.append({"group": group, "what": what, "ours": ours, "anchor": anchor_name, "theirs": theirs, "unit": unit,
                 "aims": list(aims)})

start = hyperfine("start.json")
row("job start", "pdt HL_HHT.EXE session", start["session"], "true", start["true"], "ms", ("ratio", 2.0))
sessions = hyperfine("names_sessions.json")
files = f"{int(os.environ['FILES']):,} files"
row("name lookup", f"session, {files}", sessions["full"], "session, small disk", sessions["small"], "ms", ("ratio", 1.5))
names = gbench("names.json")
row("name lookup", f"other case, {files}", ms(names["BM_OtherCaseFull"]) * 1e6, "same, small disk",
    ms(names["BM_OtherCaseSmall"]) * 1e6, "ns", ("ratio", 1.5))
row("name lookup", f"missing, {files}", ms(names["BM_MissingFull"]) * 1e6, "same, small disk",
    ms(names["BM_MissingSmall"]) * 1e6, "ns", ("ratio", 1.5))

cpu = gbench("cpu.json")
ns_per = lambda name: 1e9 / cpu[name]["items_per_second"]  # ns per counted item
for loop, aims in (("StoreFreeLoop", [("ratio", 1.0)]), ("StoreLoop", [("ratio", 1.0)]), ("CounterLoop", [])):
    row("interpreter", f"{loop}, per instruction", ns_per(f"BM_Interpreter{loop}"), "unicorn",
        ns_per(f"BM_Unicorn{loop}"), "ns", *aims)
row("interpreter", "StoreFreeLoop, per instruction", ns_per("BM_InterpreterStoreFreeLoop"), "without decoded blocks",
    ns_per("BM_SteppingStoreFreeLoop"), "ns")
row("interpreter", "EventCall, per call", ns_per("BM_InterpreterEventCall"), "without decoded blocks",
    ns_per("BM_SteppingEventCall"), "ns", ("ratio", 1.0))
row("interpreter", "EventCall, per call", ns_per("BM_InterpreterEventCall"), "unicorn",
    ns_per("BM_UnicornEventCall"), "ns")

rec = gbench("records.json")
for what, ours, plain, anchor in (
        ("CountRecords", "BM_CountRecords", "BM_PlainCountLines", "count of 65535 lines"),
        ("ReadRecord 65535", "BM_ReadLastNumberedRecord", "BM_PlainReadLine", "line 65535 from the start"),
        ("ReplaceRecord 50000", "BM_ReplaceMiddleRecordLonger", "BM_PlainRewriteLineLonger", "line rewritten in place"),
        ("FindRecord 65000", "BM_FindRecordNearTheEnd", "BM_PlainFindLine", "first line with the key")):
    row("record store", what, ms(rec[ours]), anchor, ms(rec[plain]), "ms")
p = hyperfine("records_processes.json")
for what, ours, tool, anchor in (("CountRecords", "count", "head-wc", "head -n 65535 | wc -l"),
                                 ("ReadRecord 65535", "read", "sed-n", "sed -n '65535{p;q}'"),
                                 ("FindRecord 65000", "find", "grep", "grep -m1 -n"),
                                 ("ReplaceRecord 50000", "replace", "sed-i", "sed -i (whole file)")):
    row("record store, processes", what, p[ours], anchor, p[tool], "ms")

seek = gbench("seek.json")
row("seek services", "count line feeds", ms(seek["BM_CountLineFeeds"]), "plain count", ms(seek["BM_PlainCountLineFeeds"]), "ms")
row("seek services", "field search near end", ms(seek["BM_FieldSearchNearEnd"]), "plain search",
    ms(seek["BM_PlainFindKeyNearEnd"]), "ms")
for name in ("BM_InsertBytesInTheMiddle", "BM_DeleteBytesInTheMiddle"):
    for arg, how, aims in (("0", "no fsync", [("ratio", 2.5)]), ("1", "fsync", [])):
        row("seek services", f"{name[3:]}, {how}", ms(seek[f"{name}/{arg}"]), "block shift (no fsync)",
            ms(seek["BM_ReferenceBlockShift"]), "ms", *aims)

shop = {b["name"].split("/iterations")[0]: b for b in load("shop.json")["benchmarks"]}
scans = shop["BM_OrderScans"]
row("order job", "scan to product screen", scans["scan_to_screen_us"] / 1000, "grep -m1 work, in process",
    scans["grep_work_us"] / 1000, "ms", ("ratio", 1.0))
row("order job", "ENTER to Order.txt written", scans["enter_to_written_us"] / 1000, "grep -m1 work, in process",
    scans["grep_work_us"] / 1000, "ms", ("ratio", 1.0))
op = hyperfine("order_processes.json")
row("order job, processes", "pdt session of one scan", op["pdt"], "grep -m1 '^KEY,'", op["grep"], "ms", ("ratio", 1.0))
for arg, what in (("0", "price change, same length"), ("1", "price change, longer price")):
    b = shop[f"BM_PriceChanges/longer:{arg}"]
    row("price check", what, b["price_change_us"] / 1000, "sed -i work, in process", b["sed_i_work_us"] / 1000,
        "ms", ("ratio", 0.05))
pp = hyperfine("price_processes.json")
row("price check, processes", "pdt session of one change", pp["pdt"], "sed -i", pp["sed-i"], "ms", ("ratio", 0.05))
row("price check, processes", "the same, durable (fsync)", pp["durable"], "sed -i", pp["sed-i"], "ms")

collect = gbench("collect.json")
run = ms(collect["BM_CollectNodeRun"]) * 1e6
row("collect node", f"key to stored value ({1e9 / run:,.0f} runs/s)", run, "the same keys, input alone",
    ms(collect["BM_ReadInputAlone"]) * 1e6, "ns")
aisle = {b["name"].split("/iterations")[0]: b for b in load("aisle.json")["benchmarks"]}["BM_AisleRunScan"]
row("aisle run", "scan to product screen", aisle["scan_us"], "3 x sqlite3 query + event", aisle["aim_us"], "us",
    ("ratio", 1.0))
row("aisle run", "scan to product screen", aisle["scan_us"], "sqlite3 query", aisle["sqlite_us"], "us")

rows += bench_table.read(os.path.join(work, "rows.jsonl"))
for line in bench_table.render(rows):
    print(line)
print()
print("The aims, as the issues give them:")
for line in bench_table.aims_text(rows):
    print(line)
scale = hyperfine("scale_processes.json")
s = hyperfine("seek_processes.json")
lines = f"{int(os.environ['PRODUCTS']):,}"
print()
print(f"The session on {files} includes the disk's start-up search for journals left behind (a directory")
print("marked free of them and unchanged since is not read); the two rows after it time the name lookups alone.")
print(f"for scale, whole processes of the tools: wc -l of 100,000 records {scale['wc']:.3f} ms, tail -n1 {scale['tail']:.3f} ms; "
      f"on {lines} lines wc -l {s['wc']:.2f} ms, grep -m1 {s['grep']:.2f} ms, sed -i {s['sed-i']:.2f} ms")
PY
