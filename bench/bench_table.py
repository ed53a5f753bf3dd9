"""Rows of the comparison scripts of bench/ as data.

A row is the project's figure beside its anchor's figure, measured the same
way in the same run, in one unit, with the aims the row is held to:

  ("ratio", x)   project / anchor at most x
  ("max", v)     the project's figure at most v (in the row's unit)

The comparison scripts call emit() for their rows: with BENCH_ROWS naming a
file, each row is appended to it as a line of JSON, for a table of one's
own. Without it emit() does nothing and a script only prints its own lines.
bench/compare.sh measures whole processes itself (bench/process_table.py).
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
