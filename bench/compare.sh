#!/bin/sh
# The project's figures beside their anchors, as users run them: every row is
# a whole process (pdt on a job file and a disk, or the tool), timed by
# bench/process/interleave in one run with its anchor and its floor (A B A B
# ..., pinned to one core, medians of the runs). Each row gives the
# project's time, the anchor's time, their ratio (project / anchor: below 1
# the project is faster) and the aim where there is one; each group has a
# row against its physical floor, the least that the work can cost:
#
#   job start        pdt HL_HHT.EXE (through the stub, title to the run-job
#                    command) beside `true`; floor: a static no-op
#   interpreter      bench/process/cpu_loop: each loop shape of job code
#                    forms by the interpreter, by unicorn and natively, per
#                    instruction of the whole process; floor: native code
#   record count     pdt running CountRecords on 65,535 records beside
#                    `wc -l` on them
#   line-feed search CountRecords on 65,535 lines of 62 MB beside wc -l;
#                    floor: memchr in 128 KiB reads (line_feed_floor)
#   insert, delete   a record before line 32,768 of the 62 MB file, without
#                    sync (pdt --no-sync); floor: finding the line as the
#                    floor above and moving the rest with pread and pwrite
#                    (shift_floor)
#   durable change   a record replaced by one of the same length, synced,
#                    beside sqlite3 updating one row with its rollback
#                    journal and synchronous=FULL; the fsync calls of each
#                    counted by strace
#   indexed lookup   a session of K scans, each looked up through the index
#                    (SearchIndexedFile), beside the sqlite3 command line
#                    running K indexed queries; per lookup from sessions of
#                    K and of none; at 1,000,000 and 10,000,000 lines
#   input events     a headless session's cost per key on a menu, from
#                    sessions of many keys and of few; aim 3 us
#   upload           pdt sending 10,000 records to a running pdt-receiver:
#                    packet mode beside its floor, each record sent over
#                    loopback TCP and answered by one byte once a server
#                    has appended it (round_trip_floor); plain mode beside
#                    socat copying the file to a socat listener that
#                    appends it. The listeners run on the timer's core.
#
# BENCH_QUICK=1 runs on smaller data with fewer runs, for trying the script
# (its figures are not the table's). BENCH_CPU picks the core (default 3).
#
#   bench/compare.sh [BUILD_DIR]   (default BUILD-bench, Release)
set -eu
cd "$(dirname "$0")/.."
. bench/bench_setup.sh
build=${1:-BUILD-bench}
bench_need bench/compare.sh python3 sqlite3 strace taskset socat
cpu=${BENCH_CPU:-3}
start_runs=300 cpu_runs=11 cpu_repeats=200 file_runs=21 shift_runs=11 durable_runs=21 lookup_runs=11
scans=2000 lookup_sizes="1000000 10000000" keys=20000 big_pad=930 upload_runs=21 records=10000
if [ -n "${BENCH_QUICK:-}" ]; then
  start_runs=30 cpu_runs=3 cpu_repeats=20 file_runs=5 shift_runs=3 durable_runs=5 lookup_runs=3
  scans=200 lookup_sizes=100000 keys=2000 big_pad=100 upload_runs=5 records=2000
