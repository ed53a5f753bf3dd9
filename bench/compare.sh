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
#   bench/compare.sh [BUILD_DIR]   (default BUILD-bench, Release)
set -eu
cd "$(dirname "$0")/.."
build=${1:-BUILD-bench}
for tool in hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "bench/compare.sh needs $tool" >&2; exit 2; }
done
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTASKEL_BENCH=ON >/dev/null
cmake --build "$build" -j8 --target pdt job_files cpu_bench record_store_bench file_services_bench \
  name_lookup_bench shop_jobs_bench sample-data >/dev/null
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
hyperfine -N -i --warmup 20 --runs 400 --export-json "$work/start.json" true "$(session small)" >/dev/null 2>&1
python3 -c "
import os, sys
for i in range(100000): open(os.path.join(sys.argv[1], 'F%06d.DAT' % i), 'w').close()
" "$work/full"
sync  # the new files written back before anything is timed
reaches_run_job full
hyperfine -N -i --warmup 20 --runs 200 --export-json "$work/names_sessions.json" \
  "$(session small)" "$(session full)" >/dev/null 2>&1
# The lookups alone, in process, the disk opened before the timing.
"$bin/name_lookup_bench" --small="$work/small" --full="$work/full" --benchmark_format=json \
  --benchmark_min_time=0.3 >"$work/names.json" 2>/dev/null

# ---- interpreter
"$bin/cpu_bench" --benchmark_format=json --benchmark_min_time=0.3 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true >"$work/cpu.json" 2>/dev/null

# ---- record store
data="$work/records/DATA.TXT"
mkdir -p "$work/records"
awk 'BEGIN {
  for (i = 1; i <= 100000; i++)
    printf "4%012d,Item %06d,%d,%d.%02d\r\n", i * 7, i, i % 48 + 1, i % 500, i % 100
}' >"$data"
key=$(awk 'NR == 65000 { split($0, f, ","); print f[1]; exit }' "$data")
"$bin/record_store_bench" --file="$data" --key="$key" --benchmark_format=json --benchmark_min_time=0.3 \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true >"$work/records.json" 2>/dev/null
# Whole processes; the replace runs work on copies that grow by a field per run.
cp "$data" "$work/records/OURS.TXT"
cp "$data" "$work/records/SED.TXT"
once() { echo "$bin/record_store_bench --file=$1 --key=$key --once=$2"; }
hyperfine -i --warmup 5 --runs 100 --export-json "$work/records_processes.json" \
  "$(once "$data" count)" "head -n 65535 $data | wc -l" \
  "$(once "$data" read)" "sed -n '65535{p;q}' $data" \
  "$(once "$data" find)" "grep -m1 -n '^$key,' $data" \
  "$(once "$work/records/OURS.TXT" replace)" "sed -i '50000s/\r\$/,LONGER\r/' $work/records/SED.TXT" \
  "wc -l $data" "tail -n1 $data" >/dev/null 2>&1

# ---- seek services
products="$work/products/PRODUCTS.CSV"
mkdir -p "$work/products"
awk 'BEGIN {
  for (i = 1; i <= 1000000; i++)
    printf "4%012d,Product item %07d,%d,%d.%02d,%s,%d,%d,A%05d,B%05d,ENDS\r\n",
      i * 7, i, i % 48 + 1, i % 500, i % 100, (i % 3 ? "N" : "Y"),
      i % 1000, i % 97, i % 99999, i % 9999
}' >"$products"
pkey=$(awk 'NR == 999000 { split($0, f, ","); print f[1]; exit }' "$products")
"$bin/file_services_bench" --file="$products" --key="$pkey" --benchmark_format=json --benchmark_min_time=0.3 \
  >"$work/seek.json" 2>/dev/null
cp "$products" "$work/products/SED.CSV"
hyperfine -N -i --warmup 3 --runs 20 --export-json "$work/seek_processes.json" \
  "wc -l $products" "grep -m1 ^$pkey, $products" "sed -i 500000s/^/XXXXXXXX/ $work/products/SED.CSV" >/dev/null 2>&1

# ---- order and price check jobs
shop="$work/shop"
mkdir -p "$shop/order" "$shop/price"
cp "$build/jobs/HL_HHT1z.EXE" "$shop/order/HL_HHT1.EXE"
cp "$build/jobs/HL_HHT5.EXE" "$shop/price/"
"$bin/sample-data" --count 100000 -o "$shop/order/ProdFile.csv"
"$bin/sample-data" --count 1000000 -o "$shop/price/ProdFile.csv"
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
hyperfine -N --warmup 5 --runs 200 --prepare "rm -f $shop/order/Order.txt" --export-json "$work/order_processes.json" \
  "$bin/pdt --no-sync --disk $shop/order --script $shop/scan.txt taskel.exe HL_HHT1.EXE" \
  "grep -m1 ^$okey, $shop/order/ProdFile.csv" >/dev/null 2>&1
# Neither sed -i nor pdt --no-sync makes its writes durable; the durable
# session is listed beside them.
hyperfine -N --warmup 3 --runs 30 --prepare "rm -f $shop/price/PriceChg.txt" --export-json "$work/price_processes.json" \
  "$bin/pdt --no-sync --disk $shop/price --script $shop/price.txt taskel.exe HL_HHT5.EXE" \
  "sed -i 65000s/,$pold,/,2.50,/ $shop/price/ProdFile.csv" \
  "$bin/pdt --disk $shop/price --script $shop/price.txt taskel.exe HL_HHT5.EXE" >/dev/null 2>&1
