#!/bin/sh
# Runs the record store on a generated data file of 100,000 records (CR LF,
# four comma-separated fields) beside the tools a user would otherwise reach
# for, on the same file in the same run, and prints the ratios:
#   CountRecords                         wc -l
#   ReadRecord of record 65535           tail -n1
#   ReplaceRecord of record 50000,       sed -i on line 50000, same change
#     longer
#   FindRecord of the key of record      grep -m1 -n of the same key
#     65000
# Record numbers are 16-bit: 65535 is the furthest record that a number
# reaches, and CountRecords stops there, while the tools read the whole file.
# The tools' times include their process start.
#
#   bench/record_store_compare.sh [BUILD_DIR]   (default BUILD-bench, Release)
set -eu
cd "$(dirname "$0")/.."
build=${1:-BUILD-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTASKEL_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target record_store_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/DATA.TXT"

awk 'BEGIN {
  for (i = 1; i <= 100000; i++)
    printf "4%012d,Item %06d,%d,%d.%02d\r\n", i * 7, i, i % 48 + 1, i % 500, i % 100
}' >"$file"
key=$(awk 'NR == 65000 { split($0, f, ","); print f[1]; exit }' "$file")
bytes=$(wc -c <"$file")
cat "$file" >/dev/null  # into the page cache, as for the benchmark

. bench/compare_lib.sh

wc_ms=$(median_ms wc -l "$file")
tail_ms=$(median_ms tail -n1 "$file")
grep_ms=$(median_ms grep -m1 -n "^$key," "$file")
cp "$file" "$work/sed.txt"
# Each run makes line 50000 longer, as each ReplaceRecord run does.
sed_ms=$(median_ms sed -i '50000s/\r$/,LONGER\r/' "$work/sed.txt")

json="$work/bench.json"
"$build/bin/record_store_bench" --file="$file" --key="$key" \
  --benchmark_format=json --benchmark_min_time=0.5 >"$json"

python3 - "$json" "$bytes" "$wc_ms" "$tail_ms" "$sed_ms" "$grep_ms" <<'PY'
import json, sys
results, size, wc, tail, sed, grep = sys.argv[1], int(sys.argv[2]), *map(float, sys.argv[3:])
bench = {b["name"]: b["real_time"] for b in json.load(open(results))["benchmarks"]}
rows = [
    ("CountRecords", bench["BM_CountRecords"], "wc -l", wc, 1.0),
    ("ReadRecord 65535", bench["BM_ReadLastNumberedRecord"], "tail -n1", tail, 1.0),
    ("ReplaceRecord 50000", bench["BM_ReplaceMiddleRecordLonger"], "sed -i", sed, 1 / 20),
    ("FindRecord 65000", bench["BM_FindRecordNearTheEnd"], "grep -m1 -n", grep, 1.0),
]
print(f"file: {size / 1e6:.2f} MB, 100000 records")
for name, ours, tool, theirs, aim in rows:
    print(f"{name:20s} {ours:8.3f} ms   {tool:12s} {theirs:8.3f} ms   ratio {ours / theirs:6.3f} (aim < {aim:g})")
PY