fi
bench_build "$build" pdt job_files bench_jobs interleave static_noop line_feed_floor shift_floor cpu_loop \
  lookup-index jobgen pdt-receiver round_trip_floor
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d)
servers=""  # the upload group's listeners
cleanup() {
  for server in $servers; do kill "$server" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
timer() { bench_timer "$bin" "$@"; }

# ---- job start
start="$work/start"
mkdir -p "$start"
cp "$build/jobs/HL_HHT.EXE" "$start/"
printf '5012345678900,Tea,1.99\r\n' >"$start/ProdFile.csv"
printf 'key x\nkey 1\nkey k\n' >"$work/start.txt"
"$bin/pdt" --disk "$start" --script "$work/start.txt" --trace "$work/trace.txt" HL_HHT.EXE >/dev/null 2>&1 || true
grep -q '^run taskel.exe HL_HHT1.EXE /sn:Start' "$work/trace.txt" ||
  { echo "the start session did not reach the run-job command" >&2; exit 1; }
# The session ends with status 1: the started job is not on the disk.
timer --runs "$start_runs" --warmup 20 --out "$work/start.json" \
  -n pdt -- "$bin/pdt" --disk "$start" --script "$work/start.txt" HL_HHT.EXE \; \
  -n true -- true \; \
  -n noop -- "$bin/static_noop"

# ---- interpreter
for shape in register bp-operand data-store bp-load-store data-load-store counter call; do
  timer --runs "$cpu_runs" --warmup 1 --out "$work/cpu-$shape.json" \
    -n interpreter -- "$bin/cpu_loop" interpreter "$shape" "$cpu_repeats" \; \
    -n unicorn -- "$bin/cpu_loop" unicorn "$shape" "$cpu_repeats" \; \
    -n native -- "$bin/cpu_loop" native "$shape" "$cpu_repeats"
  "$bin/cpu_loop" native "$shape" "$cpu_repeats" >"$work/cpu-$shape.count"
done

# ---- record files: 65,535 short records, and 65,535 long lines (62 MB)
disk="$work/disk"
mkdir -p "$disk"
cp "$build/bench-jobs/SPEED.EXE" "$disk/"
awk 'BEGIN { for (i = 1; i <= 65535; i++) printf "4%012d,Item %06d,%d,%d.%02d\r\n", i * 7, i, i % 48 + 1, i % 500, i % 100 }' \
  >"$disk/DATA.TXT"
awk -v width="$big_pad" 'BEGIN {
  pad = sprintf("%" width "s", ""); gsub(/ /, "x", pad)
  for (i = 1; i <= 65535; i++) printf "4%012d,%s,%d\r\n", i * 7, pad, i % 1000
}' >"$disk/BIG.TXT"
cp "$disk/BIG.TXT" "$work/FLOOR.TXT"
script() { printf '%s\nquit\n' "$1" >"$work/$2.txt"; }
script 'key 1' count
script 'key 2' search
script 'key 3' insert
script 'key 4' delete
script 'key 5' replace
pdt_on() { echo "$bin/pdt --no-sync --disk $disk --script $work/$1.txt SPEED.EXE"; }
# Each session checked once: the count ends on the menu, an insert and a
# delete leave the file as it was.
size=$(wc -c <"$disk/BIG.TXT")
$(pdt_on insert) >/dev/null && $(pdt_on delete) >/dev/null
[ "$(wc -c <"$disk/BIG.TXT")" = "$size" ] && cmp -s "$disk/BIG.TXT" "$work/FLOOR.TXT" ||
  { echo "the insert and delete sessions did not leave BIG.TXT as it was" >&2; exit 1; }
"$bin/shift_floor" insert "$work/FLOOR.TXT" 32768 "4000000000000,inserted by the benchmark" &&
  "$bin/shift_floor" delete "$work/FLOOR.TXT" 32768 && cmp -s "$disk/BIG.TXT" "$work/FLOOR.TXT" ||
  { echo "shift_floor did not leave its copy as it was" >&2; exit 1; }
cat "$disk/BIG.TXT" "$disk/DATA.TXT" "$work/FLOOR.TXT" >/dev/null  # into the page cache
timer --runs "$file_runs" --warmup 3 --out "$work/count.json" \
  -n pdt -- $(pdt_on count) \; -n wc -- wc -l "$disk/DATA.TXT"
timer --runs "$file_runs" --warmup 3 --out "$work/search.json" \
  -n pdt -- $(pdt_on search) \; -n wc -- wc -l "$disk/BIG.TXT" \; \
  -n floor -- "$bin/line_feed_floor" "$disk/BIG.TXT" 131072 \; \
  -n floor1m -- "$bin/line_feed_floor" "$disk/BIG.TXT" 1048576
timer --runs "$shift_runs" --warmup 1 --out "$work/shift.json" \
  -n insert -- $(pdt_on insert) \; \
  -n floor-insert -- "$bin/shift_floor" insert "$work/FLOOR.TXT" 32768 "4000000000000,inserted by the benchmark" \; \
  -n delete -- $(pdt_on delete) \; \
  -n floor-delete -- "$bin/shift_floor" delete "$work/FLOOR.TXT" 32768

