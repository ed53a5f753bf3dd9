#!/bin/sh
# Runs the disk's seek services on a generated product file of 1 million
# lines (about 73 MB, CR LF, ten comma-separated columns) beside wc -l,
# grep -m1 and sed -i on the same file, and prints the ratios and the peak
# resident memory.
#
#   bench/file_services_compare.sh [BUILD_DIR]   (default BUILD-bench, Release)
set -eu
cd "$(dirname "$0")/.."
build=${1:-BUILD-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTASKEL_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target file_services_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/PRODUCTS.CSV"

# Barcode, name, case size, price, promotion, history and filler columns.
awk 'BEGIN {
  for (i = 1; i <= 1000000; i++)
    printf "4%012d,Product item %07d,%d,%d.%02d,%s,%d,%d,A%05d,B%05d,ENDS\r\n",
      i * 7, i, i % 48 + 1, i % 500, i % 100, (i % 3 ? "N" : "Y"),
      i % 1000, i % 97, i % 99999, i % 9999
}' >"$file"
key=$(awk 'NR == 999000 { split($0, f, ","); print f[1]; exit }' "$file")
bytes=$(wc -c <"$file")
cat "$file" >/dev/null  # into the page cache, as for the benchmark

. bench/compare_lib.sh

wc_ms=$(median_ms wc -l "$file")
grep_ms=$(median_ms grep -m1 "^$key," "$file")
cp "$file" "$work/sed.csv"
sed_ms=$(median_ms sed -i '500000s/^/XXXXXXXX/' "$work/sed.csv")

json="$work/bench.json"
/usr/bin/time -v "$build/bin/file_services_bench" --file="$file" --key="$key" \
  --benchmark_format=json --benchmark_min_time=0.5 >"$json" 2>"$work/time.txt"

python3 - "$json" "$work/time.txt" "$bytes" "$wc_ms" "$grep_ms" "$sed_ms" <<'PY'
import json, re, sys
results, times, size, wc, grep, sed = sys.argv[1], sys.argv[2], int(sys.argv[3]), *map(float, sys.argv[4:])
bench = {b["name"]: b["real_time"] for b in json.load(open(results))["benchmarks"]}
rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(times).read()).group(1)
count, field = bench["BM_CountLineFeeds"], bench["BM_FieldSearchNearEnd"]
insert, delete, shift = bench["BM_InsertBytesInTheMiddle"], bench["BM_DeleteBytesInTheMiddle"], bench["BM_ReferenceBlockShift"]
print(f"file: {size / 1e6:.1f} MB, 1000000 lines")
print(f"count line feeds   {count:8.2f} ms ({size / count / 1e6:.2f} GB/s)   wc -l {wc:8.2f} ms   ratio {count / wc:.2f} (aim <= 1.5)")
print(f"field search, end  {field:8.2f} ms   grep -m1 {grep:8.2f} ms   ratio {field / grep:.2f} (aim <= 1.0)")
print(f"insert 8 bytes     {insert:8.2f} ms   block shift {shift:8.2f} ms   ratio {insert / shift:.2f} (aim <= 1.5)   sed -i {sed:8.2f} ms   sed/insert {sed / insert:.0f}x")
print(f"delete 8 bytes     {delete:8.2f} ms   block shift {shift:8.2f} ms   ratio {delete / shift:.2f} (aim <= 1.5)   sed/delete {sed / delete:.0f}x")
print(f"peak resident memory of the benchmark process: {int(rss) / 1024:.1f} MiB (aim < 16)")
PY
