#!/bin/sh
# The order and price check jobs as whole processes, beside grep and sed on
# the same files in the same run, all under hyperfine:
#
#   a scan in the order job      pdt: the order job started, one scan of a
#                                key near the end of a product file of
#                                100,000 lines, its product screen, a
#                                quantity, "Order.txt" written, the end;
#                                beside grep -m1 '^KEY,' on the same file
#   a price change               pdt: the price check job started, the scan
#                                of the product on line 65,000 of a product
#                                file of 1,000,000 lines, F1, a new price of
#                                the old length, F1, the file rewritten in
#                                place; beside sed -i on that line
#
# The pdt sessions include pdt's own start and the job's loading. Neither
# side makes its writes durable (pdt --no-sync; sed -i does not fsync); the
# price change is also run durable, for the cost of the disk's journal and
# fsync. shop_jobs_bench then times 1,000 scans and 20 price changes inside
# one process, each from the event to the next wait, beside the same work
# as grep's and sed's done in that process.
#
#   bench/shop_jobs_compare.sh [BUILD_DIR]   (default BUILD-bench, Release)
set -eu
cd "$(dirname "$0")/.."
build=${1:-BUILD-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTASKEL_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target pdt sample-data job_files shop_jobs_bench >/dev/null
command -v hyperfine >/dev/null || { echo "shop_jobs_compare: hyperfine is needed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

order="$work/order"
mkdir "$order"
cp "$build/jobs/HL_HHT1z.EXE" "$order/HL_HHT1.EXE"
"$build/bin/sample-data" --count 100000 -o "$order/ProdFile.csv"
# A key near the end whose line has every column the order job shows.
key=$(tail -n 200 "$order/ProdFile.csv" | awk -F, '$2 != "" && $4 != "" && $6 != "" && $7 != "" { k = $1 } END { print k }')
printf 'scan %s\ntype 5\nkey ENTER\nquit\n' "$key" >"$work/scan.txt"
cat "$order/ProdFile.csv" >/dev/null  # into the page cache, as for every run
"$build/bin/pdt" --no-sync --disk "$order" --script "$work/scan.txt" taskel.exe HL_HHT1.EXE
[ "$(cat "$order/Order.txt")" = "$(printf '\r\n%s,5\r' "$key")" ] || { echo "shop_jobs_compare: no order line" >&2; exit 1; }

hyperfine -N --warmup 5 --runs 100 --prepare "rm -f $order/Order.txt" \
  -n "pdt: order job, one scan and its quantity" \
  "$build/bin/pdt --no-sync --disk $order --script $work/scan.txt taskel.exe HL_HHT1.EXE" \
  -n "grep -m1 '^KEY,'" "grep -m1 ^$key, $order/ProdFile.csv"

price="$work/price"
mkdir "$price"
cp "$build/jobs/HL_HHT5.EXE" "$price/"
"$build/bin/sample-data" --count 1000000 -o "$price/ProdFile.csv"
line=$(sed -n 65000p "$price/ProdFile.csv")
barcode=$(echo "$line" | cut -d, -f1)
old=$(echo "$line" | cut -d, -f3)
printf 'scan %s\nkey F1\ntype 2.50\nkey ENTER\nkey F1\nquit\n' "$barcode" >"$work/price.txt"
cat "$price/ProdFile.csv" >/dev/null

hyperfine -N --warmup 3 --runs 30 --prepare "rm -f $price/PriceChg.txt" \
  -n "pdt: price change on line 65,000" \
  "$build/bin/pdt --no-sync --disk $price --script $work/price.txt taskel.exe HL_HHT5.EXE" \
  -n "pdt: the same, durable" \
  "$build/bin/pdt --disk $price --script $work/price.txt taskel.exe HL_HHT5.EXE" \
  -n "sed -i on line 65,000" "sed -i 65000s/,$old,/,2.50,/ $price/ProdFile.csv"
sed -n 65000p "$price/ProdFile.csv" | grep -q ",2.50," || { echo "shop_jobs_compare: no price change" >&2; exit 1; }

"$build/bin/shop_jobs_bench"