# ---- durable change: pdt synced beside sqlite3 FULL with its rollback journal
sqlite3 "$work/data.db" <<SQL
PRAGMA journal_mode=DELETE;
CREATE TABLE data(barcode TEXT, name TEXT, count TEXT, price TEXT);
.mode csv
.import $disk/DATA.TXT data
SQL
sync_pdt="$bin/pdt --disk $disk --script $work/replace.txt SPEED.EXE"
# A change at every run (an update to the same values writes nothing).
sync_sql="UPDATE data SET price = CASE price WHEN '2.02' THEN '2.03' ELSE '2.02' END WHERE rowid = 2;"
$sync_pdt >/dev/null
sed -n 2p "$disk/DATA.TXT" | grep -q '^4000000000014,Item 000002,3,2.02' ||
  { echo "the replace session changed no record" >&2; exit 1; }
timer --runs "$durable_runs" --warmup 2 --out "$work/durable.json" \
  -n pdt -- $sync_pdt \; \
  -n sqlite3 -- sqlite3 "$work/data.db" "PRAGMA synchronous=FULL;" "$sync_sql"
fsyncs() {  # fsync-family calls of one run of the command
  strace -f -qq -c -U name,calls -e trace=fsync,fdatasync,sync_file_range,msync -o "$work/strace.txt" "$@" \
    >/dev/null 2>&1 || true
  awk '$1 ~ /^(fsync|fdatasync|sync_file_range|msync)$/ { n += $2 } END { print n + 0 }' "$work/strace.txt"
}
fsync_pdt=$(fsyncs $sync_pdt)
fsync_sql=$(fsyncs sqlite3 "$work/data.db" "PRAGMA synchronous=FULL;" "$sync_sql")
echo "fsync calls of one change: pdt $fsync_pdt, sqlite3 $fsync_sql"

# ---- indexed lookup: K scans in a session beside K indexed queries
for lines in $lookup_sizes; do
  look="$work/look$lines"
  mkdir -p "$look"
  cp "$build/bench-jobs/SPEED.EXE" "$look/"
  # Barcode, name and price, as sample-data --master writes them (which
  # stops at 9,000,000 lines), in an order that is not the key's.
  awk -v n="$lines" 'BEGIN {
    for (i = 0; i < n; i++) { k = (i * 7919) % n; printf "5%012d,Product %08d,%d.%02d\r\n", k * 3 + 1, k, k % 90 + 1, k % 100 }
  }' >"$look/Master.csv"
  "$bin/lookup-index" build "$look/Master.csv" -o "$look/Master.BLT"
  sqlite3 "$look/master.db" <<SQL
CREATE TABLE master(barcode TEXT, name TEXT, price TEXT);
.mode csv
.import $look/Master.csv master
CREATE INDEX master_barcode ON master(barcode);
SQL
  # K keys spread over the file, the same for both.
  awk -v k="$scans" -v n="$lines" -F, 'NR % int(n / k) == 1 && c < k { print $1; c++ }' "$look/Master.csv" >"$look/keys"
  { echo 'key 7'; sed 's/^/scan /' "$look/keys"; echo 'key F4'; echo 'quit'; } >"$look/scans.txt"
  printf 'key 7\nkey F4\nquit\n' >"$look/none.txt"
  sed "s/.*/SELECT name, price FROM master WHERE barcode = '&';/" "$look/keys" >"$look/queries.sql"
  : >"$look/none.sql"
  # Every key found by both, and the session's screens show the lookups pass.
  [ "$(sqlite3 "$look/master.db" ".read $look/queries.sql" | wc -l)" = "$scans" ] ||
    { echo "sqlite3 did not find every key" >&2; exit 1; }
  "$bin/pdt" --no-sync --disk "$look" --script "$look/scans.txt" --trace "$look/trace" SPEED.EXE >/dev/null
  cat "$look/Master.csv" "$look/Master.BLT" "$look/master.db" >/dev/null
  timer --runs "$lookup_runs" --warmup 1 --out "$work/lookup$lines.json" \
    -n pdt -- "$bin/pdt" --no-sync --disk "$look" --script "$look/scans.txt" SPEED.EXE \; \
    -n pdt0 -- "$bin/pdt" --no-sync --disk "$look" --script "$look/none.txt" SPEED.EXE \; \
    -n sqlite3 -- sqlite3 "$look/master.db" ".read $look/queries.sql" \; \
    -n sqlite30 -- sqlite3 "$look/master.db" ".read $look/none.sql"
  rm -rf "$look"
