#!/bin/sh
# The edit node in the middle of a data file of 100,000 records (CR LF, four
# comma-separated fields), key by key, beside sed on the same file in the
# same run:
#   next record from record 50,000      sed -n '50000p'
#   a field edit of record 50,000       sed -i on line 50000, the same field
#
# Both sides are whole processes, interleaved in one run on one core
# (bench/process/interleave). Ours are pdt sessions on
# an edit node that starts at record 50,000: one session with no key but
# the abort key, one with N next-record keys, one with N field edits (each
# ENTER, the old text rubbed out, the new one typed, ENTER, yes). The cost
# of one key (one edit) is the difference of the sessions divided by N; the
# sed figures are one run of sed each. Neither side makes its writes durable
# (pdt --no-sync; sed -i does not fsync); the edit sessions are also run
# durable, for the cost of the disk's journal and fsync. edit_node_bench
# then times the same keys inside one process, from the key handed over to
# the next wait.
#
# With BENCH_QUICK=1 fewer runs, for trying the script. With
# BENCH_ROWS=FILE the figures are also added to FILE as rows (JSON lines,
# bench/bench_table.py).
#
#   bench/edit_node_compare.sh [BUILD_DIR]   (default BUILD-bench, Release)
set -eu
cd "$(dirname "$0")/.."
. bench/bench_setup.sh
build=${1:-BUILD-bench}
runs=20 min_time=0.5
[ -n "${BENCH_QUICK:-}" ] && runs=5 min_time=0.1
bench_build "$build" pdt jobgen edit_node_bench interleave
bench_need edit_node_compare taskset
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
disk="$work/disk"
mkdir "$disk"
data="$work/DATA.TXT"

awk 'BEGIN {
  for (i = 1; i <= 100000; i++)
    printf "4%012d,Item %06d,%d,%d.%02d\r\n", i * 7, i, i % 48 + 1, i % 500, i % 100
}' >"$data"
cp "$data" "$disk/ORDER.TXT"
cat "$data" >/dev/null  # into the page cache, as for every run

cat >"$work/EDIT.job" <<'JOB'
job EDIT { file "EDIT.EXE" start Browse }
node 1 Browse edit { file "ORDER.TXT" separator ',' first_record 50000 }
JOB
"$build/bin/jobgen" "$work/EDIT.job" -o "$disk/EDIT.EXE"

keys=200
old=$(awk -F, 'NR == 50000 { print $3; exit }' "$data")
new="${old}0000"
{ echo "key ABORT"; } >"$work/none.txt"
{ i=0; while [ $i -lt $keys ]; do echo "key DOWN"; i=$((i + 1)); done; echo "key ABORT"; } >"$work/next.txt"
# Field 3 (the quantity), then edits by turns to a longer text and back.
{
  echo "key RIGHT"; echo "key RIGHT"
  i=0; from=$old; to=$new
  while [ $i -lt $keys ]; do
    echo "key ENTER"
    n=0; while [ $n -lt ${#from} ]; do echo "key BS"; n=$((n + 1)); done
    echo "type $to"; echo "key ENTER"; echo "key 1"
    t=$from; from=$to; to=$t; i=$((i + 1))
  done
  echo "key ABORT"
} >"$work/edit.txt"
{ echo "key RIGHT"; echo "key RIGHT"; echo "key ABORT"; } >"$work/fields.txt"

sync_option=
if "$build/bin/pdt" --help 2>/dev/null | grep -q -- --no-sync; then sync_option=--no-sync; fi
pdt="$build/bin/pdt $sync_option --disk $disk"
durable="$build/bin/pdt --disk $disk"
restore="cp $data $disk/ORDER.TXT && cp $data $work/sed.txt"

# $pdt and $durable are split into their words on purpose.
bench_timer "$build/bin" --runs "$runs" --warmup 3 --out "$work/browse.json" \
  -n none -- $pdt --script "$work/none.txt" taskel.exe EDIT.EXE \; \
  -n next -- $pdt --script "$work/next.txt" taskel.exe EDIT.EXE \; \
  -n sed-n -- sed -n 50000p "$data" >/dev/null
bench_timer "$build/bin" --runs "$runs" --warmup 3 --out "$work/edit.json" \
  -n fields --prepare "$restore" -- $pdt --script "$work/fields.txt" taskel.exe EDIT.EXE \; \
  -n edit --prepare "$restore" -- $pdt --script "$work/edit.txt" taskel.exe EDIT.EXE \; \
  -n durable-fields --prepare "$restore" -- $durable --script "$work/fields.txt" taskel.exe EDIT.EXE \; \
  -n durable-edit --prepare "$restore" -- $durable --script "$work/edit.txt" taskel.exe EDIT.EXE \; \
  -n sed-i --prepare "$restore" -- sed -i "50000s/^\([^,]*,[^,]*\),$old,/\1,$new,/" "$work/sed.txt" >/dev/null
# Every edit was confirmed: an even number of them leaves the file as it was.
cmp -s "$data" "$disk/ORDER.TXT" || { echo "edit_node_compare: the edit sessions changed the file" >&2; exit 1; }

"$build/bin/edit_node_bench" --file="$data" --benchmark_format=json --benchmark_min_time="$min_time" >"$work/bench.json"

python3 - "$work" "$keys" "$sync_option" "$runs" <<'PY'
import json, sys
sys.path.insert(0, "bench")
from bench_table import emit
work, keys, sync_option, runs = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
def medians(name):
    return {command: r["median"] for command, r in json.load(open(f"{work}/{name}.json")).items()}
browse, edit = medians("browse"), medians("edit")
bench = {b["name"].split("/")[0]: b["real_time"] for b in json.load(open(f"{work}/bench.json"))["benchmarks"]}
next_key = (browse["next"] - browse["none"]) / keys
edit_key = (edit["edit"] - edit["fields"]) / keys
print(f"file: 100000 records; {keys} keys or edits per session; medians of {runs} runs")
print(f"pdt session, abort only       {browse['none']:8.3f} ms")
print(f"next record, per key (pdt)    {next_key:8.3f} ms   sed -n '50000p' {browse['sed-n']:8.3f} ms"
      f"   ratio {next_key / browse['sed-n']:6.3f} (aim < 1)")
print(f"field edit, per edit (pdt)    {edit_key:8.3f} ms   sed -i          {edit['sed-i']:8.3f} ms"
      f"   ratio {edit_key / edit['sed-i']:6.3f} (aim < 0.05)")
emit("edit node", "next record from 50,000, per key", next_key, "sed -n '50000p'", browse["sed-n"], "ms", [("ratio", 1)])
emit("edit node", "field edit of 50,000, per edit", edit_key, "sed -i", edit["sed-i"], "ms", [("ratio", 0.05)])
if sync_option:
    durable_key = (edit["durable-edit"] - edit["durable-fields"]) / keys
    print(f"field edit, durable (fsync)   {durable_key:8.3f} ms")
    emit("edit node", "the same, durable (fsync)", durable_key, "sed -i", edit["sed-i"], "ms")
print(f"in process: next-record key   {bench['BM_NextRecordKey']:8.3f} ms")
print(f"in process: confirmed edit    {bench['BM_FieldEditKey']:8.3f} ms")
PY
