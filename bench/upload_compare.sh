#!/bin/sh
# Uploading a data file of 10,000 records (CR LF lines of about 20 bytes) to
# pdt-receiver over loopback, beside a plain copy of the same bytes over
# loopback with socat, in the same run:
#   pdt, packet mode   every record a packet, acknowledged once the
#                      receiver has written it
#   pdt, plain mode    the raw path: the bytes with CR LF, one end frame
#   pdt, no upload     the same session with an upload node that sends
#                      nothing: the start-up and shutdown of pdt and taskel
#   socat copy         socat -u from the file to a socat listener that
#                      appends to a file
# All are whole processes under hyperfine against listeners that keep
# running; neither side makes its writes durable. Records per second are
# 10,000 over the mean time of a run.
#
# With BENCH_QUICK=1 fewer runs, for trying the script. With
# BENCH_ROWS=FILE the figures are also added to FILE as rows (JSON lines,
# bench/bench_table.py).
#
#   bench/upload_compare.sh [BUILD_DIR]   (default BUILD-bench, Release)
set -eu
cd "$(dirname "$0")/.."
. bench/bench_setup.sh
build=${1:-BUILD-bench}
runs=20
[ -n "${BENCH_QUICK:-}" ] && runs=5
bench_build "$build" pdt jobgen pdt-receiver
bench_need upload_compare hyperfine socat
work=$(mktemp -d)
receiver=""
listener=""
cleanup() {
  [ -n "$receiver" ] && kill "$receiver" 2>/dev/null
  [ -n "$listener" ] && kill "$listener" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
records=10000
disk="$work/disk"
mkdir "$disk"
awk -v n=$records 'BEGIN { for (i = 1; i <= n; i++) printf "5%012d,%d\r\n", i * 7, i % 48 + 1 }' >"$disk/Data.txt"
for mode in packet plain nothing; do
  name=$(echo "$mode" | cut -c1-4 | tr a-z A-Z)
  send="send file"
  [ "$mode" = nothing ] && send="send nothing"
  m=$mode
  [ "$mode" = nothing ] && m=packet
  printf 'job U%s { file "U%s.EXE" }\nnode 1 Send upload { %s record R1 mode %s }\nrecord 1 R1 { file "Data.txt" }\n' \
    "$name" "$name" "$send" "$m" >"$work/$name.job"
  "$build/bin/jobgen" "$work/$name.job" -o "$disk/U$name.EXE"
done
echo "key ENTER" >"$work/script.txt"
# The session that sends nothing ends without waiting for the key.
: >"$work/none.txt"

"$build/bin/pdt-receiver" --quiet --listen 127.0.0.1:0 --out "$work/received.txt" >"$work/receiver.log" &
receiver=$!
port=$(bench_receiver_port "$work/receiver.log") || exit 1
copy_port=$((port + 1))
[ "$copy_port" -gt 65535 ] && copy_port=$((port - 1))
socat -u TCP-LISTEN:$copy_port,bind=127.0.0.1,reuseaddr,fork OPEN:"$work/copy.txt",creat,append &
listener=$!
sleep 0.2

pdt="$build/bin/pdt --disk $disk --script $work/script.txt --serial tcp:127.0.0.1:$port taskel.exe"
hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/upload.json" \
  -n "pdt, packet mode" "$pdt UPACK.EXE" \
  -n "pdt, plain mode" "$pdt UPLAI.EXE" \
  -n "pdt, no upload" "$build/bin/pdt --disk $disk --script $work/none.txt --serial tcp:127.0.0.1:$port taskel.exe UNOTH.EXE" \
  -n "socat copy" "socat -u OPEN:$disk/Data.txt TCP:127.0.0.1:$copy_port" >&2

# Every packet-mode and plain-mode run stored all its records.
runs=$(awk '/"command"/ { n++ } END { print n }' "$work/upload.json")
lines=$(wc -l <"$work/received.txt")
echo "received $lines records in the receiver's file ($(( (3 + runs) * 2 )) uploads of $records expected)"
awk -v n=$records '
  /"command"/ { split($0, a, "\""); name = a[4] }
  /"mean"/ { gsub(/[ ,]/, ""); split($0, a, ":"); mean[name] = a[2]; order[++count] = name }
  END {
    for (i = 1; i <= count; i++) {
      name = order[i]
      printf "%-18s %9.2f ms   %10.0f records/s\n", name, mean[name] * 1000, n / mean[name]
    }
    printf "plain mode / socat copy: %.2f times\n", mean["pdt, plain mode"] / mean["socat copy"]
  }' "$work/upload.json"
[ -z "${BENCH_ROWS:-}" ] || python3 - "$work/upload.json" "$records" <<'PY'
import json, sys
sys.path.insert(0, "bench")
from bench_table import emit
mean = {r["command"]: r["mean"] * 1000 for r in json.load(open(sys.argv[1]))["results"]}  # ms
n = int(sys.argv[2])
per_record = lambda name: mean[name] * 1000 / n  # us
packet = per_record("pdt, packet mode")
# 10,000 records a second: 100 us a record.
emit("upload", f"packet mode, per record ({1e6 / packet:,.0f} records/s)", packet, "socat copy, per record",
     per_record("socat copy"), "us", [("max", 100)])
emit("upload", f"plain mode, {n:,} records", mean["pdt, plain mode"], "socat copy", mean["socat copy"], "ms",
     [("ratio", 2)])
emit("upload", "session without upload", mean["pdt, no upload"], "socat copy", mean["socat copy"], "ms")
PY