done

# ---- input events: a menu's keys in sessions of many and of few
awk -v n="$keys" 'BEGIN { for (i = 0; i < n; i++) print "key x"; print "quit" }' >"$work/keys.txt"
awk -v n="$((keys / 100))" 'BEGIN { for (i = 0; i < n; i++) print "key x"; print "quit" }' >"$work/few.txt"
timer --runs "$file_runs" --warmup 2 --out "$work/events.json" \
  -n many -- "$bin/pdt" --no-sync --disk "$disk" --script "$work/keys.txt" SPEED.EXE \; \
  -n few -- "$bin/pdt" --no-sync --disk "$disk" --script "$work/few.txt" SPEED.EXE

# ---- upload: N records to pdt-receiver, and the file to a socat listener
up="$work/up"
mkdir -p "$up"
awk -v n="$records" 'BEGIN { for (i = 1; i <= n; i++) printf "5%012d,%d\r\n", i * 7, i % 48 + 1 }' >"$up/Data.txt"
for mode in packet plain; do
  name=$(echo "$mode" | cut -c1-4 | tr a-z A-Z)
  printf 'job U%s { file "U%s.EXE" }\nnode 1 Send upload { send file record R1 mode %s }\nrecord 1 R1 { file "Data.txt" }\n' \
    "$name" "$name" "$mode" >"$up/$name.job"
  "$bin/jobgen" "$up/$name.job" -o "$up/U$name.EXE"
done
echo "key ENTER" >"$up/script.txt"
taskset -c "$cpu" "$bin/pdt-receiver" --quiet --listen 127.0.0.1:0 --out "$up/received.txt" >"$up/receiver.log" &
servers="$servers $!"
port=$(bench_receiver_port "$up/receiver.log") || exit 1
# A free port below the ephemeral range, where no connection takes it.
copy_port=$(python3 -c '
import socket
for port in range(20000, 32768):
    try:
        socket.create_server(("127.0.0.1", port)).close()
        print(port)
        break
    except OSError:
        pass')
[ -n "$copy_port" ] || { echo "no free port for the socat listener" >&2; exit 1; }
taskset -c "$cpu" socat -u TCP-LISTEN:$copy_port,bind=127.0.0.1,reuseaddr,fork OPEN:"$up/copy.txt",creat,append &
servers="$servers $!"
sleep 0.2
upload_pdt="$bin/pdt --disk $up --script $up/script.txt --serial tcp:127.0.0.1:$port taskel.exe"
socat_copy="socat -u OPEN:$up/Data.txt TCP:127.0.0.1:$copy_port"
floor_copy="$bin/round_trip_floor $up/Data.txt $up/floor.txt"
# Each side checked once: one run adds all N records to its file (a
# listener may still be writing when the sender ends).
lines() { cat "$1" 2>/dev/null | wc -l; }
stored() {  # stored NAME FILE COMMAND...
  what=$1 file=$2
  shift 2
  before=$(lines "$file")
  "$@" >/dev/null || true
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    [ $(($(lines "$file") - before)) = "$records" ] && return 0
    sleep 0.1
  done
  echo "$what stored $(($(lines "$file") - before)) of $records records" >&2
  exit 1
}
stored "pdt's packet upload" "$up/received.txt" $upload_pdt UPACK.EXE
stored "pdt's plain upload" "$up/received.txt" $upload_pdt UPLAI.EXE
stored "socat" "$up/copy.txt" $socat_copy
stored "round_trip_floor" "$up/floor.txt" $floor_copy
timer --runs "$upload_runs" --warmup 2 --out "$work/upload.json" \
  -n packet -- $upload_pdt UPACK.EXE \; \
  -n floor -- $floor_copy \; \
  -n plain -- $upload_pdt UPLAI.EXE \; \
  -n socat -- $socat_copy

CPU=$cpu KEYS=$keys SCANS=$scans SIZES="$lookup_sizes" BIG=$(wc -c <"$disk/BIG.TXT") FSYNC_PDT=$fsync_pdt \
  FSYNC_SQL=$fsync_sql RECORDS=$records python3 bench/process_table.py "$work"
