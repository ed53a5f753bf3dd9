"""Rows of the comparison scripts of bench/ as data.

A row is the project's figure beside its anchor's figure, measured the same
way in the same run, in one unit, with the aims the row is held to:

  ("ratio", x)   project / anchor at most x
  ("max", v)     the project's figure at most v (in the row's unit)

The comparison scripts call emit() for their rows: with BENCH_ROWS naming a
file, each row is appended to it as a line of JSON, for a table of one's
own. Without it emit() does nothing and a script only prints its own lines.
render() lays rows out as the table that bench/compare.sh prints
(bench/process_table.py makes its rows).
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


def _aim_text(aims, unit):
    return ", ".join(f"<= {v:g}" if kind == "ratio" else f"<= {v:g} {unit}" for kind, v in aims)


def _outcome(row):
    # The largest factor by which an aim is exceeded; met when none is.
    ratio = row["ours"] / row["theirs"]
    worst = max((ratio / v if kind == "ratio" else row["ours"] / v) for kind, v in row["aims"])
    if worst <= 1:
        return "met"
    return f"MISSED by {worst:.2f}x" if worst >= 1.005 else f"MISSED by {worst:.4f}x"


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
