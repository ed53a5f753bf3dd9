"""The table of bench/compare.sh from the timer's JSON files in its work
directory: rows of whole processes beside their anchors and floors, the aims
under the table with met or missed.

    python3 bench/process_table.py WORK_DIR
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import bench_table  # noqa: E402

work = sys.argv[1]
env = os.environ


def timed(name):
    """Medians in ms by command name; stops on a command that failed."""
    data = json.load(open(os.path.join(work, name)))
    return {k: v["median"] for k, v in data.items()}


def statuses(name):
    return {k: v["statuses"] for k, v in json.load(open(os.path.join(work, name))).items()}


rows = []


def row(group, what, ours, anchor, theirs, unit, *aims):
    rows.append({"group": group, "what": what, "ours": ours, "anchor": anchor, "theirs": theirs, "unit": unit,
                 "aims": list(aims)})


s = timed("start.json")
row("job start", "pdt HL_HHT.EXE session", s["pdt"], "true", s["true"], "ms", ("ratio", 2.0))
row("job start", "pdt HL_HHT.EXE session", s["pdt"], "floor: static no-op", s["noop"], "ms")

for shape in ("register", "bp-operand", "data-store", "bp-load-store", "data-load-store", "counter", "call"):
    c = timed(f"cpu-{shape}.json")
    count = int(open(os.path.join(work, f"cpu-{shape}.count")).read())
    per = {k: v * 1e6 / count for k, v in c.items()}  # ns per instruction of the whole process
    row("interpreter", f"{shape} loop, per instruction", per["interpreter"], "unicorn", per["unicorn"], "ns",
        ("ratio", 1.0))
    aims = [("ratio", 4.0)] if shape == "register" else []
    row("interpreter", f"{shape} loop, per instruction", per["interpreter"], "floor: native", per["native"], "ns",
        *aims)

c = timed("count.json")
row("record count", "CountRecords, 65,535 records", c["pdt"], "wc -l", c["wc"], "ms", ("ratio", 1.2))
big = f"{int(env['BIG']) / 1e6:.0f} MB"
f = timed("search.json")
row("line-feed search", f"CountRecords, 65,535 lines of {big}", f["pdt"], "wc -l", f["wc"], "ms")
row("line-feed search", f"CountRecords, 65,535 lines of {big}", f["pdt"], "floor: memchr, 128 KiB reads",
    f["floor"], "ms", ("ratio", 1.3))
row("line-feed search", "floor in 1 MiB reads", f["floor1m"], "floor: memchr, 128 KiB reads", f["floor"], "ms")
sh = timed("shift.json")
row("insert, delete", f"InsertRecord before line 32,768 of {big}, no sync", sh["insert"],
    "floor: pread/pwrite shift", sh["floor-insert"], "ms", ("ratio", 1.5))
row("insert, delete", f"DeleteRecord of line 32,768 of {big}, no sync", sh["delete"],
    "floor: pread/pwrite shift", sh["floor-delete"], "ms", ("ratio", 1.5))

d = timed("durable.json")
fp, fq = int(env["FSYNC_PDT"]), int(env["FSYNC_SQL"])
row("durable change", f"ReplaceRecord, synced ({fp} fsyncs)", d["pdt"], f"sqlite3 FULL UPDATE ({fq} fsyncs)",
    d["sqlite3"], "ms", ("ratio", 2.0))
row("durable change", "fsync calls per change", fp, "sqlite3 FULL UPDATE", fq, "", ("ratio", 1.0))

scans = int(env["SCANS"])
for lines in env["SIZES"].split():
    lk = timed(f"lookup{lines}.json")
    n = f"{int(lines):,} lines"
    ours = (lk["pdt"] - lk["pdt0"]) * 1000 / scans
    theirs = (lk["sqlite3"] - lk["sqlite30"]) * 1000 / scans
    row("indexed lookup", f"session of {scans:,} scans, {n}", lk["pdt"], f"sqlite3 CLI, {scans:,} queries",
        lk["sqlite3"], "ms")
    row("indexed lookup", f"per scan in a session, {n}", ours, "per query, sqlite3 CLI", theirs, "us",
        ("ratio", 1.0))

keys = int(env["KEYS"])
e = timed("events.json")
per_key = (e["many"] - e["few"]) * 1000 / (keys - keys // 100)
row("input events", f"per key on a menu, headless ({keys:,} keys)", per_key, "session of the keys",
    e["many"] * 1000 / keys, "us", ("max", 3.0))

records = int(env["RECORDS"])
u = timed("upload.json")
row("upload", f"packet mode, {records:,} records to pdt-receiver", u["packet"],
    "floor: send and 1-byte answer per record", u["floor"], "ms", ("ratio", 1.3))
row("upload", f"plain mode, {records:,} records to pdt-receiver", u["plain"], "socat -u to a socat listener",
    u["socat"], "ms", ("ratio", 1.5))

for line in bench_table.render(rows):
    print(line)
print()
print(f"Every figure is the median of whole processes timed in turn with the others of its group"
      f" (bench/process/interleave, pinned to core {env['CPU']}).")
print("The interpreter's rows divide the whole process's time by the instructions it ran.")
print("Per scan and per key: the difference between a session of many and one of few (or none), divided"
      " by the difference in events.")