"$bin/shop_jobs_bench" --benchmark_format=json >"$work/shop.json" 2>/dev/null

python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
load = lambda name: json.load(open(os.path.join(work, name)))

def hyperfine(name):
    return [r["median"] * 1000 for r in load(name)["results"]]  # ms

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

rows = []  # (group, what, project, anchor name, anchor, ratio, aim text, met)
def row(group, what, ours, anchor_name, theirs, unit, aim=None):
    ratio = ours / theirs
    met = "" if aim is None else ("met" if ratio <= aim else f"MISSED by {ratio / aim:.2f}x")
    rows.append((group, what, f"{ours:.4g} {unit}", anchor_name, f"{theirs:.4g} {unit}", f"{ratio:.3f}",
                 "" if aim is None else f"<= {aim:g}", met))

t, small = hyperfine("start.json")
row("job start", "pdt HL_HHT.EXE session", small, "true", t, "ms", 2.0)
small, full = hyperfine("names_sessions.json")
row("name lookup", "session, 100,000 files", full, "session, small disk", small, "ms", 1.5)
names = gbench("names.json")
row("name lookup", "other case, 100,000 files", ms(names["BM_OtherCaseFull"]) * 1e6, "same, small disk",
    ms(names["BM_OtherCaseSmall"]) * 1e6, "ns", 1.5)
row("name lookup", "missing, 100,000 files", ms(names["BM_MissingFull"]) * 1e6, "same, small disk",
    ms(names["BM_MissingSmall"]) * 1e6, "ns", 1.5)

cpu = gbench("cpu.json")
ns_per = lambda name: 1e9 / cpu[name]["items_per_second"]  # ns per counted item
for loop, aim in (("StoreFreeLoop", 1.0), ("StoreLoop", 1.0), ("CounterLoop", None)):
    row("interpreter", f"{loop}, per instruction", ns_per(f"BM_Interpreter{loop}"), "unicorn",
        ns_per(f"BM_Unicorn{loop}"), "ns", aim)
row("interpreter", "StoreFreeLoop, per instruction", ns_per("BM_InterpreterStoreFreeLoop"), "without decoded blocks",
    ns_per("BM_SteppingStoreFreeLoop"), "ns")
row("interpreter", "EventCall, per call", ns_per("BM_InterpreterEventCall"), "without decoded blocks",
    ns_per("BM_SteppingEventCall"), "ns", 1.0)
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
for i, (what, tool) in enumerate((("CountRecords", "head -n 65535 | wc -l"), ("ReadRecord 65535", "sed -n '65535{p;q}'"),
                                  ("FindRecord 65000", "grep -m1 -n"), ("ReplaceRecord 50000", "sed -i (whole file)"))):
    row("record store, processes", what, p[2 * i], tool, p[2 * i + 1], "ms")

seek = gbench("seek.json")
row("seek services", "count line feeds", ms(seek["BM_CountLineFeeds"]), "plain count", ms(seek["BM_PlainCountLineFeeds"]), "ms")
row("seek services", "field search near end", ms(seek["BM_FieldSearchNearEnd"]), "plain search",
    ms(seek["BM_PlainFindKeyNearEnd"]), "ms")
for name in ("BM_InsertBytesInTheMiddle", "BM_DeleteBytesInTheMiddle"):
    for arg, how in (("0", "no fsync"), ("1", "fsync")):
        row("seek services", f"{name[3:]}, {how}", ms(seek[f"{name}/{arg}"]), "block shift (no fsync)",
            ms(seek["BM_ReferenceBlockShift"]), "ms")

shop = {b["name"].split("/iterations")[0]: b for b in load("shop.json")["benchmarks"]}
scans = shop["BM_OrderScans"]
row("order job", "scan to product screen", scans["scan_to_screen_us"] / 1000, "grep -m1 work, in process",
    scans["grep_work_us"] / 1000, "ms", 1.0)
row("order job", "ENTER to Order.txt written", scans["enter_to_written_us"] / 1000, "grep -m1 work, in process",
    scans["grep_work_us"] / 1000, "ms", 1.0)
op = hyperfine("order_processes.json")
row("order job, processes", "pdt session of one scan", op[0], "grep -m1 '^KEY,'", op[1], "ms", 1.0)
for arg, what in (("0", "price change, same length"), ("1", "price change, longer price")):
    b = shop[f"BM_PriceChanges/longer:{arg}"]
    row("price check", what, b["price_change_us"] / 1000, "sed -i work, in process", b["sed_i_work_us"] / 1000,
        "ms", 0.05)
pp = hyperfine("price_processes.json")
row("price check, processes", "pdt session of one change", pp[0], "sed -i", pp[1], "ms", 0.05)
row("price check, processes", "the same, durable (fsync)", pp[2], "sed -i", pp[1], "ms")

headers = ("group", "measurement", "project", "anchor", "anchor figure", "ratio", "aim", "")
widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(len(headers))]
line = lambda r: "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip()
print(line(headers))
print(line(["-" * w for w in widths]))
for r in rows:
    print(line(r))
wc, tail = p[8], p[9]
s = hyperfine("seek_processes.json")
print()
print("The session on 100,000 files includes the disk's start-up search for journals left behind (a directory")
print("marked free of them and unchanged since is not read); the two rows after it time the name lookups alone.")
print(f"for scale, whole processes of the tools: wc -l of 100,000 records {wc:.3f} ms, tail -n1 {tail:.3f} ms; "
      f"on 1,000,000 lines wc -l {s[0]:.2f} ms, grep -m1 {s[1]:.2f} ms, sed -i {s[2]:.2f} ms")
PY
