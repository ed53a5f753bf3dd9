"""Rows of the benchmark table that bench/compare.sh prints.

A row is the project's figure beside its anchor's figure, measured the same
way in the same run, in one unit, with the aims the row is held to:

  ("ratio", x)   project / anchor at most x
  ("max", v)     the project's figure at most v (in the row's unit)

The comparison scripts of bench/ call emit() for their rows: with
BENCH_ROWS naming a file, each row is appended to it as a line of JSON,
which compare.sh reads back into its one table. Without it emit() does
nothing and a script only prints its own lines.
"""
import json
import os


def emit(group, what, ours, anchor, theirs, unit, aims=()):
    path = os.environ.get("BENCH_ROWS")
    if not path:
        return
    with open(path, "a") as out:
        out.write(json.dumps({"group": group, "what": what, "ours": ours, "anchor": anchor, "theirs": theirs,
                              "unit": unit, "aims": [list(a) for a in aims]}) + "\n")


def read(path):
    if not os.path.exists(path):
        return []
    with open(path) as rows:
        return [json.loads(line) for line in rows if line.strip()]


def _aim_text(aims, unit):
    return ", ".join(f"<= {v:g}" if kind == "ratio" else f"<= {v:g} {unit}" for kind, v in aims)


def _outcome(row):
    # The largest factor by which an aim is exceeded; met when none is.
    ratio = row["ours"] / row["theirs"]
    worst = max((ratio / v if kind == "ratio" else row["ours"] / v) for kind, v in row["aims"])
    if worst <= 1:
        return "met"
    return f"MISSED by {worst:.2f}x" if worst >= 1.005 else f"MISSED by {worst:.4f}x"


# The aims as the issues give them, by the group of rows they hold.
AIMS = (
    (("job start",), 21, "pdt HL_HHT.EXE through the stub, title to run-job command, within 2 times `true` "
     "(hyperfine -N, same run)"),
    (("name lookup",), 21, "a session on a directory of 100,000 files within 1.5 times a session on an empty one"),
    (("interpreter",), 21, "ahead of libunicorn on both loops measured in the same run (the store-free add/cmp/jne "
     "loop and the same loop with a store), and no loss on the event-call benchmark"),
    (("seek services",), 20, "insert and delete of 8 bytes in the middle of a 73 MB file with the journal within "
     "2.5 times the block shift with sync off"),
    (("order job", "price check"), 14,
     "a scan answers within the time of the grep, and the price change at least 20 times faster than `sed -i`"),
    (("aisle run", "stock count"), 15, "the aisle run's scan within 3 times the sqlite3 query plus one pdt event "
     "round trip, the add-to-count at least 20 times faster than `sed -i`"),
    (("upload",), 16, "packet mode with acknowledgement at least 10,000 records per second, plain mode within 2 "
     "times the plain copy"),
    (("edit node",), 17, "each key answered faster than the sed command, the edit at least 20 times faster than "
     "`sed -i`"),
    (("lookup",), 12, "sequential at least as fast as grep; indexed within 3 times sqlite3 (<= 50 us per lookup, "
     "file handles opened per lookup); `lookup-index build` on 1,000,000 lines within 2 times `sort -t, -k1,1` "
     "on the same file"),
    (("collect node", "session memory"), 13, "one collect node run from key to stored value, in node runs per "
     "second (no aim), and the memory of a pdt session after 100,000 scans through the worked example (no growth "
     "after the first thousand)"),
)


def aims_text(rows):
    """The aims of the groups in rows, as the issues give them, one a line."""
    groups = {r["group"].split(",")[0] for r in rows}  # "order job, processes" is of "order job"
    return [f"- {', '.join(g)} (issue {issue}): {text}" for g, issue, text in AIMS if groups & set(g)]


def render(rows):
    """The table as lines of text, one row a line."""
    headers = ("group", "measurement", "project", "anchor", "anchor figure", "ratio", "aim", "")
    cells = [headers]
    for r in rows:
        unit = r["unit"]
        cells.append((r["group"], r["what"], f"{r['ours']:.4g} {unit}", r["anchor"], f"{r['theirs']:.4g} {unit}",
                      f"{r['ours'] / r['theirs']:.3f}", _aim_text(r["aims"], unit),
                      _outcome(r) if r["aims"] else ""))
    widths = [max(len(c[i]) for c in cells) for i in range(len(headers))]
    line = lambda c: "  ".join(s.ljust(w) for s, w in zip(c, widths)).rstrip()
    return [line(cells[0]), line(["-" * w for w in widths])] + [line(c) for c in cells[1:]]
